// The save lock beside a project (".<name>.lock") is a name anybody who can write the folder
// can prepare: a link there must not make a save create or open the file it points to, and
// letting go of the lock must not remove anything but the file that was locked.
#include "model/project.h"
#include "project/projectfile.h"
#include "project/projectsave.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace fotolist;
using testfiles::readAll;
using testfiles::snapshot;
using testfiles::writeFile;

namespace {

const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

// Puts what shape names at lock; elsewhere is a folder outside the project's.
bool prepareLock(const QString &shape, const QString &lock, const QString &elsewhere)
{
    const QByteArray name = QFile::encodeName(lock);
    if (shape == "link to a file not there yet")
        return QFile::link(elsewhere + "/nologin", lock);
    if (shape == "link to an existing file")
        return writeFile(elsewhere + "/precious.txt", "keep me")
            && QFile::link(elsewhere + "/precious.txt", lock);
    if (shape == "dangling link into a missing folder")
        return ::symlink("../gone/x", name.constData()) == 0;
    if (shape == "folder")
        return QDir().mkdir(lock);
    if (shape == "FIFO")
        return ::mkfifo(name.constData(), 0600) == 0;
    return false;
}

} // namespace

class tst_SaveLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever stands under the lock's name, if it is not a regular file, is left as it is
    // (and so is what a link points to, also a file that is not there yet), the project file
    // too, and the user is told which file is in the way and why.
    void lockNameNotAFile_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("newProject");
        QTest::addColumn<QString>("why");
        const QList<QPair<const char *, const char *>> shapes = {
            {"link to a file not there yet", "символическая ссылка"},
            {"link to an existing file", "символическая ссылка"},
            {"dangling link into a missing folder", "символическая ссылка"},
            {"folder", "папка"},
            {"FIFO", "канал"},
        };
        for (const auto &[shape, why] : shapes) {
            QTest::addRow("save, %s", shape) << QString(shape) << false << QString(why);
            QTest::addRow("--new-project, %s", shape) << QString(shape) << true << QString(why);
        }
    }
    void lockNameNotAFile()
    {
        QFETCH(QString, shape);
        QFETCH(bool, newProject);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("photos");
        const QString elsewhere = dir.filePath("etc");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString kpg = folder + (newProject ? "/gallery.kpg" : "/p.kpg");
        const QString lock = ProjectSaveLock::lockFileName(kpg);
        QCOMPARE(QFileInfo(lock).absolutePath(), folder);

        Project project;
        QString error;
        if (newProject) {
            QVERIFY(testfiles::writeJpeg(folder + "/a.jpg", 32, 24));
        } else {
            project.NewProject(dir.path());
            project.AddThemeNode(QStringLiteral("Тема"));
            QVERIFY2(SaveProject(project, kpg, &error), qPrintable(error));
            project.projectObject()->SetCaption(QStringLiteral("Изменён"));
            project.SetModified(true);
        }
        QVERIFY(prepareLock(shape, lock, elsewhere));
        const auto before = snapshot(dir.path());

        if (newProject) {
            QProcess builder;
            builder.start(Builder, {"--new-project", folder});
            QVERIFY(builder.waitForFinished(120000));
            QCOMPARE(builder.exitCode(), 2);
            error = QString::fromLocal8Bit(builder.readAllStandardError());
        } else {
            QCOMPARE(saveProjectFile(project, kpg, SaveCheck::KeepChangesOnDisk, &error),
                     SaveOutcome::Failed);
            QVERIFY(project.Modified());
        }
        QVERIFY2(error.contains(lock) && error.contains(why), qPrintable(error));

        // A new project has copied its starter templates before it came to the project file;
        // nothing else is there, and no project file.
        auto after = snapshot(dir.path());
        for (auto it = after.begin(); it != after.end();) {
            if (newProject && it.key().startsWith("photos/templates"))
                it = after.erase(it);
            else
                ++it;
        }
        QCOMPARE(after, before);
        QVERIFY(!QFileInfo::exists(elsewhere + "/nologin"));
    }

    // Letting go removes the lock file it made, never what took its name meanwhile, also when
    // the project's folder was moved away and another put in its place.
    void releaseRemovesOnlyTheLockedFile_data()
    {
        QTest::addColumn<bool>("folderMoved");
        QTest::newRow("another file renamed over the lock file") << false;
        QTest::newRow("folder moved, another in its place") << true;
    }
    void releaseRemovesOnlyTheLockedFile()
    {
        QFETCH(bool, folderMoved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("trip");
        QVERIFY(QDir().mkpath(folder));
        const QString kpg = folder + "/p.kpg";
        const QString lock = ProjectSaveLock::lockFileName(kpg);
        {
            const ProjectSaveLock held(kpg);
            QVERIFY2(held.locked(), qPrintable(held.error()));
            QVERIFY(QFileInfo(lock).isFile());
            if (folderMoved) {
                QVERIFY(QDir().rename(folder, dir.filePath("moved")));
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(writeFile(lock, "someone else's"));
            } else {
                QVERIFY(writeFile(dir.filePath("other"), "someone else's"));
                QVERIFY(::rename(QFile::encodeName(dir.filePath("other")).constData(),
                                 QFile::encodeName(lock).constData())
                        == 0);
            }
        }
        QCOMPARE(readAll(lock), QByteArray("someone else's"));
        if (folderMoved)
            QCOMPARE(QDir(dir.filePath("moved"))
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_SaveLock)
#include "tst_savelock.moc"
