// A theme's album in a run, read back with libzip: it holds exactly the theme's copies in tree
// order, the same bytes at every number of workers and on every run; a re-run leaves a right
// album alone and makes a wrong one again; nothing of anyone else's under its name is replaced;
// its tags lead to it, encoded, and say nothing when there is none.

#include "fakeprogress.h"
#include "model/project.h"
#include "run/galleryrun.h"
#include "run/outputcheck.h"
#include "testfiles.h"
#include "text/cp1251.h"
#include "text/sizetext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

using namespace fotolist;
using testfiles::readAll;
using testfiles::writeFile;
using testfiles::writeJpeg;

namespace {

struct ZipClose {
    void operator()(zip_t *z) const { zip_discard(z); }
};

// The album's entries, by name in their order, each with its bytes.
QList<QPair<QString, QByteArray>> entriesOf(const QString &zipFile)
{
    QList<QPair<QString, QByteArray>> entries;
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> zip(
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error));
    if (!zip)
        return entries;
    const zip_int64_t n = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0
            || st.comp_method != ZIP_CM_STORE)
            return {};
        zip_file_t *file = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
        if (!file)
            return {};
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        if (got != zip_int64_t(st.size))
            return {};
        entries.append({QString::fromUtf8(st.name), bytes});
    }
    return entries;
}

QStringList namesOf(const QList<QPair<QString, QByteArray>> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names << entry.first;
    return names;
}

// Every file below root whose name ends so.
QStringList filesEnding(const QString &root, const QString &ending)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(ending))
            found << QDir(root).relativeFilePath(path);
    }
    found.sort();
    return found;
}

// Temporary files the run or the album left behind: hidden names.
QStringList hiddenBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            found << path;
    }
    return found;
}

qint64 mtimeOf(const QString &fileName)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(fileName).constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

ino_t inodeOf(const QString &fileName)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(fileName).constData(), &st) == 0 ? st.st_ino : 0;
}

void setOldTime(const QString &fileName)
{
    struct utimbuf times = {1000000000, 1000000000};
    QCOMPARE(::utime(QFile::encodeName(fileName).constData(), &times), 0);
}

QString pageOf(const QString &fileName)
{
    return cp1251::toUnicode(readAll(fileName));
}

// A theme page that offers its album, and one that offers none.
const QString ThemeTemplate
    = QStringLiteral("<p><a href=\"~InsertAlbum~\" download>Альбом, ~InsertAlbumSize~</a></p>\n"
                     "[~InsertAlbumSize~]\n~InsertTable~\n~InsertNavigator~\n");

// Asks to stop (or answers it) while an album is being written, and keeps what it was shown.
struct AlbumProgress : FakeProgress {
    QStringList files; // each file shown, once for each change of file
    QList<double> parts;
    int stops = 0; // times to ask to stop while an album is written
    std::function<void()> onAlbum; // called at the first part shown
    void fileProgress(LongFile what, const QString &fileName, double done) override
    {
        if (what != LongFile::Album)
            return;
        if (files.isEmpty() || files.last() != fileName)
            files << fileName;
        parts << done;
        if (onAlbum) {
            onAlbum();
            onAlbum = nullptr;
        }
        if (stops > 0) {
            --stops;
            stop = true;
        }
    }
};

} // namespace

class tst_AlbumRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_sources;
    QString m_template;
    int m_round = 0;

    QString newOut() { return m_dir.filePath(QStringLiteral("out%1").arg(m_round++)); }

    // Two themes: "Лето" in leto/ of eleven pictures (two pages; p3.jpg twice, so its name
    // comes once), "Осень" in osen/ of two; out is the output folder.
    void makeProject(Project &project, const QString &out,
                     Project::AlbumCopies albums = Project::AlbumCopies::Large,
                     const QString &secondFolder = QStringLiteral("osen"))
    {
        project.NewProject(m_dir.path());
        project.projectObject()->SetCaption(QStringLiteral("Год"));
        project.projectObject()->SetPath(out);
        project.setAlbums(albums);
        const auto addTheme
            = [&](const QString &caption, const QString &folder, const QList<int> &pictures) {
                  KpNode *theme = project.AddThemeNode();
                  project.setThemeNode(theme);
                  zeObject(theme)->SetCaption(caption);
                  zeObject(theme)->SetPath(folder);
                  zeObject(theme)->SetTemplate(m_template);
                  for (int i : pictures)
                      project.AddPicNode(m_sources + QStringLiteral("p%1.jpg").arg(i), false);
              };
        addTheme(QStringLiteral("Лето"), QStringLiteral("leto"),
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 10});
        addTheme(QStringLiteral("Осень"), secondFolder, {11, 12});
        project.SetModified(false);
    }

    static QStringList letoNames()
    {
        QStringList names;
        for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
            names << QStringLiteral("p%1.jpg").arg(i);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("src")));
        m_sources = m_dir.filePath(QStringLiteral("src")) + QLatin1Char('/');
        // Larger than the large copy's bound, so the copies at full size differ from them.
        for (int i = 1; i <= 12; ++i)
            QVERIFY(writeJpeg(m_sources + QStringLiteral("p%1.jpg").arg(i), 900 + 10 * i, 700,
                              std::uint8_t(20 * i)));
        m_template = m_dir.filePath(QStringLiteral("theme.htm"));
        QVERIFY(writeFile(m_template, cp1251::fromUnicode(ThemeTemplate)));
    }

    void holdsTheThemesCopies_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("writers");
        QTest::newRow("large copies, one worker") << int(Project::AlbumCopies::Large) << 1 << 0;
        QTest::newRow("large copies, every core, ahead")
            << int(Project::AlbumCopies::Large) << 0 << 2;
        QTest::newRow("full size, one worker") << int(Project::AlbumCopies::Full) << 1 << 0;
        QTest::newRow("full size, every core, ahead") << int(Project::AlbumCopies::Full) << 0 << 2;
    }

    // Each theme's album holds its copies in tree order, stored, byte for byte as they are on
    // disk, and is the same file at every number of workers; the theme pages (both, the first
    // written after the album) lead to it and say its size. A second run leaves it alone.
    void holdsTheThemesCopies()
    {
        QFETCH(int, copies);
        QFETCH(int, threads);
        QFETCH(int, writers);
        static QHash<int, QPair<QByteArray, QByteArray>> firstAlbums;
        const QString out = newOut();
        Project project;
        makeProject(project, out, Project::AlbumCopies(copies));
        AlbumProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, threads, writers}),
                 RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        QCOMPARE(filesEnding(out, QStringLiteral(".zip")),
                 QStringList({QStringLiteral("leto/leto.zip"), QStringLiteral("osen/osen.zip")}));
        const bool full = copies == int(Project::AlbumCopies::Full);
        const QString leto = out + QStringLiteral("/leto/leto.zip");
        const QString osen = out + QStringLiteral("/osen/osen.zip");
        const auto entries = entriesOf(leto);
        QCOMPARE(namesOf(entries), letoNames());
        for (const auto &entry : entries) {
            const QString copy = out + QStringLiteral("/leto/")
                + (full ? QStringLiteral("full/") : QString()) + entry.first;
            QVERIFY2(entry.second == readAll(copy), qPrintable(entry.first));
        }
        QVERIFY(entries.first().second
                != readAll(out + QStringLiteral("/leto/")
                           + (full ? QStringLiteral("p1.jpg") : QStringLiteral("full/p1.jpg"))));
        QCOMPARE(namesOf(entriesOf(osen)), QStringList({"p11.jpg", "p12.jpg"}));
        // The copies for download are made for a full-size album even where the pages offer
        // none, and only then.
        QCOMPARE(QFileInfo::exists(out + QStringLiteral("/leto/full/p1.jpg")), full);

        const QString size = sizeText(QFileInfo(leto).size());
        for (const QString &page : {QStringLiteral("theme0.htm"), QStringLiteral("theme1.htm")}) {
            const QString text = pageOf(out + QStringLiteral("/leto/") + page);
            QVERIFY2(
                text.contains(
                    QStringLiteral("<p><a href=\"leto.zip\" download>Альбом, %1</a></p>\r\n[%1]")
                        .arg(size)),
                qPrintable(text));
        }
        QVERIFY(!progress.parts.isEmpty());
        QCOMPARE(progress.parts.last(), 1.0);
        QCOMPARE(progress.files, QStringList({leto, osen}));

        // The same album at every number of workers.
        const QPair<QByteArray, QByteArray> albums {readAll(leto), readAll(osen)};
        if (firstAlbums.contains(copies))
            QVERIFY(firstAlbums.value(copies) == albums);
        else
            firstAlbums.insert(copies, albums);

        // Run again over the same pictures: the albums are compared, not written.
        setOldTime(leto);
        const ino_t inode = inodeOf(leto);
        Project again;
        makeProject(again, out, Project::AlbumCopies(copies));
        AlbumProgress second;
        QCOMPARE(RunGallery(again, second, RunOptions {true, threads, writers}),
                 RunOutcome::Finished);
        QCOMPARE(mtimeOf(leto), qint64(1000000000));
        QCOMPARE(inodeOf(leto), inode);
        QVERIFY(readAll(leto) == albums.first);
        QVERIFY(hiddenBelow(out).isEmpty());
    }

    // Off, as in a new project: no album anywhere, and the link and size say nothing.
    void offWritesNothing()
    {
        const QString out = newOut();
        Project project;
        makeProject(project, out, Project::AlbumCopies::None);
        Project fresh;
        fresh.NewProject(m_dir.path());
        QCOMPARE(fresh.albums(), Project::AlbumCopies::None);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QCOMPARE(filesEnding(out, QStringLiteral(".zip")), QStringList());
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/leto/full")));
        const QString text = pageOf(out + QStringLiteral("/leto/theme0.htm"));
        QVERIFY2(text.startsWith(QStringLiteral("<p></p>\r\n[]\r\n")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1Char('~')));
    }

    void changeRebuilds_data()
    {
        QTest::addColumn<std::function<void(Project &, const QString &)>>("change");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("rewritten");
        using Change = std::function<void(Project &, const QString &)>;
        QTest::newRow("a copy gone") << Change([](Project &, const QString &out) {
            QFile::remove(out + QStringLiteral("/leto/p5.jpg"));
        }) << letoNames() << false; // made again, the very same bytes: the album stays
        QTest::newRow("a picture changed")
            << Change([this](Project &project, const QString &) {
                   const QString other = m_sources + QStringLiteral("other.jpg");
                   QVERIFY(writeJpeg(other, 800, 600, 77));
                   picObject(project.ProjectNode()->child(0)->child(1))->SetPath(other);
               })
            << QStringList(letoNames())
                   .replaceInStrings(QStringLiteral("p2.jpg"), QStringLiteral("other.jpg"))
            << true;
        QTest::newRow("a picture fewer") << Change([](Project &project, const QString &) {
            project.tree()->removeNode(project.ProjectNode()->child(0)->child(10));
        }) << letoNames().mid(0, 9) << true;
        QTest::newRow("the album changed by hand") << Change([](Project &, const QString &out) {
            const QString leto = out + QStringLiteral("/leto/leto.zip");
            QByteArray bytes = readAll(leto);
            bytes[100] = char(bytes[100] ^ 0x40);
            QVERIFY(writeFile(leto, bytes));
            setOldTime(leto);
        }) << letoNames() << true;
    }

    // What the album holds changed since it was written: it is written anew, and holds what is
    // there now; the other theme's stays as it was.
    void changeRebuilds()
    {
        QFETCH(std::function<void(Project &, const QString &)>, change);
        QFETCH(QStringList, names);
        QFETCH(bool, rewritten);
        const QString out = newOut();
        const QString leto = out + QStringLiteral("/leto/leto.zip");
        const QString osen = out + QStringLiteral("/osen/osen.zip");
        Project project;
        makeProject(project, out);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        setOldTime(leto);
        setOldTime(osen);
        change(project, out);
        FakeProgress second;
        QCOMPARE(RunGallery(project, second), RunOutcome::Finished);
        QVERIFY(second.errors.isEmpty());
        QCOMPARE(mtimeOf(leto) != 1000000000, rewritten);
        QCOMPARE(mtimeOf(osen), qint64(1000000000));
        const auto entries = entriesOf(leto);
        QCOMPARE(namesOf(entries), names);
        for (const auto &entry : entries)
            QVERIFY(entry.second == readAll(out + QStringLiteral("/leto/") + entry.first));
        QVERIFY(hiddenBelow(out).isEmpty());
    }

    void refusedOutputs_data()
    {
        QTest::addColumn<QString>("obstacle");
        // someone's: a ZIP file of another program's; link: a link to a file elsewhere;
        // source: a source picture's other name; project: the project file itself.
        QTest::newRow("someone else's ZIP file") << "someone's";
        QTest::newRow("a link to a file elsewhere") << "link";
        QTest::newRow("a source under the album's name") << "source";
        QTest::newRow("the project file under the album's name") << "project";
    }

    // Something at the album's name that is no album of ours: the output check refuses the
    // run (and --check says so) before anything is written, naming the file; it stays.
    void refusedOutputs()
    {
        QFETCH(QString, obstacle);
        const QString out = newOut();
        const QString leto = out + QStringLiteral("/leto/leto.zip");
        QVERIFY(QDir().mkpath(out + QStringLiteral("/leto")));
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere%1.zip").arg(m_round));
        QVERIFY(writeFile(elsewhere, "PK\x05\x06 not ours"));
        Project project;
        makeProject(project, out);
        if (obstacle == QLatin1String("someone's")) {
            QVERIFY(writeFile(leto, "PK\x03\x04 someone's holiday"));
        } else if (obstacle == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, leto));
        } else if (obstacle == QLatin1String("source")) {
            QVERIFY(::link(QFile::encodeName(m_sources + QStringLiteral("p11.jpg")).constData(),
                           QFile::encodeName(leto).constData())
                    == 0);
        } else {
            QVERIFY(writeFile(leto, "[Project]\r\n"));
            project.setProjectFileName(leto);
        }
        const QMap<QString, QByteArray> before = testfiles::snapshot(out);
        const QByteArray source = readAll(m_sources + QStringLiteral("p11.jpg"));

        const GalleryOutputCheck check = checkGalleryOutputs(project, true);
        QVERIFY2(check.refusal.contains(leto), qPrintable(check.refusal));
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QVERIFY2(progress.errors.first().message.contains(leto),
                 qPrintable(progress.errors.first().message));
        QCOMPARE(testfiles::snapshot(out), before);
        QVERIFY(readAll(elsewhere) == "PK\x05\x06 not ours");
        QVERIFY(readAll(m_sources + QStringLiteral("p11.jpg")) == source);
    }

    // A theme folder of any name: the album takes it, and its link is a relative path with
    // every other byte percent-encoded, so the page's attribute holds nothing of its own.
    void hostileThemeName()
    {
        const QString out = newOut();
        const QString folder = QStringLiteral("a b&\"<'>%#?~InsertAlbum~");
        Project project;
        makeProject(project, out, Project::AlbumCopies::Large, folder);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const QString album
            = out + QLatin1Char('/') + folder + QLatin1Char('/') + folder + QStringLiteral(".zip");
        QCOMPARE(namesOf(entriesOf(album)), QStringList({"p11.jpg", "p12.jpg"}));
        const QString text
            = pageOf(out + QLatin1Char('/') + folder + QStringLiteral("/theme0.htm"));
        QVERIFY2(text.startsWith(QStringLiteral(
                     "<p><a href=\"a%20b%26%22%3C%27%3E%25%23%3F%7EInsertAlbum%7E.zip\" "
                     "download>Альбом, ")),
                 qPrintable(text));
    }

    void videoGivesItsWebCopy_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("large copies") << int(Project::AlbumCopies::Large);
        QTest::newRow("full size") << int(Project::AlbumCopies::Full);
    }

    // A video (one with a location in its metadata) goes into the album as its copy for the
    // web, which carries none, never as its poster or the source itself.
    void videoGivesItsWebCopy()
    {
        QFETCH(int, copies);
        const QString out = newOut();
        const QString video = QStringLiteral(FOTOLIST_SOURCE_DIR "/tests/data/video/located.mov");
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(out);
        project.setAlbums(Project::AlbumCopies(copies));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetPath(QStringLiteral("v"));
        zeObject(theme)->SetTemplate(m_template);
        project.AddPicNode(m_sources + QStringLiteral("p1.jpg"), false);
        project.AddPicNode(video, false);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const auto entries = entriesOf(out + QStringLiteral("/v/v.zip"));
        QCOMPARE(namesOf(entries), QStringList({"p1.jpg", "located.mp4"}));
        QVERIFY(entries.last().second == readAll(out + QStringLiteral("/v/located.mp4")));
        QVERIFY(entries.last().second != readAll(video));
    }

    // Two themes in one folder write one album name: the later wins, as any output written
    // twice, and the user is told, naming both.
    void sharedFolderCollides()
    {
        const QString out = newOut();
        Project project;
        makeProject(project, out, Project::AlbumCopies::Large, QStringLiteral("leto"));
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QString album = out + QStringLiteral("/leto/leto.zip");
        QCOMPARE(namesOf(entriesOf(album)), QStringList({"p11.jpg", "p12.jpg"}));
        const QString told
            = QStringLiteral("Файл '%1' пишется дважды: альбом темы «Лето» и альбом темы «Осень»; "
                             "остаётся записанное позже.")
                  .arg(album);
        QVERIFY2(progress.warnings.contains(told), qPrintable(progress.warnings.join('\n')));
    }

    // A link put among the marked pictures' copies (which a re-run leaves as they are) never
    // carries what it leads to into the album: the run fails naming it, the album stays.
    void linkAmongTheCopies()
    {
        const QString out = newOut();
        const QString leto = out + QStringLiteral("/leto/leto.zip");
        Project project;
        makeProject(project, out);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QByteArray before = readAll(leto);
        const QString secret = m_dir.filePath(QStringLiteral("secret.txt"));
        QVERIFY(writeFile(secret, "not for the visitors"));
        const QString copy = out + QStringLiteral("/leto/p2.jpg");
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::link(secret, copy));
        FakeProgress second;
        QCOMPARE(RunGallery(project, second), RunOutcome::Failed);
        QCOMPARE(second.errors.size(), 1);
        QVERIFY2(second.errors.first().message.contains(copy),
                 qPrintable(second.errors.first().message));
        QVERIFY(readAll(leto) == before);
        QVERIFY(!readAll(leto).contains("not for the visitors"));
    }

    void stopOrFailInAlbum_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("outcome");
        QTest::newRow("stopped") << "stop" << int(RunOutcome::Stopped);
        QTest::newRow("asked, not stopped") << "no" << int(RunOutcome::Finished);
        QTest::newRow("a copy gone meanwhile") << "fail" << int(RunOutcome::Failed);
    }

    // A stop asked for while the album is written leaves no album and no temporary file, and
    // the theme's pages wait for it; told not to stop after all, the album is made whole. A
    // copy that goes while the album is written fails the run naming the album.
    void stopOrFailInAlbum()
    {
        QFETCH(QString, what);
        QFETCH(int, outcome);
        const QString out = newOut();
        const QString leto = out + QStringLiteral("/leto/leto.zip");
        Project project;
        makeProject(project, out);
        AlbumProgress progress;
        if (what == QLatin1String("fail"))
            progress.onAlbum = [&] { QFile::remove(out + QStringLiteral("/leto/p10.jpg")); };
        else
            progress.stops = 1;
        progress.answerStop = what == QLatin1String("stop");
        QCOMPARE(int(RunGallery(project, progress)), outcome);
        QVERIFY(hiddenBelow(out).isEmpty());
        if (outcome == int(RunOutcome::Finished)) {
            QCOMPARE(progress.questions, 1);
            QCOMPARE(namesOf(entriesOf(leto)), letoNames());
            QVERIFY(QFileInfo::exists(out + QStringLiteral("/leto/theme0.htm")));
            return;
        }
        QVERIFY(!QFileInfo::exists(leto));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/leto/theme0.htm")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/osen")));
        if (what == QLatin1String("fail")) {
            QCOMPARE(progress.errors.size(), 1);
            QCOMPARE(progress.errors.first().fileName, leto);
            QVERIFY2(progress.errors.first().message.contains(leto),
                     qPrintable(progress.errors.first().message));
        } else {
            QCOMPARE(progress.questions, 1);
            QVERIFY(progress.errors.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_AlbumRun)
#include "tst_albumrun.moc"
