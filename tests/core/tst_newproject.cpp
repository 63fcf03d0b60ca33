/*
 * Checks that a folder of photos becomes a project file with the expected themes, captions, paths
 * and templates, and that a refused or failed run leaves no project file or copied templates
 * behind. The data rows describe a folder as a list of relative names; layOut builds it below a
 * temporary folder and makeProjectFromFolder runs on it. A made project is then checked three
 * ways: the report, the template files on disk, and the project as LoadProject reads it back.
 * Since a test makes its own temporary folder for each row, rows share no files and can run in any
 * order. Finding the starter templates and showing odd file names are tested apart from this path.
 */
#include "model/project.h"
#include "project/newproject.h"
#include "project/projectfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

namespace {

// FOTOLIST_SOURCE_DIR must expand to a string literal, because it is joined with the next literal
// at compile time. Copied templates are compared with the files in this same folder.
const QString Starter = QStringLiteral(FOTOLIST_SOURCE_DIR "/data/templates");
// The templates whose bytes are read before and after a run. A name added here must exist in
// Starter, or the comparison has nothing to compare with.
const QStringList TemplateNames = {"index.htm", "theme.htm", "pic.htm"};

// Lays out files below root: "x/" a folder, *.jpg and *.jpeg a photo unless "fake" is in
// the name, anything else a few bytes of text.
bool layOut(const QString &root, const QStringList &files)
{
    // Entries are made in list order and the first failure ends the loop; what was made until then
    // stays until the temporary folder goes. An empty list succeeds.
    for (const QString &file : files) {
        const QString name = root + QLatin1Char('/') + file;
        if (file.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(name))
                return false;
            // Without this a folder entry would go on to be written as a text file.
            continue;
        }
        // Parents are made on demand, so "Лето/Море/1.jpg" needs no entries for "Лето/" or
        // "Лето/Море/".
        if (!QDir().mkpath(QFileInfo(name).absolutePath()))
            return false;
        // The ending is matched in any case, so "img10.JPG" becomes a real JPEG. "fake" is matched
        // in lower case and anywhere in the relative path, a folder name included.
        const bool photo = (file.endsWith(".jpg", Qt::CaseInsensitive)
                            || file.endsWith(".jpeg", Qt::CaseInsensitive))
            && !file.contains("fake");
        // Text goes into "pic.png" and "gallery.kpg" as well, so a project file that was there
        // before has bytes, which fromFolder relies on to tell it from an absent one.
        if (!(photo ? testfiles::writeJpeg(name, 32, 24)
                    : testfiles::writeFile(name, "not a photo\n")))
            return false;
    }
    return true;
}

} // namespace

class tst_NewProject : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void starterTemplatesBesideTheProgram()
    {
        // The build tree lays them out as an installation does.
        QCOMPARE(starterTemplatesFolder(FOTOLIST_BIN_DIR),
                 QDir::cleanPath(FOTOLIST_BIN_DIR "/../share/fotolist/templates"));
        // An empty folder has no share/fotolist/templates beside its bin, and the answer must then
        // be an empty string, not a path that does not exist.
        QTemporaryDir none;
        QVERIFY(starterTemplatesFolder(none.path() + "/bin").isEmpty());
    }

    // A folder of photos as users have them. Each theme: caption|gallery folder|source
    // folder|its pictures (relative to the folder), in the order of the project.
    void fromFolder_data()
    {
        // Rows must give their values in this order and with these types, because QFETCH looks a
        // column up by name and checks its type. The outcome travels as int on both sides.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("themes");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("leftOut"); // named in the report, in any order

        // Numbers in names count by value: b2 before b10, "2 дня" before "10 дней". Photos at the
        // top form the first theme, named after the folder itself, with "." as its source. "Лето"
        // has photos of its own and in "Море", so it gives two themes, the nested one captioned
        // "Лето / Море".
        QTest::newRow("photos at the top and in nested folders, in natural order")
            << QStringList {"b10.jpg",         "b2.jpg",     "Лето/img10.JPG", "Лето/img9.jpeg",
                            "Лето/Море/1.jpg", "Зима/x.jpg", "10 дней/a.jpg",  "2 дня/a.jpg"}
            << int(NewProjectOutcome::Made)
            << QStringList {"Мои фото|moi-foto|.|b2.jpg,b10.jpg",
                            "2 дня|2-dnya|2 дня|2 дня/a.jpg",
                            "10 дней|10-dney|10 дней|10 дней/a.jpg",
                            "Зима|zima|Зима|Зима/x.jpg",
                            "Лето|leto|Лето|Лето/img9.jpeg,Лето/img10.JPG",
                            "Лето / Море|leto-more|Лето/Море|Лето/Море/1.jpg"}
            << QStringList() << QStringList();
        // "ЛЕТО" and "Лето" both turn into leto, so the second becomes leto-2. "Лето 2" would be
        // leto-2 by itself, finds it taken and becomes leto-2-2. "!!!" has nothing to build a
        // folder name from and gets theme1. The row needs a file system that tells upper from
        // lower case; otherwise the first two folders are one.
        QTest::newRow("folder names made unique and numbered")
            << QStringList {"Лето/a.jpg", "ЛЕТО/a.jpg", "Лето 2/a.jpg", "!!!/a.jpg", "Объём/a.jpg"}
            << int(NewProjectOutcome::Made)
            << QStringList {"!!!|theme1|!!!|!!!/a.jpg", "ЛЕТО|leto|ЛЕТО|ЛЕТО/a.jpg",
                            "Лето|leto-2|Лето|Лето/a.jpg", "Лето 2|leto-2-2|Лето 2|Лето 2/a.jpg",
                            "Объём|obem|Объём|Объём/a.jpg"}
            << QStringList() << QStringList();
        // The names gallery and templates are set aside at the top only: sub/gallery still makes a
        // theme. Picture-like files that are not used are reported, while notes.txt and readme.txt
        // go unmentioned. Folders without photos of their own, such as sub or empty, make no
        // theme.
        QTest::newRow(
            "hidden, gallery and templates folders and files that are not photos left out")
            << QStringList {"a.jpg",           "notes.txt",         "fake.jpg",
                            "pic.png",         ".hidden/a.jpg",     "gallery/a.jpg",
                            "templates/a.jpg", "sub/gallery/a.jpg", "only-text/readme.txt",
                            "empty/"}
            << int(NewProjectOutcome::Made)
            << QStringList {"Мои фото|moi-foto|.|a.jpg",
                            "sub / gallery|sub-gallery|sub/gallery|sub/gallery/a.jpg"}
            << QStringList()
            << QStringList {"fake.jpg", "pic.png", ".hidden/a.jpg", "gallery/a.jpg",
                            "templates/a.jpg"};
        // theme.htm holds the text layOut wrote, so it differs from the starter one and an
        // overwrite would show. The other two templates are still copied.
        QTest::newRow("templates already there stay")
            << QStringList {"a.jpg", "templates/theme.htm"} << int(NewProjectOutcome::Made)
            << QStringList {"Мои фото|moi-foto|.|a.jpg"} << QStringList {"theme.htm"}
            << QStringList();
        // Pictures in hidden and gallery folders do not count as photos, yet the report must name
        // them even though no project is made.
        QTest::newRow("no photos")
            << QStringList {"notes.txt", "fake.jpg", ".hidden/a.jpg", "gallery/a.jpg", "empty/"}
            << int(NewProjectOutcome::NoPhotos) << QStringList() << QStringList()
            << QStringList {"fake.jpg", ".hidden/a.jpg", "gallery/a.jpg"};
        QTest::newRow("a project file there already")
            << QStringList {"a.jpg", "gallery.kpg"} << int(NewProjectOutcome::Exists)
            << QStringList() << QStringList() << QStringList();
    }
    // Rows that expect no project end at the early return; the rest go on to the report, the
    // templates, the loaded project and a second run.
    void fromFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(int, outcome);
        QFETCH(QStringList, themes);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, leftOut);
        QTemporaryDir dir;
        // The folder's own name matters: it becomes the project caption and the first theme's
        // caption, "Мои фото", and the gallery folder moi-foto.
        const QString root = dir.filePath("Мои фото");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(layOut(root, files));
        const QString kpg = root + "/gallery.kpg";
        // Empty when the row lays out no project file; the checks after a refusal use that to
        // decide whether the file may exist.
        const QByteArray kpgBefore = testfiles::readAll(kpg);
        // Taken before the run, since afterwards a kept template could not be told from an
        // overwritten one.
        QMap<QString, QByteArray> templatesBefore;
        for (const QString &name : TemplateNames)
            templatesBefore[name] = testfiles::readAll(root + "/templates/" + name);

        NewProjectReport report;
        QString error;
        QCOMPARE(int(makeProjectFromFolder(root, Starter, &report, &error)), outcome);
        QStringList named;
        for (const NewProjectLeftOut &left : report.leftOut) {
            QVERIFY2(!left.reason.isEmpty(), qPrintable(left.name));
            named << left.name;
        }
        // Both lists are sorted because the order of the left-out names is not promised.
        named.sort();
        leftOut.sort();
        QCOMPARE(named, leftOut);
        if (outcome != int(NewProjectOutcome::Made)) {
            QVERIFY2(error.contains(root), qPrintable(error));
            // Nothing written: the project file as it was, no templates copied.
            QCOMPARE(testfiles::readAll(kpg), kpgBefore);
            // A project file that was there must still be there, and one that was not must not
            // have appeared.
            QCOMPARE(QFileInfo::exists(kpg), !kpgBefore.isEmpty());
            QVERIFY(!QFileInfo::exists(root + "/templates/index.htm"));
            return;
        }

        QCOMPARE(report.projectFile, kpg);
        QStringList reported;
        for (const NewProjectTheme &theme : report.themes)
            reported << theme.caption + '|' + theme.path + '|' + theme.source + '|'
                    + QString::number(theme.pictures);
        // The expected report comes from the same column as the loaded project, with the picture
        // list replaced by its length: "Мои фото|moi-foto|.|b2.jpg,b10.jpg" gives "Мои
        // фото|moi-foto|.|2". This works as long as no name in the rows contains "|" or a comma.
        QStringList expectedReport;
        for (const QString &theme : themes) {
            const QStringList parts = theme.split('|');
            expectedReport << parts.mid(0, 3).join('|') + '|'
                    + QString::number(parts.at(3).split(',').size());
        }
        QCOMPARE(reported, expectedReport);
        QCOMPARE(report.keptTemplates, kept);
        for (const QString &name : TemplateNames) {
            const QByteArray now = testfiles::readAll(root + "/templates/" + name);
            QCOMPARE(now,
                     kept.contains(name) ? templatesBefore[name]
                                         : testfiles::readAll(Starter + "/" + name));
            // A template is either copied or kept, never both and never neither.
            QCOMPARE(report.copiedTemplates.contains(name), !kept.contains(name));
        }

        // The project loader reads it back with every name beside the project file.
        Project project;
        QVERIFY2(LoadProject(project, kpg, dir.path(), &error), qPrintable(error));
        const TZeZozirev *top = project.projectObject();
        QCOMPARE(top->Caption(), QString("Мои фото"));
        QCOMPARE(top->Path(), root + "/gallery");
        QCOMPARE(top->Template(), root + "/templates/index.htm");
        QCOMPARE(project.cell(), StarterCell);
        // Checked apart from StarterCell, because the comparison above would still pass if the
        // constant itself lost this field.
        QVERIFY(project.cell().contains("~fileLarge2x~"));
        QCOMPARE(project.cellPic(), StarterCellPic);
        QCOMPARE(project.backRows().count(), 1);
        QCOMPARE(project.backRows().at(0).Link, QString("../index.htm"));
        QStringList loaded;
        for (const KpNode *node : project.ProjectNode()->children()) {
            const TZeZozirev *theme = zeObject(node);
            QCOMPARE(theme->Template(), root + "/templates/theme.htm");
            QCOMPARE(theme->PicTemplate(), root + "/templates/pic.htm");
            QStringList pictures;
            for (const KpNode *picture : node->children()) {
                const QString path = picObject(picture)->Path();
                // The prefix has to hold before the path is cut below, which drops root and the
                // slash after it to leave a name such as "Лето/img9.jpeg".
                QVERIFY2(path.startsWith(root + '/'), qPrintable(path));
                QCOMPARE(picObject(picture)->Caption(), QFileInfo(path).completeBaseName());
                pictures << path.mid(root.size() + 1);
            }
            // loaded grows by one entry per theme, so its size is the index of the current one.
            // Source is taken from the report, which therefore has to list the themes in the order
            // of the project's nodes.
            const NewProjectTheme &made = report.themes.at(int(loaded.size()));
            loaded << theme->Caption() + '|' + theme->Path() + '|' + made.source + '|'
                    + pictures.join(',');
        }
        QCOMPARE(loaded, themes);

        // Made once: asked again, the project stays as it is.
        const QByteArray made = testfiles::readAll(kpg);
        QCOMPARE(makeProjectFromFolder(root, Starter, &report, &error), NewProjectOutcome::Exists);
        QCOMPARE(testfiles::readAll(kpg), made);
    }

    // What a terminal gets of a name: never a control character or a byte that is not UTF-8,
    // and no two names alike.
    void visibleNames_data()
    {
        // The name is bytes, not text, because a file name need not be valid UTF-8.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text as it is")
            << QByteArray("Лето 2024 写真 😀.jpg") << QString("Лето 2024 写真 😀.jpg");
        // Doubling the backslash keeps a file really called \x41 apart from an escaped byte, which
        // is shown with a single backslash.
        QTest::newRow("backslash and quote, so an escape is never a name")
            << QByteArray("\\x41 \"a\".jpg") << QString("\\\\x41 \\\"a\\\".jpg");
        QTest::newRow("control characters")
            << QByteArray("a\nb\rc\td\x1B[31m\x7F") << QString("a\\nb\\rc\\td\\x1B[31m\\x7F");
        // None of these bytes is followed by the continuation byte UTF-8 would need, so each is
        // escaped by itself.
        QTest::newRow("code page 1251")
            << QByteArray("\xCB\xE5\xF2\xEE") << QString("\\xCB\\xE5\\xF2\\xEE");
        QTest::newRow("C1 control, direction override, line separator, unassigned")
            << QByteArray("\xC2\x9B"
                          "1\xE2\x80\xAE"
                          "2\xE2\x80\xA8"
                          "3\xF4\x8F\xBF\xBF")
            << QString("\\u009B1\\u202E2\\u20283\\U0010FFFF");
        // Byte sequences that are not valid UTF-8 are escaped byte by byte, and the "|" between
        // them shows that reading resumes straight after a bad one.
        QTest::newRow("overlong, surrogate, beyond U+10FFFF, cut short")
            << QByteArray("\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x80")
            << QString("\\xC0\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|\\xE2\\x80");
        // A genuine U+FFFD stays while the stray CF is escaped, so finding U+FFFD in decoded text
        // is not enough to recognise a bad byte.
        QTest::newRow("the replacement character itself")
            << QByteArray("\xEF\xBF\xBD\xCF") << QString("\uFFFD\\xCF");
    }
    void visibleNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(visibleName(name), shown);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("folder"); // below the temporary folder
        QTest::addColumn<QString>("templates"); // the program's templates; "-" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder") << "missing" << Starter << "missing";
        QTest::newRow("a file, not a folder") << "photos/a.jpg" << Starter << "photos/a.jpg";
        // "-" is replaced by a folder that was not created. The photos themselves are usable here,
        // so the failure can come from the templates alone, and the message has to name one that
        // was looked for.
        QTest::newRow("program without templates") << "photos"
                                                   << "-"
                                                   << "index.htm";
    }
    void failures()
    {
        QFETCH(QString, folder);
        QFETCH(QString, templates);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Just one photo is laid out, so "missing" does not exist and "photos/a.jpg" is a file
        // where a folder is wanted.
        QVERIFY(layOut(dir.path(), {"photos/a.jpg"}));
        QString error;
        NewProjectReport report;
        QCOMPARE(makeProjectFromFolder(dir.filePath(folder),
                                       templates == "-" ? dir.filePath("none") : templates, &report,
                                       &error),
                 NewProjectOutcome::Failed);
        QVERIFY2(error.contains(message), qPrintable(error));
        // Where the templates cannot be found, the run must fail before it writes the project file
        // or makes the templates folder.
        QVERIFY(!QFileInfo::exists(dir.filePath("photos/gallery.kpg")));
        QVERIFY(!QFileInfo::exists(dir.filePath("photos/templates")));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_NewProject)
#include "tst_newproject.moc"
