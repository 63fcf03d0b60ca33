#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace fotolist {

class Dialogs;
class Project;

// New, open and save: the project file dialogs odSelf and sdSelf, the busy cursor and the
// error boxes around the core's loading and saving.
class ProjectFileCommands : public QObject {
    Q_OBJECT
public:
    enum class SaveResult { Saved, Cancelled, Failed };

    ProjectFileCommands(Project *project, Dialogs *dialogs, QWidget *window,
                        const QString &programFolder);

    // The project is replaced as a whole: the window lets go of the tree meanwhile and
    // shows the new one at the end.
    void setReplaceHooks(std::function<void()> before, std::function<void()> after)
    {
        m_beforeReplace = std::move(before);
        m_afterReplace = std::move(after);
    }

    // The starting folder of the project dialogs, kept between runs.
    const QString &sdSelfInitialDir() const { return m_sdSelfInitialDir; }
    void setSdSelfInitialDir(const QString &dir) { m_sdSelfInitialDir = dir; }
    // The name the save dialog proposes when the project has no file yet.
    const QString &sdSelfFileName() const { return m_sdSelfFileName; }

    // Shows the save dialog and saves under the chosen name. When the project's own file was
    // saved by another program since it was opened, asks: save over it, save under another
    // name (the dialog again), or cancel (Failed: the edits stay, as after a failed save).
    SaveResult SaveProject();
    // The save command: into the project's own file (asking only when another program saved
    // it meanwhile), or through the save dialog for a project that has none yet.
    SaveResult acSaveExecute();
    // Before the project is replaced or the program ends: a modified project is offered for
    // saving. False when it was not saved (the dialog cancelled, the save failed): whatever
    // would drop the changes does not go on.
    bool keepsChanges();
    // A new project; a modified one is offered for saving first. False when it was not
    // saved: the old project then stays, still modified.
    bool NewProject();
    // The open dialog and the chosen file; a modified project is offered for saving first,
    // and stays when it was not saved.
    void LoadProject();
    // Loads fileName in place of the project, as choosing it in the open dialog does (the
    // save dialog, where changes would be lost, is the caller's business).
    void openFile(const QString &fileName);

Q_SIGNALS:
    // A project file was opened or saved: the recent projects take it first.
    void projectFileUsed(const QString &fileName);
    // The project is about to be written: whatever changed last is settled first.
    void aboutToSave();

private:
    SaveResult saveTo(const QString &fileName);
    void replaceProject(const std::function<void()> &replace);

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    QString m_programFolder;
    QString m_sdSelfInitialDir;
    QString m_sdSelfFileName = QStringLiteral("MyProject.kpg");
    std::function<void()> m_beforeReplace;
    std::function<void()> m_afterReplace;
};

} // namespace fotolist
