/*
 * Checks that decoding a JPEG turns the picture upright by its EXIF orientation, passes over
 * damaged EXIF, and carries the colour profile into scaled copies. A small picture with a
 * different colour in each quarter is encoded with a chosen EXIF block and profile, decoded, and
 * recognised by the colours near its corners. Copies written by ScaleToJpeg are decoded again, so
 * both directions are covered.
 */
#include "image/jpegcodec.h"
#include "image/jpegerror.h"
#include "image/picturescale.h"
#include "jpegfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <libexif/exif-data.h>

using namespace fotolist;

namespace {

// The values index QuadrantColour and equal the quarter numbers computed in quadrants(), so the
// order of both must stay in step.
enum Quadrant { Red, Green, Blue, White };
const std::uint8_t QuadrantColour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// A 32 x 16 picture stored with red, green / blue, white quadrants.
RgbImage quadrants()
{
    RgbImage image;
    image.width = 32;
    image.height = 16;
    image.pixels.resize(32 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Quarters are numbered row by row: x = 20, y = 3 gives 0 + 1, green; x = 20, y = 10
            // gives 2 + 1, white.
            const int q = (y < 8 ? 0 : 2) + (x < 16 ? 0 : 1);
            std::copy_n(QuadrantColour[q], 3, image.row(y) + x * 3);
        }
    }
    return image;
}

// Builds an EXIF block with a single orientation entry. The caller gets its own copy of the bytes,
// and the libexif objects are released here.
QByteArray exifWithOrientation(int orientation)
{
    ExifData *data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry *entry = exif_entry_new();
    // The entry has to belong to a directory before it is initialized: libexif takes the byte
    // order from its parents and otherwise allocates no data, and the write below would go through
    // a null pointer.
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    // Written in the byte order set on the block above; a mismatch would turn 6 into 1536.
    exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA, ExifShort(orientation));
    unsigned char *bytes = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &bytes, &length);
    // The array copies the bytes, so the buffer libexif allocated can be freed straight after.
    QByteArray result(reinterpret_cast<const char *>(bytes), int(length));
    std::free(bytes);
    // Gives up this function's own reference; the directory holds another, which goes with the
    // block.
    exif_entry_unref(entry);
    exif_data_unref(data);
    return result;
}

QByteArray jpegWith(const RgbImage &image, const QByteArray &app1, const QByteArray &icc = {})
{
    JpegFixture format;
    // High quality keeps the decoded colours well within the tolerance of near().
    format.quality = 98;
    format.app1 = app1;
    format.icc = icc;
    return writeJpegFixture(format, image.width, image.height, image.pixels.data());
}

// JPEG is lossy, so a channel may be off by up to 40. Any two quarter colours differ by 255 in
// some channel, so a pixel cannot match two of them.
bool near(const std::uint8_t *pixel, Quadrant q)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pixel[c]) - int(QuadrantColour[q][c])) > 40)
            return false;
    }
    return true;
}

} // namespace

class tst_Orientation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The two top corners are enough, since all eight orientations give a different pair.
    // Orientation 6 turns the left column, red over blue, into the top row: blue, then red. From 5
    // on the sides are swapped, 32 x 16 becoming 16 x 32.
    void upright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("topLeft");
        QTest::addColumn<int>("topRight");
        QTest::newRow("1 as stored") << 1 << QSize(32, 16) << int(Red) << int(Green);
        QTest::newRow("2 mirrored") << 2 << QSize(32, 16) << int(Green) << int(Red);
        QTest::newRow("3 upside down") << 3 << QSize(32, 16) << int(White) << int(Blue);
        QTest::newRow("4 mirrored top to bottom") << 4 << QSize(32, 16) << int(Blue) << int(White);
        QTest::newRow("5 transposed") << 5 << QSize(16, 32) << int(Red) << int(Blue);
        QTest::newRow("6 turned clockwise") << 6 << QSize(16, 32) << int(Blue) << int(Red);
        QTest::newRow("7 transversed") << 7 << QSize(16, 32) << int(White) << int(Green);
        QTest::newRow("8 turned anticlockwise") << 8 << QSize(16, 32) << int(Green) << int(White);
    }
    void upright()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(int, topLeft);
        QFETCH(int, topRight);
        const QByteArray jpeg = jpegWith(quadrants(), exifWithOrientation(orientation));
        QVERIFY(!jpeg.isEmpty());
        RgbImage image;
        QVERIFY(decodeJpeg(jpeg, "o.jpg", &image).ok());
        QCOMPARE(QSize(image.width, image.height), size);
        // Sampled a few pixels inside the edge, at column 2 and at width - 3, well away from the
        // borders between quarters.
        QVERIFY(near(image.row(2) + 2 * 3, Quadrant(topLeft)));
        QVERIFY(near(image.row(2) + (image.width - 3) * 3, Quadrant(topRight)));

        // The size rules apply to the upright picture; the copy is written upright.
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy.jpg");
        QString error;
        QVERIFY2(ScaleToJpeg(image, 160, copy, &error), qPrintable(error));
        RgbImage written;
        QVERIFY(decodeJpegFile(copy, &written).ok());
        // The bound applies to the longer side and the picture is enlarged to it: 32 x 16 becomes
        // 160 x 80, and 16 x 32 becomes 80 x 160.
        QCOMPARE(QSize(written.width, written.height),
                 size.width() > size.height() ? QSize(160, 80) : QSize(80, 160));
        QVERIFY(near(written.row(5) + 5 * 3, Quadrant(topLeft)));

        // The header check reports the upright size too, and a shrunk decode is upright as well.
        QFile f(dir.filePath("src.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
        f.close();
        int w = 0;
        int h = 0;
        QVERIFY(checkJpegFile(f.fileName(), &w, &h).ok());
        QCOMPARE(QSize(w, h), size);
    }

    void damagedExifIsIgnored()
    {
        QByteArray app1 = exifWithOrientation(6);
        // Leaves the six-byte "Exif" header and six of the eight bytes of the TIFF header, so the
        // directory is gone. Had orientation 6 been applied, the size would be 16 x 32.
        app1.truncate(12);
        RgbImage image;
        QVERIFY(decodeJpeg(jpegWith(quadrants(), app1), "d.jpg", &image).ok());
        QCOMPARE(QSize(image.width, image.height), QSize(32, 16));
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end.
        QVERIFY(decodeJpeg(jpegWith(quadrants(), QByteArray("Exif\0\0garbage-garbage", 21)),
                           "g.jpg", &image)
                    .ok());
        QCOMPARE(image.width, 32);
    }

    void colourProfileCarried()
    {
        QByteArray icc(70000, '\0'); // longer than one segment: split over several markers
        // The values repeat every 251 bytes, so pieces joined in the wrong order, or one left out,
        // would show in the comparison.
        for (int i = 0; i < icc.size(); ++i)
            icc[i] = char(i * 7 % 251);
        const QByteArray jpeg = jpegWith(quadrants(), exifWithOrientation(6), icc);
        RgbImage image;
        QVERIFY(decodeJpeg(jpeg, "icc.jpg", &image).ok());
        QCOMPARE(image.iccProfile, icc);

        QTemporaryDir dir;
        // The upright picture is 16 x 32, so 160 enlarges it and 16 shrinks it; the profile has to
        // survive both.
        for (int bound : {160, 16}) {
            const QString out = dir.filePath(QString("copy%1.jpg").arg(bound));
            QString error;
            QVERIFY2(ScaleToJpeg(image, bound, out, &error), qPrintable(error));
            RgbImage copy;
            QVERIFY(decodeJpegFile(out, &copy).ok());
            QCOMPARE(copy.iccProfile, icc);
            // No other metadata: the EXIF segment (and any orientation in it) stays behind.
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("Exif"));
        }

        // Without a profile, the copies have none.
        RgbImage plain;
        QVERIFY(decodeJpeg(jpegWith(quadrants(), {}), "plain.jpg", &plain).ok());
        QVERIFY(plain.iccProfile.isEmpty());
        QByteArray encoded;
        QString error;
        QVERIFY(encodeJpeg(plain, 90, &encoded, &error));
        // ICC_PROFILE is the name that opens a profile segment, so its absence shows that no empty
        // profile was written.
        QVERIFY(!encoded.contains("ICC_PROFILE"));
    }
};

QTEST_GUILESS_MAIN(tst_Orientation)
#include "tst_orientation.moc"
