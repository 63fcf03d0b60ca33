// Faults in the middle of a run or a save: the disk filling up, a file that can no longer be
// written, the builder killed outright, another program saving the project meanwhile. Afterwards
// the previous project file is intact, every file under its final name is whole, and the next run
// completes the gallery. Temporary files of a killed write may stay behind; nothing may take them
// for copies or pages.
#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "project/projectsave.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"
#include "testfiles.h"
#include "text/fileio.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/mount.h>

using namespace fotolist;

namespace {

const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Noise compresses badly, so the copies of these are large enough to fill a small disk.
QByteArray noisyJpeg(int width, int height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    std::uint32_t x = 2463534242u;
    for (std::uint8_t &p : image.pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = std::uint8_t(x);
    }
    QByteArray bytes;
    QString error;
    encodeJpeg(image, 90, &bytes, &error);
    return bytes;
}

bool looksTemporary(const QString &fileName)
{
    // The run's own temporary files, and those of a save through QSaveFile.
    static const QRegularExpression pattern(
        QStringLiteral("(/\\.fotolist-[A-Za-z0-9]{6}|\\.(jpe?g|html?|kpg)\\.[A-Za-z0-9]{6})$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

bool jpegComplete(const QString &fileName)
{
    const QByteArray bytes = readAll(fileName);
    RgbImage image;
    return bytes.endsWith("\xFF\xD9") && decodeJpeg(bytes, fileName, &image).ok();
}

// What must hold in an output folder at any moment: every JPEG and page under its final name
// is whole. Returns the temporary files found.
QStringList checkOutput(const QString &folder)
{
    QStringList temporaries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (looksTemporary(file)) {
            temporaries << file;
            continue;
        }
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == QLatin1String("jpg")) {
            if (!jpegComplete(file))
                QTest::qFail(qPrintable(QStringLiteral("not a whole JPEG: ") + file), __FILE__,
                             __LINE__);
        } else if (suffix == QLatin1String("htm")) {
            // Every page ends with its last line's CR LF.
            if (!readAll(file).endsWith("\r\n"))
                QTest::qFail(qPrintable(QStringLiteral("not a whole page: ") + file), __FILE__,
                             __LINE__);
        }
    }
    return temporaries;
}

// Counts the marked pictures and checks that each has two whole copies.
int checkMarks(const Project &project)
{
    int marked = 0;
    const QString out = project.projectObject()->Path();
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        const QString folder = QDir(out).filePath(zeObject(themeNode)->Path()) + QLatin1Char('/');
        for (const KpNode *picNode : themeNode->children()) {
            const TZeZozirevPic *pic = picObject(picNode);
            if (!pic->Executed())
                continue;
            ++marked;
            const QString name = QFileInfo(pic->Path()).fileName();
            if (!jpegComplete(folder + name)
                || !jpegComplete(folder + QStringLiteral("tn_") + name))
                QTest::qFail(qPrintable(QStringLiteral("marked without whole copies: ") + name),
                             __FILE__, __LINE__);
        }
    }
    return marked;
}

// One theme of count copies of jpeg, with theme and picture pages.
void makeProject(Project &project, const QString &base, const QString &out, int count,
                 const QByteArray &jpeg)
{
    QDir().mkpath(base + QStringLiteral("/src"));
    QDir().mkpath(base + QStringLiteral("/tpl"));
    writeRaw(base + QStringLiteral("/tpl/theme.htm"),
             "<h1>~InsertThemeCaption~</h1>\n~InsertTable~\n~InsertNavigator~");
    writeRaw(base + QStringLiteral("/tpl/pic.htm"),
             "<a href=\"~InsertPrior~\">&lt;</a> ~InsertTable~ <a href=\"~InsertNext~\">&gt;</a>");
    project.NewProject(base);
    project.projectObject()->SetPath(out);
    KpNode *theme = project.AddThemeNode();
    project.setThemeNode(theme);
    zeObject(theme)->SetPath(QStringLiteral("theme"));
    zeObject(theme)->SetTemplate(base + QStringLiteral("/tpl/theme.htm"));
    zeObject(theme)->SetPicTemplate(base + QStringLiteral("/tpl/pic.htm"));
    for (int i = 1; i <= count; ++i) {
        const QString source = base + QStringLiteral("/src/p%1.jpg").arg(i);
        if (!QFileInfo::exists(source))
            writeRaw(source, jpeg);
        project.AddPicNode(source, false);
    }
}

// A small tmpfs mounted for one test, unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString &path, const QByteArray &size)
        : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + size;
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData())
            == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    bool resize(const QByteArray &size)
    {
        const QByteArray options = "size=" + size;
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT,
                       options.constData())
            == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

constexpr int SavedPictures = 20000;

// The project the save loop writes, in one of its two versions.
void savedProject(Project &project, const QString &base, int version)
{
    project.NewProject(base);
    project.projectObject()->SetCaption(version == 0 ? QStringLiteral("first")
                                                     : QStringLiteral("second"));
    KpNode *theme = project.AddThemeNode();
    project.setThemeNode(theme);
    for (int i = 0; i < SavedPictures; ++i)
        project.AddPicNode(base + QStringLiteral("/pictures/%1-%2.jpg").arg(version).arg(i), false);
}

// The child process of killedMidSave: saves the two versions in turn, for ever, saying when a
// save begins and ends. Each version replaces the other's file on purpose.
int saveLoop(const QString &fileName)
{
    Project versions[2];
    for (int v = 0; v < 2; ++v)
        savedProject(versions[v], QFileInfo(fileName).path(), v);
    for (int n = 0;; ++n) {
        std::printf("saving %d\n", n);
        std::fflush(stdout);
        QString error;
        if (saveProjectFile(versions[n % 2], fileName, SaveCheck::Overwrite, &error)
            != SaveOutcome::Saved)
            return 1;
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

// The child process of savedMeanwhile: another Fotolist that opens the project, changes its
// caption and saves it. Exits 0 when saved.
int saveOnce(const QString &fileName, const QString &caption)
{
    Project project;
    QString error;
    if (!LoadProject(project, fileName, QFileInfo(fileName).path(), &error))
        return 2;
    project.projectObject()->SetCaption(caption);
    project.SetModified(true);
    if (!SaveProject(project, fileName, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// The child process of saveLockExcludes: 0 when it gets the save lock of fileName at once.
int tryLock(const QString &fileName)
{
    const ProjectSaveLock lock(fileName, 0);
    return lock.locked() ? 0 : 1;
}

} // namespace

class tst_Faults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diskFillsUpDuringRun();
    void saveOnFullDisk_data();
    void saveOnFullDisk();
    void fileBecomesUnwritable_data();
    void fileBecomesUnwritable();
    void killedMidRun();
    void killedMidSave();
    void savedMeanwhile_data();
    void savedMeanwhile();
    void saveLockExcludes();
};

// The same full disk, written one file after the other and written ahead: the same files,
// the same marks, the same message.
void tst_Faults::diskFillsUpDuringRun()
{
    QStringList firstFiles;
    int firstMarked = -1;
    QString firstMessage;
    for (int writers : {0, 4}) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SmallDisk disk(dir.filePath(QStringLiteral("disk")), "1536k");
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + disk.error()));
        const QString out = dir.filePath(QStringLiteral("disk/out"));

        Project project;
        makeProject(project, dir.path(), out, 12, noisyJpeg(1200, 900));
        const QString kpg = dir.filePath(QStringLiteral("project.kpg"));
        QString error;
        QVERIFY(SaveProject(project, kpg, &error));

        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 2, writers}), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QVERIFY2(progress.errors[0].message.contains(QStringLiteral("Не могу записать файл")),
                 qPrintable(progress.errors[0].message));
        QVERIFY2(progress.errors[0].fileName.startsWith(out),
                 qPrintable(progress.errors[0].fileName));
        // A failed write cleans up after itself.
        QCOMPARE(checkOutput(out), QStringList());
        const int marked = checkMarks(project);
        QVERIFY2(marked > 0 && marked < 12, qPrintable(QString::number(marked)));
        qInfo("pictures marked when the disk was full: %d of 12", marked);
        const QStringList files = testfiles::snapshot(out).keys();
        const QString message = progress.errors[0].message.replace(out, QStringLiteral("OUT"));
        if (firstMarked < 0) {
            firstFiles = files;
            firstMarked = marked;
            firstMessage = message;
        } else {
            QCOMPARE(files, firstFiles);
            QCOMPARE(marked, firstMarked);
            QCOMPARE(message, firstMessage);
        }
        QVERIFY(SaveProject(project, kpg, &error));

        // Room again: the next run completes the gallery from the saved marks.
        QVERIFY(disk.resize("64m"));
        Project again;
        QVERIFY(LoadProject(again, kpg, dir.path(), &error));
        FakeProgress second;
        QCOMPARE(RunGallery(again, second, RunOptions {true, 2, writers}), RunOutcome::Finished);
        QVERIFY(second.errors.isEmpty());
        QCOMPARE(checkMarks(again), 12);
        QCOMPARE(checkOutput(out), QStringList());
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/theme/theme1.htm")));
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/theme/p12.htm")));
    }
}

void tst_Faults::saveOnFullDisk_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("added");
    // A few hundred bytes sit in a buffer until the file is flushed and closed; only those
    // steps find the disk full.
    QTest::newRow("tiny project") << 0 << 0;
    // Tens of kilobytes fail in the first write.
    QTest::newRow("large project") << 3 << 200;
}

void tst_Faults::saveOnFullDisk()
{
    QFETCH(int, pictures);
    QFETCH(int, added);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("disk"));
    SmallDisk disk(folder, "64k");
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + disk.error()));

    const QString kpg = folder + QStringLiteral("/project.kpg");
    Project project;
    if (pictures > 0) {
        makeProject(project, dir.path(), dir.filePath(QStringLiteral("out")), pictures,
                    noisyJpeg(16, 16));
    } else {
        project.NewProject(dir.path());
        project.clearBackRows();
    }
    QString error;
    QVERIFY(SaveProject(project, kpg, &error));
    const QByteArray before = readAll(kpg);

    // Fill the rest of the disk.
    {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    project.projectObject()->SetCaption(QStringLiteral("changed"));
    project.SetModified(true);
    for (int i = 0; i < added; ++i)
        project.AddPicNode(dir.filePath(QStringLiteral("src/more%1.jpg").arg(i)), false);
    if (pictures == 0)
        QVERIFY2(projectFileBytes(project).size() < 1024,
                 qPrintable(QString::number(projectFileBytes(project).size())));
    QVERIFY(!SaveProject(project, kpg, &error));
    QCOMPARE(error,
             QStringLiteral("Unable to write to ") + kpg + QStringLiteral(": ")
                 + fileio::reason(ENOSPC));
    QVERIFY(project.Modified());
    QCOMPARE(readAll(kpg), before);
    // Neither the new file nor the lock is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList {QStringLiteral("filler"), QStringLiteral("project.kpg")}));

    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    QVERIFY2(SaveProject(project, kpg, &error), qPrintable(error));
    Project loaded;
    QVERIFY(LoadProject(loaded, kpg, dir.path(), &error));
    QCOMPARE(loaded.pictureCount(), pictures + added);
    QCOMPARE(loaded.projectObject()->Caption(), QStringLiteral("changed"));
}

void tst_Faults::fileBecomesUnwritable_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<int>("marked");
    // A folder appears where the run will write: no user can write a file over a folder.
    QTest::newRow("picture page") << "p6.htm" << 5;
    QTest::newRow("thumbnail") << "tn_p8.jpg" << 7;
    // The theme page is written after the eighth copy, before its mark.
    QTest::newRow("theme page") << "theme0.htm" << 7;
}

void tst_Faults::fileBecomesUnwritable()
{
    QFETCH(QString, blocked);
    QFETCH(int, marked);
    // One file after the other, and written ahead, where the folder appears after the check
    // and stops a file created ahead.
    for (int writers : {0, 2}) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        Project project;
        makeProject(project, dir.path(), out, 8, noisyJpeg(64, 48));
        zeObject(project.ThemeNode())
            ->SetColsRowsIndex(3); // 8 cells a page: one theme page at the end

        const QString target = out + QStringLiteral("/theme/") + blocked;
        FakeProgress progress;
        // At the third picture the sixth and later are not yet started: one worker, two ahead.
        progress.onProgress = [&](int value) {
            if (value == 3)
                QDir().mkpath(target);
        };
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 1, writers}), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QVERIFY2(progress.errors[0].message.contains(blocked),
                 qPrintable(progress.errors[0].message));
        QCOMPARE(checkMarks(project), marked);
        QCOMPARE(checkOutput(out), QStringList());

        QVERIFY(QDir(target).removeRecursively());
        FakeProgress second;
        QCOMPARE(RunGallery(project, second, RunOptions {true, 1, writers}), RunOutcome::Finished);
        QCOMPARE(checkMarks(project), 8);
        QCOMPARE(checkOutput(out), QStringList());
        QVERIFY(QFileInfo(target).isFile());
    }
}

void tst_Faults::killedMidRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    const int count = 30;
    Project project;
    makeProject(project, dir.path(), out, count, noisyJpeg(1600, 1200));
    const QString kpg = dir.filePath(QStringLiteral("project.kpg"));
    QString error;
    QVERIFY(SaveProject(project, kpg, &error));
    const QByteArray before = readAll(kpg);

    QStringList leftovers;
    for (const int killAt : {2, 9, 17}) {
        QProcess process;
        process.setReadChannel(QProcess::StandardError);
        process.start(Builder, {QStringLiteral("--jobs"), QStringLiteral("2"), kpg});
        QVERIFY(process.waitForStarted());
        const QByteArray mark = QByteArray::number(killAt) + '/' + QByteArray::number(count);
        QByteArray err;
        while (!err.contains(mark) && process.state() == QProcess::Running) {
            process.waitForReadyRead(10000);
            err += process.readAllStandardError();
        }
        QVERIFY2(process.state() == QProcess::Running, err.constData());
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);

        // The builder saves only at the end: the project file is the one from before.
        QCOMPARE(readAll(kpg), before);
        leftovers += checkOutput(out);
    }
    // The output folder is reachable again by a later run, temporary files and all; some
    // that look like ours but are not are put there as well.
    QVERIFY(writeRaw(out + QStringLiteral("/theme/p1.jpg.AbCdEf"), "half a copy"));
    QVERIFY(writeRaw(out + QStringLiteral("/theme/theme0.htm.XyZ123"), "<html>half"));
    if (!leftovers.isEmpty())
        qInfo("temporary files left by the killed runs: %d", int(leftovers.size()));

    QProcess last;
    last.start(Builder, {QStringLiteral("--jobs"), QStringLiteral("2"), kpg});
    QVERIFY(last.waitForFinished(120000));
    QVERIFY2(last.exitStatus() == QProcess::NormalExit && last.exitCode() == 0,
             last.readAllStandardError().constData());
    Project done;
    QVERIFY(LoadProject(done, kpg, dir.path(), &error));
    QCOMPARE(checkMarks(done), count);
    checkOutput(out);
    QVERIFY(jpegComplete(out + QStringLiteral("/theme/p1.jpg")));
    QVERIFY(readAll(out + QStringLiteral("/theme/theme0.htm")).startsWith("<h1>"));
}

void tst_Faults::killedMidSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString kpg = dir.filePath(QStringLiteral("project.kpg"));
    QByteArray versions[2];
    for (int v = 0; v < 2; ++v) {
        Project project;
        savedProject(project, dir.path(), v);
        versions[v] = projectFileBytes(project);
    }

    int midSave = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess saver;
        saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-loop"), kpg});
        QVERIFY(saver.waitForStarted());
        // Kill it as a save begins: the round-th save after the first complete one.
        const QByteArray begins = "saving " + QByteArray::number(1 + round % 3) + '\n';
        QByteArray said;
        while (!said.contains(begins) && saver.state() == QProcess::Running) {
            saver.waitForReadyRead(30000);
            said += saver.readAllStandardOutput();
        }
        QVERIFY2(saver.state() == QProcess::Running, said.constData());
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished(30000));
        said += saver.readAllStandardOutput();
        if (!said.contains("saved " + QByteArray::number(1 + round % 3) + '\n'))
            ++midSave;

        // The file is always one whole version, never a mixture or a beginning.
        const QByteArray now = readAll(kpg);
        QVERIFY2(now == versions[0] || now == versions[1], qPrintable(QString::number(now.size())));
    }
    // Most kills land inside a save (building and writing megabytes); at least one must.
    QVERIFY2(midSave > 0, "no kill landed inside a save");
    qInfo("kills inside a save: %d of 8", midSave);
    Project loaded;
    QString error;
    QVERIFY(LoadProject(loaded, kpg, dir.path(), &error));
    QCOMPARE(loaded.pictureCount(), SavedPictures);
}

// How another program changes the project file while this one holds it.
void tst_Faults::savedMeanwhile_data()
{
    QTest::addColumn<QString>("how");
    // Another Fotolist (another window, a builder) saves it: a new file under the name.
    QTest::newRow("another Fotolist saves") << "fotolist";
    // An editor writes the same file over, in place.
    QTest::newRow("rewritten in place") << "in place";
    // It is moved away; what is there now is another file.
    QTest::newRow("replaced by another file") << "replaced";
}

void tst_Faults::savedMeanwhile()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString kpg = dir.filePath(QStringLiteral("project.kpg"));
    Project project;
    makeProject(project, dir.path(), dir.filePath(QStringLiteral("out")), 2, noisyJpeg(16, 16));
    QString error;
    QVERIFY(SaveProject(project, kpg, &error));

    if (how == QLatin1String("fotolist")) {
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--save-once"), kpg, QStringLiteral("other")});
        QVERIFY(other.waitForFinished(30000));
        QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
    } else if (how == QLatin1String("in place")) {
        QProcess other;
        other.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("printf '[Project]\\r\\nProjectCaption=other\\r\\n' > \"$1\""),
                     QStringLiteral("sh"), kpg});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
    } else {
        QVERIFY(QFile::rename(kpg, kpg + QStringLiteral(".old")));
        QVERIFY(QFile::copy(kpg + QStringLiteral(".old"), kpg));
    }
    const QByteArray theirs = readAll(kpg);

    // The edit made here meanwhile is not saved over theirs.
    project.projectObject()->SetCaption(QStringLiteral("mine"));
    project.SetModified(true);
    QVERIFY(!SaveProject(project, kpg, &error));
    QCOMPARE(saveProjectFile(project, kpg, SaveCheck::KeepChangesOnDisk, &error),
             SaveOutcome::ChangedOnDisk);
    QVERIFY2(error.contains(kpg), qPrintable(error));
    QVERIFY(project.Modified());
    QCOMPARE(readAll(kpg), theirs);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("lock")),
             QStringList());

    // Asked, the user may still save over it; the next save is checked against that file.
    QCOMPARE(saveProjectFile(project, kpg, SaveCheck::Overwrite, &error), SaveOutcome::Saved);
    QCOMPARE(readAll(kpg), projectFileBytes(project));
    project.SetModified(true);
    QVERIFY2(SaveProject(project, kpg, &error), qPrintable(error));
}

void tst_Faults::saveLockExcludes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString kpg = dir.filePath(QStringLiteral("project.kpg"));
    const auto otherGetsLock = [&] {
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--try-lock"), kpg});
        return other.waitForFinished(30000) && other.exitStatus() == QProcess::NormalExit
            && other.exitCode() == 0;
    };
    {
        const ProjectSaveLock lock(kpg);
        QVERIFY2(lock.locked(), qPrintable(lock.error()));
        QVERIFY(!otherGetsLock());
    }
    // Let go, the lock file is gone and the next one gets it.
    QVERIFY(!QFileInfo::exists(ProjectSaveLock::lockFileName(kpg)));
    QVERIFY(otherGetsLock());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--save-loop") == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--save-once") == 0)
        return saveOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--try-lock") == 0)
        return tryLock(QString::fromLocal8Bit(argv[2]));
    tst_Faults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
