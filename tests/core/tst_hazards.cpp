// A run never destroys what it reads or what it did not write. Each case builds a sandbox of
// real files (photos, templates, links, FIFOs, a project from elsewhere), hashes every entry
// of it, runs the gallery, and checks that nothing changed but the gallery's own files inside
// the output folder, and that the run said what happened.
#include "fakeprogress.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "run/outputcheck.h"
#include "run/runprogress.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace fotolist;
using testfiles::readAll;
using testfiles::snapshot;
using testfiles::writeFile;
using testfiles::writeJpeg;

namespace {

struct Sandbox {
    QString root; // everything of the case lives below it
    // Set with a trailing slash, like out and tpl, so file names are appended directly. The root
    // has none, and file() inserts the separator.
    QString photos; // the user's photos
    QString out; // the output folder
    QString tpl; // the templates
    Project project;
    // Read when the first addPhotos() call creates the theme, so a case that wants another folder
    // must change it before that call.
    QString themePath = QStringLiteral("t");

    QString file(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    // The folders below root, the simplest templates, and a project writing into out/.
    void setUp(const QString &folder)
    {
        root = folder;
        photos = file(QStringLiteral("photos/"));
        out = file(QStringLiteral("out/"));
        tpl = file(QStringLiteral("tpl/"));
        QVERIFY(QDir().mkpath(photos + QStringLiteral("other")));
        QVERIFY(QDir().mkpath(tpl));
        QVERIFY(writeFile(tpl + QStringLiteral("theme.htm"), "~InsertTable~\n"));
        QVERIFY(writeFile(tpl + QStringLiteral("pic.htm"), "~InsertTable~\n"));
        project.NewProject(root);
        project.projectObject()->SetPath(out);
    }

    // Adds pictures to the project's theme, creating the theme on the first call. Cases that go on
    // to change the theme must call this first, since they reach it through ThemeNode().
    void addPhotos(const QStringList &names)
    {
        // Null until a theme has been set, which is why the new node is handed to setThemeNode()
        // below: later calls then add to the same theme.
        KpNode *theme = project.ThemeNode();
        if (!theme) {
            theme = project.AddThemeNode();
            project.setThemeNode(theme);
            zeObject(theme)->SetCaption(QStringLiteral("Тема"));
            zeObject(theme)->SetPath(themePath);
            zeObject(theme)->SetTemplate(tpl + QStringLiteral("theme.htm"));
            zeObject(theme)->SetPicTemplate(tpl + QStringLiteral("pic.htm"));
        }
        for (const QString &name : names) {
            // An absolute name is taken as it is, which lets a case use a picture from outside the
            // photos folder.
            const QString path = name.startsWith(QLatin1Char('/')) ? name : photos + name;
            // Whatever a case planted is kept. exists() follows links and is false for a dangling
            // one, so the second test stops writeJpeg() from writing through such a link. A FIFO
            // counts as existing and is not opened here.
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                writeJpeg(path, 40, 30, std::uint8_t(name.size() * 7));
            // Added even when the name was given before, so listing b.jpg twice gives two pictures
            // of one file.
            project.AddPicNode(path, false);
        }
    }
};

// One row of the table: how to set the trap and what the run must do about it.
struct Hazard {
    const char *name;
    // Runs before the first snapshot. A failed QVERIFY inside it leaves just this function, so
    // hazard() has to ask afterwards whether the test has failed.
    std::function<void(Sandbox &)> prepare;
    // What the run must say when it refuses or fails (empty: it finishes without an error).
    QString error;
    // Refused before writing anything: not even the output folder changes.
    bool refused;
    // Entries outside the output folder that the run is meant to change (none, so far).
    std::function<void(Sandbox &)> after;
};

const std::vector<Hazard> &hazards()
{
    static const std::vector<Hazard> rows = [] {
        std::vector<Hazard> r;
        r.push_back(
            {"theme folder is the photos' own folder",
             [](Sandbox &s) {
                 s.project.projectObject()->SetPath(s.root);
                 s.themePath = QStringLiteral("photos");
                 s.addPhotos({QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0002.jpg")});
             },
             QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back({"theme folder is a link to the photos",
                     [](Sandbox &s) {
                         QVERIFY(QDir().mkpath(s.out));
                         QVERIFY(QFile::link(s.photos, s.out + QStringLiteral("t")));
                         s.addPhotos({QStringLiteral("IMG_0001.jpg")});
                     },
                     QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back(
            {"copy would replace a hard link of the photo",
             [](Sandbox &s) {
                 s.addPhotos({QStringLiteral("IMG_0001.jpg")});
                 QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                 QVERIFY(
                     ::link(
                         QFile::encodeName(s.photos + QStringLiteral("IMG_0001.jpg")).constData(),
                         QFile::encodeName(s.out + QStringLiteral("t/IMG_0001.jpg")).constData())
                     == 0);
             },
             QStringLiteral("заменил бы исходный файл"), true, nullptr});
        // A photo given by a link: neither the file behind it nor the link may be replaced.
        r.push_back({"photo is a link to a file at an output name",
                     [](Sandbox &s) {
                         QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                         QVERIFY(writeJpeg(s.out + QStringLiteral("t/a.jpg"), 8, 8));
                         QVERIFY(QFile::link(s.out + QStringLiteral("t/a.jpg"),
                                             s.photos + QStringLiteral("a.jpg")));
                         s.addPhotos({QStringLiteral("a.jpg")});
                     },
                     QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back({"photo is a link at an output name",
                     [](Sandbox &s) {
                         QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                         QVERIFY(writeJpeg(s.photos + QStringLiteral("real.jpg"), 8, 8));
                         QVERIFY(QFile::link(s.photos + QStringLiteral("real.jpg"),
                                             s.out + QStringLiteral("t/a.jpg")));
                         s.addPhotos({s.out + QStringLiteral("t/a.jpg")});
                     },
                     QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back(
            {"list template kept in the output folder",
             [](Sandbox &s) {
                 QVERIFY(QDir().mkpath(s.out));
                 QVERIFY(writeFile(s.out + QStringLiteral("index.htm"),
                                   "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>\n"));
                 s.project.projectObject()->SetTemplate(s.out + QStringLiteral("index.htm"));
                 s.addPhotos({QStringLiteral("a.jpg")});
             },
             QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back(
            {"picture template in the theme folder under a page's name",
             [](Sandbox &s) {
                 QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                 QVERIFY(writeFile(s.out + QStringLiteral("t/a.htm"), "~InsertTable~\n"));
                 s.addPhotos({QStringLiteral("a.jpg")});
                 zeObject(s.project.ThemeNode())->SetPicTemplate(s.out + QStringLiteral("t/a.htm"));
             },
             QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back({"project file in the output folder under a page's name",
                     [](Sandbox &s) {
                         QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                         s.project.setProjectFileName(s.out + QStringLiteral("t/theme0.htm"));
                         QVERIFY(writeFile(s.project.ProjectFileName(), "[Project]\r\n"));
                         s.addPhotos({QStringLiteral("a.jpg")});
                     },
                     QStringLiteral("заменил бы исходный файл"), true, nullptr});
        r.push_back({"picture whose name is not .jpg",
                     [](Sandbox &s) {
                         QVERIFY(writeJpeg(s.photos + QStringLiteral("authorized_keys"), 8, 8));
                         s.addPhotos({QStringLiteral("a.jpg"), QStringLiteral("authorized_keys")});
                     },
                     QStringLiteral("не оканчивается на .jpg или .jpeg"), true, nullptr});
        // Pages are written only under .htm and .html names, whatever a template is called.
        r.push_back(
            {"list template not named .htm",
             [](Sandbox &s) {
                 QVERIFY(QDir().mkpath(s.out));
                 QVERIFY(writeFile(s.tpl + QStringLiteral("authorized_keys"),
                                   "ssh-ed25519 AAAA attacker ~InsertListThemeCaption~"));
                 QVERIFY(
                     writeFile(s.out + QStringLiteral("authorized_keys"), "ssh-ed25519 AAAA me"));
                 s.project.projectObject()->SetTemplate(s.tpl + QStringLiteral("authorized_keys"));
                 s.addPhotos({QStringLiteral("a.jpg")});
             },
             QStringLiteral("не оканчивалась бы на .htm или .html"), true, nullptr});
        r.push_back(
            {"picture template without an extension",
             [](Sandbox &s) {
                 QVERIFY(writeFile(s.tpl + QStringLiteral("pic"),
                                   "ssh-ed25519 AAAA attacker ~InsertTable~"));
                 s.addPhotos({QStringLiteral("authorized_keys.jpg")});
                 zeObject(s.project.ThemeNode())->SetPicTemplate(s.tpl + QStringLiteral("pic"));
             },
             QStringLiteral("не оканчивалась бы на .htm или .html"), true, nullptr});
        r.push_back(
            {"theme template named .txt",
             [](Sandbox &s) {
                 QVERIFY(writeFile(s.tpl + QStringLiteral("notes.txt"), "~InsertTable~"));
                 s.addPhotos({QStringLiteral("a.jpg")});
                 zeObject(s.project.ThemeNode())->SetTemplate(s.tpl + QStringLiteral("notes.txt"));
             },
             QStringLiteral("не оканчивалась бы на .htm или .html"), true, nullptr});
        r.push_back(
            {"page names in capitals",
             [](Sandbox &s) {
                 QVERIFY(writeFile(s.tpl + QStringLiteral("THEME.HTML"), "~InsertTable~"));
                 s.addPhotos({QStringLiteral("a.jpg")});
                 zeObject(s.project.ThemeNode())->SetTemplate(s.tpl + QStringLiteral("THEME.HTML"));
             },
             QString(), false,
             [](Sandbox &s) {
                 QVERIFY(QFileInfo::exists(s.out + QStringLiteral("t/THEME0.HTML")));
             }});
        // JPEG's rarer names get .jpg copies, so the page shows them as any JPEG.
        r.push_back({".jfif and .jpe photos",
                     [](Sandbox &s) {
                         s.addPhotos({QStringLiteral("x.jfif"), QStringLiteral("y.JPE")});
                     },
                     QString(), false,
                     [](Sandbox &s) {
                         for (const char *name : {"t/x.jpg", "t/tn_x.jpg", "t/y.jpg", "t/tn_y.jpg"})
                             QVERIFY2(QFileInfo::exists(s.out + QLatin1String(name)), name);
                         const QString page
                             = QString::fromLatin1(readAll(s.out + QStringLiteral("t/theme0.htm")));
                         QVERIFY(page.contains(QStringLiteral("src=\"tn_x.jpg\"")));
                     }});
        r.push_back(
            {"a FIFO in place of a photo",
             [](Sandbox &s) {
                 QVERIFY(::mkfifo(QFile::encodeName(s.photos + QStringLiteral("b.jpg")).constData(),
                                  0600)
                         == 0);
                 s.addPhotos({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
             },
             OpenFailedMessage, false, nullptr});
        r.push_back(
            {"a FIFO in place of the theme template",
             [](Sandbox &s) {
                 s.addPhotos({QStringLiteral("a.jpg")});
                 QVERIFY(::mkfifo(QFile::encodeName(s.tpl + QStringLiteral("fifo.htm")).constData(),
                                  0600)
                         == 0);
                 zeObject(s.project.ThemeNode())->SetTemplate(s.tpl + QStringLiteral("fifo.htm"));
             },
             OpenFailedMessage, false, nullptr});
        r.push_back(
            {"a FIFO at an output name",
             [](Sandbox &s) {
                 QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                 QVERIFY(
                     ::mkfifo(QFile::encodeName(s.out + QStringLiteral("t/tn_a.jpg")).constData(),
                              0600)
                     == 0);
                 s.addPhotos({QStringLiteral("a.jpg")});
             },
             QStringLiteral("tn_a.jpg': это не обычный файл"), true, nullptr});
        // A link at an output name is the gallery's own name: it is replaced as a link, and what
        // it points to stays as it was, whether it exists or not.
        r.push_back({"links at output names",
                     [](Sandbox &s) {
                         QVERIFY(QDir().mkpath(s.out + QStringLiteral("t")));
                         QVERIFY(writeFile(s.file(QStringLiteral("precious.txt")), "keep me"));
                         QVERIFY(QFile::link(s.file(QStringLiteral("precious.txt")),
                                             s.out + QStringLiteral("t/a.jpg")));
                         QVERIFY(QFile::link(s.file(QStringLiteral("nowhere/dangling.jpg")),
                                             s.out + QStringLiteral("t/tn_a.jpg")));
                         QVERIFY(QFile::link(s.file(QStringLiteral("page.htm")),
                                             s.out + QStringLiteral("t/theme0.htm")));
                         s.addPhotos({QStringLiteral("a.jpg")});
                     },
                     QString(), false,
                     [](Sandbox &s) {
                         for (const char *name : {"t/a.jpg", "t/tn_a.jpg", "t/theme0.htm"})
                             QVERIFY2(!QFileInfo(s.out + QLatin1String(name)).isSymLink(), name);
                         QVERIFY(
                             !QFileInfo::exists(s.file(QStringLiteral("nowhere/dangling.jpg"))));
                         QVERIFY(!QFileInfo::exists(s.file(QStringLiteral("page.htm"))));
                     }});
        r.push_back({"a 250-byte file name",
                     [](Sandbox &s) {
                         s.addPhotos({QString(246, QLatin1Char('n')) + QStringLiteral(".jpg")});
                     },
                     QString(), false,
                     [](Sandbox &s) {
                         const QString name
                             = QString(246, QLatin1Char('n')) + QStringLiteral(".jpg");
                         QVERIFY(QFileInfo::exists(s.out + QStringLiteral("t/") + name));
                     }});
        r.push_back(
            {"relative paths of a project from elsewhere",
             [](Sandbox &s) {
                 // Opened while the user stands in a folder holding .ssh/authorized_keys.
                 QVERIFY(QDir().mkpath(s.file(QStringLiteral("home/.ssh"))));
                 QVERIFY(writeFile(s.file(QStringLiteral("home/.ssh/authorized_keys")),
                                   "ssh-ed25519 AAAA me"));
                 QVERIFY(QDir().mkpath(s.file(QStringLiteral("elsewhere"))));
                 QVERIFY(writeJpeg(s.file(QStringLiteral("elsewhere/authorized_keys")), 8, 8));
                 QVERIFY(
                     writeFile(s.file(QStringLiteral("elsewhere/theme.htm")), "~InsertTable~\n"));
                 const QString kpg = s.file(QStringLiteral("elsewhere/evil.kpg"));
                 QVERIFY(writeFile(kpg,
                                   "[Project]\r\nProjectPath=.ssh\r\nThemeCount=1\r\n"
                                   "[Theme0]\r\nThemePath=\r\nHTMLTheme=theme.htm\r\nPicCount=1\r\n"
                                   "[Theme0_Pic0]\r\nPicPath=authorized_keys\r\nPicResize=0\r\n"));
                 QVERIFY(QDir::setCurrent(s.file(QStringLiteral("home"))));
                 QString error;
                 QVERIFY(LoadProject(s.project, kpg, s.root, &error));
             },
             QStringLiteral("не оканчивается на .jpg или .jpeg"), true, nullptr});
        return r;
    }();
    return rows;
}

} // namespace

class tst_Hazards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Passes the row's index because a test column needs a type known to Qt's meta-type system,
    // which an int is and Hazard is not.
    void hazard_data()
    {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < hazards().size(); ++i)
            QTest::newRow(hazards()[i].name) << int(i);
    }

    void hazard()
    {
        QFETCH(int, row);
        const Hazard &hazard = hazards()[std::size_t(row)];
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previous = QDir::currentPath();
        Sandbox s;
        s.root = dir.path();
        s.photos = s.file(QStringLiteral("photos/"));
        s.out = s.file(QStringLiteral("out/"));
        s.tpl = s.file(QStringLiteral("tpl/"));
        QVERIFY(QDir().mkpath(s.photos));
        QVERIFY(QDir().mkpath(s.tpl));
        QVERIFY(
            writeFile(s.tpl + QStringLiteral("theme.htm"), "~InsertTable~\n~InsertNavigator~\n"));
        QVERIFY(writeFile(s.tpl + QStringLiteral("pic.htm"),
                          "~InsertTable~\n<a href=\"~InsertBack~\">^</a>\n"));
        s.project.NewProject(s.root);
        s.project.projectObject()->SetPath(s.out);
        hazard.prepare(s);
        if (QTest::currentTestFailed()) {
            QDir::setCurrent(previous);
            return;
        }
        const QMap<QString, QByteArray> before = snapshot(s.root);

        FakeProgress progress;
        const RunOutcome outcome = RunGallery(s.project, progress, RunOptions {true, 2});
        QDir::setCurrent(previous);
        if (hazard.error.isEmpty()) {
            QVERIFY2(progress.errors.isEmpty(), qPrintable(progress.errors.value(0).message));
            QCOMPARE(outcome, RunOutcome::Finished);
        } else {
            QCOMPARE(outcome, RunOutcome::Failed);
            QCOMPARE(progress.errors.size(), 1);
            QVERIFY2(progress.errors[0].message.contains(hazard.error),
                     qPrintable(progress.errors[0].message));
            QVERIFY(!progress.errors[0].fileName.isEmpty());
        }

        // Nothing outside the output folder changed, appeared or went; inside it, only names
        // the run writes did.
        const QMap<QString, QByteArray> after = snapshot(s.root);
        const QString outPrefix = QDir(s.root).relativeFilePath(s.out) + QLatin1Char('/');
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (it.key().startsWith(outPrefix) && it.value() != "dir" && it.value() != "special"
                && !hazard.refused)
                continue;
            QVERIFY2(after.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("changed: ") + it.key()));
        }
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            if (before.contains(it.key()))
                continue;
            QVERIFY2((it.key().startsWith(outPrefix) || it.key() + QLatin1Char('/') == outPrefix)
                         && !hazard.refused,
                     qPrintable(QStringLiteral("appeared: ") + it.key()));
            QVERIFY2(!QFileInfo(it.key()).fileName().startsWith(QLatin1String(".fotolist-")),
                     qPrintable(QStringLiteral("temporary left: ") + it.key()));
        }
        if (hazard.after)
            hazard.after(s);
    }

    // A picture kept as it is, in a theme whose folder is the picture's own: its copy is the
    // source itself, which the run keeps as it stands, so the gallery is made around it. Any
    // write there (a scaled copy, a non-JPEG source copied as JPEG, another picture of that
    // name) would replace the photo and is refused.
    void keptAsIsInItsOwnFolder_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("refused");
        QTest::newRow("kept as it is") << "kept" << false;
        QTest::newRow("scaled") << "scaled" << true;
        QTest::newRow("kept, but a PNG inside") << "png" << true;
        QTest::newRow("kept, and a scaled picture of that name") << "twice" << true;
    }
    void keptAsIsInItsOwnFolder()
    {
        QFETCH(QString, shape);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Sandbox s;
        s.setUp(dir.path());
        if (QTest::currentTestFailed())
            return;
        s.project.projectObject()->SetPath(s.root);
        s.themePath = QStringLiteral("photos");
        if (shape == QLatin1String("png"))
            QVERIFY(writeFile(s.photos + QStringLiteral("a.jpg"),
                              QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 0)));
        s.addPhotos({QStringLiteral("a.jpg")});
        if (shape == QLatin1String("twice"))
            s.addPhotos({QStringLiteral("other/a.jpg")});
        if (shape != QLatin1String("scaled"))
            picObject(s.project.ThemeNode()->child(0))->SetResizeIndex(0);
        const QByteArray photo = readAll(s.photos + QStringLiteral("a.jpg"));
        const QMap<QString, QByteArray> before = snapshot(s.root);

        FakeProgress progress;
        const RunOutcome outcome = RunGallery(s.project, progress, RunOptions {true, 2});
        QCOMPARE(readAll(s.photos + QStringLiteral("a.jpg")), photo);
        if (refused) {
            QCOMPARE(outcome, RunOutcome::Failed);
            QCOMPARE(progress.errors.size(), 1);
            QVERIFY2(
                progress.errors[0].message.contains(QStringLiteral("заменил бы исходный файл")),
                qPrintable(progress.errors[0].message));
            QCOMPARE(snapshot(s.root), before);
        } else {
            QVERIFY2(progress.errors.isEmpty(), qPrintable(progress.errors.value(0).message));
            QCOMPARE(outcome, RunOutcome::Finished);
            for (const char *name : {"tn_a.jpg", "a.htm", "theme0.htm"})
                QVERIFY2(QFileInfo::exists(s.photos + QLatin1String(name)), name);
        }
    }

    // New files and folders get what the umask leaves of rw-rw-rw- and rwxrwxrwx.
    void permissionsFollowTheUmask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Sandbox s;
        s.setUp(dir.path());
        if (QTest::currentTestFailed())
            return;
        s.addPhotos({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        zeObject(s.project.ThemeNode())->SetPicTemplate(QString());
        picObject(s.project.ThemeNode()->child(1))->SetResizeIndex(0);

        const mode_t old = ::umask(077);
        FakeProgress progress;
        const RunOutcome outcome = RunGallery(s.project, progress, RunOptions {true, 2});
        ::umask(old);
        QCOMPARE(outcome, RunOutcome::Finished);
        const auto mode = [](const QString &path) {
            struct stat st;
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777)
                                                                         : -1;
        };
        QCOMPARE(mode(s.out + QStringLiteral("t")), 0700);
        for (const char *name : {"t/a.jpg", "t/tn_a.jpg", "t/b.jpg", "t/theme0.htm"})
            QVERIFY2(mode(s.out + QLatin1String(name)) == 0600, name);
    }

    // Two pictures of one name, a picture beside a thumbnail's name, a picture page named like
    // a theme page: the run writes what it always wrote and names both in a warning.
    void collisionsAreReported()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Sandbox s;
        s.setUp(dir.path());
        if (QTest::currentTestFailed())
            return;
        s.addPhotos({QStringLiteral("a.jpg"), QStringLiteral("other/a.jpg"),
                     QStringLiteral("tn_b.jpg"), QStringLiteral("b.jpg"), QStringLiteral("b.jpg"),
                     QStringLiteral("theme0.jpg")});

        const GalleryOutputCheck check = checkGalleryOutputs(s.project, true);
        QVERIFY(check.refusal.isEmpty());
        FakeProgress progress;
        QCOMPARE(RunGallery(s.project, progress, RunOptions {true, 2}), RunOutcome::Finished);
        QCOMPARE(progress.warnings, check.collisions);
        const QString joined = progress.warnings.join(QLatin1Char('\n'));
        // a.jpg twice from two folders (copy, thumbnail, page); tn_b.jpg's copy against b.jpg's
        // thumbnail; theme0.jpg's page against the theme page. The same b.jpg twice is no clash.
        QCOMPARE(progress.warnings.size(), 5);
        QVERIFY(joined.contains(QStringLiteral("t/a.jpg' пишется дважды: копия картинки '")
                                + s.photos + QStringLiteral("a.jpg' и копия картинки '") + s.photos
                                + QStringLiteral("other/a.jpg'")));
        QVERIFY(joined.contains(QStringLiteral("t/tn_b.jpg' пишется дважды: копия картинки '")));
        QVERIFY(
            joined.contains(QStringLiteral("t/theme0.htm' пишется дважды: страница картинки '")));
    }
};

// Uses QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Hazards)
#include "tst_hazards.moc"
