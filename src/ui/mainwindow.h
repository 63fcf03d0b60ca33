#pragma once

#include "formstorage.h"
#include "run/galleryrun.h"
#include "taskbarprogress.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QMimeData;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QToolBar;
class QToolButton;

namespace fotolist {

class Dialogs;
class PhotoCommands;
class Project;
class ProjectFileCommands;
class ProjectTreeView;
class PropertyPages;
class PublishCommand;
class RecentProjects;
class TKpLabel;
class TProgressForm;
class TemplateCommands;
class TreeCommands;
class TreeModel;
class TreeThumbnails;
class UndoHistory;

// The main window: the tool bar, the hint panel, the project tree and the property pages.
// It holds the project and keeps the pages in line with it (FormActivate); the pages, the
// tree commands and the project file commands do the rest.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // programFolder: where a new project's output folder "Projects" lies (the program's own
    // folder). Without dialogs the window uses the real ones; given ones are not owned.
    explicit TfrmMain(const QString &programFolder, Dialogs *dialogs = nullptr,
                      QWidget *parent = nullptr);
    ~TfrmMain() override;

    Project *project() const { return m_project; }
    TreeModel *treeModel() const { return m_model; }
    ProjectTreeView *tvTree() const { return m_tvTree; }
    PropertyPages *pages() const { return m_pages; }
    TreeCommands *treeCommands() const { return m_treeCommands; }
    PhotoCommands *photoCommands() const { return m_photoCommands; }
    ProjectFileCommands *fileCommands() const { return m_fileCommands; }
    TemplateCommands *templateCommands() const { return m_templateCommands; }
    PublishCommand *publishCommand() const { return m_publish; }
    UndoHistory *history() const { return m_history; }
    TreeThumbnails *thumbnails() const { return m_thumbnails; }
    Dialogs *dialogs() const { return m_dialogs; }

    const QString &BaseCaption() const { return m_baseCaption; }
    bool Activated() const { return m_activated; }
    const QString &helpFile() const { return m_helpFile; }
    const QString &settingsFile() const { return m_fsMain.iniFileName(); }
    // The starting folder of the template dialog, kept between runs for the template commands.
    const QString &odHtmlInitialDir() const;
    void setOdHtmlInitialDir(const QString &dir);

    // True while a run goes on: nothing that could change the project can be used then.
    bool isRunning() const { return m_running; }
    // The progress window of the run going on, or null.
    TProgressForm *ProgressForm() const;
    // The progress window of the last run while it shows the end ("Открыть галерею",
    // "Закрыть"), or null.
    TProgressForm *finishedRunForm() const;
    // The list page a full run writes: the output folder and the list template's name;
    // empty for a project without a list template.
    QString listPageFile() const;
    // Where runs show their progress besides the progress window: the taskbar entry by
    // default; a given one is not owned.
    TaskbarProgress *taskbarProgress() const { return m_taskbar; }
    void setTaskbarProgress(TaskbarProgress *taskbar) { m_taskbar = taskbar; }
    // How the last run from this window ended.
    RunOutcome lastRunOutcome() const { return m_lastRunOutcome; }
    // The help window, once the help has been shown.
    QWidget *helpWindow() const { return m_helpWindow; }

    // The window refresh: first activation, title, commands, the page of the selected node,
    // the contents of the pages.
    void FormActivate();
    // The tree's selection makes the theme and the picture current.
    void tvTreeChange();
    // Shows the long part of a hint in the hint panel, or the window's own hint.
    void ShowAppHint(const QString &hint);

    // The hint a widget shows: its own, or that of its nearest enclosing widget with one.
    static QString hintFor(const QWidget *widget);
    // The part after "|", or the whole hint.
    static QString longHint(const QString &hint);

    void acRunExecute();
    void acRunPicOnlyExecute();
    void acHelpExecute();
    void acViewPicExecute();
    // Opens a project file (from the recent projects, dropped on the window): a modified
    // project is offered for saving first and stays when it is not saved.
    void openProjectFile(const QString &fileName);
    RecentProjects *recentProjects() const { return m_recent; }
    // The project file a drop brings: one local .kpg file, or empty.
    static QString droppedProject(const QMimeData *data);

Q_SIGNALS:
    // The progress window is there and the run is about to begin.
    void runStarted(TProgressForm *form);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildActions();
    void buildToolBar();
    void buildWorkArea();
    void setupSettings();
    void setCurrentHint(const QString &hint);
    bool ownsMenu(const QMenu *menu) const;
    void menuItemHovered(QAction *action);
    void beforeReplace();
    void afterReplace();
    void expandAsStored();
    void afterDelete();
    void runGallery(bool full);
    void lockForRun(bool lock);
    void applyRunLock();

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
    Project *m_project;
    TreeModel *m_model;
    QString m_programFolder;
    QString m_helpFile;
    QString m_baseCaption;
    QString m_currentHint;
    bool m_activated = false;
    bool m_replacing = false;
    bool m_shown = false;
    bool m_running = false;
    RunOutcome m_lastRunOutcome = RunOutcome::Finished;
    QPointer<TProgressForm> m_progressForm;
    QPointer<TProgressForm> m_finishedForm;
    std::unique_ptr<TaskbarProgress> m_ownTaskbar {
        std::make_unique<LauncherEntryProgress>(QStringLiteral("fotolist.desktop"))};
    TaskbarProgress *m_taskbar = m_ownTaskbar.get();
    QList<QPointer<QAction>> m_lockedActions;
    QPointer<QWidget> m_helpWindow;

    QToolBar *m_tlbTree = nullptr;
    TKpLabel *m_lblHint = nullptr;
    QWidget *m_panel3 = nullptr;
    ProjectTreeView *m_tvTree = nullptr;
    QCheckBox *m_cbTS = nullptr;
    QCheckBox *m_cbHint = nullptr;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_pgMain = nullptr;
    QMenu *m_pmRun = nullptr;
    QMenu *m_pmSave = nullptr;
    QToolButton *m_treeButton = nullptr;

    QAction *m_acExit = nullptr;
    QAction *m_acNewProject = nullptr;
    QAction *m_acOpen = nullptr;
    QAction *m_acSave = nullptr;
    QAction *m_acSaveAs = nullptr;
    QAction *m_acRun = nullptr;
    QAction *m_acRunPicOnly = nullptr;
    QAction *m_acPublish = nullptr;
    QAction *m_acHelp = nullptr;
    QAction *m_acViewPic = nullptr;

    PropertyPages *m_pages = nullptr;
    TreeCommands *m_treeCommands = nullptr;
    PhotoCommands *m_photoCommands = nullptr;
    ProjectFileCommands *m_fileCommands = nullptr;
    TemplateCommands *m_templateCommands = nullptr;
    RecentProjects *m_recent = nullptr;
    PublishCommand *m_publish = nullptr;
    UndoHistory *m_history = nullptr;
    TreeThumbnails *m_thumbnails = nullptr;
    FormStorage m_fsMain;
};

} // namespace fotolist
