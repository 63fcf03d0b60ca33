/*
 * Runs the fotolist-build program as a child process and judges it from outside: by its exit code,
 * by the text on its two output streams and by the files it leaves. Most cases make a project in a
 * shared temporary folder, through the library's own model or as hand-written text, run the
 * builder on it, then read the project and the gallery back. Cases that act in the middle of a run
 * drive a QProcess themselves, waiting for a progress line on standard error first. The exit codes
 * expected here are 0 for success, 1 for a failed run or check, 2 for bad arguments or an
 * unreadable project, 3 for marks not saved, and 128 plus the signal number after a signal.
 */
#include "image/jpegcodec.h"
#include "jpegfixture.h"
#include "metafixture.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "testfiles.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace fotolist;

namespace {

// The macro has to expand to a string literal: it is joined with the program's name by literal
// concatenation.
const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

// One finished run. The decoded texts serve the message checks; the raw bytes are kept because
// decoding replaces invalid sequences, which would hide a report that is not proper UTF-8.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray rawOut; // standard output as the terminal would get it
};

// prefix: words to start the builder with (see unprivileged::commandPrefix).
Result runBuilder(const QStringList &args, const QString &workingFolder = QString(),
                  QStringList prefix = {})
{
    // With an empty prefix the first word is the builder itself; with a prefix of two words, the
    // first is the program started and the second, the builder's path and args become its
    // arguments.
    prefix << Builder << args;
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // The list is passed by reference, so start() sees it without its first word whichever of the
    // two arguments is evaluated first.
    process.start(prefix.takeFirst(), prefix);
    process.waitForFinished(120000);
    // Reading empties the process's buffer, so the bytes are taken once and serve both out and
    // rawOut.
    const QByteArray out = process.readAllStandardOutput();
    return {process.exitCode(), QString::fromLocal8Bit(out),
            QString::fromLocal8Bit(process.readAllStandardError()), out};
}

// Writes bytes at root/relative, both raw bytes (a name need not be UTF-8), making the folders
// on the way.
bool writeRaw(const QByteArray &root, const QByteArray &relative, const QByteArray &bytes)
{
    // Makes one folder per slash: for "a/b/c.jpg" first root/a, then root/a/b. A name without a
    // slash makes none, so root itself must exist already.
    for (qsizetype slash = relative.indexOf('/'); slash >= 0;
         slash = relative.indexOf('/', slash + 1)) {
        const QByteArray folder = root + '/' + relative.left(slash);
        // A folder that an earlier file of the same case has made is fine; other errors end the
        // write.
        if (::mkdir(folder.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // O_EXCL makes an existing file an error, so two names of one case that fall on the same file
    // are noticed instead of one overwriting the other.
    const int fd = ::open((root + '/' + relative).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    // A short write counts as a failure.
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    // close() stands first in the condition, so the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

// Removes a tree by the bytes of its names, which QDir cannot do for names that are not UTF-8.
struct RawTree {
    QByteArray root;
    // FTW_DEPTH visits a folder after its contents, since remove() fails on a folder that is not
    // empty. FTW_PHYS does not follow symbolic links, so nothing outside the tree is removed. The
    // 16 limits how many folders are held open at once.
    ~RawTree()
    {
        ::nftw(
            root.constData(),
            [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

// Device and inode tell whether two paths lead to the same file however their names are spelled or
// decoded.
std::pair<quint64, quint64> identityOf(const QByteArray &path)
{
    struct stat st;
    // A path that leads nowhere gives {0, 0}, which does not match the identity of a photo that
    // was really written.
    if (::stat(path.constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

using testfiles::readAll;

} // namespace

// Qt Test calls the private slots in the order they are declared and pairs a slot with its "_data"
// namesake, which supplies its rows. The helpers above the slots are not run as tests.
class tst_Cli : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the cases share it. Each case or row must use names of
    // its own in it; a reused one would meet the files of an earlier run.
    QTemporaryDir m_dir;

    // A progressive photograph of noise, 6000 x 4500: slow to decode even at 1/8 of its size
    // (about a second; the other pictures take milliseconds).
    QByteArray largeJpeg()
    {
        const QString file = m_dir.filePath("large.jpg");
        // Made at the first call and read back at later ones: the three rows that signal during
        // decoding and keepsProjectSavedMeanwhile share one encoding of 81,000,000 sample bytes.
        if (!QFileInfo::exists(file)) {
            const int width = 6000;
            const int height = 4500;
            std::vector<std::uint8_t> samples(std::size_t(width) * height * 3);
            // A fixed seed gives the same picture in every run.
            std::uint32_t state = 12345;
            for (std::uint8_t &sample : samples) {
                // A linear congruential generator, wrapping modulo 2^32. The top byte is taken
                // because the low bits of such a generator repeat after short periods. The first
                // step turns 12345 into 3554416254, whose top byte is 211.
                state = state * 1103515245u + 12345u;
                sample = std::uint8_t(state >> 24);
            }
            // These settings add to the decoding work: several passes over the picture, colour at
            // full resolution and little of the noise thrown away.
            JpegFixture format;
            format.progressive = true;
            format.fullChroma = true;
            format.quality = 95;
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write(writeJpegFixture(format, width, height, samples.data()));
        }
        return readAll(file);
    }

    // A project of one theme with count pictures, saved to name.kpg. With large, the second
    // picture is that one ("large.jpg").
    QString makeProject(const QString &name, int count, int side = 300, bool withTemplate = true,
                        const QByteArray &large = {})
    {
        // Everything lies below name/: the sources in src/, theme.htm, and the gallery in out/.
        // The project file stands beside that folder as name.kpg.
        QDir root(m_dir.path());
        root.mkpath(name + "/src");
        RgbImage image;
        // side is the width, the height is three quarters of it: 300 gives 300 x 225, 2400 gives
        // 1800 lines and a picture that takes longer to convert.
        image.width = side;
        image.height = side * 3 / 4;
        image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
        // The samples run 0, 131, 9 (262 - 253) and so on; 131 and 253 share no factor, so 253
        // different values pass before the pattern repeats.
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = std::uint8_t((i * 131) % 253);
        QByteArray jpeg;
        QString error;
        encodeJpeg(image, 90, &jpeg, &error);
        const QString tpl = m_dir.filePath(name + "/theme.htm");
        {
            // The inner block ends the file's life, which flushes and closes it, before a builder
            // is started on it.
            QFile f(tpl);
            f.open(QIODevice::WriteOnly);
            f.write("<p>~InsertThemeCaption~</p>~InsertTable~");
        }
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(m_dir.filePath(name + "/out"));
        // The theme's path is left as the model sets it; the cases find its pages and copies under
        // out/gallery1.
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        // missing.htm is not created here, so a project made without a template fails when the run
        // opens it.
        zeObject(theme)->SetTemplate(withTemplate ? tpl : m_dir.filePath(name + "/missing.htm"));
        for (int i = 0; i < count; ++i) {
            // The large picture is second, after p0.jpg, so that one picture is complete when it
            // begins: with five pictures the progress then stands at "1/5".
            const bool isLarge = i == 1 && !large.isEmpty();
            const QString file = m_dir.filePath(
                name + (isLarge ? QString("/src/large.jpg") : QString("/src/p%1.jpg").arg(i)));
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(isLarge ? large : jpeg);
            // Closing flushes the bytes to the file; the object would otherwise hold them until
            // the end of this turn of the loop.
            f.close();
            project.AddPicNode(file, false);
        }
        const QString kpg = m_dir.filePath(name + ".kpg");
        SaveProject(project, kpg, &error);
        return kpg;
    }

private Q_SLOTS:
    void help()
    {
        const Result r = runBuilder({"--help"});
        QCOMPARE(r.exitCode, 0);
        // "143" is the exit code after SIGTERM, 128 + 15, which stopsOnSignal checks in practice.
        for (const char *option :
             {"--pictures-only", "--no-save", "--new-project", "Ctrl+C", "SIGTERM", "143",
              "PROJECT.kpg", "--captions-from-photos", "--sort-by"})
            QVERIFY2(r.out.contains(option), option);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no project") << QStringList() << "укажите один файл проекта";
        QTest::newRow("missing file") << QStringList {"/nonexistent/x.kpg"} << "/nonexistent/x.kpg";
        // The files named in these rows need not exist: the complaint expected is about the
        // arguments, not about opening a file.
        QTest::newRow("two files") << QStringList {"a.kpg", "b.kpg"} << "укажите один файл проекта";
        // The leading dash makes this an option, although it ends like a project file.
        QTest::newRow("unknown option glued to a name")
            << QStringList {"-p.kpg"} << "Unknown options";
        QTest::newRow("option without its value") << QStringList {"--jobs"} << "--jobs";
        QTest::newRow("unknown order")
            << QStringList {"--sort-by", "size", "x.kpg"} << "--sort-by ждёт date или name: 'size'";
        QTest::newRow("changes before a check")
            << QStringList {"--captions-from-photos", "--check", "x.kpg"}
            << "не сочетаются с --check";
        QTest::newRow("new project from a missing folder")
            << QStringList {"--new-project", "/nonexistent/photos"} << "/nonexistent/photos";
        // /tmp exists, so the folder is no reason to refuse; the extra project file is.
        QTest::newRow("new project and a project file")
            << QStringList {"--new-project", "/tmp", "a.kpg"} << "--new-project";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = runBuilder(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // What a user meets when a file is missing, not a file, full, read-only or unreadable:
    // the message names the file and says why in words, the exit code says what failed.
    void messagesNameFileAndReason_data()
    {
        // fault selects the branch in the test that sets up the trouble and also names the row's
        // folder.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("file"); // below the case's folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("picture missing") << "source-missing" << 1 << "src/none.jpg"
                                         << "не найдены";
        QTest::newRow("picture is a folder") << "source-folder" << 1 << "src/dir.jpg"
                                             << "это папка, а не файл";
        QTest::newRow("picture is a FIFO") << "source-fifo" << 1 << "src/fifo.jpg"
                                           << "не обычный файл";
        QTest::newRow("picture unreadable") << "source-unreadable" << 1 << "src/a.jpg"
                                            << "нет прав доступа";
        QTest::newRow("template missing") << "template-missing" << 1 << "none.htm"
                                          << "не найдены";
        QTest::newRow("template is a folder") << "template-folder" << 1 << "tpl/dir.htm"
                                              << "это папка, а не файл";
        QTest::newRow("template is a FIFO") << "template-fifo" << 1 << "fifo.htm"
                                            << "не обычный файл";
        // The folders are made on the small disk and it is the copy that no longer fits, so the
        // message names a.jpg. On the read-only disk of the next row the output folder itself
        // cannot be made.
        QTest::newRow("disk full") << "full" << 1 << "disk/out/t/a.jpg"
                                   << "на диске нет места";
        QTest::newRow("read-only file system") << "read-only" << 1 << "disk/out"
                                               << "только для чтения";
        // Just the beginning of the copy's name: the check looks for this text inside the message,
        // so the 251 letters after it need not be listed.
        QTest::newRow("name too long") << "long-name" << 1 << "out/t/tn_"
                                       << "слишком длинное имя";
        QTest::newRow("a file where a folder goes") << "blocked" << 1 << "blocker"
                                                    << "лежит файл";
        // From here on the project itself cannot be read, which gives 2; the rows above load the
        // project and fail in the run, which gives 1.
        QTest::newRow("project is a folder") << "project-folder" << 2 << "p.kpg"
                                             << "это папка, а не файл";
        QTest::newRow("project is a FIFO") << "project-fifo" << 2 << "p.kpg"
                                           << "не обычный файл";
    }
    void messagesNameFileAndReason()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // A folder per fault keeps a FIFO, a mount or a blocking file of one row out of the way of
        // the others.
        const QString base = m_dir.filePath(QStringLiteral("messages/") + fault) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(base + "src"));
        QVERIFY(QDir().mkpath(base + "tpl"));
        RgbImage image;
        image.width = 40;
        image.height = 30;
        image.pixels.assign(40 * 30 * 3, 90);
        QByteArray jpeg;
        QString error;
        QVERIFY(encodeJpeg(image, 90, &jpeg, &error));
        QVERIFY(testfiles::writeFile(base + "src/a.jpg", jpeg));
        QVERIFY(testfiles::writeFile(base + "tpl/theme.htm", "~InsertTable~\n"));
        QString output = base + "out";
        QString theme = base + "tpl/theme.htm";
        QString picture = base + "src/a.jpg";
        QStringList prefix;
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a
        // builder that just opened it would hang instead of giving a message.
        const auto fifo = [](const QString &path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        };
        // A small tmpfs at base/disk; false, saying why in notMounted, where none can be mounted.
        QString notMounted;
        // The folder base/disk must exist before the call, as the mount point. Mounting needs
        // privileges that many test environments lack, so the callers skip their row on false.
        const auto mountDisk = [&](const char *options) {
            if (::mount("tmpfs", QFile::encodeName(base + "disk").constData(), "tmpfs", 0, options)
                == 0)
                return true;
            notMounted = QStringLiteral("cannot mount a tmpfs here: ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        };
        if (fault == "source-missing") {
            picture = base + "src/none.jpg";
        } else if (fault == "source-folder") {
            picture = base + "src/dir.jpg";
            QVERIFY(QDir().mkpath(picture));
        } else if (fault == "source-fifo") {
            picture = base + "src/fifo.jpg";
            QVERIFY(fifo(picture));
        } else if (fault == "source-unreadable") {
            // The picture is already written; from here its owner may write it but not read it.
            QVERIFY(QFile::setPermissions(picture, QFile::WriteOwner));
            // Root reads it regardless: the builder runs without the privileges for that.
            if (!unprivileged::commandPrefix(&prefix, &error))
                QSKIP(qPrintable(error));
        } else if (fault == "template-missing") {
            // Nothing is written under this name, so opening it fails.
            theme = base + "none.htm";
        } else if (fault == "template-folder") {
            theme = base + "tpl/dir.htm";
            QVERIFY(QDir().mkpath(theme));
        } else if (fault == "template-fifo") {
            theme = base + "fifo.htm";
            QVERIFY(fifo(theme));
        } else if (fault == "full") {
            QVERIFY(QDir().mkpath(base + "disk"));
            if (!mountDisk("size=16k"))
                QSKIP(qPrintable(notMounted));
            QByteArray noise(200 * 1024, '\0');
            // The product stays within int: the largest, 204799 * 7919, is about 1.62 billion. The
            // conversion to char keeps the low byte.
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919) ^ (i >> 3));
            RgbImage big;
            big.width = 640;
            big.height = 480;
            // The flat 40 x 30 picture made above is too small to fill the disk for certain. This
            // one has 921,600 sample bytes, with the noise repeated four and a half times, and at
            // quality 95 it needs far more than 16 KB.
            big.pixels.resize(640 * 480 * 3);
            for (std::size_t i = 0; i < big.pixels.size(); ++i)
                big.pixels[i] = std::uint8_t(noise[int(i % std::size_t(noise.size()))]);
            QVERIFY(encodeJpeg(big, 95, &jpeg, &error));
            // Replaces src/a.jpg, which lies outside the small disk, so the source is whole and
            // the copy is what runs out of space.
            QVERIFY(testfiles::writeFile(picture, jpeg));
            output = base + "disk/out";
        } else if (fault == "read-only") {
            QVERIFY(QDir().mkpath(base + "disk"));
            if (!mountDisk("ro,size=16k"))
                QSKIP(qPrintable(notMounted));
            output = base + "disk/out";
        } else if (fault == "long-name") {
            // 251 letters and ".jpg" make 255 bytes, the longest name usual file systems take, so
            // the source can be written. Its thumbnail with "tn_" in front would need 258.
            picture = base + "src/" + QString(251, QLatin1Char('n')) + ".jpg";
            QVERIFY(testfiles::writeFile(picture, jpeg));
        } else if (fault == "blocked") {
            // The output folder would lie below a regular file, so it cannot be made; the message
            // has to name the file in the way, not the folder wanted.
            QVERIFY(testfiles::writeFile(base + "blocker", "x"));
            output = base + "blocker/out";
        }
        const QString kpg = base + "p.kpg";
        // In these two cases something else already stands under the project's name, so no project
        // text is written.
        if (fault == "project-folder") {
            QVERIFY(QDir().mkpath(kpg));
        } else if (fault == "project-fifo") {
            QVERIFY(fifo(kpg));
        } else {
            // The three paths go in through one arg() call, which replaces the markers together: a
            // path that itself contained "%2" would not be filled in again.
            QVERIFY(testfiles::writeFile(
                kpg,
                QStringLiteral("[Project]\r\nProjectPath=%1\r\nThemeCount=1\r\n[Theme0]\r\n"
                               "ThemePath=t\r\nHTMLTheme=%2\r\nPicCount=1\r\n[Theme0_Pic0]\r\n"
                               "PicPath=%3\r\nPicResize=3\r\n")
                    .arg(output, theme, picture)
                    .toUtf8()));
        }
        const Result r = runBuilder({QStringLiteral("--no-save"), QStringLiteral("--quiet"), kpg},
                                    QString(), prefix);
        // Unmounted before the first check, because a failed check returns from the function and
        // the mount would then keep the temporary folder from being removed. MNT_DETACH takes it
        // out of the tree even while something still uses it.
        if (fault == "full" || fault == "read-only")
            ::umount2(QFile::encodeName(base + "disk").constData(), MNT_DETACH);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(base + file), qPrintable(r.err));
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    }

    void buildsAndSavesMarks()
    {
        const QString kpg = makeProject("full", 3);
        const Result r = runBuilder({kpg});
        // QVERIFY2 in place of QCOMPARE puts the builder's own error text into the test log when
        // the run fails.
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Not a terminal: one plain line per step.
        QVERIFY2(r.err.contains("3/3 100%"), qPrintable(r.err));
        const QString folder = m_dir.filePath("full/out/gallery1/");
        QVERIFY(QFileInfo::exists(folder + "theme0.htm"));
        QVERIFY(QFileInfo::exists(folder + "tn_p2.jpg"));
        QCOMPARE(readAll(kpg).count("PicExecuted=1"), 3);

        // Run again: nothing to convert, the project does not change.
        const QByteArray before = readAll(kpg);
        QCOMPARE(runBuilder({"--quiet", kpg}).exitCode, 0);
        QCOMPARE(readAll(kpg), before);
    }

    // A project with albums: each shows its progress to its end; a ZIP file of someone else's
    // under an album's name makes --check and the build refuse, naming it, and stays.
    void albumsShowProgressAndRefuseForeignFiles()
    {
        const QString kpg = makeProject("albums", 3);
        QByteArray bytes = readAll(kpg);
        // Without this key the replacement below would do nothing, and the case would run on a
        // project without albums.
        QVERIFY(bytes.contains("lvBackCount="));
        // The new line goes in just before an existing key, which puts it in the same section.
        bytes.replace("lvBackCount=", "Albums=1\r\nlvBackCount=");
        QVERIFY(testfiles::writeFile(kpg, bytes));
        const QString album = m_dir.filePath("albums/out/gallery1/gallery1.zip");
        const Result r = runBuilder({"--no-save", kpg});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The line break is part of the text looked for, so the percentage has to end its line;
        // "0%" at the end of "100%" does not match because of the colon and space before it.
        QVERIFY2(r.err.contains(QStringLiteral("Альбом %1: 0%\n").arg(album)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Альбом %1: 100%\n").arg(album)), qPrintable(r.err));
        QVERIFY(QFileInfo(album).size() > 0);

        // Overwrites the album just built with bytes that are no album of the builder's.
        QVERIFY(testfiles::writeFile(album, "someone's"));
        // --check reports on standard output and a failed build on standard error, so the two are
        // searched together.
        for (const QStringList &args :
             {QStringList {"--check", kpg}, QStringList {"--no-save", kpg}}) {
            const Result refused = runBuilder(args);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2((refused.out + refused.err).contains(album), qPrintable(refused.err));
            QCOMPARE(readAll(album), QByteArray("someone's"));
        }
    }

    // A folder of photos made into a project with the starter templates and built: every page
    // there, every file a page names there, the thumbnails with their double-size files.
    void newProjectBuilds()
    {
        const QString folder = m_dir.filePath("Поездка");
        // IMG_2 and IMG_10 show whether numbers in names are ordered by value; the photo in a
        // subfolder makes a second theme.
        for (const QString &name :
             {QString("IMG_2.jpg"), QString("IMG_10.jpg"), QString("День 1/a.jpg")}) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + "/" + name).absolutePath()));
            QVERIFY(testfiles::writeJpeg(folder + "/" + name, 640, 480));
        }
        const Result made = runBuilder({"--new-project", folder});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        const QString kpg = folder + "/gallery.kpg";
        QVERIFY2(made.out.contains(kpg), qPrintable(made.out));
        // Two themes: the folder itself with its two photos, and "День 1" with one.
        QVERIFY2(made.out.contains("Тем: 2, картинок: 3."), qPrintable(made.out));

        Project project;
        QString error;
        QVERIFY2(LoadProject(project, kpg, m_dir.path(), &error), qPrintable(error));
        QCOMPARE(project.ProjectNode()->childCount(), 2);
        // The folder name "День 1" becomes a path in Latin letters with a dash for the space.
        QCOMPARE(zeObject(project.ProjectNode()->child(1))->Path(), QString("den-1"));

        const Result built = runBuilder({"--quiet", kpg});
        QVERIFY2(built.exitCode == 0, qPrintable(built.err));
        const QString gallery = folder + "/gallery/";
        // The index, two theme pages and a page for each of the three photos.
        const QStringList pages = {"index.htm",          "poezdka/theme0.htm", "poezdka/IMG_2.htm",
                                   "poezdka/IMG_10.htm", "den-1/theme0.htm",   "den-1/a.htm"};
        // The first group catches the target of href or src, the second the whole list of a
        // srcset. A match fills one of them and leaves the other empty.
        const QRegularExpression reference(
            QStringLiteral("(?:href|src)=\"([^\"]+)\"|srcset=\"([^\"]+)\""));
        for (const QString &page : pages) {
            const QString html = QString::fromUtf8(readAll(gallery + page));
            QVERIFY2(!html.isEmpty(), qPrintable(page));
            // Tags are written between tildes, so a tilde left in a page would mean a tag that was
            // not filled in.
            QVERIFY2(!html.contains('~'), qPrintable(page));
            // The references are relative to the page they stand in, not to the gallery's root.
            const QString base = QFileInfo(gallery + page).absolutePath() + "/";
            for (const QRegularExpressionMatch &m : reference.globalMatch(html)) {
                QStringList files {m.captured(1)};
                // "tn_IMG_2.jpg 1x, tn2_IMG_2.jpg 2x" is split at the comma, trimmed and cut at
                // the first space, which leaves the two file names. An empty group adds nothing.
                for (const QString &candidate : m.captured(2).split(',', Qt::SkipEmptyParts))
                    files << candidate.trimmed().section(' ', 0, 0);
                for (const QString &file : files) {
                    // The first entry is empty when the match was a srcset.
                    if (!file.isEmpty())
                        QVERIFY2(QFileInfo::exists(base + file), qPrintable(page + ": " + file));
                }
            }
        }
        const QString theme = QString::fromUtf8(readAll(gallery + "poezdka/theme0.htm"));
        QVERIFY2(theme.contains("srcset=\"tn_IMG_2.jpg 1x, tn2_IMG_2.jpg 2x\""), qPrintable(theme));
        // Compared as plain text, IMG_10 would come first, since "1" sorts before "2".
        QVERIFY(theme.indexOf("IMG_2.htm") < theme.indexOf("IMG_10.htm"));
        QVERIFY(QFileInfo::exists(gallery + "den-1/tn2_a.jpg"));
    }

    // Every shape of name a folder of photos holds, as a photo's name and as a folder's. The
    // new project takes each photo whose name its file can hold and load back to that very
    // file (whatever folder the builder runs in), names every other one in its report, shows no
    // control character raw on the terminal, and builds.
    void newProjectNames_data()
    {
        QTest::addColumn<QByteArrayList>("photos"); // below the folder, as bytes
        QTest::addColumn<QStringList>("shown"); // each as the report names it left out; "" taken

        struct Shape {
            const char *what;
            QByteArray file;
            const char *fileShown; // nullptr: taken into the project
            QByteArray folder; // holding IMG_3.jpg
            const char *folderShown;
        };
        // A name is left out when it is not UTF-8, contains a line break or carriage return, or is
        // a folder beginning with a dot; a file beginning with a dot is taken. The expected text
        // is the escaped form, so "\\xCC" here stands for a backslash, "x" and "CC" in the report.
        const Shape shapes[] = {
            {"plain", "IMG_1.jpg", nullptr, "Photos", nullptr},
            {"spaces", "My photo 1.jpg", nullptr, "Summer trip", nullptr},
            {"Cyrillic UTF-8", "Море.jpg", nullptr, "Лето", nullptr},
            {"code page 1251 bytes", "\xCC\xEE\xF0\xE5.jpg", "\\xCC\\xEE\\xF0\\xE5.jpg",
             "\xCB\xE5\xF2\xEE", "\\xCB\\xE5\\xF2\\xEE/IMG_3.jpg"},
            {"line break", "a\nb.jpg", "a\\nb.jpg", "a\nb", "a\\nb/IMG_3.jpg"},
            {"carriage return", "a\rb.jpg", "a\\rb.jpg", "a\rb", "a\\rb/IMG_3.jpg"},
            {"tab", "a\tb.jpg", nullptr, "a\tb", nullptr},
            {"escape sequence", "\x1B[31mIMG.jpg", nullptr, "\x1B]0;title\x07", nullptr},
            {"direction override", "\xE2\x80\xAEgpj.IMG.jpg", nullptr, "\xE2\x80\xAEPhotos",
             nullptr},
            {"leading backslash", "\\IMG_1.jpg", nullptr, "\\Photos", nullptr},
            {"drive letter", "D:IMG_2.jpg", nullptr, "D:Photos", nullptr},
            {"leading colon (a Qt resource)", ":IMG_4.jpg", nullptr, ":Photos", nullptr},
            {"leading dash", "-IMG_5.jpg", nullptr, "--Photos", nullptr},
            {"tilde", "~IMG~6.jpg", nullptr, "~Photos", nullptr},
            {"percent", "100%.jpg", nullptr, "%20Photos", nullptr},
            {"equals sign", "a=b.jpg", nullptr, "a=b", nullptr},
            {"semicolon", ";IMG.jpg", nullptr, ";Photos", nullptr},
            {"brackets", "[IMG].jpg", nullptr, "[Photos]", nullptr},
            {"trailing space", "IMG_7 .jpg", nullptr, "Photos ", nullptr},
            {"leading space", " IMG_8.jpg", nullptr, " Photos", nullptr},
            {"leading dot", ".IMG_9.jpg", nullptr, ".Photos", ".Photos/IMG_3.jpg"},
        };
        // Each shape gives two rows, one as a photo's name and one as a folder's. IMG_0.jpg comes
        // first in both, so the project has a picture even when the shape is left out. A null
        // pointer becomes the empty string, which means "taken".
        for (const Shape &shape : shapes) {
            QTest::addRow("%s, photo", shape.what)
                << QByteArrayList {"IMG_0.jpg", shape.file}
                << QStringList {"", QString::fromUtf8(shape.fileShown)};
            QTest::addRow("%s, folder", shape.what)
                << QByteArrayList {"IMG_0.jpg", shape.folder + "/IMG_3.jpg"}
                << QStringList {"", QString::fromUtf8(shape.folderShown)};
        }
        // Qt reads both names as "\uFFFD.jpg", which names only the second file.
        QTest::newRow("code page 1251 beside the name it decodes to")
            << QByteArrayList {"IMG_0.jpg", "\xCF.jpg", "\xEF\xBF\xBD.jpg"}
            << QStringList {"", "\\xCF.jpg", ""};
        // Nine folders of 250 letters and eight slashes make 2258 characters. Each single name is
        // within the usual limit of 255; it is the whole path that is too long.
        const QByteArray deep = QByteArrayList(9, QByteArray(250, 'd')).join('/');
        QTest::newRow("a path longer than a value of the project file holds")
            << QByteArrayList {"IMG_0.jpg", deep + "/IMG_3.jpg"}
            << QStringList {"", QString::fromLatin1(deep + "/IMG_3.jpg")};
    }
    void newProjectNames()
    {
        QFETCH(QByteArrayList, photos);
        QFETCH(QStringList, shown);
        // The row's tag names the folder, with other characters made into underscores: "plain,
        // photo" becomes "plain__photo". Thus the folder's own name adds no awkward character to
        // the one under test.
        const QString folder
            = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())
                                 .replace(QRegularExpression("[^A-Za-z0-9]"), "_"));
        QVERIFY(QDir().mkpath(folder));
        // Destroyed on leaving the function, also when a failed check returns early. root is the
        // folder's name as bytes, and writeRaw uses it too.
        const RawTree cleanUp {QFile::encodeName(folder)};
        QByteArray jpeg;
        {
            RgbImage image;
            image.width = 32;
            image.height = 24;
            image.pixels.assign(std::size_t(32 * 24 * 3), 120);
            QString error;
            QVERIFY(encodeJpeg(image, 90, &jpeg, &error));
        }
        std::vector<std::pair<quint64, quint64>> expected;
        int leftOut = 0;
        for (int i = 0; i < photos.size(); ++i) {
            QVERIFY(writeRaw(cleanUp.root, photos.at(i), jpeg));
            // An empty entry means the photo must be in the project, so its identity is noted; the
            // others are just counted for the summary line.
            if (shown.at(i).isEmpty())
                expected.push_back(identityOf(cleanUp.root + '/' + photos.at(i)));
            else
                ++leftOut;
        }

        // Run from elsewhere: a name the loader leaves relative would name a file there.
        const Result made = runBuilder({"--new-project", folder}, m_dir.path());
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        // Decoded strictly from the raw bytes. Stateless means that a sequence cut off at the end
        // is not held back for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString out = utf8.decode(made.rawOut);
        // Asked after the assignment above, because decode() does its work when its result is
        // turned into a QString. On failure the bytes are shown percent-encoded.
        QVERIFY2(!utf8.hasError(), made.rawOut.toPercentEncoding(" /:,.-\n").constData());
        for (const QChar c : out) {
            // Control characters include escape, bell and tab; format characters include the
            // direction override U+202E, which can make a name read differently from what it is.
            // The report must show them escaped, while its own line breaks are allowed.
            const bool hidden
                = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
            QVERIFY2(c == u'\n' || !hidden,
                     qPrintable(QString("U+%1 raw in the report").arg(c.unicode(), 4, 16)));
        }
        for (const QString &name : shown) {
            if (!name.isEmpty())
                QVERIFY2(out.contains("\n  \"" + name + "\": "), qPrintable(name + "\n" + out));
        }
        // With nothing left out the report must not mention leaving out at all; otherwise it must
        // give the exact count.
        QVERIFY2(leftOut == 0
                     ? !out.contains("вне проекта")
                     : out.contains(QString(", оставлено вне проекта: %1.\n").arg(leftOut)),
                 qPrintable(out));

        // Loaded back, the project names the very files, each once.
        const QString kpg = folder + "/gallery.kpg";
        Project project;
        QString error;
        QVERIFY2(LoadProject(project, kpg, m_dir.path(), &error), qPrintable(error));
        std::vector<std::pair<quint64, quint64>> loaded;
        for (const KpNode *theme : project.ProjectNode()->children()) {
            for (const KpNode *picture : theme->children()) {
                const QString path = picObject(picture)->Path();
                // Catches a path that came back relative or rooted elsewhere, such as one starting
                // with a backslash or a drive letter.
                QVERIFY2(path.startsWith(folder + '/'), qPrintable(path));
                loaded.push_back(identityOf(QFile::encodeName(path)));
            }
        }
        // The project orders its pictures in its own way, so both lists are sorted first.
        // Comparing whole vectors also finds a photo listed twice or missing.
        std::sort(expected.begin(), expected.end());
        std::sort(loaded.begin(), loaded.end());
        QVERIFY(loaded == expected);

        // Started from another folder than the photos' as well, so the build cannot succeed by
        // finding relative names in its working folder.
        const Result built = runBuilder({"--quiet", kpg}, m_dir.path());
        QVERIFY2(built.exitCode == 0, qPrintable(built.err));
    }

    void badJobs()
    {
        // Unlike the usageErrors row where --jobs lacks its value, here a value is given but is
        // out of range.
        const Result r = runBuilder({"--jobs", "0", "x.kpg"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--jobs"), qPrintable(r.err));
    }

    void checkListsTemplateProblems()
    {
        const QString kpg = makeProject("check", 2);
        {
            // Replaces the good template that makeProject wrote.
            QFile f(m_dir.filePath("check/theme.htm"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                "<p>~InsertThemeCaptoin~</p>\r\n<a href=\"~InsertNext~\">next\r\n~InsertTable~");
        }
        const QByteArray before = readAll(kpg);
        const Result r = runBuilder({"--check", kpg});
        QCOMPARE(r.exitCode, 1);
        const QString tpl = m_dir.filePath("check/theme.htm");
        QVERIFY2(r.out.contains(tpl + ":1:4: неизвестный тег ~InsertThemeCaptoin~"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(tpl + ":2:1: ссылка без </a>"), qPrintable(r.out));
        // Nothing is written: no gallery, the project as it was.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("check/out")));
        QCOMPARE(readAll(kpg), before);

        const QString clean = makeProject("check-clean", 1);
        const Result ok = runBuilder({"--check", clean});
        QCOMPARE(ok.exitCode, 0);
        QVERIFY2(ok.out.contains("ошибок не найдено"), qPrintable(ok.out));
    }

    void picturesOnlyWithoutSave()
    {
        const QString kpg = makeProject("pics", 2);
        // A saved mark would change these bytes, so comparing them at the end shows that --no-save
        // held.
        const QByteArray before = readAll(kpg);
        const Result r = runBuilder({"--pictures-only", "--no-save", kpg});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo::exists(m_dir.filePath("pics/out/gallery1/p1.jpg")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("pics/out/gallery1/theme0.htm")));
        QCOMPARE(readAll(kpg), before);
    }

    // The project is changed before the run as the window's commands change it, and saved
    // with the marks; with --no-save the file stays as it was.
    void captionsAndOrderFromPhotos()
    {
        using namespace metafixture;
        QDir(m_dir.path()).mkpath("photos/src");
        // Writes a JPEG with the given date taken in its Exif data, followed by the further
        // segments, and returns its full name for the project.
        const auto photo = [&](const QString &name, const char *taken,
                               const QList<QByteArray> &more) {
            QList<QByteArray> segments {exifSegment({}, {{DateTimeOriginal, 2, ascii(taken)}})};
            segments += more;
            const QString file = m_dir.filePath("photos/src/" + name);
            testfiles::writeFile(file, jpegWith(segments));
            return file;
        };
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(m_dir.filePath("photos/out"));
        project.setThemeNode(project.AddThemeNode());
        testfiles::writeFile(m_dir.filePath("photos/theme.htm"),
                             "<p>~InsertThemeCaption~</p>~InsertTable~");
        zeObject(project.ThemeNode())->SetTemplate(m_dir.filePath("photos/theme.htm"));
        // The pictures go in as 3, 1, 2 while their dates run 1, 2, 3, so sorting has something to
        // do. Each has another source for its caption: IPTC data here, a text file beside IMG_1,
        // and a caption already written for IMG_2.
        project.AddPicNode(photo("IMG_3.jpg", "2024:07:03 12:00:00",
                                 {iptcSegment(QStringLiteral("Третья").toUtf8(), true)}),
                           false);
        project.AddPicNode(photo("IMG_1.jpg", "2024:07:01 12:00:00", {}), false);
        KpNode *written = project.AddPicNode(
            photo("IMG_2.jpg", "2024:07:02 12:00:00", {iptcSegment("unused", true)}), false);
        // A caption already in the project wins over the one in the photo, so the text "unused"
        // must not appear.
        picObject(written)->SetCaption(QStringLiteral("Своя"));
        testfiles::writeFile(m_dir.filePath("photos/src/IMG_1.txt"),
                             QStringLiteral("Первая").toUtf8());
        const QString kpg = m_dir.filePath("photos.kpg");
        QString error;
        QVERIFY(SaveProject(project, kpg, &error));

        const QByteArray before = readAll(kpg);
        // This run with --no-save reports the changes but leaves the file alone, so the saving run
        // below starts from the same unsorted project without the two captions.
        const Result kept = runBuilder(
            {"--captions-from-photos", "--sort-by", "date", "--no-save", "--pictures-only", kpg});
        QVERIFY2(kept.exitCode == 0, qPrintable(kept.err));
        QVERIFY2(
            kept.err.contains("Подписи из фотографий: заполнено 2, написанные раньше оставлены: 1"),
            qPrintable(kept.err));
        QVERIFY2(kept.err.contains("Упорядочено по дате съёмки: тем 1 из 1"), qPrintable(kept.err));
        QCOMPARE(readAll(kpg), before);

        const Result r
            = runBuilder({"--captions-from-photos", "--sort-by", "date", "--quiet", kpg});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        Project saved;
        QVERIFY(LoadProject(saved, kpg, m_dir.path(), &error));
        QStringList captions;
        for (const KpNode *node : saved.ProjectNode()->child(0)->children())
            captions.append(picObject(node)->Caption());
        // In order of date: IMG_1 from its text file, IMG_2 with its own caption, IMG_3 from its
        // IPTC data.
        QCOMPARE(captions, (QStringList {"Первая", "Своя", "Третья"}));
        QVERIFY(QFileInfo::exists(m_dir.filePath("photos/out/gallery1/theme0.htm")));

        // By name the order is the same: nothing changes, the file stays.
        const QByteArray sorted = readAll(kpg);
        QCOMPARE(runBuilder({"--sort-by", "name", "--quiet", kpg}).exitCode, 0);
        QCOMPARE(readAll(kpg), sorted);
    }

    void failedRunNamesFile()
    {
        const QString kpg = makeProject("broken", 2, 300, false);
        const Result r = runBuilder({kpg});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Не могу открыть файл указанный, в одном из полей шаблонов."),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("missing.htm"), qPrintable(r.err));
        // The missing template stops the run before a picture is marked, although both sources are
        // good.
        QCOMPARE(readAll(kpg).count("PicExecuted=1"), 0);
    }

    // Ctrl+C, SIGTERM (a service stopping, a killed job) and SIGHUP (the terminal closed) stop
    // the run alike: what is done is saved with its marks, nothing half-made is left, and the
    // exit code says which signal it was. While the builder waits for a large picture being
    // decoded, the signal stops it at once: that picture is dropped.
    void stopsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("waiting");
        // The codes are 128 plus the signal's number: SIGHUP is 1 and gives 129, SIGINT 2 and
        // gives 130, SIGTERM 15 and gives 143.
        QTest::newRow("Ctrl+C between pictures") << int(SIGINT) << 130 << false;
        QTest::newRow("SIGTERM between pictures") << int(SIGTERM) << 143 << false;
        QTest::newRow("SIGHUP between pictures") << int(SIGHUP) << 129 << false;
        QTest::newRow("Ctrl+C while decoding") << int(SIGINT) << 130 << true;
        QTest::newRow("SIGTERM while decoding") << int(SIGTERM) << 143 << true;
        QTest::newRow("SIGHUP while decoding") << int(SIGHUP) << 129 << true;
    }
    void stopsOnSignal()
    {
        QFETCH(int, signal);
        QFETCH(int, code);
        QFETCH(bool, waiting);
        // For example "signal-2-0" for SIGINT between pictures. It must be unique among the rows,
        // because the last check filters the shared folder by it.
        const QString name = QString("signal-%1-%2").arg(signal).arg(waiting);
        // Forty pictures of 2400 x 1800 leave work to do after the third; in the waiting rows the
        // large second picture provides the time.
        const int count = waiting ? 5 : 40;
        const QString kpg = waiting ? makeProject(name, count, 300, true, largeJpeg())
                                    : makeProject(name, count, 2400);
        QProcess process;
        // waitForReadyRead() waits on the channel selected here, and the progress lines come on
        // standard error.
        process.setReadChannel(QProcess::StandardError);
        // One worker, so the run is still going when the signal comes.
        process.start(Builder, {"--jobs", "1", kpg});
        QVERIFY(process.waitForStarted());
        // Between pictures: once a few are done. Waiting: once the large one is begun.
        const QByteArray begun = waiting ? "1/5" : "3/40";
        QByteArray err;
        // Also ends when the builder exits early, so a run that fails at once does not loop here
        // for ever.
        while (!err.contains(begun) && process.state() == QProcess::Running) {
            process.waitForReadyRead(10000);
            err += process.readAllStandardError();
        }
        // Needed before kill(): for a process that has ended processId() is 0, and kill(0, ...)
        // would signal the test's own process group.
        QVERIFY2(process.state() == QProcess::Running, err.constData());
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        // A process that the signal itself had killed would count as a crash; a normal exit shows
        // that the builder handled the signal and ended on its own.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), code);
        QVERIFY2(err.contains("остановлено; сделанное сохранено."), err.constData());

        // The marks saved are those of the pictures done, each with its copies.
        Project saved;
        QString error;
        QVERIFY(LoadProject(saved, kpg, m_dir.path(), &error));
        const KpNode *theme = saved.ProjectNode()->child(0);
        int marked = 0;
        // Counts the unbroken run of marks from the first picture. The loop after it requires that
        // no mark follows a gap: with one worker the pictures are done in project order.
        while (marked < theme->childCount() && picObject(theme->child(marked))->Executed())
            ++marked;
        for (int i = marked; i < theme->childCount(); ++i)
            QVERIFY2(!picObject(theme->child(i))->Executed(), qPrintable(QString::number(i)));
        const QString folder = m_dir.filePath(name + "/out/gallery1/");
        for (int i = 0; i < marked; ++i) {
            const QString file = QFileInfo(picObject(theme->child(i))->Path()).fileName();
            QVERIFY2(QFileInfo::exists(folder + file) && QFileInfo::exists(folder + "tn_" + file),
                     qPrintable(file));
        }
        if (waiting) {
            // Just p0.jpg, done before the large picture began. The large one was being decoded
            // when the signal came, so it has neither a mark nor copies.
            QCOMPARE(marked, 1);
            QVERIFY(!QFileInfo::exists(folder + "large.jpg"));
            QVERIFY(!QFileInfo::exists(folder + "tn_large.jpg"));
        } else {
            // The signal went out after "3/40" was read, so at least three are done, and fewer
            // than forty if the stop took effect.
            QVERIFY2(marked >= 3 && marked < count, qPrintable(QString::number(marked)));
        }
        // Nothing half-written stays: no temporary file beside the copies or the project.
        for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(file.endsWith(".jpg") || file.endsWith(".htm"), qPrintable(file));
        // A leftover temporary file of the project would contain the row's name too and lengthen
        // this list.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(name),
                 QStringList {name + ".kpg"});
    }

    // Another program saves the project while the builder runs (the window, an editor): the
    // builder keeps that file and says the marks were not saved.
    void keepsProjectSavedMeanwhile()
    {
        // The large second picture keeps the builder busy while the project file is replaced under
        // it.
        const QString kpg = makeProject("meanwhile", 5, 300, true, largeJpeg());
        QProcess process;
        process.setReadChannel(QProcess::StandardError);
        process.start(Builder, {"--jobs", "1", kpg});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        while (!err.contains("1/5") && process.state() == QProcess::Running) {
            process.waitForReadyRead(10000);
            err += process.readAllStandardError();
        }
        QVERIFY2(process.state() == QProcess::Running, err.constData());
        // Saved by another program as editors do: a new file renamed over the old one.
        QByteArray theirs = readAll(kpg);
        theirs.replace("ProjectCaption=NewProject", "ProjectCaption=Theirs");
        // Makes sure that the replacement found the default caption; otherwise the file would be
        // the same as before.
        QVERIFY(theirs.contains("Theirs"));
        {
            // Closed at the end of the block, so the whole content is in the file before it is
            // renamed.
            QFile f(kpg + ".new");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        // The rename puts a new file under the old name in one step, so a reader meets either the
        // old project or the new one, not a part.
        QVERIFY(::rename(QFile::encodeName(kpg + ".new").constData(),
                         QFile::encodeName(kpg).constData())
                == 0);
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        // A code of its own: the run was completed, but its marks could not be recorded.
        QCOMPARE(process.exitCode(), 3);
        QVERIFY2(err.contains("отметки \"Не преобразовывать\" не сохранены в " + kpg.toUtf8()),
                 err.constData());
        QCOMPARE(readAll(kpg), theirs);
    }
};

// Runs the tests with a QCoreApplication, which QProcess can work with and which needs no display.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
