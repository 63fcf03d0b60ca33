/*
 * Runs the new, open and save commands of a project on top of the core's file functions, so that
 * edits are not dropped without a question. Both ways of saving write through saveTo, which
 * settles a clash with a file changed on disk and emits projectFileUsed on success. NewProject and
 * LoadProject first pass keepsChanges and stop when it returns false. They then replace the
 * project through replaceProject, between the two hooks, with openFile doing the loading. The open
 * and save dialogs share one remembered folder.
 */
#include "projectfilecommands.h"

#include "dialogs.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "text/names.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace fotolist {

namespace {

const QString ProjectFilter = QStringLiteral("Файл проекта [*.kpg] (*.kpg)");

// The hourglass for as long as the object lives, also when the work fails.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; a copy would
    // restore twice for one set.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

ProjectFileCommands::ProjectFileCommands(Project *project, Dialogs *dialogs, QWidget *window,
                                         const QString &programFolder)
    : QObject(window)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_programFolder(programFolder)
{
}

// Either hook may be unset. The second one runs also after a failed load, because openFile's
// callback notes the failure in a variable and returns normally.
void ProjectFileCommands::replaceProject(const std::function<void()> &replace)
{
    if (m_beforeReplace)
        m_beforeReplace();
    replace();
    if (m_afterReplace)
        m_afterReplace();
}

ProjectFileCommands::SaveResult ProjectFileCommands::SaveProject()
{
    // The project's own name wins; a project without a file gets the name chosen last, at first
    // MyProject.kpg.
    if (!m_project->ProjectFileName().isEmpty())
        m_sdSelfFileName = m_project->ProjectFileName();
    FileDialogRequest request;
    request.caption = SaveDialogCaption;
    request.filters = {ProjectFilter};
    request.defaultSuffix = QStringLiteral("kpg");
    request.directory = m_sdSelfInitialDir;
    request.selectedFile = m_sdSelfFileName;
    request.confirmOverwrite = true;
    const QString fileName = m_dialogs->saveFileName(m_window, request);
    if (fileName.isEmpty())
        return SaveResult::Cancelled;
    // Remembered before writing, so a new project whose save fails is offered the same name and
    // folder next time.
    m_sdSelfFileName = fileName;
    m_sdSelfInitialDir = QFileInfo(fileName).absolutePath();
    return saveTo(fileName);
}

ProjectFileCommands::SaveResult ProjectFileCommands::acSaveExecute()
{
    // A project with a file is saved into it; only a new one asks where.
    if (m_project->ProjectFileName().isEmpty())
        return SaveProject();
    return saveTo(m_project->ProjectFileName());
}

ProjectFileCommands::SaveResult ProjectFileCommands::saveTo(const QString &fileName)
{
    // Choosing another name after a clash comes back here through SaveProject, so one command can
    // emit this twice.
    Q_EMIT aboutToSave();
    QString error;
    SaveOutcome saved;
    {
        // The block ends the busy cursor before a question or an error box opens.
        BusyCursor busy;
        saved = saveProjectFile(*m_project, fileName, SaveCheck::KeepChangesOnDisk, &error);
    }
    if (saved == SaveOutcome::ChangedOnDisk) {
        // Another program (or another window) saved the file since it was opened here.
        const int answer = m_dialogs->choose(
            m_window, ProgramTitle,
            QStringLiteral(
                "Файл проекта %1 изменён другой программой после того, как был открыт здесь.\r"
                "Если сохранить поверх него, сделанные там изменения пропадут.")
                .arg(fileName),
            {QStringLiteral("Сохранить поверх"), QStringLiteral("Сохранить как..."),
             QStringLiteral("Отмена")});
        // The answer is the button's position in the list above: 0 overwrites, 1 asks for another
        // name, anything else cancels.
        if (answer == 1)
            return SaveProject();
        // The edits stay unsaved and in the window: whatever would drop them (closing, a new
        // project, opening another) does not go on.
        if (answer != 0)
            return SaveResult::Failed;
        BusyCursor busy;
        saved = saveProjectFile(*m_project, fileName, SaveCheck::Overwrite, &error);
    }
    // Judges the first attempt and the forced one alike.
    if (saved != SaveOutcome::Saved) {
        m_dialogs->error(m_window, ProgramTitle, error);
        return SaveResult::Failed;
    }
    Q_EMIT projectFileUsed(fileName);
    return SaveResult::Saved;
}

// Goes through SaveProject, so the dialog appears even for a project that has a file; an
// unmodified project passes without it.
bool ProjectFileCommands::keepsChanges()
{
    // Cancel in the save dialog means "not now", never "throw my work away".
    return !m_project->Modified() || SaveProject() == SaveResult::Saved;
}

bool ProjectFileCommands::NewProject()
{
    if (!keepsChanges())
        return false;
    replaceProject([this] { m_project->NewProject(m_programFolder); });
    return true;
}

void ProjectFileCommands::LoadProject()
{
    if (!keepsChanges())
        return;
    FileDialogRequest request;
    request.caption = OpenDialogCaption;
    request.filters = {ProjectFilter};
    request.defaultSuffix = QStringLiteral("kpg");
    request.directory = m_sdSelfInitialDir;
    const QStringList files = m_dialogs->openFileNames(m_window, request);
    if (files.isEmpty())
        return;
    openFile(files.first());
}

void ProjectFileCommands::openFile(const QString &fileName)
{
    QString error;
    bool loaded;
    {
        BusyCursor busy;
        // The namespace is spelled out because the member LoadProject hides the free function. The
        // hooks run under the busy cursor too.
        replaceProject(
            [&] { loaded = fotolist::LoadProject(*m_project, fileName, m_programFolder, &error); });
    }
    if (!loaded)
        m_dialogs->error(m_window, ProgramTitle, error);
    else
        Q_EMIT projectFileUsed(fileName);
}

} // namespace fotolist
