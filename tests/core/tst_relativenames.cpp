// Names in a project file relative to its folder (as --new-project writes them) survive a
// save: a project folder that is copied or moved builds from its new place into its new
// place, never into the old one; and a project saved into another folder still names the
// files it named.
#include "model/project.h"
#include "project/projectfile.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;
using testfiles::readAll;
using testfiles::snapshot;
using testfiles::writeFile;
using testfiles::writeJpeg;

namespace {

const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");
const QString Starter = QStringLiteral(FOTOLIST_SOURCE_DIR "/data/templates");

// The file names a project file gives, line by line.
QStringList nameLines(const QByteArray &file)
{
    static const QRegularExpression key(
        QStringLiteral("^(ProjectPath|HTMLProject|HTMLTheme|HTMLPic|PicPath)="));
    QStringList lines;
    for (const QString &line : QString::fromLatin1(file).split(QStringLiteral("\r\n"))) {
        if (key.match(line).hasMatch())
            lines.append(line);
    }
    return lines;
}

// The files a project names, as loading resolves them.
QStringList resolvedNames(const Project &project)
{
    QStringList names {project.projectObject()->Path(), project.projectObject()->Template()};
    for (const KpNode *theme : project.ProjectNode()->children()) {
        names << zeObject(theme)->Template() << zeObject(theme)->PicTemplate();
        for (const KpNode *pic : theme->children())
            names << zeObject(pic)->Path();
    }
    return names;
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

QString build(const QString &kpg)
{
    QProcess builder;
    builder.start(Builder, {QStringLiteral("--quiet"), kpg});
    if (!builder.waitForFinished(120000))
        return QStringLiteral("did not finish");
    if (builder.exitStatus() != QProcess::NormalExit || builder.exitCode() != 0)
        return QStringLiteral("exit code %1: %2")
            .arg(builder.exitCode())
            .arg(QString::fromLocal8Bit(builder.readAllStandardError()));
    return QString();
}

} // namespace

class tst_RelativeNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The project is built where it was made (the builder saves the marks), the folder copied
    // or moved, the copy given a caption and a theme template of its own and built again:
    // that build reads and writes only in the new folder, and everything outside it (the old
    // folder, a template shared by both) stays byte for byte as it was.
    void copiedOrMovedProjectBuildsInItsNewPlace_data()
    {
        QTest::addColumn<bool>("newProject");
        QTest::addColumn<bool>("moved");
        QTest::newRow("made by --new-project, copied") << true << false;
        QTest::newRow("made by --new-project, moved") << true << true;
        QTest::newRow("written by hand, copied") << false << false;
        QTest::newRow("written by hand, moved") << false << true;
    }
    void copiedOrMovedProjectBuildsInItsNewPlace()
    {
        QFETCH(bool, newProject);
        QFETCH(bool, moved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString old = dir.filePath("trip");
        const QString copy = dir.filePath("copy");
        QVERIFY(QDir().mkpath(old + "/pics/day 2"));
        QVERIFY(writeJpeg(old + "/pics/a.jpg", 64, 48, 40));
        QVERIFY(writeJpeg(old + "/pics/day 2/b.jpg", 48, 64, 200));
        QString kpg;
        QString themeTemplate;
        if (newProject) {
            QProcess maker;
            maker.start(Builder, {"--new-project", old});
            QVERIFY(maker.waitForFinished(120000));
            QVERIFY2(maker.exitCode() == 0, maker.readAllStandardError().constData());
            kpg = "gallery.kpg";
            themeTemplate = "templates/theme.htm";
        } else {
            // Relative names in several spellings; the picture template shared by absolute name.
            QVERIFY(QDir().mkpath(old + "/tpl"));
            QVERIFY(QDir().mkpath(dir.filePath("shared")));
            for (const char *name : {"index.htm", "theme.htm"})
                QVERIFY(QFile::copy(Starter + "/" + name, old + "/tpl/" + name));
            QVERIFY(QFile::copy(Starter + "/pic.htm", dir.filePath("shared/pic.htm")));
            kpg = "trip.kpg";
            themeTemplate = "tpl/theme.htm";
            QVERIFY(writeFile(old + "/" + kpg,
                              "[Project]\r\nProjectCaption=Trip\r\nProjectPath=./out\r\n"
                              "HTMLProject=tpl/index.htm\r\nThemeCount=1\r\n"
                              "[Theme0]\r\nThemeCaption=Hills\r\nThemePath=hills\r\n"
                              "HTMLTheme=tpl//theme.htm\r\nHTMLPic="
                                  + QFile::encodeName(dir.filePath("shared/pic.htm"))
                                  + "\r\nPicCount=2\r\n"
                                    "[Theme0_Pic0]\r\nPicPath=pics/a.jpg\r\nPicResize=0\r\n"
                                    "[Theme0_Pic1]\r\nPicPath=./pics/x/../day 2/b.jpg\r\n"
                                    "PicResize=0\r\n"));
        }
        const QStringList names = nameLines(readAll(old + "/" + kpg));

        const QString built = build(old + "/" + kpg);
        QVERIFY2(built.isEmpty(), qPrintable(built));
        QVERIFY(readAll(old + "/" + kpg).contains("PicExecuted=1"));
        QCOMPARE(nameLines(readAll(old + "/" + kpg)), names);

        if (moved)
            QVERIFY(QDir().rename(old, copy));
        else
            QVERIFY(copyTree(old, copy));
        QByteArray project = readAll(copy + "/" + kpg);
        const qsizetype caption = project.indexOf("ProjectCaption=") + 15;
        QVERIFY(caption >= 15);
        project.replace(caption, project.indexOf("\r\n", caption) - caption, "Copy");
        QVERIFY(writeFile(copy + "/" + kpg, project));
        QFile theme(copy + "/" + themeTemplate);
        QVERIFY(theme.open(QIODevice::Append));
        theme.write("<!-- the copy's own -->\n");
        theme.close();
        auto outside = [&] {
            auto entries = snapshot(dir.path());
            for (auto it = entries.begin(); it != entries.end();)
                it = it.key() == "copy" || it.key().startsWith("copy/") ? entries.erase(it)
                                                                        : std::next(it);
            return entries;
        };
        const auto before = outside();

        const QString again = build(copy + "/" + kpg);
        QVERIFY2(again.isEmpty(), qPrintable(again));
        QCOMPARE(outside(), before);
        QCOMPARE(nameLines(readAll(copy + "/" + kpg)), names);
        const QString out = copy + (newProject ? "/gallery" : "/out");
        QStringList pages;
        QDirIterator it(out, {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
        bool themed = false;
        while (it.hasNext()) {
            const QByteArray page = readAll(it.next());
            QVERIFY2(page.contains("Copy"), qPrintable(it.filePath()));
            themed = themed || page.contains("<!-- the copy's own -->");
            pages << it.fileName();
        }
        QVERIFY2(themed, qPrintable(pages.join(' ')));
        QVERIFY(QFileInfo::exists(out + (newProject ? "/pics/a.jpg" : "/hills/a.jpg")));
    }

    // Saved under another name, a project names the same files: a relative name that still
    // leads there from the new file's folder stays as it was, any other is written in full.
    // A name the user changed is written as given, as always.
    void savedElsewhereNamesTheSameFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("changeTemplate");
        QTest::addColumn<QStringList>("lines"); // "@" stands for the sandbox
        const QStringList asRead
            = {"ProjectPath=out", "HTMLProject=tpl/index.htm", "HTMLTheme=./tpl/theme.htm",
               "HTMLPic=../shared/pic.htm", "PicPath=pics/a.jpg"};
        QTest::newRow("in place") << "trip/p.kpg" << false << asRead;
        QTest::newRow("another name beside it") << "trip/q.kpg" << false << asRead;
        QTest::newRow("a folder beside it")
            << "other/p.kpg" << false
            << QStringList {"ProjectPath=@/trip/out", "HTMLProject=@/trip/tpl/index.htm",
                            "HTMLTheme=@/trip/tpl/theme.htm", "HTMLPic=../shared/pic.htm",
                            "PicPath=@/trip/pics/a.jpg"};
        QTest::newRow("a folder inside it")
            << "trip/sub/p.kpg" << false
            << QStringList {"ProjectPath=@/trip/out", "HTMLProject=@/trip/tpl/index.htm",
                            "HTMLTheme=@/trip/tpl/theme.htm", "HTMLPic=@/shared/pic.htm",
                            "PicPath=@/trip/pics/a.jpg"};
        QStringList changed = asRead;
        changed[1] = "HTMLProject=@/trip/tpl/list.htm";
        QTest::newRow("in place, the list template changed") << "trip/p.kpg" << true << changed;
    }
    void savedElsewhereNamesTheSameFiles()
    {
        QFETCH(QString, target);
        QFETCH(bool, changeTemplate);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("trip/sub")));
        QVERIFY(QDir().mkpath(dir.filePath("other")));
        const QString kpg = dir.filePath("trip/p.kpg");
        QVERIFY(writeFile(kpg,
                          "[Project]\r\nProjectPath=out\r\nHTMLProject=tpl/index.htm\r\n"
                          "ThemeCount=1\r\n[Theme0]\r\nThemePath=t\r\n"
                          "HTMLTheme=./tpl/theme.htm\r\nHTMLPic=../shared/pic.htm\r\n"
                          "PicCount=1\r\n[Theme0_Pic0]\r\nPicPath=pics/a.jpg\r\n"));
        Project project;
        QString error;
        QVERIFY2(LoadProject(project, kpg, dir.path(), &error), qPrintable(error));
        if (changeTemplate)
            project.projectObject()->SetTemplate(dir.filePath("trip/tpl/list.htm"));
        const QStringList named = resolvedNames(project);

        const QString file = dir.filePath(target);
        QCOMPARE(saveProjectFile(project, file, SaveCheck::Overwrite, &error), SaveOutcome::Saved);
        lines.replaceInStrings("@", dir.path());
        QCOMPARE(nameLines(readAll(file)), lines);
        Project reloaded;
        QVERIFY2(LoadProject(reloaded, file, dir.path(), &error), qPrintable(error));
        QCOMPARE(resolvedNames(reloaded), named);
        // Saved again where it now lies, it stays as it is.
        const QByteArray saved = readAll(file);
        QVERIFY2(SaveProject(reloaded, file, &error), qPrintable(error));
        QCOMPARE(readAll(file), saved);
    }
};

QTEST_GUILESS_MAIN(tst_RelativeNames)
#include "tst_relativenames.moc"
