#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace fotolist {

class Dialogs;
class Project;
class ProjectTreeView;

// The commands that take what the photos themselves say: captions from the photos (of the
// current theme, or of every theme when the project node is selected) and the order of a
// theme's pictures by date taken or by file name. Their items go into the given menu.
class PhotoCommands : public QObject {
    Q_OBJECT
public:
    PhotoCommands(Project *project, Dialogs *dialogs, QWidget *window, ProjectTreeView *tree,
                  QMenu *menu);

    // Run after a command, as the window refreshes its pages.
    void setRefresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }

    QAction *acCaptionsFromPhotos() const { return m_acCaptionsFromPhotos; }
    QAction *acSortByDate() const { return m_acSortByDate; }
    QAction *acSortByName() const { return m_acSortByName; }

    // Enables the commands for the selected node and names the captions command's reach.
    void updateActions();

    void acCaptionsFromPhotosExecute();
    void acSortByDateExecute();
    void acSortByNameExecute();

private:
    bool projectSelected() const;
    void sortTheme(bool byDate);

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    ProjectTreeView *m_tree;
    std::function<void()> m_refresh;
    QAction *m_acCaptionsFromPhotos;
    QAction *m_acSortByDate;
    QAction *m_acSortByName;
};

} // namespace fotolist
