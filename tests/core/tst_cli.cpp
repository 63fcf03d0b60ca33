#include "gallery/jpegcodec.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace fotolist;

namespace {

const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

Result runBuilder(const QStringList &args)
{
    QProcess process;
    process.start(Builder, args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

using testfiles::readAll;

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A project of one theme with count pictures, saved to name.kpg.
    QString makeProject(const QString &name, int count, int side = 300, bool withTemplate = true)
    {
        QDir root(m_dir.path());
        root.mkpath(name + "/src");
        RgbImage image;
        image.width = side;
        image.height = side * 3 / 4;
        image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = std::uint8_t((i * 131) % 253);
        QByteArray jpeg;
        QString error;
        encodeJpeg(image, 90, &jpeg, &error);
        const QString tpl = m_dir.filePath(name + "/theme.htm");
        {
            QFile f(tpl);
            f.open(QIODevice::WriteOnly);
            f.write("<p>~InsertThemeCaption~</p>~InsertTable~");
        }
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(m_dir.filePath(name + "/out"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(withTemplate ? tpl : m_dir.filePath(name + "/missing.htm"));
        for (int i = 0; i < count; ++i) {
            const QString file = m_dir.filePath(name + QString("/src/p%1.jpg").arg(i));
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(jpeg);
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
        for (const char *option : {"--pictures-only", "--no-save", "Ctrl+C", "PROJECT.kpg"})
            QVERIFY2(r.out.contains(option), option);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no project") << QStringList() << "укажите один файл проекта";
        QTest::newRow("missing file") << QStringList{"/nonexistent/x.kpg"} << "/nonexistent/x.kpg";
        QTest::newRow("two files") << QStringList{"a.kpg", "b.kpg"} << "укажите один файл проекта";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = runBuilder(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    void buildsAndSavesMarks()
    {
        const QString kpg = makeProject("full", 3);
        const Result r = runBuilder({kpg});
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

    void badJobs()
    {
        const Result r = runBuilder({"--jobs", "0", "x.kpg"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--jobs"), qPrintable(r.err));
    }

    void checkListsTemplateProblems()
    {
        const QString kpg = makeProject("check", 2);
        {
            QFile f(m_dir.filePath("check/theme.htm"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<p>~InsertThemeCaptoin~</p>\r\n<a href=\"~InsertNext~\">next\r\n~InsertTable~");
        }
        const QByteArray before = readAll(kpg);
        const Result r = runBuilder({"--check", kpg});
        QCOMPARE(r.exitCode, 1);
        const QString tpl = m_dir.filePath("check/theme.htm");
        QVERIFY2(r.out.contains(tpl + ":1:4: неизвестный тег ~InsertThemeCaptoin~"), qPrintable(r.out));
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
        const QByteArray before = readAll(kpg);
        const Result r = runBuilder({"--pictures-only", "--no-save", kpg});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo::exists(m_dir.filePath("pics/out/gallery1/p1.jpg")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("pics/out/gallery1/theme0.htm")));
        QCOMPARE(readAll(kpg), before);
    }

    void failedRunNamesFile()
    {
        const QString kpg = makeProject("broken", 2, 300, false);
        const Result r = runBuilder({kpg});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Не могу открыть файл указанный, в одном из полей шаблонов."), qPrintable(r.err));
        QVERIFY2(r.err.contains("missing.htm"), qPrintable(r.err));
        QCOMPARE(readAll(kpg).count("PicExecuted=1"), 0);
    }

    void interruptStopsAfterCurrentPicture()
    {
        const QString kpg = makeProject("interrupt", 40, 2400);
        QProcess process;
        process.setReadChannel(QProcess::StandardError);
        // One worker, so the run is still going when Ctrl+C comes.
        process.start(Builder, {"--jobs", "1", kpg});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        // Wait until a few pictures are done, then press Ctrl+C.
        while (!err.contains("3/40") && process.state() == QProcess::Running) {
            process.waitForReadyRead(10000);
            err += process.readAllStandardError();
        }
        QVERIFY2(process.state() == QProcess::Running, err.constData());
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        QCOMPARE(process.exitCode(), 130);
        const int marked = int(readAll(kpg).count("PicExecuted=1"));
        QVERIFY2(marked >= 3 && marked < 40, qPrintable(QString::number(marked)));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("interrupt/out/gallery1/tn_p39.jpg")));
        // What is marked exists.
        QVERIFY(QFileInfo::exists(m_dir.filePath(QString("interrupt/out/gallery1/tn_p%1.jpg").arg(marked - 1))));
    }
};

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
