#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QUndoStack;
class QWidget;

namespace fotolist {

class Dialogs;
class KpNode;
class Project;
class ProjectTreeView;

// Undo and redo of every change to the project, whichever command, field or drag made it.
//
// The history holds the project as the bytes its file would hold, taken after each change
// (the serialiser of the project file: nothing the file keeps can be missed, and a field
// added later is covered without any code here). A step goes back by loading the bytes from
// before it in place of the project, keeping the project's file name and its stamp, so a
// save after an undo goes into the same file with the same check against other programs.
// The tree then selects the node the step was made on, where it still is.
//
// What tells the history that something may have changed: the tree's and the project's
// signals, and the user's own edits in the window (typing, picking, clicking, commands,
// drops). Each only asks for a comparison of the bytes soon after; only what really differs
// becomes a step. A step ends when the next user action begins, so every click, key and drop
// is a step of its own, except typing into one field, which stays one step until the focus
// moves or something else is done. Undoing back to the state last saved (or opened) clears
// the project's modified mark, and moving away from it sets it again.
//
// The steps share their states, so each state is held once; the history keeps MaxSteps steps
// and no more than its memory budget of states (always the last step, however large).
class UndoHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxSteps = 100;
    static constexpr qint64 DefaultMemoryBudget = qint64(64) << 20;

    // programFolder: what a project loaded in place gets as its program's folder, as when it
    // is opened.
    UndoHistory(Project *project, ProjectTreeView *tree, Dialogs *dialogs, QWidget *window,
                const QString &programFolder);
    ~UndoHistory() override;

    // What the window does around loading a state in place of the project: let go of the
    // tree, and show the new one.
    void setReplaceHooks(std::function<void()> before, std::function<void()> after)
    {
        m_beforeRestore = std::move(before);
        m_afterRestore = std::move(after);
    }
    // Follows what the user does in the fields, buttons, lists, menus and commands under
    // root (the window, once it is built).
    void watch(QWidget *root);

    QAction *acUndo() const { return m_acUndo; }
    QAction *acRedo() const { return m_acRedo; }
    QUndoStack *stack() const { return m_stack; }

    // The project is being replaced as a whole (new, open): nothing of it is a step.
    void beginReplace();
    // The project as it is now is where the history starts: no step before it.
    void endReplace();
    // What changed since the last step becomes a step now (before a save, a run, an undo).
    void commit();
    // The project as it is now is what its file holds (a save, also of an unmodified project
    // under another name).
    void markSaved();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // While a run works on the project, nothing is taken; at its end what it changed (the
    // marks of the pictures it made) is one step, named by what.
    void suspend();
    void resume(const QString &what);

    // The bytes the states of the steps hold together.
    qint64 heldBytes() const;
    void setMemoryBudget(qint64 bytes);
    // The names of the step undo and redo would take, empty when there is none.
    QString undoText() const;
    QString redoText() const;

Q_SIGNALS:
    // A state was loaded in place of the project.
    void restored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Step;
    struct State;
    using StatePtr = std::shared_ptr<const State>;
    using NodePath = QList<int>;
    // Neutral: may come with typing (a node's text, the cell templates); Typing: into one
    // field; Other: anything else. rank orders the names a step may get: the command's first.
    enum class Cause { Neutral, Typing, Other };

    void note(Cause cause, int rank, const QString &what = QString(),
              const QString &field = QString());
    StatePtr capture() const;
    void restore(const StatePtr &state, const NodePath &current);
    void keepWithinBudget();
    void updateActions();
    void changeModified();
    bool inWindow(const QObject *object) const;
    QString fieldName(const QWidget *widget) const;
    QString fieldKey(const QWidget *widget) const;
    NodePath currentPath() const;
    static NodePath pathOf(const KpNode *node);
    KpNode *nodeAt(const NodePath &path) const;
    QList<NodePath> expandedPaths() const;
    Step *stepAt(int index) const;

    Project *m_project;
    ProjectTreeView *m_tree;
    Dialogs *m_dialogs;
    QWidget *m_window;
    QString m_programFolder;
    QUndoStack *m_stack;
    QAction *m_acUndo;
    QAction *m_acRedo;
    std::function<void()> m_beforeRestore;
    std::function<void()> m_afterRestore;
    qint64 m_budget = DefaultMemoryBudget;

    // The project as the last step (or the start) left it.
    StatePtr m_state;
    // Something may have changed since: the node current when it began, the step's name and
    // the one field typed into (empty when anything else was done).
    bool m_pending = false;
    QTimer m_timer;
    NodePath m_pendingNode;
    QString m_pendingName;
    int m_pendingNameRank = 0;
    QString m_pendingField;
    bool m_pendingMixed = false;
    // Typing in a field after the focus has been elsewhere is a new step.
    int m_typingSession = 0;
    bool m_restoring = false;
    bool m_replacing = false;
    bool m_suspended = false;
};

} // namespace fotolist
