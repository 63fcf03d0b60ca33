#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace fotolist {

class Dialogs;
class KpNode;
class Project;
class ProjectTreeView;
class PropertyPages;

// The commands that change the tree: add a theme, add pictures, change a picture's file,
// delete a branch, move a picture, the two commands on all pictures of the current theme,
// and the choice of the output folder. The tree pop-up menu pmTree holds them.
class TreeCommands : public QObject {
    Q_OBJECT
public:
    TreeCommands(Project *project, Dialogs *dialogs, QWidget *window, ProjectTreeView *tree);

    // The pages whose fields some commands fill; set once they exist.
    void setPages(PropertyPages *pages) { m_pages = pages; }
    // Run after a command has shown a modal dialog, as the window refreshes when it becomes
    // active again.
    void setRefresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }

    QMenu *pmTree() const { return m_pmTree; }
    QAction *acAddTheme() const { return m_acAddTheme; }
    QAction *acAddDir() const { return m_acAddDir; }
    QAction *acAddFile() const { return m_acAddFile; }
    QAction *acChangeFile() const { return m_acChangeFile; }
    QAction *acDelete() const { return m_acDelete; }
    QAction *acResizePicAll() const { return m_acResizePicAll; }
    QAction *acExecutedPic() const { return m_acExecutedPic; }
    QAction *acSetPath() const { return m_acSetPath; }

    // Enables the commands that need a current theme.
    void updateActions();

    // The starting folder of the picture dialog, kept between runs.
    const QString &picInitialDir() const { return m_picInitialDir; }
    void setPicInitialDir(const QString &dir) { m_picInitialDir = dir; }

    // Runs the picture dialog; the chosen files, or nothing when cancelled.
    std::optional<QStringList> ChoosePicFiles(bool multiple);

    // Moves a picture to the place just before another picture, which may be in another
    // theme; the receiving theme is expanded and the project marked modified. Returns false,
    // and changes nothing, unless both are pictures.
    bool movePicture(KpNode *node, KpNode *target);
    // Moves pictures (from any themes) or themes, in the tree's order, to the place just
    // before target, a picture or a theme as they are; when target is one of them, they
    // close up around it. The receiving theme is expanded and the project marked modified.
    // Returns false, and changes nothing, unless they may go onto target.
    bool moveNodes(const QList<KpNode *> &nodes, KpNode *target);
    // Moves pictures to the end of theme, in the tree's order ("Переместить в тему").
    bool moveToTheme(const QList<KpNode *> &nodes, KpNode *theme);
    // The selected nodes "Удалить..." removes: all but the project node.
    QList<KpNode *> deletableNodes() const;
    // The selected pictures, when only pictures are selected.
    QList<KpNode *> selectedPictures() const;
    QMenu *pmTreeMove() const { return m_pmTreeMove; }

    void acAddThemeExecute();
    void acAddFileExecute();
    void acAddDirExecute();
    // Files and folders dropped from the file manager onto target (a theme, a picture of a
    // theme, or no node while a theme is current): their JPEG files join that theme.
    void addDroppedFiles(KpNode *target, const QStringList &paths);
    void acChangeFileExecute();
    void acDeleteExecute();
    void acResizePicAllExecute();
    void acExecutedPicExecute();
    void acSetPathExecute();

    // True while a branch is being removed: the selection moves through nodes that are
    // going away, and only where it ends up counts.
    bool isDeleting() const { return m_deleting; }

Q_SIGNALS:
    void deleted();

private:
    void afterModal();
    void addPictures(const QStringList &files);
    // The files without the names holding a line break, which a project file cannot keep;
    // those are named in an error message (the line breaks shown as \n and \r).
    QStringList withoutLineBreaks(const QStringList &files);
    KpNode *themeFor(KpNode *target) const;
    void fillMoveMenu();
    // The nodes as the tree orders them, whatever order a drag brought them in.
    QList<KpNode *> inTreeOrder(const QList<KpNode *> &nodes) const;
    // Moves nodes to the end of parent's children.
    void appendTo(KpNode *parent, const QList<KpNode *> &nodes);

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    ProjectTreeView *m_tree;
    PropertyPages *m_pages = nullptr;
    std::function<void()> m_refresh;
    QMenu *m_pmTree;
    QAction *m_acAddTheme;
    QAction *m_acAddDir;
    QAction *m_acAddFile;
    QAction *m_acChangeFile;
    QAction *m_acDelete;
    QAction *m_acResizePicAll;
    QAction *m_acExecutedPic;
    QAction *m_acSetPath;
    QMenu *m_pmTreeMove = nullptr;
    QString m_picInitialDir;
    QString m_picLastFile; // the first file chosen the last time
    bool m_deleting = false;
};

} // namespace fotolist
