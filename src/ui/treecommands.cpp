/*
 * Carries out the editing commands of the project tree: it builds their actions and pop-up menu,
 * asks the user through m_dialogs and changes the nodes through m_project. New pictures, whether
 * chosen, found in a folder or dropped, first pass withoutLineBreaks and then go to AddPicNode.
 * Nodes that move together are first sorted by inTreeOrder, then placed before an anchor or at the
 * end by appendTo. Selection changes lead to updateActions, so the enabled commands follow the
 * current theme and the selected nodes. Until setPages and setRefresh have been called, the page
 * fields are not filled and afterModal does nothing.
 */
#include "treecommands.h"

#include "dialogs.h"
#include "image/picturefiles.h"
#include "image/pictureformats.h"
#include "imagelists.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "project/projectfile.h"
#include "projecttreeview.h"
#include "propertypages.h"
#include "text/names.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QWidget>

namespace fotolist {

namespace {

// The action belongs to parent. A negative image, as acExecutedPic passes, leaves it without an
// icon and keeps the image list from being asked for it.
QAction *makeAction(QObject *parent, const QString &name, const QString &caption, int image,
                    const QString &hint)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(name);
    if (image >= 0)
        action->setIcon(ImageList::il16()->icon(image));
    action->setStatusTip(hint);
    return action;
}

} // namespace

TreeCommands::TreeCommands(Project *project, Dialogs *dialogs, QWidget *window,
                           ProjectTreeView *tree)
    : QObject(window)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_tree(tree)
    , m_pmTree(new QMenu(window))
{
    m_pmTree->setObjectName(QStringLiteral("pmTree"));
    m_acAddTheme = makeAction(this, QStringLiteral("acAddTheme"),
                              QStringLiteral("Добавить тему..."), 3, QString());
    m_acAddDir = makeAction(this, QStringLiteral("acAddDir"),
                            QStringLiteral("Добавить файлы из каталога..."), 7, QString());
    m_acAddFile = makeAction(this, QStringLiteral("acAddFile"), QStringLiteral("Добавить файл..."),
                             9, QString());
    m_acDelete = makeAction(this, QStringLiteral("acDelete"), QStringLiteral("Удалить..."), 15,
                            QStringLiteral("Удаляет ветку из списка (Delete).\r\nЕсли ветка имеет "
                                           "вложения, тогда удаляются и они."));
    // Delete removes the selected node while the tree has the focus; in a text field it
    // deletes a character as ever. The menus show the key.
    m_acDelete->setShortcut(QKeySequence::Delete);
    m_acDelete->setShortcutContext(Qt::WidgetShortcut);
    // A shortcut of WidgetShortcut context works only through a widget that holds the action and
    // has the focus, so being in the pop-up menu alone would not make the key work in the tree.
    m_tree->addAction(m_acDelete);
    m_acResizePicAll
        = makeAction(this, QStringLiteral("acResizePicAll"), QStringLiteral("Размер картинок..."),
                     16, QStringLiteral("Установить размер картинок в теме."));
    m_acExecutedPic = makeAction(this, QStringLiteral("acExecutedPic"),
                                 QStringLiteral("Снять - Не преобразовывать"), -1,
                                 QStringLiteral("Снять пометку  \"Не преобразовывать\""));
    m_acSetPath = makeAction(
        this, QStringLiteral("acSetPath"), QStringLiteral("Выбрать каталог..."), 14,
        QStringLiteral("Выбрать каталог для сохранения проекта.\r\n"
                       "При необходимости создайте каталог с помощью любой другой программы."));
    m_acChangeFile
        = makeAction(this, QStringLiteral("acChangeFile"), QStringLiteral("Выбрать файл..."), 12,
                     QStringLiteral("Выбрать файл..."));
    // These two start disabled and wait for the first updateActions that finds a current theme.
    m_acResizePicAll->setEnabled(false);
    m_acExecutedPic->setEnabled(false);

    m_pmTree->addAction(m_acAddTheme);
    m_pmTree->addSeparator();
    m_pmTree->addAction(m_acAddDir);
    m_pmTree->addAction(m_acAddFile);
    m_pmTree->addSeparator();
    m_pmTree->addAction(m_acDelete);
    // The selected pictures, one or many, to another theme without dragging them there.
    m_pmTreeMove = m_pmTree->addMenu(QStringLiteral("Переместить в тему"));
    m_pmTreeMove->setObjectName(QStringLiteral("pmTreeMove"));
    m_pmTreeMove->menuAction()->setStatusTip(
        QStringLiteral("Переносит выбранные картинки в конец другой темы."));
    // The themes can change between two openings, so the submenu is filled anew each time it is
    // about to show.
    connect(m_pmTreeMove, &QMenu::aboutToShow, this, &TreeCommands::fillMoveMenu);
    m_pmTree->addSeparator();
    QMenu *change = m_pmTree->addMenu(QStringLiteral("Изменить"));
    change->setObjectName(QStringLiteral("pmTreeChange"));
    change->addAction(m_acResizePicAll);
    change->addAction(m_acExecutedPic);

    connect(m_acAddTheme, &QAction::triggered, this, &TreeCommands::acAddThemeExecute);
    connect(m_acAddDir, &QAction::triggered, this, &TreeCommands::acAddDirExecute);
    connect(m_acAddFile, &QAction::triggered, this, &TreeCommands::acAddFileExecute);
    connect(m_acChangeFile, &QAction::triggered, this, &TreeCommands::acChangeFileExecute);
    connect(m_acDelete, &QAction::triggered, this, &TreeCommands::acDeleteExecute);
    connect(m_acResizePicAll, &QAction::triggered, this, &TreeCommands::acResizePicAllExecute);
    connect(m_acExecutedPic, &QAction::triggered, this, &TreeCommands::acExecutedPicExecute);
    connect(m_acSetPath, &QAction::triggered, this, &TreeCommands::acSetPathExecute);

    connect(m_tree, &ProjectTreeView::filesDropped, this, &TreeCommands::addDroppedFiles);
    // The view leaves the work of a drag to moveNodes, so a drop follows the same ordering rules
    // and marks the project modified too.
    m_tree->setMoveNodes(
        [this](const QList<KpNode *> &nodes, KpNode *target) { return moveNodes(nodes, target); });
    // A Qt view has no selection model until a model is set on it. The tree therefore needs its
    // model before this constructor runs, or the actions will not follow the selection.
    if (m_tree->selectionModel()) {
        connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &TreeCommands::updateActions);
    }
    // The view asks the same themeFor that addDroppedFiles uses, so a place it accepts for files
    // is one the drop can resolve to a theme.
    m_tree->setCanTakeFiles([this](KpNode *target) { return themeFor(target) != nullptr; });

    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view the requested position is in viewport coordinates, so it is mapped from
    // the viewport and not from the tree, whose frame or header would shift the menu.
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_pmTree->popup(m_tree->viewport()->mapToGlobal(pos)); });
}

void TreeCommands::afterModal()
{
    if (m_refresh)
        m_refresh();
}

void TreeCommands::updateActions()
{
    // Adding pictures and the two commands on all pictures depend on the current theme; deleting
    // and moving depend on what is selected, which may be several nodes.
    const bool theme = m_project->ThemeNode() != nullptr;
    m_acAddFile->setEnabled(theme);
    m_acAddDir->setEnabled(theme);
    m_acResizePicAll->setEnabled(theme);
    m_acExecutedPic->setEnabled(theme);
    m_acDelete->setEnabled(!deletableNodes().isEmpty());
    m_pmTreeMove->menuAction()->setEnabled(!selectedPictures().isEmpty());
}

QList<KpNode *> TreeCommands::deletableNodes() const
{
    // selectedNodes gives a list of its own to filter, so removing the project node from it leaves
    // the selection in the tree as it is.
    QList<KpNode *> nodes = m_tree->selectedNodes();
    nodes.removeIf(
        [](const KpNode *node) { return !node->data() || node->data()->Kind() == nkProject; });
    return nodes;
}

// One selected node of another kind empties the whole answer: two pictures and a theme give no
// pictures, not two. The move commands thus never act on just a part of the selection.
QList<KpNode *> TreeCommands::selectedPictures() const
{
    const QList<KpNode *> nodes = m_tree->selectedNodes();
    for (const KpNode *node : nodes) {
        if (!node->data() || node->data()->Kind() != nkPicture)
            return {};
    }
    return nodes;
}

void TreeCommands::fillMoveMenu()
{
    m_pmTreeMove->clear();
    const QList<KpNode *> pictures = selectedPictures();
    // The search goes down through nodes that are not themes and stops at each theme, since
    // pictures are not places to move to.
    const std::function<void(KpNode *)> walk = [&](KpNode *parent) {
        for (KpNode *child : parent->children()) {
            if (child->data() && child->data()->Kind() == nkTheme) {
                QAction *item = m_pmTreeMove->addAction(child->text());
                item->setEnabled(!pictures.isEmpty());
                // The item keeps the theme's node pointer, which is good only while that node
                // exists; refilling at each opening replaces old pointers. The pictures are not
                // kept but read from the selection again at the click.
                connect(item, &QAction::triggered, this,
                        [this, child] { moveToTheme(selectedPictures(), child); });
            } else {
                walk(child);
            }
        }
    };
    walk(m_project->tree()->invisibleRoot());
}

std::optional<QStringList> TreeCommands::ChoosePicFiles(bool multiple)
{
    FileDialogRequest request;
    request.filters = pictureDialogFilters();
    request.caption = OpenDialogCaption;
    request.directory = m_picInitialDir;
    request.selectedFile = m_picLastFile;
    request.multiple = multiple;
    request.preview = true;
    const QStringList files = m_dialogs->openFileNames(m_window, request);
    if (files.isEmpty())
        return std::nullopt;
    // Only a completed choice is remembered, so a cancelled dialog leaves the next one starting at
    // the same folder and file. With several files the first decides both.
    m_picLastFile = files.first();
    m_picInitialDir = QFileInfo(files.first()).absolutePath() + QLatin1Char('/');
    return files;
}

// The order of the kept files is that of the input. All refused names go into one message, so a
// folder with ten of them interrupts the user once; for "a.jpg" and "b\nc.jpg" the first is
// returned and the second is named in the error.
QStringList TreeCommands::withoutLineBreaks(const QStringList &files)
{
    QStringList kept;
    QStringList refused;
    for (const QString &file : files) {
        if (hasLineBreak(file))
            refused.append(escapedLineBreaks(file));
        else
            kept.append(file);
    }
    if (!refused.isEmpty()) {
        m_dialogs->error(m_window, ProgramTitle,
                         QStringLiteral("В имени есть перевод строки; в файле проекта такое имя не "
                                        "сохранится, и файл не добавлен:\r")
                             + refused.join(QLatin1Char('\r')));
    }
    return kept;
}

void TreeCommands::acAddThemeExecute()
{
    m_project->AddThemeNode();
}

void TreeCommands::acAddFileExecute()
{
    if (const std::optional<QStringList> files = ChoosePicFiles(true)) {
        // A file declined at the question is skipped; the others are still added.
        for (const QString &file : withoutLineBreaks(*files))
            m_project->AddPicNode(file, true);
    }
    // The refresh comes after a cancelled dialog as well, because the window has been inactive in
    // both cases.
    afterModal();
}

void TreeCommands::addPictures(const QStringList &files)
{
    // As "Добавить файл..." adds them: each file already in the project is asked about.
    for (const QString &file : files)
        m_project->AddPicNode(file, true);
}

void TreeCommands::acAddDirExecute()
{
    QString start = m_picInitialDir;
    // m_picInitialDir is stored with a slash at its end, which is taken off for the folder dialog:
    // "/photos/" becomes "/photos". The size check keeps the root "/" from becoming an empty path.
    while (start.endsWith(QLatin1Char('/')) && start.size() > 1)
        start.chop(1);
    const QString folder = m_dialogs->existingDirectory(
        m_window, QStringLiteral("Выберите каталог с картинками:"), start);
    if (!folder.isEmpty()) {
        // The folder is remembered even when no picture in it gets added, and the picture dialog
        // starts there next time.
        m_picInitialDir = QDir(folder).absolutePath() + QLatin1Char('/');
        addPictures(withoutLineBreaks(pictureFilesIn(folder)));
    }
    afterModal();
}

// A theme stands for itself and a picture for the theme that holds it. The project node, a node
// without data or no node at all falls back to the current theme, and the result is null when
// there is none.
KpNode *TreeCommands::themeFor(KpNode *target) const
{
    const TKpObj *data = target ? target->data() : nullptr;
    if (data && data->Kind() == nkTheme)
        return target;
    if (data && data->Kind() == nkPicture)
        return target->parent();
    return m_project->ThemeNode();
}

void TreeCommands::addDroppedFiles(KpNode *target, const QStringList &paths)
{
    KpNode *theme = themeFor(target);
    if (!theme)
        return;
    // Dropping onto another theme makes it the current one, which is where pictures go.
    if (theme != m_project->ThemeNode())
        m_tree->selectNode(theme);
    // Selecting the theme is expected to make it current, but AddPicNode is given no theme, so
    // this is checked before adding. If the selection did not take, nothing is added rather than
    // putting the files into another theme.
    if (theme != m_project->ThemeNode())
        return;
    addPictures(withoutLineBreaks(picturesFromPaths(paths)));
    afterModal();
}

void TreeCommands::acChangeFileExecute()
{
    std::optional<QStringList> files = ChoosePicFiles(false);
    if (files)
        files = withoutLineBreaks(*files);
    // The list may be present and yet empty: the dialog was accepted, but the chosen name was
    // refused for its line break. Then the picture keeps its file and its mark.
    if (files && !files->isEmpty() && m_pages) {
        // The fields' handlers store the file and clear the mark.
        m_pages->mePicPath()->setText(files->first());
        m_pages->chExecuted()->setChecked(false);
    }
    afterModal();
}

void TreeCommands::acDeleteExecute()
{
    const QList<KpNode *> nodes = deletableNodes();
    if (nodes.isEmpty())
        return;
    // One question for all the branches that have children, each named on its own line.
    QStringList branches;
    for (const KpNode *node : nodes) {
        if (node->hasChildren())
            branches.append(node->text());
    }
    if (!branches.isEmpty()) {
        const bool yes = m_dialogs->question(m_window, QStringLiteral("Подтверждение"),
                                             QStringLiteral("Удалять ветку с вложениями?\r")
                                                 + branches.join(QLatin1Char('\r')));
        if (!yes)
            return;
    }
    // The tree picks a neighbour of a removed node; when several go, that may be one of
    // them too, and the parent of the first stays as the place to land.
    const QSet<const KpNode *> removing(nodes.cbegin(), nodes.cend());
    // The landing place is found before anything is removed, as a removed node can no longer be
    // asked for its parent. Parents that are themselves being removed are passed over on the way
    // up.
    KpNode *landing = nodes.first()->parent();
    while (landing && removing.contains(landing))
        landing = landing->parent();
    m_deleting = true;
    for (KpNode *node : nodes)
        m_project->tree()->removeNode(node);
    // The flag is cleared before the landing node is selected, so that this last change of
    // selection counts as a real one.
    m_deleting = false;
    // A neighbour the tree has already selected is kept. The invisible root has no row to select,
    // so landing there leaves the selection empty.
    if (!m_tree->selectedNode() && landing && landing != m_project->tree()->invisibleRoot())
        m_tree->selectNode(landing);
    Q_EMIT deleted();
    m_project->SetModified(true);
}

void TreeCommands::acResizePicAllExecute()
{
    const int size = m_dialogs->chooseSize(m_window);
    // A negative size changes nothing, while 0 is a valid index. Only the direct children of the
    // theme that are pictures take the size, and each loses its executed mark along with it.
    if (size >= 0 && m_project->ThemeNode()) {
        for (KpNode *child : m_project->ThemeNode()->children()) {
            if (TZeZozirevPic *pic = picObject(child)) {
                pic->SetResizeIndex(size);
                pic->SetExecuted(false);
            }
        }
        m_project->SetModified(true);
    }
    afterModal();
}

void TreeCommands::acExecutedPicExecute()
{
    if (!m_project->ThemeNode())
        return;
    for (KpNode *child : m_project->ThemeNode()->children()) {
        if (TZeZozirevPic *pic = picObject(child))
            pic->SetExecuted(false);
    }
    m_project->SetModified(true);
    // The page of the current picture shows the cleared mark at once.
    afterModal();
}

void TreeCommands::acSetPathExecute()
{
    QString start;
    // The dialog starts at the folder in the field only if that folder exists; otherwise start
    // stays empty.
    if (m_pages && QFileInfo(m_pages->mePath()->text()).isDir())
        start = m_pages->mePath()->text();
    const QString folder = m_dialogs->existingDirectory(
        m_window, QStringLiteral("Выберите каталог для проекта:"), start);
    // The single folder goes through the same check as file names: a line break in it brings up
    // the error and leaves the field as it was.
    if (!folder.isEmpty() && m_pages && !withoutLineBreaks({folder}).isEmpty())
        m_pages->mePath()->setText(QDir::toNativeSeparators(folder));
    afterModal();
}

bool TreeCommands::moveNodes(const QList<KpNode *> &dragged, KpNode *target)
{
    if (!ProjectTreeView::canDropOnto(dragged, target))
        return false;
    const QList<KpNode *> nodes = inTreeOrder(dragged);
    // Dropped onto one of themselves, they go where it is: before the first node after it
    // that is not among them, or at the end.
    const QSet<const KpNode *> moving(nodes.cbegin(), nodes.cend());
    KpNode *anchor = target;
    KpNode *parent = target->parent();
    // The target cannot be the anchor when it moves itself. With A B C D E, dragging B and D onto
    // B finds C as the first later node that stays, which gives A B D C E; dropping them onto D
    // finds E and gives A C B D E.
    if (moving.contains(target)) {
        anchor = nullptr;
        for (int row = target->indexInParent() + 1; row < parent->childCount(); ++row) {
            if (!moving.contains(parent->child(row))) {
                anchor = parent->child(row);
                break;
            }
        }
    }
    if (anchor) {
        // Each node goes directly before the same anchor, so the later ones land after the earlier
        // ones and the order of nodes is kept.
        for (KpNode *node : nodes)
            m_project->tree()->moveBefore(node, anchor);
    } else {
        appendTo(parent, nodes);
    }
    if (target->data()->Kind() == nkPicture)
        parent->expand();
    m_project->SetModified(true);
    return true;
}

// Walks the whole tree, each parent before its children, and collects the wanted nodes as it meets
// them. A node listed twice comes out once, and one that is not in the tree is left out.
QList<KpNode *> TreeCommands::inTreeOrder(const QList<KpNode *> &nodes) const
{
    const QSet<const KpNode *> wanted(nodes.cbegin(), nodes.cend());
    QList<KpNode *> ordered;
    const std::function<void(KpNode *)> walk = [&](KpNode *parent) {
        for (KpNode *child : parent->children()) {
            if (wanted.contains(child))
                ordered.append(child);
            walk(child);
        }
    };
    walk(m_project->tree()->invisibleRoot());
    return ordered;
}

bool TreeCommands::moveToTheme(const QList<KpNode *> &unordered, KpNode *theme)
{
    const QList<KpNode *> nodes = inTreeOrder(unordered);
    if (nodes.isEmpty() || !theme || !theme->data() || theme->data()->Kind() != nkTheme)
        return false;
    // All nodes are checked before the first one moves, so a refused call leaves the tree
    // untouched.
    for (const KpNode *node : nodes) {
        if (!node->data() || node->data()->Kind() != nkPicture)
            return false;
    }
    appendTo(theme, nodes);
    theme->expand();
    m_project->SetModified(true);
    return true;
}

// nodes must not be empty, since its first element is read below, and must be in the order wanted
// at the end. With A B C and A and C moving, B is the last that stays: moving both before B gives
// A C B, and moving B before A gives B A C.
void TreeCommands::appendTo(KpNode *parent, const QList<KpNode *> &nodes)
{
    KpTree *tree = m_project->tree();
    const QSet<const KpNode *> moving(nodes.cbegin(), nodes.cend());
    // The tree moves a node only to before another; the last child that stays is the place
    // to move them before, and then it goes before them. A theme with nothing else in it
    // lends a mark that goes again at once.
    KpNode *last = nullptr;
    for (int row = parent->childCount() - 1; row >= 0 && !last; --row) {
        if (!moving.contains(parent->child(row)))
            last = parent->child(row);
    }
    KpNode *mark = last ? nullptr : tree->addChild(parent, QString());
    KpNode *before = last ? last : mark;
    for (KpNode *node : nodes)
        tree->moveBefore(node, before);
    if (last)
        tree->moveBefore(last, nodes.first());
    if (mark)
        tree->removeNode(mark);
}

bool TreeCommands::movePicture(KpNode *node, KpNode *target)
{
    // One picture needs neither sorting nor an anchor search: target gives both the place and the
    // receiving theme.
    if (!TreeModel::canDropOnto(node, target))
        return false;
    // Onto itself or onto the next picture the order stays; the project is marked anyway.
    m_project->tree()->moveBefore(node, target);
    if (KpNode *theme = target->parent())
        theme->expand();
    m_project->SetModified(true);
    return true;
}

} // namespace fotolist
