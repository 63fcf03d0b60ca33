#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "imagefixture.h"
#include "jpegfixture.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "testfiles.h"
#include "text/cp1251.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;
using testfiles::readAll;

namespace {

QByteArray jpegOf(int w, int h)
{
    RgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t((i * 37) % 251);
    QByteArray bytes;
    QString error;
    encodeJpeg(image, 90, &bytes, &error);
    return bytes;
}

// The same JPEG with an EXIF block that says it is to be turned a quarter (orientation 6), as
// a phone held upright writes it.
QByteArray turnedJpegOf(int w, int h)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12); // Orientation, SHORT, 6
    tiff += QByteArray(4, '\0');
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    const QByteArray plain = jpegOf(w, h);
    return plain.left(2) + app1 + body + plain.mid(2);
}

QSize jpegSize(const QString &fileName)
{
    RgbImage image;
    return decodeJpegFile(fileName, &image).ok() ? QSize(image.width, image.height) : QSize();
}

QString page(const QString &fileName)
{
    return cp1251::toUnicode(readAll(fileName));
}

} // namespace

class tst_GalleryTags : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir::isAbsolutePath(name) ? name : m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        if (!testfiles::writeFile(path, bytes))
            return QString();
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Templates and cells written before the tags of a visitor's gallery came give the very
    // gallery they gave then: the pages byte for byte as the run of that time wrote them
    // (tests/data/old-templates/expected), and no file more or less. The project holds what
    // the run writes differently by kind: two pages of a theme, the first one full, picture
    // pages at both edges, a picture copied unchanged, double-size thumbnails, names with
    // blanks and Cyrillic letters, captions with tags and signs, a nested theme folder.
    void oldTemplatesGiveTheOldGallery()
    {
        const QString fixture = FOTOLIST_SOURCE_DIR "/tests/data/old-templates/";
        const QString root = m_dir.filePath("old/");
        QVERIFY(QDir().mkpath(root + "photos"));
        for (const char *name : {"index.htm", "theme.htm", "pic.htm", "project.kpg"})
            QVERIFY(QFile::copy(fixture + name, root + name));
        const QByteArray photo = jpegOf(200, 150);
        for (int i = 1; i <= 9; ++i)
            QVERIFY(testfiles::writeFile(root + QString("photos/IMG_%1.jpg").arg(i), photo));
        QVERIFY(testfiles::writeFile(root + "photos/Фото 10.jpg", photo));

        Project project;
        QString error;
        QVERIFY2(LoadProject(project, root + "project.kpg", root, &error), qPrintable(error));
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());

        const QString out = root + "out/";
        QStringList files;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(out).relativeFilePath(it.next());
        std::sort(files.begin(), files.end(),
                  [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
        const QStringList expected = QString::fromUtf8(readAll(fixture + "expected/files.txt"))
                                         .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(files, expected);
        for (const QString &file : expected) {
            if (file.endsWith(".htm"))
                QVERIFY2(readAll(out + file) == readAll(fixture + "expected/" + file),
                         qPrintable(file));
        }
    }

    // Every page says the size of the very file it shows: the thumbnail in the cell, the large
    // copy on the picture page, turned upright as the copy is, copied unchanged or scaled; the
    // same on the run that only reads the marked pictures' headers and on any number of
    // workers.
    void dimensionTags()
    {
        struct Case {
            const char *name;
            QByteArray bytes;
            int resize; // PicSizes row
            QSize large; // upright, as a browser shows it
            QSize thumb;
        };
        const Case cases[] = {
            {"landscape.jpg", jpegOf(200, 150), 2, {1024, 768}, {160, 120}},
            {"portrait.jpg", jpegOf(120, 160), 4, {480, 640}, {120, 160}},
            {"turned.jpg", turnedJpegOf(200, 150), 3, {600, 800}, {120, 160}},
            {"kept.jpg", jpegOf(200, 150), 0, {200, 150}, {160, 120}},
            {"kept-turned.jpg", turnedJpegOf(200, 150), 0, {150, 200}, {120, 160}},
        };
        const QString pic = write("dims/pic.htm",
                                  "<img src=\"~fileLarge~\" width=\"~fileLargeWidth~\" "
                                  "height=\"~FILELARGEHEIGHT~\"> ~fileLarge2xWidth~x"
                                  "~fileLarge2xHeight~\n");
        const QString theme = write("dims/theme.htm", "~InsertTable~\n");
        QByteArray pages[4];
        for (int workers : {1, 8}) {
            const QString out = m_dir.filePath(QString("dims/out%1").arg(workers));
            Project project;
            project.NewProject(m_dir.path());
            project.projectObject()->SetPath(out);
            project.setCell("<td><img src=\"~fileLarge~\" width=\"~fileLargeWidth~\" "
                            "height=\"~fileLargeHeight~\"></td>");
            KpNode *node = project.AddThemeNode();
            project.setThemeNode(node);
            zeObject(node)->SetPath("t");
            zeObject(node)->SetTemplate(theme);
            zeObject(node)->SetPicTemplate(pic);
            for (const Case &c : cases) {
                KpNode *picNode
                    = project.AddPicNode(write(QString("dims/src/") + c.name, c.bytes), false);
                picObject(picNode)->SetResizeIndex(c.resize);
            }
            // The second run sees the copies of the first: marked, it reads the sources'
            // headers only.
            for (int again = 0; again < 2; ++again) {
                const int run = (workers == 1 ? 0 : 2) + again;
                FakeProgress progress;
                QCOMPARE(
                    RunGallery(project, progress, RunOptions {true, workers, workers == 1 ? 0 : 2}),
                    RunOutcome::Finished);
                QVERIFY(progress.errors.isEmpty());
                const QString folder = out + "/t/";
                const QString table = page(folder + "theme0.htm");
                for (const Case &c : cases) {
                    const QString name = QString::fromLatin1(c.name);
                    const QString base = QFileInfo(name).completeBaseName();
                    const QString attrs = QString("width=\"%1\" height=\"%2\"");
                    QVERIFY2(table.contains(QString("<img src=\"tn_%1\" ").arg(name)
                                            + attrs.arg(c.thumb.width()).arg(c.thumb.height())),
                             qPrintable(table));
                    QCOMPARE(jpegSize(folder + "tn_" + name), c.thumb);
                    QCOMPARE(
                        page(folder + base + ".htm"),
                        QString("<img src=\"%1\" ").arg(name)
                            + attrs.arg(c.large.width()).arg(c.large.height())
                            + QString("> %1x%2\r\n").arg(c.large.width()).arg(c.large.height()));
                    if (c.resize != 0)
                        QCOMPARE(jpegSize(folder + name), c.large);
                    pages[run] += readAll(folder + base + ".htm");
                }
                pages[run] += readAll(folder + "theme0.htm");
            }
        }
        for (int run = 1; run < 4; ++run)
            QCOMPARE(pages[run], pages[0]);
    }

    // A picture cell template with ~fileLarge2x~ (or ~fileLargeSrcset~) gets a larger copy of every
    // scaled picture in the theme's folder 2x: twice the chosen size, or the source's own when that
    // is less, never less than the large copy. A picture copied unchanged is at its full size
    // already and gets none: the tag names its own copy. The same on one worker and on eight; a
    // marked picture whose larger copy went missing makes it again.
    void largerCopy()
    {
        struct Case {
            const char *name;
            QSize source;
            int resize;
            QSize large;
            QSize large2x; // empty: none made
        };
        const Case cases[] = {
            {"big.jpg", {3000, 2000}, 2, {1024, 683}, {2048, 1366}},
            {"medium.jpg", {1000, 1500}, 2, {683, 1024}, {1000, 1500}},
            {"small.jpg", {200, 150}, 4, {640, 480}, {640, 480}},
            {"kept.jpg", {300, 200}, 0, {300, 200}, {}},
        };
        const QString pic = write("larger/pic.htm", "~InsertTable~\n");
        QMap<QString, QByteArray> snapshots[2];
        const QString theme = write("larger/theme.htm", "~InsertTable~\n");
        QByteArray pages[2];
        for (int workers : {1, 8}) {
            const QString out = m_dir.filePath(QString("larger/out%1").arg(workers));
            Project project;
            project.NewProject(m_dir.path());
            project.projectObject()->SetPath(out);
            project.setCellPic("<td><img src=\"~fileLarge~\" srcset=\"~fileLarge~ "
                               "~fileLargeWidth~w, ~FileLarge2x~ ~fileLarge2xWidth~w\" "
                               "data-s=\"~fileLargeSrcset~\"></td>");
            KpNode *node = project.AddThemeNode();
            project.setThemeNode(node);
            zeObject(node)->SetPath("t");
            zeObject(node)->SetTemplate(theme);
            zeObject(node)->SetPicTemplate(pic);
            for (const Case &c : cases) {
                const QString source = write(QString("larger/src/") + c.name,
                                             jpegOf(c.source.width(), c.source.height()));
                picObject(project.AddPicNode(source, false))->SetResizeIndex(c.resize);
            }
            FakeProgress progress;
            QCOMPARE(
                RunGallery(project, progress, RunOptions {true, workers, workers == 1 ? 0 : 2}),
                RunOutcome::Finished);
            QVERIFY(progress.errors.isEmpty());
            QVERIFY(progress.warnings.isEmpty());
            const QString folder = out + "/t/";
            for (const Case &c : cases) {
                const QString name = QString::fromLatin1(c.name);
                const QString shown = page(folder + QFileInfo(name).completeBaseName() + ".htm");
                QCOMPARE(jpegSize(folder + name), c.resize ? c.large : c.source);
                QCOMPARE(QFileInfo::exists(folder + "2x/" + name), !c.large2x.isEmpty());
                const QString srcset = c.large2x.isEmpty()
                    ? QString("%1 %2w, %1 %2w").arg(name).arg(c.large.width())
                    : QString("%1 %2w, 2x/%1 %3w")
                          .arg(name)
                          .arg(c.large.width())
                          .arg(c.large2x.width());
                QVERIFY2(shown.contains("srcset=\"" + srcset + "\""), qPrintable(shown));
                // The ready srcset names no width twice.
                const QString ready = c.large2x.width() > c.large.width()
                    ? QString("%1 %2w, 2x/%1 %3w")
                          .arg(name)
                          .arg(c.large.width())
                          .arg(c.large2x.width())
                    : QString("%1 %2w").arg(name).arg(c.large.width());
                QVERIFY2(shown.contains("data-s=\"" + ready + "\""), qPrintable(shown));
                if (!c.large2x.isEmpty())
                    QCOMPARE(jpegSize(folder + "2x/" + name), c.large2x);
                pages[workers == 1 ? 0 : 1] += shown.toUtf8();
            }
            snapshots[workers == 1 ? 0 : 1] = testfiles::snapshot(out);
            QVERIFY(QFile::remove(folder + "2x/big.jpg"));
            FakeProgress again;
            QCOMPARE(RunGallery(project, again, RunOptions {false, workers, workers == 1 ? 0 : 2}),
                     RunOutcome::Finished);
            QCOMPARE(jpegSize(folder + "2x/big.jpg"), QSize(2048, 1366));
        }
        QCOMPARE(pages[1], pages[0]);
        QCOMPARE(snapshots[1], snapshots[0]);
    }

    // The larger copies are outputs like the others: one that would replace a photo the run
    // reads stops the run before it writes anything, and one that meets another file under
    // its name is told (a theme whose folder is another's 2x).
    void largerCopyOutputsChecked()
    {
        const QString root = m_dir.filePath("larger-check/");
        const QByteArray jpeg = jpegOf(300, 200);
        QVERIFY(QDir().mkpath(root + "elsewhere"));
        QVERIFY(testfiles::writeFile(root + "elsewhere/a.jpg", jpeg));
        QVERIFY(QDir().mkpath(root + "photos/2x"));
        QVERIFY(testfiles::writeFile(root + "photos/2x/a.jpg", jpeg));
        const QString theme = write("larger-check/theme.htm", "~InsertTable~\n");
        struct Case {
            const char *name;
            QStringList folders; // a theme for each, in the output folder root
            QStringList sources;
        };
        const Case cases[] = {
            {"replaces a photo", {"photos", "other"}, {"elsewhere/a.jpg", "photos/2x/a.jpg"}},
            {"meets a copy", {"out/t", "out/t/2x"}, {"elsewhere/a.jpg", "elsewhere/a.jpg"}},
        };
        for (const Case &c : cases) {
            Project project;
            project.NewProject(m_dir.path());
            project.setCellPic("<td><img src=\"~fileLarge~\" srcset=\"~fileLarge2x~ 2x\"></td>");
            project.projectObject()->SetPath(root);
            for (int t = 0; t < c.folders.size(); ++t) {
                KpNode *node = project.AddThemeNode();
                project.setThemeNode(node);
                zeObject(node)->SetPath(c.folders[t]);
                zeObject(node)->SetTemplate(theme);
                project.AddPicNode(root + c.sources[t], false);
            }
            const auto before = testfiles::snapshot(root);
            FakeProgress progress;
            const RunOutcome outcome = RunGallery(project, progress, RunOptions {false});
            if (c.folders[0] == "photos") {
                QCOMPARE(outcome, RunOutcome::Failed);
                QCOMPARE(progress.errors.size(), 1);
                QVERIFY2(progress.errors[0].message.contains("photos/2x/a.jpg"),
                         qPrintable(progress.errors[0].message));
                QCOMPARE(testfiles::snapshot(root), before);
            } else {
                QCOMPARE(outcome, RunOutcome::Finished);
                QCOMPARE(progress.warnings.size(), 1);
                QVERIFY2(progress.warnings[0].contains("t/2x/a.jpg"),
                         qPrintable(progress.warnings[0]));
            }
        }
    }

    // ~InsertPlainTable~ is the table of ~InsertTable~ in plain HTML: no layout attributes and
    // no empty row after a full last one; ~Loading~ lets the cells below the first row load
    // lazily. The picture page's table is the same one cell.
    void plainTable_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("colsRows"); // ColsRows row: 0 is 3 x 3, 2 is 4 x 3
        QTest::addColumn<QList<QList<int>>>("rows"); // cells in each row of each page
        QTest::newRow("one cell") << 1 << 0 << QList<QList<int>> {{1}};
        QTest::newRow("last row part full") << 4 << 0 << QList<QList<int>> {{3, 1}};
        QTest::newRow("full page") << 9 << 0 << QList<QList<int>> {{3, 3, 3}};
        QTest::newRow("full page, one more") << 10 << 0 << QList<QList<int>> {{3, 3, 3}, {1}};
        QTest::newRow("four columns, full row") << 8 << 2 << QList<QList<int>> {{4, 4}};
        QTest::newRow("four columns") << 6 << 2 << QList<QList<int>> {{4, 2}};
    }
    void plainTable()
    {
        QFETCH(int, count);
        QFETCH(int, colsRows);
        QFETCH(QList<QList<int>>, rows);
        const QString root = m_dir.filePath(QString("plain/%1/").arg(QTest::currentDataTag()));
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(root + "out");
        project.setCell("<td>~fileSmall~~Loading~</td>");
        project.setCellPic("<td>~fileLarge~</td>");
        KpNode *node = project.AddThemeNode();
        project.setThemeNode(node);
        zeObject(node)->SetPath("t");
        zeObject(node)->SetColsRowsIndex(colsRows);
        zeObject(node)->SetTemplate(write(root + "theme.htm", "~InsertPlainTable~\n"));
        zeObject(node)->SetPicTemplate(write(root + "pic.htm", "<p>~InsertPlainTable~</p>\n"));
        const QByteArray jpeg = jpegOf(40, 30);
        for (int i = 1; i <= count; ++i)
            project.AddPicNode(write(root + QString("src/p%1.jpg").arg(i), jpeg), false);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);

        const int columns = colsRows == 0 ? 3 : 4;
        int picture = 0;
        for (int k = 0; k < rows.size(); ++k) {
            QString expected = "<table>\r\n";
            for (int r = 0; r < rows[k].size(); ++r) {
                expected += "<tr>\r\n";
                for (int c = 0; c < rows[k][r]; ++c) {
                    ++picture;
                    expected += QString("<td>p%1.htm%2</td>\r\n")
                                    .arg(picture)
                                    .arg(r * columns + c < columns ? "" : " loading=\"lazy\"");
                }
                expected += "</tr>\r\n";
            }
            expected += "</table>\r\n";
            QCOMPARE(page(root + QString("out/t/theme%1.htm").arg(k)), expected);
        }
        QCOMPARE(picture, count);
        QCOMPARE(page(root + "out/t/p1.htm"),
                 QString("<p><table>\r\n<tr><td>p1.jpg</td>\r\n</tr>\r\n</table></p>\r\n"));
    }

    // A project that offers downloads gets for every picture a copy at its full size in the
    // theme's folder full, linked from its page: upright, its colour profile kept, and nothing
    // else of the photo (here its EXIF block with a position) — for a picture copied unchanged
    // too, whose large copy is the photo itself. Without the option the link goes and no copy
    // is made; on one worker and on eight alike.
    void downloadCopy()
    {
        QByteArray tiff("MM\0*\0\0\0\x08", 8);
        tiff += QByteArray("\0\x01", 2);
        tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12); // turned a quarter
        tiff += QByteArray(4, '\0');
        tiff += "GPSLatitude 55.7558 N"; // what must not reach the visitor
        JpegFixture format;
        format.app1 = QByteArray("Exif\0\0", 6) + tiff;
        format.icc = imagefixture::iccProfile(200);
        std::vector<std::uint8_t> samples(200 * 150 * 3, 90);
        const QByteArray photo = writeJpegFixture(format, 200, 150, samples.data());
        QVERIFY(photo.contains("GPSLatitude"));
        const QString pic
            = write("download/pic.htm", "<p><a href=\"~InsertDownload~\" download>get</a></p>\n");
        const QString theme = write("download/theme.htm", "~InsertTable~\n");
        QByteArray full[2];
        for (int workers : {1, 8}) {
            for (const bool offered : {false, true}) {
                const QString out
                    = m_dir.filePath(QString("download/out%1-%2").arg(workers).arg(offered));
                Project project;
                project.NewProject(m_dir.path());
                project.projectObject()->SetPath(out);
                project.setDownloads(offered);
                KpNode *node = project.AddThemeNode();
                project.setThemeNode(node);
                zeObject(node)->SetPath("t");
                zeObject(node)->SetTemplate(theme);
                zeObject(node)->SetPicTemplate(pic);
                const QString source = write("download/src/my photo.jpg", photo);
                picObject(project.AddPicNode(source, false))->SetResizeIndex(4);
                picObject(project.AddPicNode(write("download/src/kept.jpg", photo), false))
                    ->SetResizeIndex(0);
                FakeProgress progress;
                QCOMPARE(
                    RunGallery(project, progress, RunOptions {true, workers, workers == 1 ? 0 : 2}),
                    RunOutcome::Finished);
                QVERIFY(progress.errors.isEmpty());
                const QString folder = out + "/t/";
                QCOMPARE(QFileInfo::exists(folder + "full"), offered);
                QCOMPARE(page(folder + "my photo.htm"),
                         offered ? QString("<p><a href=\"full/my%20photo.jpg\" download>get</a>"
                                           "</p>\r\n")
                                 : QString("<p></p>\r\n"));
                if (!offered)
                    continue;
                for (const char *name : {"my photo.jpg", "kept.jpg"}) {
                    const QByteArray copy = readAll(folder + "full/" + name);
                    QCOMPARE(jpegSize(folder + "full/" + name), QSize(150, 200));
                    QVERIFY(!copy.contains("Exif"));
                    QVERIFY(!copy.contains("GPSLatitude"));
                    QVERIFY(copy.contains(format.icc.mid(132, 64)));
                    full[workers == 1 ? 0 : 1] += copy;
                }
                // The photo kept as it is stays the photo, metadata and all.
                QCOMPARE(readAll(folder + "kept.jpg"), photo);
            }
        }
        QCOMPARE(full[1], full[0]);
    }

    // Each theme's element on the list page gets its cover (the first picture marked as cover,
    // else the first picture), the cover's double-size thumbnail where they are made, its
    // size and the number of pictures; names encoded as every link is. The run that only reads
    // the marked pictures' headers writes the same page.
    void listCovers()
    {
        const QString root = m_dir.filePath("covers/");
        const QString list = write(root + "list.htm",
                                   "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~ "
                                   "~InsertListThemeCover~ ~InsertListThemeCover2x~ "
                                   "~InsertListThemeCoverWidth~x~InsertListThemeCoverHeight~ "
                                   "~InsertListThemeCount~</a>\n");
        const QString theme = write(root + "theme.htm", "~InsertTable~\n");
        const QByteArray landscape = jpegOf(200, 150);
        const QByteArray portrait = jpegOf(150, 200);
        struct Theme {
            const char *caption;
            const char *path;
            QList<int> marked; // pictures marked as cover
        };
        const Theme themes[] = {
            {"First", "a b", {}},
            {"Marked", "m", {2, 3}},
            {"", "hidden", {1}},
        };
        for (const bool doubles : {false, true}) {
            const QString out = root + (doubles ? "out2" : "out1");
            Project project;
            project.NewProject(m_dir.path());
            project.projectObject()->SetPath(out);
            project.projectObject()->SetTemplate(list);
            project.setCell(doubles ? "<td>~fileLarge2x~</td>" : "<td></td>");
            for (const Theme &t : themes) {
                KpNode *node = project.AddThemeNode();
                project.setThemeNode(node);
                zeObject(node)->SetCaption(t.caption);
                zeObject(node)->SetPath(t.path);
                zeObject(node)->SetTemplate(theme);
                for (int i = 0; i < 4; ++i) {
                    const QString name = QString("%1/my photo %2.jpg").arg(t.path).arg(i);
                    TZeZozirevPic *pic = picObject(project.AddPicNode(
                        write(root + "src/" + name, i == 2 ? portrait : landscape), false));
                    pic->SetCover(t.marked.contains(i));
                }
            }
            const QString thumb = doubles ? "tn2_" : "tn_";
            const QString expected
                = QString("<a href=\"a%20b/theme0.htm\">First a%20b/tn_my%20photo%200.jpg "
                          "a%20b/%1my%20photo%200.jpg 160x120 4</a><br/>"
                          "<a href=\"m/theme0.htm\">Marked m/tn_my%20photo%202.jpg "
                          "m/%1my%20photo%202.jpg 120x160 4</a><br/>\r\n")
                      .arg(thumb);
            for (int again = 0; again < 2; ++again) {
                FakeProgress progress;
                QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
                QVERIFY(progress.errors.isEmpty());
                QCOMPARE(page(out + "/list.htm"), expected);
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_GalleryTags)
#include "tst_gallerytags.moc"
