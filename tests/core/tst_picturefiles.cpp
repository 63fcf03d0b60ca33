#include "model/picturefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

class tst_PictureFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void naturalOrder()
    {
        QTemporaryDir dir;
        const QStringList names{"IMG_10.jpg", "IMG_2.JPG", "img_1.jpeg", "IMG_100.jpg", "notes.txt",
                                "b.png", "Фото 3.jpg", "Фото 20.jpg", "a.jpg.bak"};
        for (const QString &name : names) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir("sub.jpg"));
        QStringList got;
        for (const QString &file : jpegFilesIn(dir.path()))
            got << QFileInfo(file).fileName();
        QCOMPARE(got, (QStringList{"img_1.jpeg", "IMG_2.JPG", "IMG_10.jpg", "IMG_100.jpg", "Фото 3.jpg", "Фото 20.jpg"}));

        // Dropped paths: files as they come, folders expanded, the rest left out.
        const QStringList dropped = picturesFromPaths(
            {dir.filePath("notes.txt"), dir.filePath("IMG_10.jpg"), dir.path(), dir.filePath("missing.jpg")});
        QCOMPARE(dropped.size(), 7);
        QCOMPARE(QFileInfo(dropped.first()).fileName(), QString("IMG_10.jpg"));
        QCOMPARE(QFileInfo(dropped.at(1)).fileName(), QString("img_1.jpeg"));
        QVERIFY(jpegFilesIn(dir.filePath("nowhere")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_PictureFiles)
#include "tst_picturefiles.moc"
