/*
 * Turns the command line into a filled BuildArguments, or into an error message and false. The raw
 * arguments pass through splitPublishArguments, then Qt's parser separates options from positional
 * words, and the rest is checks on which combinations make sense. Publishing options are checked
 * first, then those that alter the project, then the action and its operand. The help text is put
 * together here too, with the picture formats taken from their table and the publishing section
 * from publishcommand.cpp.
 */
#include "arguments.h"

#include "image/pictureformats.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace fotolist {

namespace {

// UTF-8 bytes, decoded by helpText(), which also fills the %1 marker. The exit codes 0 to 3 and
// 130 listed at the end repeat ExitCode in builder.h and have to change together with it.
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
      "читается, 3 - проект не удалось сохранить, 4-8 - см. о публикации ниже, 130 -\n"
      "остановлено по Ctrl+C (SIGINT), 143 - по SIGTERM, 129 - по SIGHUP.\n"
      "\n";

// text in lines of at most width characters, broken at spaces (a longer word stands alone).
QString wrapped(const QString &text, int width)
{
    // lineStart is the index where the current line begins, so lines.size() - lineStart is its
    // length and zero means it is still empty. With width 10, "aaaa bbbb cc" gives 4 + 1 + 4 = 9,
    // which fits, then 9 + 1 + 2 = 12, which breaks before "cc".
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
    // The inner arg() puts the format list into the sentence before wrapping, so the line breaks
    // count its real length. The publishing part is joined on after the outer arg(), so its text
    // is not searched for markers.
    return QString::fromUtf8(HelpText).arg(
               wrapped(QStringLiteral("ПАПКА/gallery.kpg: тема на каждую папку с фотографиями %1 "
                                      "(и на саму папку, если они лежат в ней), подписи тем - "
                                      "имена папок, картинки")
                           .arg(pictureFormatList(QStringLiteral(" или "))),
                       81))
        + QString::fromUtf8(PublishHelpText);
}

} // namespace

// Fields of *read are assigned as the checks go along, so after a false return it may be partly
// filled and must not be used. The caller passes a fresh structure: threads, for one, is not
// written when --jobs is absent.
bool readArguments(const QStringList &arguments, BuildArguments *read, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(helpText());
    // parse() merely records --help and --version, unlike process(), which would act on them, so
    // the returned options are kept to be tested below.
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
    // Declared without a value name, so to the parser it is a plain flag and can be given without
    // an address. An address that follows it arrives as a positional argument and is picked out
    // below.
    const QCommandLineOption publish(
        QStringLiteral("publish"),
        QStringLiteral("После сборки опубликовать галерею по SFTP: в адрес sftp://... перед "
                       "проектом или в адрес проекта."));
    parser.addOption(publish);
    const QCommandLineOption noBuild(
        QStringLiteral("no-build"),
        QStringLiteral("С --publish: не собирать, опубликовать уже собранную галерею."));
    parser.addOption(noBuild);
    const QCommandLineOption acceptHostKey(
        QStringLiteral("accept-host-key"),
        QStringLiteral("Принять незнакомый сервер с этим ключом и записать его в known_hosts."),
        QStringLiteral("SHA256:..."));
    parser.addOption(acceptHostKey);
    const QCommandLineOption replaceExisting(
        QStringLiteral("replace-existing"),
        QStringLiteral("Заменять на сервере файлы с именами файлов галереи, которые положил "
                       "туда не Фотолист."));
    parser.addOption(replaceExisting);
    parser.addOption(picturesOnly);
    parser.addOption(noSave);
    parser.addOption(quiet);
    // This entry only shapes the help output; Qt does not enforce it, so the number of positional
    // arguments is checked by hand below.
    parser.addPositionalArgument(QStringLiteral("PROJECT.kpg"), QStringLiteral("Файл проекта."));
    // An unknown option or a missing value is a bad call like any other: exit code 2.
    if (!parser.parse(splitPublishArguments(arguments))) {
        *error = parser.errorText() + QStringLiteral(" (см. --help).");
        return false;
    }
    // Both calls end the process, so help is shown even beside a combination that the checks below
    // would refuse. An unknown option has already failed in parse().
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    QStringList args = parser.positionalArguments();
    PublishOptions &publishing = read->publishing;
    publishing.publish = parser.isSet(publish);
    publishing.noBuild = parser.isSet(noBuild);
    publishing.acceptHostKey = parser.value(acceptHostKey);
    publishing.replaceExisting = parser.isSet(replaceExisting);
    // The hooks of a publish see PublishOptions alone, so quiet is stored there as well as in
    // BuildArguments.
    publishing.quiet = parser.isSet(quiet);
    // Of two positional words the first is taken as the address only if it has the sftp scheme,
    // which leaves just the project in args. In the reverse order nothing is taken, and the
    // one-file test below refuses the call.
    if (publishing.publish && args.size() == 2 && looksLikeTarget(args.first()))
        publishing.url = args.takeFirst();
    if (!publishing.publish
        && (publishing.noBuild || publishing.replaceExisting || parser.isSet(acceptHostKey))) {
        *error = QStringLiteral("--no-build, --accept-host-key и --replace-existing - для "
                                "--publish (см. --help).");
        return false;
    }
    // With --no-build the builder goes straight to publishing, without a run or a save, so
    // captions and order changed in memory would reach neither the gallery nor the project file.
    if (publishing.publish && publishing.noBuild
        && (parser.isSet(captionsFromPhotos) || parser.isSet(sortBy))) {
        *error = QStringLiteral("--no-build публикует галерею как есть: подписи и порядок "
                                "из фотографий в ней не изменятся (см. --help).");
        return false;
    }
    // runBuilder returns from a check or a new project before it gets to buildGallery, where
    // publishing happens, so the pair is refused instead of --publish being dropped silently.
    if (publishing.publish && (parser.isSet(newProject) || parser.isSet(check))) {
        *error = QStringLiteral("--publish не сочетается с --%1 (см. --help).")
                     .arg(parser.isSet(check) ? QStringLiteral("check")
                                              : QStringLiteral("new-project"));
        return false;
    }
    read->captionsFromPhotos = parser.isSet(captionsFromPhotos);
    read->sortBy = parser.value(sortBy);
    read->picturesOnly = parser.isSet(picturesOnly);
    read->noSave = parser.isSet(noSave);
    read->quiet = parser.isSet(quiet);
    // isSet() tells an absent option, which leaves sortBy empty for no sorting, from an empty
    // value, which is refused. Letter case counts, so "Date" fails. The builder relies on this
    // test: there, a non-empty value other than "date" means sorting by name.
    if (parser.isSet(sortBy) && read->sortBy != QLatin1String("date")
        && read->sortBy != QLatin1String("name")) {
        *error = QStringLiteral("--sort-by ждёт date или name: '%1'.").arg(read->sortBy);
        return false;
    }
    if (read->fromPhotos() && (parser.isSet(newProject) || parser.isSet(check))) {
        *error = QStringLiteral("--captions-from-photos и --sort-by меняют проект перед сборкой и "
                                "не сочетаются с --%1 (см. --help).")
                     .arg(parser.isSet(check) ? QStringLiteral("check")
                                              : QStringLiteral("new-project"));
        return false;
    }
    // The folder comes as the option's own value, so a positional word here is a surplus one.
    // Returning at this point also skips the one-file test below, which an empty list would fail.
    if (parser.isSet(newProject)) {
        if (!args.isEmpty()) {
            *error = QStringLiteral("--new-project не берёт файла проекта (см. --help).");
            return false;
        }
        read->action = BuildArguments::NewProject;
        read->folder = parser.value(newProject);
        return true;
    }
    // No file and several files are refused alike; args.first() below depends on it.
    if (args.size() != 1) {
        *error = QStringLiteral("укажите один файл проекта (см. --help).");
        return false;
    }
    if (parser.isSet(jobs)) {
        bool ok = false;
        // toInt() clears ok for text such as "4x" and for numbers beyond int. "0" converts but
        // fails the lower bound, since 0 in threads already stands for the default of every core.
        read->threads = parser.value(jobs).toInt(&ok);
        if (!ok || read->threads < 1) {
            *error = QStringLiteral("--jobs ждёт целое число от 1: '%1'.").arg(parser.value(jobs));
            return false;
        }
    }
    read->action = parser.isSet(check) ? BuildArguments::Check : BuildArguments::Build;
    read->project = args.first();
    return true;
}

} // namespace fotolist
