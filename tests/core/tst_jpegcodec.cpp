/*
 * Tests the JPEG decoder, the encoder and the header check on pictures made as the tests run. The
 * static helpers at the top build samples, turn them into JPEG bytes and patch or cut those bytes.
 * The tests then hand the bytes to the in-memory calls, or write them to a temporary folder for
 * the calls that take a file name. Colours are compared with a small tolerance, since JPEG is
 * lossy, while failures are compared by their kind and by pieces of the Russian message. The test
 * class has no data members, so a test depends on no other having run before it.
 */
#include "image/jpegcodec.h"
#include "image/jpegerror.h"
#include "image/picturecodec.h"
#include "jpegfixture.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <vector>

using namespace fotolist;

// How a fixture is written (quality 95 here, so flat colours come out close).
using FixtureFormat = JpegFixture;
// QtTest keeps the values of a data row as QVariants, so addColumn and QFETCH accept this struct
// only once it is declared as a metatype.
Q_DECLARE_METATYPE(FixtureFormat)

static QByteArray makeJpeg(FixtureFormat format, int width, int height,
                           const std::vector<std::uint8_t> &samples)
{
    // The format came in by value, so setting the quality here leaves the caller's format as it
    // was.
    format.quality = 95;
    return writeJpegFixture(format, width, height, samples.data());
}

// Repeats one pixel over the whole picture. The length of pixel sets the number of components: 2 x
// 1 with {1, 2, 3} gives 1, 2, 3, 1, 2, 3, and a single value gives grayscale samples.
static std::vector<std::uint8_t> flatSamples(int width, int height,
                                             const std::vector<std::uint8_t> &pixel)
{
    std::vector<std::uint8_t> samples;
    // The product is taken in size_t; the loop below counts in int, which is enough for the small
    // pictures made here.
    samples.reserve(std::size_t(width) * std::size_t(height) * pixel.size());
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return samples;
}

// A colour picture through the library's own encoder.
static QByteArray rgbJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels = flatSamples(width, height, {r, g, b});
    QByteArray bytes;
    QString error;
    // QVERIFY returns without a value, so it cannot be used in a function that returns bytes. A
    // failure goes to the log instead, and the caller gets an empty array.
    if (!encodeJpeg(image, 90, &bytes, &error))
        qWarning("fixture: %s", qPrintable(error));
    return bytes;
}

// Offset of the first marker FF code, or -1.
static int findMarker(const QByteArray &jpeg, std::uint8_t code)
{
    // Compares raw byte pairs and does not walk the segments by their lengths. Inside
    // entropy-coded data a literal FF is followed by 00, so picture data does not pass for a
    // marker. An empty array or one of a single byte gives -1.
    for (int i = 0; i + 1 < jpeg.size(); ++i) {
        if (std::uint8_t(jpeg[i]) == 0xFF && std::uint8_t(jpeg[i + 1]) == code)
            return i;
    }
    return -1;
}

// The same picture with the size in its frame header (baseline, or progressive: C2) replaced.
static QByteArray withFrameSize(QByteArray jpeg, int width, int height, std::uint8_t frame = 0xC0)
{
    // The picture came in by value, so the caller's bytes stay as they were and can be patched
    // again for another row. Asking for the wrong frame code finds nothing and gives an empty
    // array.
    const int sof = findMarker(jpeg, frame);
    if (sof < 0)
        return {};
    // FF C0, length (2), precision (1), height (2), width (2)
    jpeg[sof + 5] = char(height >> 8);
    // Sizes are stored high byte first: a height of 60000 is 0xEA60, so EA goes to offset 5 and 60
    // to offset 6. The scan data is not touched, which is what makes a tiny file claim a huge
    // picture.
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// A short write counts as a failure. An empty array writes 0 bytes, which equals its size, so
// making an empty file succeeds.
static bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Largest difference of any channel of any pixel from (r, g, b).
static int maxDeviation(const RgbImage &image, int r, int g, int b)
{
    // A picture without pixels gives 0, the same as a perfect match, so a caller has to check the
    // size or the decoding result first.
    int worst = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
        worst = std::max({worst, std::abs(image.pixels[i] - r), std::abs(image.pixels[i + 1] - g),
                          std::abs(image.pixels[i + 2] - b)});
    }
    return worst;
}

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table of rows for the slot it is named after, which then runs once for each row. Both
// names have to change together, or the test loses its rows.
class tst_JpegCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesColourSpaces_data();
    void decodesColourSpaces();
    void roundTripKeepsLayout();
    void truncatedFileDecodes();
    void decodeFailures_data();
    void decodeFailures();
    void fileFailures_data();
    void fileFailures();
    void unreadableFile();
    void decodesFile();
    void encodesBaseline();
    void encodeFailures();
    void shrinkOnLoad_data();
    void shrinkOnLoad();
    void headerCheck();
    void hostileInput_data();
    void hostileInput();
    void colourProfileLimit_data();
    void colourProfileLimit();
    void deepestProgressionDecodes();
};

// Each row pairs a way of storing colour with the samples to store and the RGB the decoder must
// give for them. White is a column of its own because its samples depend on the storage.
void tst_JpegCodec::decodesColourSpaces_data()
{
    QTest::addColumn<FixtureFormat>("format");
    QTest::addColumn<QByteArray>("pixel"); // samples of one pixel as handed to libjpeg
    QTest::addColumn<QByteArray>("white"); // the same for white
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");

    // Where char is signed, a value such as 200 turns negative here, but its bits stay the same
    // and it is 200 again once copied into the std::uint8_t samples.
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray pixel;
        for (const int v : values)
            pixel.append(char(v));
        return pixel;
    };
    // The last two values are the adobe and progressive flags; decodesColourSpaces checks both
    // against the markers in the written file.
    const FixtureFormat ycc {JCS_RGB, 3, JCS_YCbCr, false, false};
    const FixtureFormat rgb {JCS_RGB, 3, JCS_RGB, true, false};
    const FixtureFormat gray {JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, false};
    const FixtureFormat cmyk {JCS_CMYK, 4, JCS_CMYK, false, false};
    const FixtureFormat adobeCmyk {JCS_CMYK, 4, JCS_CMYK, true, false};
    // libjpeg turns the given CMYK into YCCK and back; YCCK files always carry the Adobe
    // marker, so the given values are the inverted ones.
    const FixtureFormat ycck {JCS_CMYK, 4, JCS_YCCK, true, false};
    const FixtureFormat progressive {JCS_RGB, 3, JCS_YCbCr, false, true};
    const FixtureFormat progressiveGray {JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, true};
    const FixtureFormat progressiveCmyk {JCS_CMYK, 4, JCS_CMYK, true, true};

    const QByteArray white3 = bytes({255, 255, 255});
    const QByteArray white1 = bytes({255});
    // With plain ink amounts white is no ink at all, four zeros; with inverted ones it is four
    // times 255.
    const QByteArray whiteInk = bytes({0, 0, 0, 0});
    const QByteArray whiteAdobe = bytes({255, 255, 255, 255});

    QTest::newRow("ycbcr") << ycc << bytes({200, 40, 90}) << white3 << 200 << 40 << 90;
    QTest::newRow("rgb stored as rgb")
        << rgb << bytes({10, 250, 130}) << white3 << 10 << 250 << 130;
    QTest::newRow("grayscale") << gray << bytes({100}) << white1 << 100 << 100 << 100;
    QTest::newRow("progressive") << progressive << bytes({30, 60, 220}) << white3 << 30 << 60
                                 << 220;
    QTest::newRow("progressive grayscale")
        << progressiveGray << bytes({22}) << white1 << 22 << 22 << 22;

    // Plain CMYK holds ink amounts: R = (255 - C) * (255 - K) / 255.
    QTest::newRow("cmyk red") << cmyk << bytes({0, 255, 255, 0}) << whiteInk << 255 << 0 << 0;
    QTest::newRow("cmyk black ink") << cmyk << bytes({0, 0, 0, 255}) << whiteInk << 0 << 0 << 0;
    // R = (255 - 51) * (255 - 51) / 255 = 163.2, G = 255 * 204 / 255 = 204, B = (255 - 102) * 204
    // / 255 = 122.4.
    QTest::newRow("cmyk mixed") << cmyk << bytes({51, 0, 102, 51}) << whiteInk << 163 << 204 << 122;

    // Adobe CMYK holds them inverted: R = C * K / 255.
    QTest::newRow("adobe cmyk red")
        << adobeCmyk << bytes({255, 0, 0, 255}) << whiteAdobe << 255 << 0 << 0;
    QTest::newRow("adobe cmyk black ink")
        << adobeCmyk << bytes({255, 255, 255, 0}) << whiteAdobe << 0 << 0 << 0;
    // These samples are 255 minus those of the plain mixed row (51, 0, 102, 51), so the same
    // colour must come out: R = 204 * 204 / 255 = 163.2. A decoder that ignored the Adobe marker
    // would give a different one.
    QTest::newRow("adobe cmyk mixed")
        << adobeCmyk << bytes({204, 255, 153, 204}) << whiteAdobe << 163 << 204 << 122;
    QTest::newRow("progressive adobe cmyk")
        << progressiveCmyk << bytes({204, 255, 153, 204}) << whiteAdobe << 163 << 204 << 122;

    QTest::newRow("ycck red") << ycck << bytes({255, 0, 0, 255}) << whiteAdobe << 255 << 0 << 0;
    // The same samples and the same result as in the Adobe CMYK row: the trip through YCCK must
    // not show.
    QTest::newRow("ycck mixed") << ycck << bytes({204, 255, 153, 204}) << whiteAdobe << 163 << 204
                                << 122;
}

// Writes a banded picture in the row's format, makes sure the file really has that format, and
// compares the decoded rows with the expected colour one by one.
void tst_JpegCodec::decodesColourSpaces()
{
    QFETCH(FixtureFormat, format);
    QFETCH(QByteArray, pixel);
    QFETCH(QByteArray, white);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    // makeJpeg passes the samples on as a bare pointer without a length, so a pixel with too few
    // components would have the fixture writer read past their end.
    QCOMPARE(pixel.size(), format.components);
    QCOMPARE(white.size(), format.components);

    // Bands of the colour (rows 0 to 15 and from 32 on) and white (rows 16 to 31), so that
    // rows must land where they belong; neither side is a whole number of 16 x 16 blocks, so
    // the partial edge blocks are decoded too.
    const int width = 37;
    // 37 is two blocks of 16 and 5 pixels over, 45 is two blocks and 13 rows over.
    const int height = 45;
    const auto isWhiteRow = [](int y) { return y >= 16 && y < 32; };
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        const QByteArray &p = isWhiteRow(y) ? white : pixel;
        for (int x = 0; x < width; ++x)
            samples.insert(samples.end(), p.begin(), p.end());
    }
    const QByteArray jpeg = makeJpeg(format, width, height, samples);
    QVERIFY(!jpeg.isEmpty());
    // FF EE is the marker segment Adobe uses and FF C2 the progressive frame header. Without these
    // two checks a fixture written in another format could pass and the row would test nothing
    // new.
    QCOMPARE(findMarker(jpeg, 0xEE) >= 0, format.adobe);
    QCOMPARE(findMarker(jpeg, 0xC2) >= 0, format.progressive);

    RgbImage image;
    const DecodeResult result = decodeJpeg(jpeg, QStringLiteral("colour.jpg"), &image);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(image.width, width);
    QCOMPARE(image.height, height);
    QCOMPARE(image.pixels.size(), std::size_t(width * height * 3));
    for (int y = 0; y < height; ++y) {
        // Chroma is smoothed across a band edge; the rows next to one are left out.
        if (y == 15 || y == 16 || y == 31 || y == 32)
            continue;
        // The row is wrapped as a picture of height 1 so that maxDeviation can judge it alone and
        // a failure can name the row.
        RgbImage row;
        row.width = width;
        row.height = 1;
        row.pixels.assign(image.row(y), image.row(y) + width * 3);
        const int deviation
            = isWhiteRow(y) ? maxDeviation(row, 255, 255, 255) : maxDeviation(row, r, g, b);
        // Three levels leave room for the rounding of quantisation and colour conversion.
        QVERIFY2(deviation <= 3,
                 qPrintable(QStringLiteral("row %1 starts %2 %3 %4")
                                .arg(y)
                                .arg(row.pixels[0])
                                .arg(row.pixels[1])
                                .arg(row.pixels[2])));
    }
}

// Encodes a picture with a different colour in each quarter and decodes it again. A flat picture
// would not show a flip, a mirrored row or red and blue swapped; this one does.
void tst_JpegCodec::roundTripKeepsLayout()
{
    // Four flat quadrants: rows must come out top to bottom, pixels left to right, channels
    // in RGB order.
    const int width = 64;
    const int height = 48;
    const std::uint8_t colours[4][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 250}};
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width * height * 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The index is 2 for the lower half plus 1 for the right half: x = 40, y = 30 gives 2
            // + 1 = 3, the near-white quadrant.
            const std::uint8_t *c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::copy(c, c + 3, image.row(y) + x * 3);
        }
    }
    QByteArray jpeg;
    QString error;
    QVERIFY2(encodeJpeg(image, 90, &jpeg, &error), qPrintable(error));
    QVERIFY(error.isEmpty());

    RgbImage decoded;
    const DecodeResult result = decodeJpeg(jpeg, QStringLiteral("quadrants.jpg"), &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(decoded.width, width);
    QCOMPARE(decoded.height, height);
    // Given as x, y in the order of the colours above. The points lie at least 16 pixels from the
    // borders at x = 32 and y = 24, where neighbouring colours blur into each other.
    const int probes[4][2] = {{8, 8}, {56, 8}, {8, 40}, {56, 40}};
    for (int q = 0; q < 4; ++q) {
        const std::uint8_t *p = decoded.row(probes[q][1]) + probes[q][0] * 3;
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(p[c] - colours[q][c]) <= 4, qPrintable(QString::number(q)));
    }
}

// A file that breaks off in its picture data still counts as decoded, at its full size. Both a
// baseline and a progressive file are cut, since the decoder gets through their data in different
// ways.
void tst_JpegCodec::truncatedFileDecodes()
{
    const FixtureFormat baseline;
    const FixtureFormat progressive {JCS_RGB, 3, JCS_YCbCr, false, true};
    for (const FixtureFormat &format : {baseline, progressive}) {
        const int width = 96;
        const int height = 96;
        const QByteArray jpeg
            = makeJpeg(format, width, height, flatSamples(width, height, {20, 120, 220}));
        QVERIFY(!jpeg.isEmpty());
        // Cut inside the entropy-coded data: the header stays whole, the end is missing.
        const int scan = findMarker(jpeg, 0xDA);
        // The cut below is worked out from this offset; with -1 it would fall at about half of the
        // whole file, for no good reason.
        QVERIFY(scan > 0);
        // Keeps everything before the scan and half of what follows: with the scan at 600 of 1000
        // bytes, the first 800 remain. In the progressive file the offset is that of the first
        // scan, so later scans may be lost whole.
        const QByteArray cut = jpeg.left(scan + (jpeg.size() - scan) / 2);

        RgbImage image;
        const DecodeResult result = decodeJpeg(cut, QStringLiteral("cut.jpg"), &image);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(image.width, width);
        QCOMPARE(image.height, height);
        QCOMPARE(image.pixels.size(), std::size_t(width * height * 3));
        // A progressive file brings its precision scan by scan, so after a cut even the first
        // pixel may be a rough value; for that one the size is all that is checked.
        if (!format.progressive) {
            // The part before the cut is the picture itself.
            const std::uint8_t *p = image.row(0);
            QVERIFY(std::abs(p[0] - 20) <= 3 && std::abs(p[1] - 120) <= 3
                    && std::abs(p[2] - 220) <= 3);
        }
    }
}

// The rows fall into three kinds of failure: no JPEG signature at the start, a signature with
// something unusable after it, and a size over the limit. At 3 bytes a pixel 18919 x 18919 takes
// 1073785683 bytes, just above 1 GiB (1073741824), while 18918 x 18918 would still fit.
void tst_JpegCodec::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("expected"); // part of the message besides the name

    const QByteArray valid = rgbJpeg(16, 16, 90, 90, 90);
    QVERIFY(!valid.isEmpty());
    const QString notJpeg = QStringLiteral("не является картинкой JPEG");
    const QString corrupt = QStringLiteral("Не могу декодировать картинку");

    QTest::newRow("empty") << QByteArray() << int(DecodeFailure::NotJpeg) << notJpeg;
    QTest::newRow("text") << QByteArray("just some text\n") << int(DecodeFailure::NotJpeg)
                          << notJpeg;
    // The length is given because the literal holds zero bytes, at the first of which it would
    // otherwise end: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                         << int(DecodeFailure::NotJpeg) << notJpeg;
    QTest::newRow("one byte") << QByteArray("\xFF", 1) << int(DecodeFailure::NotJpeg) << notJpeg;
    QTest::newRow("jpeg not at the start")
        << (QByteArray("xx") + valid) << int(DecodeFailure::NotJpeg) << notJpeg;

    // From here on the data starts with FF D8, so it is taken for a JPEG and the failure becomes
    // Corrupt instead of NotJpeg.
    QTest::newRow("soi then garbage")
        << QByteArray("\xFF\xD8garbage and more garbage") << int(DecodeFailure::Corrupt) << corrupt;
    QTest::newRow("header cut off") << valid.left(40) << int(DecodeFailure::Corrupt) << corrupt;
    QByteArray twelveBit = valid;
    // The precision byte comes after the marker and the length, two bytes each. The text expected
    // for this row is libjpeg's own English message.
    twelveBit[findMarker(valid, 0xC0) + 4] = char(12); // sample precision
    QTest::newRow("12-bit samples")
        << twelveBit << int(DecodeFailure::Corrupt) << QStringLiteral("precision 12");
    QTest::newRow("zero height") << withFrameSize(valid, 16, 0) << int(DecodeFailure::Corrupt)
                                 << corrupt;

    QTest::newRow("60000 x 60000")
        << withFrameSize(valid, 60000, 60000) << int(DecodeFailure::TooLarge)
        << QStringLiteral("слишком велика: 60000 x 60000 точек");
    // Just over 1 GiB of pixels: small enough to allocate, so only the size check stops it.
    QTest::newRow("just over the limit")
        << withFrameSize(valid, 18919, 18919) << int(DecodeFailure::TooLarge)
        << QStringLiteral("18919 x 18919");
    // Both sides are within libjpeg's own limit of 65500, but 65500 x 5500 x 3 is 1080750000
    // bytes: the limit is on the product, not on a side.
    QTest::newRow("wide and flat")
        << withFrameSize(valid, 65500, 5500) << int(DecodeFailure::TooLarge)
        << QStringLiteral("65500 x 5500");
}

// Checks the kind of failure, the file name and the reason in the message, and that no picture is
// left behind.
void tst_JpegCodec::decodeFailures()
{
    QFETCH(QByteArray, data);
    QFETCH(int, failure);
    QFETCH(QString, expected);

    // The picture starts out as a valid 1 x 1 one. Were it empty from the start, the checks at the
    // end could not tell a decoder that clears it from one that leaves it alone.
    RgbImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = {1, 2, 3};
    const DecodeResult result = decodeJpeg(data, QStringLiteral("/photos/bad.jpg"), &image);
    QCOMPARE(int(result.failure), failure);
    QVERIFY(!result.ok());
    // The name appears in quotes and with the platform's separators, so on Windows the slashes
    // turn into backslashes.
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(QStringLiteral("'/photos/bad.jpg'"))),
             qPrintable(result.error));
    QVERIFY2(result.error.contains(expected), qPrintable(result.error));
    QVERIFY(image.isNull());
    QVERIFY(image.pixels.empty());
}

// The kind tells fileFailures what to put on the disk under the name it then decodes.
void tst_JpegCodec::fileFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("failure");

    QTest::newRow("missing") << "missing" << int(DecodeFailure::OpenFailed);
    QTest::newRow("folder") << "folder" << int(DecodeFailure::OpenFailed);
    QTest::newRow("zero bytes") << "empty" << int(DecodeFailure::NotJpeg);
    QTest::newRow("text named jpg") << "text" << int(DecodeFailure::NotJpeg);
    QTest::newRow("too large") << "huge" << int(DecodeFailure::TooLarge);
}

void tst_JpegCodec::fileFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, failure);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("фото %1.jpg").arg(kind));
    // The kind "missing" matches none of these branches, so nothing is created and opening the
    // file has to fail.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(fileName).fileName()));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeRaw(fileName, QByteArray()));
    else if (kind == QLatin1String("text"))
        QVERIFY(writeRaw(fileName, "not a picture"));
    else if (kind == QLatin1String("huge"))
        QVERIFY(writeRaw(fileName, withFrameSize(rgbJpeg(16, 16, 1, 2, 3), 60000, 60000)));

    RgbImage image;
    const DecodeResult result = decodeJpegFile(fileName, &image);
    QCOMPARE(int(result.failure), failure);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(fileName)), qPrintable(result.error));
    if (failure == int(DecodeFailure::OpenFailed))
        QVERIFY2(result.error.startsWith(QStringLiteral("Не могу открыть файл")),
                 qPrintable(result.error));
    QVERIFY(image.isNull());

    // The header check fails the same way, short of decoding: a huge header is no failure there.
    const DecodeResult checked = checkJpegFile(fileName);
    QCOMPARE(int(checked.failure),
             failure == int(DecodeFailure::TooLarge) ? int(DecodeFailure::None) : failure);
    // The check for every picture format must come to the same verdict as the one for JPEG alone.
    QCOMPARE(int(checkPictureFile(fileName).failure), int(checked.failure));
}

// A file that exists but may not be read must fail as one that cannot be opened, not as a broken
// picture.
void tst_JpegCodec::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("locked.jpg"));
    QVERIFY(writeRaw(fileName, rgbJpeg(16, 16, 1, 2, 3)));
    // Has to come after the writing: an empty set of permissions takes away the right to write as
    // well.
    QVERIFY(QFile::setPermissions(fileName, QFileDevice::Permissions()));
    // Root reads it regardless: the decoding runs where permission bits stop it.
    RUN_WITHOUT_PRIVILEGES([&] {
        // Inside the lambda a failed QCOMPARE or QVERIFY2 returns from the lambda alone, not from
        // the test method.
        RgbImage image;
        const DecodeResult result = decodeJpegFile(fileName, &image);
        QCOMPARE(result.failure, DecodeFailure::OpenFailed);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(fileName)),
                 qPrintable(result.error));
    });
}

void tst_JpegCodec::decodesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With Cyrillic letters in the name, a decoder that passed the path on in the wrong encoding
    // would not find the file.
    const QString fileName = dir.filePath(QStringLiteral("снимок.jpeg"));
    QVERIFY(writeRaw(fileName, rgbJpeg(40, 30, 10, 200, 100)));

    RgbImage image;
    const DecodeResult result = decodeJpegFile(fileName, &image);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(image.width, 40);
    QCOMPARE(image.height, 30);
    QVERIFY(maxDeviation(image, 10, 200, 100) <= 3);
}

// Encodes noise at two qualities and looks at the markers to see which kind of file came out, then
// decodes the result to show that it is whole.
void tst_JpegCodec::encodesBaseline()
{
    // A picture with detail, so the quality setting shows in the size.
    RgbImage image;
    image.width = 120;
    image.height = 80;
    image.pixels.resize(std::size_t(image.width * image.height * 3));
    // A fixed seed gives the same noise on every run. The generator wraps at 32 bits, and the top
    // byte is taken because the low bits of such a generator repeat after a short period.
    std::uint32_t seed = 12345;
    for (std::uint8_t &v : image.pixels) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint8_t(seed >> 24);
    }

    QByteArray q90;
    QByteArray q50;
    QString error;
    QVERIFY2(encodeJpeg(image, 90, &q90, &error), qPrintable(error));
    QVERIFY2(encodeJpeg(image, 50, &q50, &error), qPrintable(error));
    QVERIFY(q90.startsWith("\xFF\xD8"));
    QVERIFY(q90.endsWith("\xFF\xD9"));
    // Offset 0 belongs to the FF D8 that starts the file, so a frame header must lie beyond it.
    QVERIFY(findMarker(q90, 0xC0) > 0); // baseline frame
    QCOMPARE(findMarker(q90, 0xC2), -1); // no progressive frame
    // FF C1 would be an extended sequential frame, which is not baseline either.
    QCOMPARE(findMarker(q90, 0xC1), -1);
    // If the encoder ignored its quality argument, the two files would be equally long.
    QVERIFY(q90.size() > q50.size());

    RgbImage decoded;
    const DecodeResult result = decodeJpeg(q90, QStringLiteral("noise.jpg"), &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(decoded.width, 120);
    QCOMPARE(decoded.height, 80);
}

// Three pictures that cannot be encoded: an empty one, one whose pixels do not match its size, and
// one too wide for libjpeg.
void tst_JpegCodec::encodeFailures()
{
    // Filled beforehand, to show that a failed call empties the output and leaves no earlier bytes
    // for the caller to take for a picture.
    QByteArray out("stale");
    QString error;
    QVERIFY(!encodeJpeg(RgbImage(), 90, &out, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(out.isEmpty());

    RgbImage mismatched;
    mismatched.width = 4;
    mismatched.height = 4;
    // A 4 x 4 picture needs 48 bytes. Encoding it from these 5 would read past the end of the
    // pixels, so it must be refused beforehand.
    mismatched.pixels.resize(5);
    error.clear();
    QVERIFY(!encodeJpeg(mismatched, 90, &out, &error));
    QVERIFY(!error.isEmpty());

    // Wider than JPEG allows: libjpeg itself refuses, after its buffer was set up.
    RgbImage wide;
    wide.width = 70000;
    wide.height = 1;
    wide.pixels.assign(std::size_t(wide.width) * 3, 128);
    error.clear();
    QVERIFY(!encodeJpeg(wide, 90, &out, &error));
    // The number comes from libjpeg's message about the largest side it supports, so its text must
    // reach the caller.
    QVERIFY2(error.contains(QStringLiteral("65500")), qPrintable(error));
    QVERIFY(out.isEmpty());
}

// The decoder may halve the picture up to three times, as long as its long side stays at least
// minLongSide; 0 asks for full size. For 1601 x 1203 and 390 an eighth gives 201, too small, so a
// quarter is taken: 400.25 and 300.75 round up to 401 x 301. For 1600 and 801 even a half, 800, is
// one pixel short.
void tst_JpegCodec::shrinkOnLoad_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("minLongSide");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("full when not asked") << 1600 << 1200 << 0 << QSize(1600, 1200);
    QTest::newRow("eighth") << 1600 << 1200 << 200 << QSize(200, 150);
    QTest::newRow("quarter, rounded up") << 1601 << 1203 << 390 << QSize(401, 301);
    QTest::newRow("half") << 1600 << 1200 << 700 << QSize(800, 600);
    QTest::newRow("portrait half") << 1200 << 1600 << 800 << QSize(600, 800);
    QTest::newRow("just too small for half") << 1600 << 1200 << 801 << QSize(1600, 1200);
    QTest::newRow("small picture stays full") << 100 << 80 << 160 << QSize(100, 80);
}

// Compares the size the decoder chose with the one in the row and looks at the pixel in the
// middle.
void tst_JpegCodec::shrinkOnLoad()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, minLongSide);
    QFETCH(QSize, decoded);
    const QByteArray jpeg = rgbJpeg(width, height, 200, 40, 90);
    RgbImage image;
    QVERIFY(decodeJpeg(jpeg, QStringLiteral("shrink.jpg"), &image, minLongSide).ok());
    QCOMPARE(QSize(image.width, image.height), decoded);
    // The pixels must be counted by the reduced size, not by the one in the file's header.
    QCOMPARE(image.pixels.size(), std::size_t(decoded.width()) * std::size_t(decoded.height()) * 3);
    // A flat colour stays that colour at every scale.
    const std::uint8_t *middle = image.row(image.height / 2) + (image.width / 2) * 3;
    QVERIFY(std::abs(middle[0] - 200) <= 3 && std::abs(middle[1] - 40) <= 3
            && std::abs(middle[2] - 90) <= 3);
}

// The header check gives the size without decoding the picture, and refuses a file whose header is
// not whole. The two sides differ, so width and height swapped would show.
void tst_JpegCodec::headerCheck()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("header.jpg"));
    QVERIFY(writeRaw(fileName, rgbJpeg(321, 123, 1, 2, 3)));
    int width = 0;
    int height = 0;
    QVERIFY(checkJpegFile(fileName, &width, &height).ok());
    QCOMPARE(QSize(width, height), QSize(321, 123));
    // Cut in the middle of the header: no picture.
    QVERIFY(writeRaw(fileName, rgbJpeg(321, 123, 1, 2, 3).left(100)));
    QVERIFY(!checkJpegFile(fileName).ok());
}

// Records what the decoder hands on: a refusal before the start means nothing was allocated
// for the pixels.
struct RecordingSink : DecodeSink {
    int start(const DecodeResult &, int, int, const QByteArray &profile) override
    {
        // Counted rather than flagged, so that hostileInput can also tell a second start from a
        // single one.
        ++starts;
        iccProfile = profile;
        return 1;
    }
    // Keeps the latest count and does not add them up: after a whole picture of 16 rows
    // colourProfileLimit expects 16 here.
    void take(const RgbRows &, int available) override { rows = available; }
    int starts = 0;
    int rows = 0;
    QByteArray iccProfile;
};

// Small files that would cost the decoder much time or memory. The started column separates those
// refused on the header and the amount of data from those noticed once the scans are being read.
void tst_JpegCodec::hostileInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("expected"); // part of the message besides the name
    QTest::addColumn<bool>("started"); // the pixels' buffers were made before the refusal

    // Ten thousand copies of a scan that goes over every block's 63 AC coefficients.
    QTest::newRow("scan bomb") << writeScanBomb(256, 256, 10000) << int(DecodeFailure::Corrupt)
                               << QStringLiteral("сканы проходят картинку больше 16 раз") << true;
    // Scans of one coefficient a block: the work stays small, their number does not.
    QTest::newRow("many narrow scans")
        << writeScanBomb(64, 64, 400, BombScan::Narrow) << int(DecodeFailure::Corrupt)
        << QStringLiteral("больше 300 сканов") << true;

    // Sizes below the pixel limit, claimed by files of a few hundred bytes.
    const QByteArray baseline = rgbJpeg(16, 16, 90, 90, 90);
    // Full chroma matters for the 18000 row: 18000 x 18000 x 3 coefficients of 2 bytes are
    // 1944000000 bytes. With chroma halved both ways they would be 972000000, below 1 GiB, and the
    // row would no longer fail as TooLarge.
    const FixtureFormat progressive444 {JCS_RGB, 3, JCS_YCbCr, false, true, true};
    const QByteArray progressive
        = makeJpeg(progressive444, 16, 16, flatSamples(16, 16, {90, 90, 90}));
    const QString tooShort = QStringLiteral("слишком мало данных");
    QTest::newRow("baseline claiming 10000 x 10000")
        << withFrameSize(baseline, 10000, 10000) << int(DecodeFailure::Corrupt)
        << tooShort + QStringLiteral(" для 10000 x 10000 точек") << false;
    // The frame code has to be given: a progressive file has no FF C0, and withFrameSize would
    // return an empty array. The coefficients would take 600 MB, less than the limit, so it is the
    // shortage of data that stops this one.
    QTest::newRow("progressive claiming 10000 x 10000")
        << withFrameSize(progressive, 10000, 10000, 0xC2) << int(DecodeFailure::Corrupt) << tooShort
        << false;
    // 972 MB of pixels would pass; 1.9 GB of coefficients do not.
    QTest::newRow("progressive claiming 18000 x 18000")
        << withFrameSize(progressive, 18000, 18000, 0xC2) << int(DecodeFailure::TooLarge)
        << QStringLiteral("слишком велика: 18000 x 18000 точек") << false;
    // Cut right after its scan header: a truncated picture with data for half its size still
    // decodes (truncatedFileDecodes), this one has next to nothing left.
    const QByteArray large = rgbJpeg(512, 512, 1, 2, 3);
    // A scan header for three components takes 14 bytes, so about 26 bytes of picture data are
    // left for 512 x 512 pixels.
    QTest::newRow("cut just after the scan header")
        << large.left(findMarker(large, 0xDA) + 40) << int(DecodeFailure::Corrupt) << tooShort
        << false;
}

// Sends the same data down three paths, whole picture, row by row and reduced, and expects the
// same failure and message from each, so that a limit added to one path cannot be forgotten in
// another.
void tst_JpegCodec::hostileInput()
{
    QFETCH(QByteArray, data);
    QFETCH(int, failure);
    QFETCH(QString, expected);
    QFETCH(bool, started);
    // Catches a fixture that could not be built, which would otherwise fail further down as a file
    // that is no JPEG.
    QVERIFY(!data.isEmpty());

    const QString name = QStringLiteral("/photos/злой.jpg");
    RgbImage image;
    const DecodeResult whole = decodeJpeg(data, name, &image);
    RecordingSink sink;
    const DecodeResult rows = decodeJpegRows(data, name, &sink);
    // The window's preview decodes at a DCT scale: the same refusals.
    const DecodeResult scaled = decodeJpeg(data, name, &image, 100);
    for (const DecodeResult &result : {whole, rows, scaled}) {
        QCOMPARE(int(result.failure), failure);
        QVERIFY2(result.error.contains(QStringLiteral("'%1'").arg(QDir::toNativeSeparators(name))),
                 qPrintable(result.error));
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
    }
    QVERIFY(image.isNull());
    // The scan bombs are refused after the sink was started; for the other rows the sink must not
    // have been called at all.
    QCOMPARE(sink.starts, started ? 1 : 0);
    if (!started)
        QCOMPARE(sink.rows, 0);
}

// The limit is inclusive: 1048576 bytes are kept, 1048577 are not. In the last row 255 is the
// highest number of pieces a profile can be split into, and 65519 the most bytes one marker
// segment has room for beside its 14-byte header.
void tst_JpegCodec::colourProfileLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");

    QTest::newRow("a few kilobytes") << 3144 << true;
    QTest::newRow("exactly 1 MiB") << (1 << 20) << true;
    // The parentheses keep the shift apart from the streaming operator, which would otherwise add
    // 1 and 20 to the row as two values.
    QTest::newRow("a byte over 1 MiB") << (1 << 20) + 1 << false;
    QTest::newRow("the most a file holds") << 255 * 65519 << false;
}

// A profile over the limit is dropped with a warning and the picture is still decoded. Whole
// decoding, decoding by rows and both file checks must agree on that.
void tst_JpegCodec::colourProfileLimit()
{
    QFETCH(int, size);
    QFETCH(bool, kept);

    // The second term makes each stretch of 256 bytes differ from the one before: byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 modulo 256. Pieces of the profile put together in the
    // wrong order would therefore show.
    QByteArray profile(size, '\0');
    for (int i = 0; i < size; ++i)
        profile[i] = char(i * 7 + i / 251);
    FixtureFormat format;
    format.icc = profile;
    const QByteArray jpeg = makeJpeg(format, 24, 16, flatSamples(24, 16, {10, 20, 30}));
    QVERIFY(!jpeg.isEmpty());
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("профиль.jpg"));
    QVERIFY(writeRaw(fileName, jpeg));

    RgbImage image;
    const DecodeResult whole = decodeJpegFile(fileName, &image);
    RecordingSink sink;
    const DecodeResult rows = decodeJpegFileRows(fileName, &sink);
    const DecodeResult checked = checkJpegFile(fileName);
    // The check for every format reads the file's first 256 KiB once: a profile that runs on
    // past them is read all the same.
    int width = 0;
    const DecodeResult checkedPicture = checkPictureFile(fileName, &width);
    QCOMPARE(width, 24);
    QCOMPARE(image.iccProfile, kept ? profile : QByteArray());
    QCOMPARE(sink.iccProfile, kept ? profile : QByteArray());
    QCOMPARE(sink.rows, 16);
    for (const DecodeResult &result : {whole, rows, checked, checkedPicture}) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        // Without a warning a kept profile would look no different from a dropped one, so both the
        // silence and the message are checked; the message names the file and the profile's size
        // in bytes.
        if (kept) {
            QVERIFY2(result.warning.isEmpty(), qPrintable(result.warning));
        } else {
            QVERIFY2(result.warning.contains(QDir::toNativeSeparators(fileName)),
                     qPrintable(result.warning));
            QVERIFY2(result.warning.contains(QStringLiteral("%1 байт").arg(size)),
                     qPrintable(result.warning));
        }
    }
    // The copies carry what the decoder kept.
    QByteArray copy;
    QString error;
    QVERIFY2(encodeJpeg(image, 90, &copy, &error), qPrintable(error));
    RgbImage back;
    QVERIFY(decodeJpeg(copy, QStringLiteral("copy.jpg"), &back).ok());
    // For a dropped profile the copy must have none either.
    QCOMPARE(back.iccProfile, kept ? profile : QByteArray());
}

// Rewrites a baseline file as a progressive one with its coefficients spread over as many steps as
// possible and expects the same picture. The limits on scans that hostileInput tests must leave
// room for such a file.
void tst_JpegCodec::deepestProgressionDecodes()
{
    // Noise, so that every coefficient has bits to refine.
    const int width = 75;
    const int height = 53;
    std::vector<std::uint8_t> samples(std::size_t(width) * height * 3);
    std::uint32_t seed = 12345;
    for (std::uint8_t &sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = std::uint8_t(seed >> 24);
    }
    // With full and with reduced chroma the colour components have different numbers of blocks, so
    // the scans cover them differently.
    for (const bool fullChroma : {false, true}) {
        FixtureFormat format;
        format.fullChroma = fullChroma;
        const QByteArray baseline = makeJpeg(format, width, height, samples);
        const QByteArray deepest = writeDeepestProgression(baseline);
        QVERIFY(!deepest.isEmpty());
        // Makes sure the rewritten file is progressive; were it still baseline, the comparison
        // below would prove nothing.
        QVERIFY(findMarker(deepest, 0xC2) >= 0);
        RgbImage expected;
        RgbImage decoded;
        QVERIFY(decodeJpeg(baseline, QStringLiteral("baseline.jpg"), &expected).ok());
        const DecodeResult result = decodeJpeg(deepest, QStringLiteral("deep.jpg"), &decoded);
        QVERIFY2(result.ok(), qPrintable(result.error));
        // No tolerance here: both files hold the same quantised coefficients, only in another
        // order, so a single differing value means that a refinement step was lost or misread.
        QVERIFY(decoded.pixels == expected.pixels);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code, which has to be compiled here because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_JpegCodec)
#include "tst_jpegcodec.moc"
