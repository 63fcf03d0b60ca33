// fotolist-build: builds the gallery of a project from a terminal, with the same engine as
// the window program.

#include "gallery/galleryrun.h"
#include "gallery/outputcheck.h"
#include "gallery/pictureformats.h"
#include "gallery/templatecheck.h"
#include "meta/captionfill.h"
#include "meta/pictureorder.h"
#include "model/project.h"
#include "project/newproject.h"
#include "project/projectfile.h"
#include "terminalprogress.h"
#include "text/fileio.h"
#include "text/memorylimits.h"
#include "text/names.h"
#include "text/textfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

using namespace fotolist;

namespace {

// A run stopped by a signal exits with 128 + the signal's number (TerminalProgress::stopExitCode).
enum ExitCode {
    ExitOk = 0,
    ExitRunFailed = 1,
    ExitUsage = 2,
    ExitSaveFailed = 3,
    ExitStopped = 130
};

void printError(const QString &text)
{
    std::fprintf(stderr, "fotolist-build: %s\n", text.toLocal8Bit().constData());
}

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

const char *const HelpText
    = "Собирает галерею проекта Фотолиста (.kpg) без окна программы.\n"
      "\n"
      "Для каждой картинки пишутся большая копия и миниатюра \"tn_\", для каждой темы -\n"
      "страницы с таблицей миниатюр, страницы картинок и страница списка тем, как по F9\n"
      "в окне программы. Картинки, отмеченные \"Не преобразовывать\", заново не делаются;\n"
      "после прогона все обработанные картинки отмечаются, и проект сохраняется на место\n"
      "(прежний файл заменяется только целиком записанным новым). Если файл проекта за\n"
      "время сборки сохранила другая программа, он остаётся как есть, а отметки не\n"
      "сохраняются (код выхода 3). Относительные имена в проекте считаются от папки\n"
      "файла проекта и такими же сохраняются: скопированный или перенесённый вместе\n"
      "с файлами проект собирается на новом месте.\n"
      "\n"
      "Ход работы показывается в стандартном потоке ошибок: полосой с числом и процентом\n"
      "на терминале, отдельными строками иначе. Ctrl+C, SIGTERM и SIGHUP останавливают\n"
      "работу перед следующей картинкой (картинка, которая ещё делается, бросается);\n"
      "сделанное сохраняется. Второй такой сигнал прерывает программу сразу.\n"
      "Картинки делаются на всех ядрах сразу (--jobs задаёт число), страницы и отметки -\n"
      "по порядку дерева проекта, как при работе на одном ядре.\n"
      "\n"
      "С --check программа только проверяет шаблоны проекта и перечисляет неизвестные\n"
      "теги (опечатки остаются на страницах как есть) и ссылки без </a>, а также файлы\n"
      "галереи, которые заменили бы исходные картинки, шаблоны или проект, и файлы,\n"
      "которые записались бы дважды под одним именем; код выхода 1, если что-то найдено.\n"
      "\n"
      "С --new-project ПАПКА программа делает из папки с фотографиями новый проект\n"
      "%1\n"
      "по порядку имён; копии всех картинок делаются в JPEG (.jpg). Шаблоны\n"
      "для начала (из share/fotolist/templates рядом с папкой программы; страницы для\n"
      "телефонов, экранов с двойной плотностью точек и тёмной темы) копируются в\n"
      "ПАПКА/templates; файлы, которые там уже есть, остаются. Собрать галерею в\n"
      "ПАПКА/gallery: fotolist-build ПАПКА/gallery.kpg. Имеющийся gallery.kpg не\n"
      "заменяется; если он есть, нет папки или в ней нет фотографий - код выхода 2.\n"
      "Каждая фотография, которая в проект не вошла (в скрытой папке, в gallery или\n"
      "templates, имя с переводом строки или не в UTF-8, файл не читается), названа\n"
      "с причиной; управляющие знаки и байты не UTF-8 в именах показаны как \\n, \\xCF.\n"
      "\n"
      "--captions-from-photos перед сборкой заполняет пустые подписи картинок (и подписи,\n"
      "равные имени файла) из фотографий: из файла IMG_0001.jpg.txt или IMG_0001.txt рядом\n"
      "с картинкой, из XMP (dc:description, dc:title), IPTC (Caption) или EXIF\n"
      "(ImageDescription, UserComment); написанные подписи не меняются. --sort-by date\n"
      "упорядочивает картинки каждой темы по дате съёмки (EXIF DateTimeOriginal, без неё -\n"
      "по времени изменения файла), --sort-by name - по имени файла (IMG_2 перед IMG_10).\n"
      "Новые подписи и порядок сохраняются в проект вместе с отметками (кроме --no-save).\n"
      "\n"
      "Коды выхода: 0 - готово, 1 - ошибка при сборке, 2 - неверный вызов или проект не\n"
      "читается, 3 - проект не удалось сохранить, 130 - остановлено по Ctrl+C (SIGINT),\n"
      "143 - по SIGTERM, 129 - по SIGHUP.\n";

// text in lines of at most width characters, broken at spaces (a longer word stands alone).
QString wrapped(const QString &text, int width)
{
    QString lines;
    int lineStart = 0;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (lines.size() > lineStart && lines.size() - lineStart + 1 + word.size() > width) {
            lines += QLatin1Char('\n');
            lineStart = int(lines.size());
        } else if (lines.size() > lineStart) {
            lines += QLatin1Char(' ');
        }
        lines += word;
    }
    return lines;
}

// The help with the formats a new project takes, from the table of formats.
QString helpText()
{
    return QString::fromUtf8(HelpText).arg(
        wrapped(QStringLiteral("ПАПКА/gallery.kpg: тема на каждую папку с фотографиями %1 (и на "
                               "саму папку, если они лежат в ней), подписи тем - имена папок, "
                               "картинки")
                    .arg(pictureFormatList(QStringLiteral(" или "))),
                81));
}

} // namespace

int main(int argc, char *argv[])
{
    fotolist::memorylimits::fitAllocatorToLimits();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fotolist-build"));
    QCoreApplication::setApplicationVersion(ProgramVersion);

    QCommandLineParser parser;
    parser.setApplicationDescription(helpText());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption picturesOnly(
        QStringLiteral("pictures-only"),
        QStringLiteral("Только картинки: копии и миниатюры, без страниц."));
    const QCommandLineOption noSave(
        QStringLiteral("no-save"),
        QStringLiteral(
            "Не сохранять проект после прогона (отметки \"Не преобразовывать\" не запоминаются)."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Не показывать ход работы, только ошибки."));
    const QCommandLineOption jobs(
        QStringList {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Сколько картинок делать одновременно (по умолчанию - по числу ядер)."),
        QStringLiteral("N"));
    parser.addOption(jobs);
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Только проверить шаблоны проекта: неизвестные "
                                                  "теги и ссылки без </a>. Ничего не пишет."));
    parser.addOption(check);
    const QCommandLineOption newProject(
        QStringLiteral("new-project"),
        QStringLiteral("Сделать проект ПАПКА/gallery.kpg из папки с фотографиями."),
        QStringLiteral("ПАПКА"));
    parser.addOption(newProject);
    const QCommandLineOption captionsFromPhotos(
        QStringLiteral("captions-from-photos"),
        QStringLiteral("Перед сборкой заполнить пустые подписи картинок из фотографий (.txt рядом, "
                       "XMP, IPTC, EXIF)."));
    parser.addOption(captionsFromPhotos);
    const QCommandLineOption sortBy(
        QStringLiteral("sort-by"),
        QStringLiteral("Перед сборкой упорядочить картинки каждой темы: date - по дате съёмки, "
                       "name - по имени файла."),
        QStringLiteral("date|name"));
    parser.addOption(sortBy);
    parser.addOption(picturesOnly);
    parser.addOption(noSave);
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("PROJECT.kpg"), QStringLiteral("Файл проекта."));
    // An unknown option or a missing value is a bad call like any other: exit code 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText() + QStringLiteral(" (см. --help)."));
        return ExitUsage;
    }
    if (parser.isSet(help))
        parser.showHelp(ExitOk);
    if (parser.isSet(version))
        parser.showVersion();

    const QStringList args = parser.positionalArguments();
    const bool fromPhotos = parser.isSet(captionsFromPhotos) || parser.isSet(sortBy);
    if (parser.isSet(sortBy) && parser.value(sortBy) != QLatin1String("date")
        && parser.value(sortBy) != QLatin1String("name")) {
        printError(QStringLiteral("--sort-by ждёт date или name: '%1'.").arg(parser.value(sortBy)));
        return ExitUsage;
    }
    if (fromPhotos && (parser.isSet(newProject) || parser.isSet(check))) {
        printError(
            QStringLiteral("--captions-from-photos и --sort-by меняют проект перед сборкой и не "
                           "сочетаются с --%1 (см. --help).")
                .arg(parser.isSet(check) ? QStringLiteral("check")
                                         : QStringLiteral("new-project")));
        return ExitUsage;
    }
    if (parser.isSet(newProject)) {
        if (!args.isEmpty()) {
            printError(QStringLiteral("--new-project не берёт файла проекта (см. --help)."));
            return ExitUsage;
        }
        return makeNewProject(parser.value(newProject));
    }
    if (args.size() != 1) {
        printError(QStringLiteral("укажите один файл проекта (см. --help)."));
        return ExitUsage;
    }
    int threads = 0;
    if (parser.isSet(jobs)) {
        bool ok = false;
        threads = parser.value(jobs).toInt(&ok);
        if (!ok || threads < 1) {
            printError(
                QStringLiteral("--jobs ждёт целое число от 1: '%1'.").arg(parser.value(jobs)));
            return ExitUsage;
        }
    }
    const QString fileName = QFileInfo(args.first()).absoluteFilePath();
    const fileio::Entry entry = fileio::entryBehind(fileName);
    if (entry == fileio::Entry::Missing || entry == fileio::Entry::Link) {
        printError(QStringLiteral("нет файла проекта '%1'.").arg(args.first()));
        return ExitUsage;
    }
    if (entry != fileio::Entry::Regular) {
        printError(QStringLiteral("не могу загрузить '%1': %2.")
                       .arg(args.first(), fileio::notRegularReason(entry)));
        return ExitUsage;
    }

    Project project;
    QString error;
    if (!LoadProject(project, fileName, QCoreApplication::applicationDirPath(), &error)) {
        printError(QStringLiteral("не могу загрузить '%1': %2").arg(fileName, error));
        return ExitUsage;
    }

    if (parser.isSet(check)) {
        const int found = checkTemplates(project) + checkOutputs(project);
        return found == 0 ? ExitOk : ExitRunFailed;
    }

    if (fromPhotos)
        prepareFromPhotos(project, parser.isSet(captionsFromPhotos), parser.value(sortBy),
                          parser.isSet(quiet));

    TerminalProgress::installInterruptHandler();
    TerminalProgress progress(stderr, parser.isSet(quiet));

    // Saves the new marks back into the project file, unless another program saved that file
    // since it was loaded: its changes then stay, and the marks are not saved.
    const auto saveMarks = [&] {
        if (parser.isSet(noSave) || !project.Modified())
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
        printError(fromPhotos ? QStringLiteral(
                                    "отметки \"Не преобразовывать\", подписи и порядок картинок не "
                                    "сохранены в %1.")
                                    .arg(fileName)
                              : QStringLiteral("отметки \"Не преобразовывать\" не сохранены в %1.")
                                    .arg(fileName));
        return false;
    };
    const auto stopped = [&] {
        if (!saveMarks())
            return int(ExitSaveFailed);
        printError(parser.isSet(noSave) ? QStringLiteral("остановлено.")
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
    options.full = !parser.isSet(picturesOnly);
    options.threads = threads;
    const RunOutcome outcome = RunGallery(project, progress, options);

    // A signal during the last page or the save still says the run was stopped.
    if (outcome == RunOutcome::Stopped
        || (outcome == RunOutcome::Finished && TerminalProgress::stopSignal.load() != 0))
        return stopped();
    if (!saveMarks())
        return ExitSaveFailed;
    return outcome == RunOutcome::Finished ? ExitOk : ExitRunFailed;
}
