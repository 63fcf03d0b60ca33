// Creating files ahead never touches what is already there, and what was created can be taken
// back to the last byte: a run that writes ahead and then meets a failure leaves the output
// folder as it found it before it starts again one file after the other.
#include "run/outputstage.h"
#include "testfiles.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;
using testfiles::readAll;
using testfiles::writeFile;

// The tree below folder, files by their bytes.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    return testfiles::snapshot(folder, false);
}

class tst_OutputStage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever stands at the name stays as it was, and the creation fails.
    void createNeverReplaces_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::newRow("nothing") << "";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a folder") << "folder";
    }

    void createNeverReplaces()
    {
        QFETCH(QString, existing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("name.jpg"));
        const QString precious = dir.filePath(QStringLiteral("precious.jpg"));
        QVERIFY(writeFile(precious, "the only copy"));
        if (existing == QLatin1String("file"))
            QVERIFY(writeFile(name, "older"));
        else if (existing == QLatin1String("link"))
            QVERIFY(QFile::link(precious, name));
        else if (existing == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), name));
        else if (existing == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(name));
        const QMap<QString, QByteArray> before = treeOf(dir.path());

        QString why;
        fileio::Made created;
        const bool ok = fileio::createNewFile(name, "new bytes", &why, &created);
        if (existing.isEmpty()) {
            QVERIFY2(ok, qPrintable(why));
            QCOMPARE(readAll(name), QByteArray("new bytes"));
            fileio::Identity now;
            QVERIFY(fileio::identityOf(name, &now, false));
            QVERIFY(now == created.identity);
            QVERIFY(fileio::removeIfSame(name, created));
            QCOMPARE(treeOf(dir.path()), before);
        } else {
            QVERIFY(!ok);
            QCOMPARE(why, QStringLiteral("файл уже существует"));
            QCOMPARE(treeOf(dir.path()), before);
        }
    }

    // Files in several folders, new and nested, then a failure: undo() takes all of it back,
    // and only it. A file put in place of a created one, and a folder someone else filled,
    // stay.
    void undoTakesBackWhatItCreated()
    {
        for (int threads : {1, 4}) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString out = dir.filePath(QStringLiteral("out"));
            QVERIFY(QDir().mkpath(out + QStringLiteral("/old")));
            QVERIFY(writeFile(out + QStringLiteral("/old/kept.htm"), "kept"));
            QVERIFY(writeFile(out + QStringLiteral("/blocked"), "a file where a folder goes"));
            const QMap<QString, QByteArray> before = treeOf(dir.path());

            OutputStage stage(threads);
            QCOMPARE(stage.threadCount(), threads);
            const QString source = dir.filePath(QStringLiteral("source.jpg"));
            QVERIFY(writeFile(source, "source bytes"));
            for (int i = 0; i < 100; ++i) {
                const QString folder = out + QStringLiteral("/t%1/deep/").arg(i % 7);
                stage.create(folder, folder + QStringLiteral("p%1.htm").arg(i),
                             QByteArray::number(i), {});
            }
            stage.copy(out + QStringLiteral("/old/"), source, out + QStringLiteral("/old/copy.jpg"),
                       {});
            QVERIFY(stage.settle({}));
            QCOMPARE(readAll(out + QStringLiteral("/t3/deep/p10.htm")), QByteArray("10"));
            QCOMPARE(readAll(out + QStringLiteral("/old/copy.jpg")), QByteArray("source bytes"));

            // Someone else's file in a created folder, and in place of a created file.
            QVERIFY(writeFile(out + QStringLiteral("/t1/deep/theirs.txt"), "theirs"));
            QVERIFY(QFile::remove(out + QStringLiteral("/t2/deep/p2.htm")));
            QVERIFY(writeFile(out + QStringLiteral("/t2/deep/p2.htm"), "replaced by theirs"));

            stage.create(out + QStringLiteral("/blocked/"), out + QStringLiteral("/blocked/x.htm"),
                         "x", {});
            QVERIFY(!stage.settle({}));
            stage.undo();

            QMap<QString, QByteArray> expected = before;
            expected.insert(QStringLiteral("source.jpg"), "source bytes");
            expected.insert(QStringLiteral("out/t1"), "dir");
            expected.insert(QStringLiteral("out/t1/deep"), "dir");
            expected.insert(QStringLiteral("out/t1/deep/theirs.txt"), "theirs");
            expected.insert(QStringLiteral("out/t2"), "dir");
            expected.insert(QStringLiteral("out/t2/deep"), "dir");
            expected.insert(QStringLiteral("out/t2/deep/p2.htm"), "replaced by theirs");
            QCOMPARE(treeOf(dir.path()), expected);
        }
    }

    // Past a failure nothing more is created, and a stage with no threads takes nothing.
    void nothingAfterAFailure()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(writeFile(out + QStringLiteral("/taken.htm"), "older"));
        OutputStage stage(1);
        stage.create(out + QStringLiteral("/"), out + QStringLiteral("/taken.htm"), "new", {});
        QVERIFY(!stage.settle({}));
        stage.create(out + QStringLiteral("/later/"), out + QStringLiteral("/later/a.htm"), "a",
                     {});
        QVERIFY(!stage.settle({}));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/later")));
        QCOMPARE(readAll(out + QStringLiteral("/taken.htm")), QByteArray("older"));
        QCOMPARE(OutputStage(0).threadCount(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_OutputStage)
#include "tst_outputstage.moc"
