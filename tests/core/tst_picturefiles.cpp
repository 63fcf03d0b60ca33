/*
 * Checks how picture files are found and how their output files are named. A temporary folder of
 * empty files and one subfolder is listed, then dropped together with single paths, which pins
 * down the filter, the order and the handling of missing paths. The name functions work on path
 * strings alone, so they need no files: their results are compared with names cut by QFileInfo or
 * with a table of pairs. The tests share no state.
 */
#include "image/picturefiles.h"
#include "run/outputnames.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

class tst_PictureFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void naturalOrder()
    {
        QTemporaryDir dir;
        // Only the last extension counts: a.jpg.bak and g.png.txt are no pictures, while upper
        // case, HEIC, HEIF and WebP names are. Ten of these fourteen names remain in the listing.
        const QStringList names {"IMG_10.jpg", "IMG_2.JPG", "img_1.jpeg", "IMG_100.jpg",
                                 "notes.txt",  "b.png",     "Фото 3.jpg", "Фото 20.jpg",
                                 "a.jpg.bak",  "c.HEIC",    "d.webp",     "e.heif",
                                 "f.gif",      "g.png.txt"};
        for (const QString &name : names) {
            // The files stay empty, so a listing that looked for picture data inside them would
            // find nothing.
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder named like a picture must not be listed as a file.
        QVERIFY(QDir(dir.path()).mkdir("sub.jpg"));
        QStringList got;
        for (const QString &file : pictureFilesIn(dir.path()))
            got << QFileInfo(file).fileName();
        QCOMPARE(got,
                 (QStringList {"b.png", "c.HEIC", "d.webp", "e.heif", "img_1.jpeg", "IMG_2.JPG",
                               "IMG_10.jpg", "IMG_100.jpg", "Фото 3.jpg", "Фото 20.jpg"}));

        // Dropped paths: files as they come, folders expanded, the rest left out.
        const QStringList dropped
            = picturesFromPaths({dir.filePath("notes.txt"), dir.filePath("IMG_10.jpg"), dir.path(),
                                 dir.filePath("missing.jpg")});
        // One file from its own path and ten from the folder make 11. IMG_10.jpg is among them
        // twice, so duplicates are kept; the text file and the missing one add nothing.
        QCOMPARE(dropped.size(), 11);
        QCOMPARE(QFileInfo(dropped.first()).fileName(), QString("IMG_10.jpg"));
        QCOMPARE(QFileInfo(dropped.at(1)).fileName(), QString("b.png"));
        QVERIFY(pictureFilesIn(dir.filePath("nowhere")).isEmpty());
    }

    // The names of pages and copies are cut from paths by hand: they are what QFileInfo's
    // parts of the same paths make, for names with dots anywhere and paths of every shape.
    void namesAsQFileInfoCutsThem()
    {
        const QStringList paths {"theme.htm",
                                 "a.b.htm",
                                 ".htm",
                                 ".hidden.htm",
                                 "a.",
                                 "a..",
                                 "..",
                                 ".",
                                 "",
                                 "/",
                                 "dir/",
                                 "dir.d/file",
                                 "dir.d/.x",
                                 "/abs/t.html",
                                 "noext",
                                 "a/b/c.tar.gz",
                                 "x/..",
                                 "a\\b.htm",
                                 "//a.b",
                                 "...",
                                 "a...b",
                                 "Тема.HTM",
                                 "/p/снимок 1.JPEG"};
        for (const QString &path : paths) {
            const QFileInfo info(path);
            QCOMPARE(fileio::fileNameOf(path), info.fileName());
            const QString suffix = info.suffix();
            // c.tar.gz gives c.tar12.gz and noext gives noext12. The suffix is empty for a. as
            // well as for noext, so the trailing dot has to be looked for separately to expect
            // a12. with its dot.
            QCOMPARE(numberedName(path, 12),
                     info.completeBaseName() + QStringLiteral("12")
                         + (suffix.isEmpty() && !info.fileName().endsWith(QLatin1Char('.'))
                                ? QString()
                                : QLatin1Char('.') + suffix));
            // The same list serves as templates, so each path meets each extension: c.tar.gz with
            // theme.htm gives c.tar.htm, and with noext, which has no dot, just c.tar.
            for (const QString &picTemplate : paths) {
                QString base = info.fileName();
                if (base.lastIndexOf(QLatin1Char('.')) >= 0)
                    base.truncate(base.lastIndexOf(QLatin1Char('.')));
                const QString templateName = QFileInfo(picTemplate).fileName();
                const qsizetype dot = templateName.lastIndexOf(QLatin1Char('.'));
                QCOMPARE(picturePageName(path, picTemplate),
                         base + (dot >= 0 ? templateName.mid(dot) : QString()));
            }
        }
    }

    // The copies of the formats made as JPEG end in .jpg; JPEG names and anything else stay.
    void copyNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("copy");
        QTest::newRow("heic") << "/p/IMG_0001.heic"
                              << "IMG_0001.jpg";
        QTest::newRow("upper case") << "/p/IMG_0002.HEIC"
                                    << "IMG_0002.jpg";
        QTest::newRow("heif") << "a.HeIf"
                              << "a.jpg";
        QTest::newRow("png") << "/p/shot.png"
                             << "shot.jpg";
        QTest::newRow("webp") << "/p/x.y.webp"
                              << "x.y.jpg";
        QTest::newRow("jpeg stays") << "/p/a.JPEG"
                                    << "a.JPEG";
        QTest::newRow("jpg stays") << "/p/a.jpg"
                                   << "a.jpg";
        QTest::newRow("other stays") << "/p/a.gif"
                                     << "a.gif";
        // Nothing stands before the dot, so the name is kept whole instead of becoming .jpg.
        QTest::newRow("only an extension") << "/p/.png"
                                           << ".png";
    }
    void copyNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, copy);
        QCOMPARE(copyNameOf(source), copy);
    }
};

QTEST_GUILESS_MAIN(tst_PictureFiles)
#include "tst_picturefiles.moc"
