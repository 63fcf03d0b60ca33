// fotolist-build: builds the gallery of a project from a terminal, with the same engine as
// the window program.

#include "gallery/galleryrun.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "terminalprogress.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace fotolist;

namespace {

enum ExitCode { ExitOk = 0, ExitRunFailed = 1, ExitUsage = 2, ExitSaveFailed = 3, ExitStopped = 130 };

void printError(const QString &text)
{
    std::fprintf(stderr, "fotolist-build: %s\n", text.toLocal8Bit().constData());
}

const char *const HelpText =
    "Собирает галерею проекта Фотолиста (.kpg) без окна программы.\n"
    "\n"
    "Для каждой картинки пишутся большая копия и миниатюра \"tn_\", для каждой темы -\n"
    "страницы с таблицей миниатюр, страницы картинок и страница списка тем, как по F9\n"
    "в окне программы. Картинки, отмеченные \"Не преобразовывать\", заново не делаются;\n"
    "после прогона все обработанные картинки отмечаются, и проект сохраняется на место\n"
    "(прежний файл заменяется только целиком записанным новым).\n"
    "\n"
    "Ход работы показывается в стандартном потоке ошибок: полосой с числом и процентом\n"
    "на терминале, отдельными строками иначе. Ctrl+C останавливает работу после текущей\n"
    "картинки; сделанное сохраняется. Второй Ctrl+C прерывает программу сразу.\n"
    "Картинки делаются на всех ядрах сразу (--jobs задаёт число), страницы и отметки -\n"
    "по порядку дерева проекта, как при работе на одном ядре.\n"
    "\n"
    "Коды выхода: 0 - готово, 1 - ошибка при сборке, 2 - неверный вызов или проект не\n"
    "читается, 3 - проект не удалось сохранить, 130 - остановлено по Ctrl+C.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fotolist-build"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.7.2"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(HelpText));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption picturesOnly(QStringLiteral("pictures-only"),
                                          QStringLiteral("Только картинки: копии и миниатюры, без страниц."));
    const QCommandLineOption noSave(QStringLiteral("no-save"),
                                    QStringLiteral("Не сохранять проект после прогона (отметки \"Не преобразовывать\" не запоминаются)."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Не показывать ход работы, только ошибки."));
    const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("Сколько картинок делать одновременно (по умолчанию - по числу ядер)."),
                                  QStringLiteral("N"));
    parser.addOption(jobs);
    parser.addOption(picturesOnly);
    parser.addOption(noSave);
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("PROJECT.kpg"), QStringLiteral("Файл проекта."));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        printError(QStringLiteral("укажите один файл проекта (см. --help)."));
        return ExitUsage;
    }
    int threads = 0;
    if (parser.isSet(jobs)) {
        bool ok = false;
        threads = parser.value(jobs).toInt(&ok);
        if (!ok || threads < 1) {
            printError(QStringLiteral("--jobs ждёт целое число от 1: '%1'.").arg(parser.value(jobs)));
            return ExitUsage;
        }
    }
    const QString fileName = QFileInfo(args.first()).absoluteFilePath();
    if (!QFileInfo(fileName).isFile()) {
        printError(QStringLiteral("нет файла проекта '%1'.").arg(args.first()));
        return ExitUsage;
    }

    Project project;
    QString error;
    if (!LoadProject(project, fileName, QCoreApplication::applicationDirPath(), &error)) {
        printError(QStringLiteral("не могу загрузить '%1': %2").arg(fileName, error));
        return ExitUsage;
    }

    TerminalProgress::installInterruptHandler();
    TerminalProgress progress(stderr, parser.isSet(quiet));
    const RunOutcome outcome = RunGallery(project, !parser.isSet(picturesOnly), progress, threads);

    if (!parser.isSet(noSave) && project.Modified() && !SaveProject(project, fileName, &error)) {
        printError(error);
        return ExitSaveFailed;
    }
    switch (outcome) {
    case RunOutcome::Finished:
        return ExitOk;
    case RunOutcome::Stopped:
        printError(QStringLiteral("остановлено; сделанное сохранено."));
        return ExitStopped;
    case RunOutcome::Failed:
        break;
    }
    return ExitRunFailed;
}
