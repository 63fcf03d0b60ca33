#include "builder.h"

#include "arguments.h"
#include "meta/captionfill.h"
#include "meta/pictureorder.h"
#include "model/project.h"
#include "pages/templatecheck.h"
#include "project/newproject.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "run/outputcheck.h"
#include "terminalprogress.h"
#include "text/fileio.h"
#include "text/textfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace fotolist {

void printError(const QString &text)
{
    std::fprintf(stderr, "fotolist-build: %s\n", text.toLocal8Bit().constData());
}

namespace {

// Lists, per template of the project, the tags no page would replace and the links without
// their "</a>", as file:line:column lines. Writes nothing. Returns the number found.
int checkTemplates(const Project &project)
{
    QStringList templates;
    const auto add = [&](const QString &file) {
        if (!file.isEmpty() && !templates.contains(file))
            templates.append(file);
    };
    add(project.projectObject()->Template());
    for (const KpNode *theme : project.ProjectNode()->children()) {
        if (const TZeZozirev *object = zeObject(theme)) {
            add(object->Template());
            add(object->PicTemplate());
        }
    }
    QStringList backTags;
    for (const BackRow &row : project.backRows().rows())
        backTags.append(row.Tag);

    int found = 0;
    for (const QString &file : templates) {
        QString text;
        QString error;
        textfile::Encoding encoding;
        if (!textfile::readTemplate(file, &text, &error, &encoding)) {
            std::printf("%s\n", error.toLocal8Bit().constData());
            ++found;
            continue;
        }
        const QList<TemplateProblem> problems = checkTemplate(text, backTags);
        for (const TemplateProblem &problem : problems) {
            std::printf("%s:%d:%d: %s\n", file.toLocal8Bit().constData(), problem.line,
                        problem.column, problem.describe().toLocal8Bit().constData());
        }
        found += int(problems.size());
    }
    std::printf(found == 0 ? "Шаблонов: %lld, ошибок не найдено.\n"
                           : "Шаблонов: %lld, найдено: %d.\n",
                static_cast<long long>(templates.size()), found);
    return found;
}

// Lists what a run would refuse to write (an output that would replace a source picture, a
// template or the project, a copy under a name other than .jpg/.jpeg, a folder or FIFO at an
// output name) and the files it would write twice. Writes nothing. Returns the number found.
int checkOutputs(const Project &project)
{
    const GalleryOutputCheck outputs = checkGalleryOutputs(project, true);
    int found = 0;
    if (!outputs.refusal.isEmpty()) {
        std::printf("%s\n", outputs.refusal.toLocal8Bit().constData());
        ++found;
    }
    for (const QString &collision : outputs.collisions)
        std::printf("%s\n", collision.toLocal8Bit().constData());
    found += int(outputs.collisions.size());
    if (found > 0)
        std::printf("Файлы галереи: найдено: %d.\n", found);
    return found;
}

// --new-project: a project from a folder of photos, what it holds and every photo it left
// out. Names from the folder are shown through visibleName, so a control character in one
// reaches the terminal as text.
int makeNewProject(const QString &folder)
{
    NewProjectReport report;
    QString error;
    const QString templates = starterTemplatesFolder(QCoreApplication::applicationDirPath());
    const auto print
        = [](const QString &line) { std::printf("%s\n", line.toLocal8Bit().constData()); };
    const auto printLeftOut = [&] {
        if (report.leftOut.isEmpty())
            return;
        print(QStringLiteral("Оставлены вне проекта:"));
        for (const NewProjectLeftOut &left : report.leftOut)
            print(QStringLiteral("  \"%1\": %2").arg(left.name, left.reason));
    };
    const auto visible = [](const QString &name) { return visibleName(name.toUtf8()); };
    if (makeProjectFromFolder(folder, templates, &report, &error) != NewProjectOutcome::Made) {
        printLeftOut();
        std::fflush(stdout);
        printError(QStringLiteral("проект не сделан: %1.").arg(error));
        return ExitUsage;
    }
    print(QStringLiteral("Сделан проект %1").arg(report.projectFile));
    if (report.leftOut.isEmpty())
        print(QStringLiteral("Тем: %1, картинок: %2.")
                  .arg(report.themes.size())
                  .arg(report.pictures));
    else
        print(QStringLiteral("Тем: %1, картинок: %2, оставлено вне проекта: %3.")
                  .arg(report.themes.size())
                  .arg(report.pictures)
                  .arg(report.leftOut.size()));
    for (const NewProjectTheme &theme : report.themes)
        print(QStringLiteral("  %1: %2 - картинок: %3, папка галереи %4")
                  .arg(visible(theme.caption), visible(theme.source))
                  .arg(theme.pictures)
                  .arg(theme.path));
    printLeftOut();
    if (!report.copiedTemplates.isEmpty())
        print(QStringLiteral("Шаблоны скопированы в %1: %2")
                  .arg(report.templatesFolder, report.copiedTemplates.join(QStringLiteral(", "))));
    if (!report.keptTemplates.isEmpty())
        print(QStringLiteral("Шаблоны, которые уже были в %1, оставлены как есть: %2")
                  .arg(report.templatesFolder, report.keptTemplates.join(QStringLiteral(", "))));
    print(QStringLiteral("Галерея будет в %1; собрать её: fotolist-build %2")
              .arg(report.outputFolder, report.projectFile));
    return ExitOk;
}

// --captions-from-photos and --sort-by: the project changed before the run, as the window's
// commands change it; what they did is told with the progress (unless --quiet).
void prepareFromPhotos(Project &project, bool captions, const QString &sortBy, bool quiet)
{
    QList<KpNode *> themes;
    for (KpNode *theme : project.ProjectNode()->children())
        themes.append(theme);
    const auto tell = [quiet](const QString &line) {
        if (!quiet)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    };
    if (captions) {
        const CaptionFill fill = fillCaptionsFromPhotos(project, themes);
        tell(QStringLiteral("Подписи из фотографий: заполнено %1, написанные раньше оставлены: %2, "
                            "в фотографиях нет подписи: %3.")
                 .arg(fill.filled)
                 .arg(fill.kept)
                 .arg(fill.missing));
    }
    if (!sortBy.isEmpty()) {
        const bool byDate = sortBy == QLatin1String("date");
        int changed = 0;
        for (KpNode *theme : std::as_const(themes)) {
            if (orderPictures(project, theme,
                              byDate ? PictureOrder::DateTaken : PictureOrder::FileName))
                ++changed;
        }
        tell(QStringLiteral("Упорядочено %1: тем %2 из %3 (в остальных порядок уже был таким).")
                 .arg(byDate ? QStringLiteral("по дате съёмки") : QStringLiteral("по имени файла"))
                 .arg(changed)
                 .arg(themes.size()));
    }
}

// The project file the arguments name, loaded; false when there is none to load (the
// message printed).
bool loadNamedProject(const BuildArguments &arguments, Project *project, QString *fileName)
{
    *fileName = QFileInfo(arguments.project).absoluteFilePath();
    const fileio::Entry entry = fileio::entryBehind(*fileName);
    if (entry == fileio::Entry::Missing || entry == fileio::Entry::Link) {
        printError(QStringLiteral("нет файла проекта '%1'.").arg(arguments.project));
        return false;
    }
    if (entry != fileio::Entry::Regular) {
        printError(QStringLiteral("не могу загрузить '%1': %2.")
                       .arg(arguments.project, fileio::notRegularReason(entry)));
        return false;
    }
    QString error;
    if (!LoadProject(*project, *fileName, QCoreApplication::applicationDirPath(), &error)) {
        printError(QStringLiteral("не могу загрузить '%1': %2").arg(*fileName, error));
        return false;
    }
    return true;
}

// The run of a loaded project, and the save of its marks.
int buildGallery(const BuildArguments &arguments, Project &project, const QString &fileName)
{
    TerminalProgress::installInterruptHandler();
    if (arguments.publishing.publish && arguments.publishing.noBuild)
        return publishProject(project, arguments.publishing);
    TerminalProgress progress(stderr, arguments.quiet);

    // Saves the new marks back into the project file, unless another program saved that file
    // since it was loaded: its changes then stay, and the marks are not saved.
    const auto saveMarks = [&] {
        if (arguments.noSave || !project.Modified())
            return true;
        QString why;
        const SaveOutcome saved
            = saveProjectFile(project, fileName, SaveCheck::KeepChangesOnDisk, &why);
        if (saved == SaveOutcome::Saved)
            return true;
        if (saved == SaveOutcome::ChangedOnDisk)
            printError(QStringLiteral("файл проекта %1 изменён другой программой, пока шла сборка; "
                                      "он оставлен как есть.")
                           .arg(fileName));
        else
            printError(why);
        printError(arguments.fromPhotos()
                       ? QStringLiteral("отметки \"Не преобразовывать\", подписи и порядок "
                                        "картинок не сохранены в %1.")
                             .arg(fileName)
                       : QStringLiteral("отметки \"Не преобразовывать\" не сохранены в %1.")
                             .arg(fileName));
        return false;
    };
    const auto stopped = [&] {
        if (!saveMarks())
            return int(ExitSaveFailed);
        printError(arguments.noSave ? QStringLiteral("остановлено.")
                                    : QStringLiteral("остановлено; сделанное сохранено."));
        return TerminalProgress::stopSignal.load() != 0 ? TerminalProgress::stopExitCode()
                                                        : int(ExitStopped);
    };
    // A signal while the run waits for a picture (a large one being decoded): the pictures in
    // flight are dropped, nothing of them is on the disk yet; what is done is saved.
    progress.setStopHandler([&] {
        progress.Finish();
        const int code = stopped();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    });
    RunOptions options;
    options.full = !arguments.picturesOnly;
    options.threads = arguments.threads;
    const RunOutcome outcome = RunGallery(project, progress, options);

    // A signal during the last page or the save still says the run was stopped.
    if (outcome == RunOutcome::Stopped
        || (outcome == RunOutcome::Finished && TerminalProgress::stopSignal.load() != 0))
        return stopped();
    if (!saveMarks())
        return ExitSaveFailed;
    if (outcome == RunOutcome::Finished && arguments.publishing.publish)
        return publishProject(project, arguments.publishing);
    return outcome == RunOutcome::Finished ? ExitOk : ExitRunFailed;
}

} // namespace

int runBuilder(const BuildArguments &arguments)
{
    if (arguments.action == BuildArguments::NewProject)
        return makeNewProject(arguments.folder);
    Project project;
    QString fileName;
    if (!loadNamedProject(arguments, &project, &fileName))
        return ExitUsage;
    if (arguments.action == BuildArguments::Check) {
        const int found = checkTemplates(project) + checkOutputs(project);
        return found == 0 ? ExitOk : ExitRunFailed;
    }
    if (arguments.fromPhotos())
        prepareFromPhotos(project, arguments.captionsFromPhotos, arguments.sortBy, arguments.quiet);
    return buildGallery(arguments, project, fileName);
}

} // namespace fotolist
