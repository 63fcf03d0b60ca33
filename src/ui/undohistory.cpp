#include "undohistory.h"

#include "dialogs.h"
#include "imagelists.h"
#include "model/kpnode.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "project/projectfile.h"
#include "projecttreeview.h"
#include "text/names.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>

namespace fotolist {

namespace {

const QString UndoKeys = QStringLiteral("Ctrl+Z");
const QString RedoKeys = QStringLiteral("Ctrl+Shift+Z");

// A command's name as a step's: without the dots of a dialog and the marks of a mnemonic.
QString commandName(const QAction *action)
{
    QString name = action->text();
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QChar(0x2026)))
        name.chop(1);
    return name.trimmed();
}

} // namespace

// The project as its file would hold it, and the file name the names in it are relative to.
struct UndoHistory::State {
    QByteArray bytes;
    QString fileName;
    qint64 size() const { return bytes.size() + fileName.size() * qint64(sizeof(QChar)); }
    bool sameAs(const State &other) const
    {
        return fileName == other.fileName && bytes == other.bytes;
    }
};

// One step: the states before and after it, and the nodes current at each.
class UndoHistory::Step : public QUndoCommand {
public:
    Step(UndoHistory *history, StatePtr before, StatePtr after, NodePath beforeNode,
         NodePath afterNode, const QString &name, const QString &field)
        : QUndoCommand(name)
        , m_history(history)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_beforeNode(std::move(beforeNode))
        , m_afterNode(std::move(afterNode))
        , m_field(field)
    {
    }

    // Typing into one field goes on as one step.
    int id() const override { return m_field.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const Step *>(other);
        if (!alive() || next->m_field != m_field)
            return false;
        m_after = next->m_after;
        m_afterNode = next->m_afterNode;
        // Typed and taken back: no step at all.
        if (m_before->sameAs(*m_after))
            setObsolete(true);
        return true;
    }
    void redo() override
    {
        // Pushed once it has happened.
        if (m_done) {
            m_done = false;
            return;
        }
        m_history->restore(m_after, m_afterNode);
    }
    void undo() override { m_history->restore(m_before, m_beforeNode); }

    // A step whose states were let go for memory can no longer be undone.
    bool alive() const { return m_before != nullptr; }
    void drop()
    {
        m_before.reset();
        m_after.reset();
    }
    const State *before() const { return m_before.get(); }
    const State *after() const { return m_after.get(); }

private:
    UndoHistory *m_history;
    StatePtr m_before;
    StatePtr m_after;
    NodePath m_beforeNode;
    NodePath m_afterNode;
    QString m_field;
    bool m_done = true;
};

UndoHistory::UndoHistory(Project *project, ProjectTreeView *tree, Dialogs *dialogs, QWidget *window,
                         const QString &programFolder)
    : QObject(window)
    , m_project(project)
    , m_tree(tree)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_programFolder(programFolder)
    , m_stack(new QUndoStack(this))
    , m_acUndo(new QAction(ImageList::il32()->icon(10), QStringLiteral("Отменить"), this))
    , m_acRedo(new QAction(ImageList::il32()->icon(11), QStringLiteral("Повторить"), this))
{
    m_stack->setUndoLimit(MaxSteps);
    m_acUndo->setObjectName(QStringLiteral("acUndo"));
    m_acRedo->setObjectName(QStringLiteral("acRedo"));
    m_acUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Ctrl+Y as well, as many programs take it.
    m_acRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The keys work wherever the focus is in the window, a text field included: its own undo
    // would only know the field, and the field is one step of the project's.
    window->addAction(m_acUndo);
    window->addAction(m_acRedo);
    connect(m_acUndo, &QAction::triggered, this, &UndoHistory::undo);
    connect(m_acRedo, &QAction::triggered, this, &UndoHistory::redo);
    updateActions();

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A dialog the command asked meanwhile: the command has not ended yet.
        if (QApplication::activeModalWidget()) {
            m_timer.start(100);
            return;
        }
        commit();
    });

    KpTree *nodes = project->tree();
    connect(nodes, &KpTree::nodeAboutToBeInserted, this,
            [this] { note(Cause::Other, 0, QStringLiteral("Добавление")); });
    connect(nodes, &KpTree::nodeAboutToBeRemoved, this,
            [this] { note(Cause::Other, 0, QStringLiteral("Удаление")); });
    connect(nodes, &KpTree::nodeAboutToBeMoved, this,
            [this] { note(Cause::Other, 0, QStringLiteral("Перемещение")); });
    connect(nodes, &KpTree::nodeChanged, this, [this] { note(Cause::Neutral, 0); });
    connect(project, &Project::cellTemplatesChanged, this, [this] { note(Cause::Neutral, 0); });
    connect(project, &Project::backRowsChanged, this, [this] { note(Cause::Neutral, 0); });
    connect(project, &Project::modifiedChanged, this, [this](bool modified) {
        if (modified) {
            note(Cause::Neutral, 0);
            return;
        }
        // Saved (or marked so): this is the state the file holds now.
        markSaved();
    });
    connect(project, &Project::fileNameChanged, this, [this] {
        if (m_restoring || m_replacing)
            return;
        // Names in the file are written relative to its folder: under another name the same
        // project has other bytes, which is no change of the user's.
        if (m_pending)
            commit();
        if (m_state)
            m_state = capture();
        // The state saved is in the file of the old name; until this one is written, no state
        // is the one on the disk.
        m_stack->resetClean();
        updateActions();
    });
    connect(qApp, &QApplication::focusChanged, this, [this] { ++m_typingSession; });
    qApp->installEventFilter(this);
}

UndoHistory::~UndoHistory()
{
    qApp->removeEventFilter(this);
    // The steps go with the stack; they must not reach back into a history that is gone.
    m_restoring = true;
    m_stack->clear();
}

void UndoHistory::watch(QWidget *root)
{
    const QList<QLineEdit *> edits = root->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit] { note(Cause::Typing, 1, fieldName(edit), fieldKey(edit)); });
    }
    // Going through a list's items with the arrow keys, or along a slider, is one step, as
    // typing is.
    const QList<QComboBox *> combos = root->findChildren<QComboBox *>();
    for (QComboBox *combo : combos)
        connect(combo, &QComboBox::activated, this,
                [this, combo] { note(Cause::Typing, 1, fieldName(combo), fieldKey(combo)); });
    const QList<QAbstractButton *> buttons = root->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        const auto *tool = qobject_cast<QToolButton *>(button);
        if (tool && (tool->defaultAction() == m_acUndo || tool->defaultAction() == m_acRedo))
            continue;
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            const QString name = button->text().remove(QLatin1Char('&'));
            note(Cause::Other, 1, name.isEmpty() ? fieldName(button) : name);
        });
    }
    const QList<QAbstractSlider *> sliders = root->findChildren<QAbstractSlider *>();
    for (QAbstractSlider *slider : sliders) {
        // Scrolling changes nothing.
        if (qobject_cast<QScrollBar *>(slider))
            continue;
        connect(slider, &QAbstractSlider::actionTriggered, this,
                [this, slider] { note(Cause::Typing, 1, fieldName(slider), fieldKey(slider)); });
    }
    const QList<QAction *> actions = root->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action == m_acUndo || action == m_acRedo)
            continue;
        connect(action, &QAction::triggered, this,
                [this, action] { note(Cause::Other, 2, commandName(action)); });
    }
    // Menus whose items are made when they open (recent projects, "Переместить в тему").
    const QList<QMenu *> menus = root->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        connect(menu, &QMenu::triggered, this, [this](QAction *action) {
            if (action != m_acUndo && action != m_acRedo)
                note(Cause::Other, 2, commandName(action));
        });
    }
}

QString UndoHistory::fieldKey(const QWidget *widget) const
{
    return widget->objectName() + QLatin1Char('|') + QString::number(m_typingSession);
}

QString UndoHistory::fieldName(const QWidget *widget) const
{
    // The caption beside a field on the pages is named after it.
    const auto *label
        = m_window->findChild<QLabel *>(widget->objectName() + QLatin1String("Label"));
    QString name = label ? label->text() : QString();
    if (name.isEmpty()) {
        const QList<QLabel *> labels = m_window->findChildren<QLabel *>();
        for (const QLabel *other : labels) {
            if (other->buddy() == widget)
                name = other->text();
        }
    }
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed().isEmpty() ? QStringLiteral("Изменение") : name.trimmed();
}

void UndoHistory::note(Cause cause, int rank, const QString &what, const QString &field)
{
    if (m_restoring || m_replacing)
        return;
    if (!m_pending) {
        m_pending = true;
        m_pendingNode = currentPath();
        m_pendingName.clear();
        m_pendingNameRank = -1;
        m_pendingField.clear();
        m_pendingMixed = false;
    }
    if (cause == Cause::Typing) {
        if (m_pendingField.isEmpty())
            m_pendingField = field;
        else if (m_pendingField != field)
            m_pendingMixed = true;
    } else if (cause == Cause::Other) {
        m_pendingMixed = true;
    }
    if (!what.isEmpty() && rank > m_pendingNameRank) {
        m_pendingName = what;
        m_pendingNameRank = rank;
    }
    if (!m_suspended && !m_timer.isActive())
        m_timer.start(0);
}

UndoHistory::StatePtr UndoHistory::capture() const
{
    auto state = std::make_shared<State>();
    state->bytes = projectFileBytes(*m_project);
    state->fileName = m_project->ProjectFileName();
    return state;
}

void UndoHistory::beginReplace()
{
    m_timer.stop();
    m_pending = false;
    m_replacing = true;
}

void UndoHistory::endReplace()
{
    m_replacing = false;
    m_pending = false;
    m_stack->clear();
    m_state = m_project->ProjectNode() ? capture() : StatePtr();
    updateActions();
}

void UndoHistory::markSaved()
{
    if (m_restoring || m_replacing)
        return;
    if (m_pending)
        commit();
    m_state = capture();
    m_stack->setClean();
    updateActions();
}

void UndoHistory::commit()
{
    m_timer.stop();
    if (m_restoring || m_replacing || m_suspended || !m_project->ProjectNode())
        return;
    const bool pending = m_pending;
    m_pending = false;
    if (!m_state) {
        m_state = capture();
        return;
    }
    // Every change marks the project modified: unmarked and at the saved state, nothing can
    // differ from it (and a large project is not written out for every click).
    if (!m_project->Modified() && m_stack->isClean())
        return;
    StatePtr now = capture();
    if (now->sameAs(*m_state)) {
        // Changed and changed back to the saved state (typed and deleted).
        if (m_stack->isClean())
            changeModified();
        return;
    }
    const NodePath after = currentPath();
    auto *step = new Step(this, m_state, now, pending ? m_pendingNode : after, after,
                          pending && !m_pendingName.isEmpty() ? m_pendingName
                                                              : QStringLiteral("Изменение"),
                          pending && !m_pendingMixed ? m_pendingField : QString());
    m_state = std::move(now);
    m_stack->push(step);
    // A step typed back to what it started from is gone: at the saved state again?
    if (m_stack->isClean())
        changeModified();
    keepWithinBudget();
    updateActions();
}

void UndoHistory::undo()
{
    commit();
    if (!canUndo())
        return;
    m_stack->undo();
    changeModified();
    updateActions();
}

void UndoHistory::redo()
{
    commit();
    if (!canRedo())
        return;
    m_stack->redo();
    changeModified();
    updateActions();
}

UndoHistory::Step *UndoHistory::stepAt(int index) const
{
    if (index < 0 || index >= m_stack->count())
        return nullptr;
    return static_cast<Step *>(const_cast<QUndoCommand *>(m_stack->command(index)));
}

bool UndoHistory::canUndo() const
{
    const Step *step = stepAt(m_stack->index() - 1);
    return !m_suspended && step && step->alive();
}

bool UndoHistory::canRedo() const
{
    const Step *step = stepAt(m_stack->index());
    return !m_suspended && step && step->alive();
}

QString UndoHistory::undoText() const
{
    return canUndo() ? m_stack->undoText() : QString();
}

QString UndoHistory::redoText() const
{
    return canRedo() ? m_stack->redoText() : QString();
}

void UndoHistory::suspend()
{
    commit();
    m_suspended = true;
    updateActions();
}

void UndoHistory::resume(const QString &what)
{
    m_suspended = false;
    if (m_pending)
        note(Cause::Other, 3, what);
    commit();
    updateActions();
}

void UndoHistory::changeModified()
{
    // Back at the state last saved or opened the project is as its file holds it.
    m_restoring = true;
    m_project->SetModified(!m_stack->isClean());
    m_restoring = false;
}

void UndoHistory::restore(const StatePtr &state, const NodePath &current)
{
    const QString fileName = m_project->ProjectFileName();
    const FileStamp stamp = m_project->fileStamp();
    const QList<NodePath> expanded = expandedPaths();
    m_timer.stop();
    m_pending = false;
    m_restoring = true;
    if (m_beforeRestore)
        m_beforeRestore();
    QString error;
    // Read with the file name its names were written for, then bound to the project's file
    // as it is now: the next save goes there, checked against what is on the disk.
    const bool loaded
        = LoadProjectFromBytes(*m_project, state->bytes, state->fileName, m_programFolder, &error);
    m_project->setProjectFileName(fileName);
    m_project->setFileStamp(stamp);
    if (m_afterRestore)
        m_afterRestore();
    if (TreeModel *model = m_tree->treeModel()) {
        for (const NodePath &path : expanded) {
            KpNode *node = nodeAt(path);
            if (node && pathOf(node) == path)
                m_tree->expand(model->indexOf(node));
        }
    }
    m_tree->selectNode(nodeAt(current));
    m_state = state->fileName == fileName ? state : capture();
    ++m_typingSession;
    m_restoring = false;
    if (!loaded) {
        // Only memory can fail a state the history itself wrote: what is in the window now is
        // all there is, and the steps no longer lead anywhere.
        m_project->SetModified(true);
        QTimer::singleShot(0, this, [this] { endReplace(); });
        m_dialogs->error(m_window, ProgramTitle, error);
    }
    Q_EMIT restored();
}

void UndoHistory::keepWithinBudget()
{
    const auto total = [this] {
        QSet<const State *> states;
        qint64 bytes = 0;
        for (int i = 0; i < m_stack->count(); ++i) {
            const Step *step = stepAt(i);
            for (const State *state : {step->before(), step->after()}) {
                if (state && !states.contains(state)) {
                    states.insert(state);
                    bytes += state->size();
                }
            }
        }
        return bytes;
    };
    // The oldest go first; the last step stays, whatever it holds.
    qint64 held = total();
    for (int i = 0; held > m_budget && i < m_stack->index() - 1; ++i) {
        Step *step = stepAt(i);
        if (!step->alive())
            continue;
        step->drop();
        held = total();
    }
}

qint64 UndoHistory::heldBytes() const
{
    QSet<const State *> states;
    qint64 bytes = 0;
    for (int i = 0; i < m_stack->count(); ++i) {
        const Step *step = stepAt(i);
        for (const State *state : {step->before(), step->after()}) {
            if (state && !states.contains(state)) {
                states.insert(state);
                bytes += state->size();
            }
        }
    }
    return bytes;
}

void UndoHistory::setMemoryBudget(qint64 bytes)
{
    m_budget = bytes;
    keepWithinBudget();
    updateActions();
}

void UndoHistory::updateActions()
{
    const bool undo = canUndo();
    const bool redo = canRedo();
    m_acUndo->setEnabled(undo);
    m_acRedo->setEnabled(redo);
    m_acUndo->setStatusTip(
        undo ? QStringLiteral("Отменить: %1 (%2).").arg(m_stack->undoText(), UndoKeys)
             : QStringLiteral("Отменить последнее изменение проекта (%1).").arg(UndoKeys));
    m_acRedo->setStatusTip(
        redo ? QStringLiteral("Повторить: %1 (%2).").arg(m_stack->redoText(), RedoKeys)
             : QStringLiteral("Повторить отменённое изменение проекта (%1).").arg(RedoKeys));
}

bool UndoHistory::inWindow(const QObject *object) const
{
    return object && object->isWidgetType()
        && static_cast<const QWidget *>(object)->window() == m_window;
}

bool UndoHistory::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!inWindow(watched))
            break;
        // The user's next action begins: what the last one changed is a step of its own.
        if (m_pending)
            commit();
        const auto *key = static_cast<QKeyEvent *>(event);
        // A text field would take the keys for its own undo; here they are the project's.
        const QKeyCombination keys = key->keyCombination();
        if (qobject_cast<QLineEdit *>(watched)
            && (keys == (Qt::CTRL | Qt::Key_Z) || keys == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
                || keys == (Qt::CTRL | Qt::Key_Y)))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (m_pending && inWindow(watched))
            commit();
        break;
    case QEvent::Drop:
        if (inWindow(watched)) {
            if (m_pending)
                commit();
            note(Cause::Other, 2, QStringLiteral("Перетаскивание"));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

UndoHistory::NodePath UndoHistory::currentPath() const
{
    return pathOf(m_tree->selectedNode());
}

UndoHistory::NodePath UndoHistory::pathOf(const KpNode *node)
{
    NodePath path;
    for (; node && node->parent(); node = node->parent())
        path.prepend(node->indexInParent());
    return path;
}

KpNode *UndoHistory::nodeAt(const NodePath &path) const
{
    // Where the node itself is gone, the one that took its place, or the last of its
    // siblings, or its parent.
    KpNode *node = m_project->tree()->invisibleRoot();
    for (const int row : path) {
        if (!node->hasChildren())
            break;
        node = node->child(std::min(row, node->childCount() - 1));
    }
    return node == m_project->tree()->invisibleRoot() ? nullptr : node;
}

QList<UndoHistory::NodePath> UndoHistory::expandedPaths() const
{
    QList<NodePath> paths;
    TreeModel *model = m_tree->treeModel();
    if (!model)
        return paths;
    // Pictures have no children: the project and its themes are all there is to look at.
    const std::function<void(KpNode *)> walk = [&](KpNode *parent) {
        for (KpNode *child : parent->children()) {
            if (!child->hasChildren())
                continue;
            if (m_tree->isExpanded(model->indexOf(child)))
                paths.append(pathOf(child));
            walk(child);
        }
    };
    walk(m_project->tree()->invisibleRoot());
    return paths;
}

} // namespace fotolist
