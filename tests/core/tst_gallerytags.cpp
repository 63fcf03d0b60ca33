#include "gallery/galleryrun.h"
#include "gallery/jpegcodec.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "quietprogress.h"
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
        const QString path = m_dir.filePath(name);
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
        QuietProgress progress;
        QCOMPARE(RunGallery(project, true, progress), RunOutcome::Finished);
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
                QuietProgress progress;
                QCOMPARE(RunGallery(project, true, progress, workers), RunOutcome::Finished);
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
};

QTEST_GUILESS_MAIN(tst_GalleryTags)
#include "tst_gallerytags.moc"
