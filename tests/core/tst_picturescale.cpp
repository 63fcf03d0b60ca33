/*
 * Checks the sizes, pixels and files of scaled picture copies. Expected pixels come from small
 * tables, from a plain floating-point filter written here, or from the whole-picture path, against
 * which the row and plane paths are measured. For those paths a JPEG made in memory is decoded
 * into a sink that passes the rows to resamplers as they arrive. The last tests write copies into
 * temporary folders and look at what is left there after success and failure.
 */
#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "imagefixture.h"
#include "jpegfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace fotolist;

static RgbImage flatImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Fills a picture with one colour, three bytes per pixel and no padding between rows. It
    // serves both as a source and as the expected result.
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    return image;
}

// One-channel values of a picture whose three channels are alike.
static RgbImage grayImage(int width, int height, const QList<int> &values)
{
    // The values go row by row and must number width times height: their count is not checked
    // here, and the size is taken from the arguments.
    RgbImage image;
    image.width = width;
    image.height = height;
    for (const int v : values)
        image.pixels.insert(image.pixels.end(), 3, std::uint8_t(v));
    return image;
}

static QList<int> redChannel(const RgbImage &image)
{
    // One value in three is enough for pictures made by grayImage(); knownValues() checks
    // separately that the other two channels agree.
    QList<int> values;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        values.push_back(image.pixels[i]);
    return values;
}

static RgbImage noiseImage(int width, int height, std::uint32_t seed)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    for (std::uint8_t &v : image.pixels) {
        // The unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same picture
        // on each platform. The top byte is used because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        v = std::uint8_t(seed >> 24);
    }
    return image;
}

// The filter written out directly in floating point, one output pixel at a time: along a
// shrinking axis the weight of a source pixel is the length of its overlap with the output
// pixel's span, along a growing axis the linear weights around the pixel centre.
static std::vector<std::pair<int, double>> referenceTaps(int source, int target, int i)
{
    // The weights for one output pixel add up to 1. For 3 pixels shrunk to 2 the scale is 1.5, and
    // output pixel 0 spans 0 to 1.5: source pixel 0 gets 1/1.5 = 0.667 and pixel 1 gets 0.5/1.5 =
    // 0.333.
    std::vector<std::pair<int, double>> taps;
    const double scale = double(source) / target;
    if (target < source) {
        const double begin = i * scale;
        const double end = (i + 1) * scale;
        // The test against source stops the loop at the last pixel even if rounding puts the end
        // of the span slightly beyond it.
        for (int k = int(std::floor(begin)); k < source && k < end; ++k) {
            const double overlap = std::min(end, k + 1.0) - std::max(begin, double(k));
            if (overlap > 0)
                taps.emplace_back(k, overlap / scale);
        }
    } else if (target > source) {
        // For 2 pixels grown to 8 the first centre is 0.5 * 0.25 - 0.5 = -0.375; the clamp moves
        // it to 0, so the edge pixel is repeated.
        const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(source - 1));
        const int k = int(std::floor(centre));
        const double fraction = centre - k;
        taps.emplace_back(k, 1 - fraction);
        // The last source pixel has no right neighbour. The centre is clamped to that pixel, so
        // the fraction left out here is 0 and no weight is lost.
        if (k + 1 < source)
            taps.emplace_back(k + 1, fraction);
    } else {
        taps.emplace_back(i, 1.0);
    }
    return taps;
}

// Weighs rows and columns in a single pass and rounds once at the end, so no intermediate rounding
// enters the reference. Each output pixel reads all the source pixels it covers, which is
// affordable only for small pictures.
static RgbImage referenceResample(const RgbImage &source, QSize target)
{
    RgbImage result;
    result.width = target.width();
    result.height = target.height();
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height) * 3);
    for (int y = 0; y < result.height; ++y) {
        const auto rows = referenceTaps(source.height, result.height, y);
        for (int x = 0; x < result.width; ++x) {
            const auto columns = referenceTaps(source.width, result.width, x);
            for (int c = 0; c < 3; ++c) {
                double value = 0;
                for (const auto &[sy, wy] : rows) {
                    for (const auto &[sx, wx] : columns)
                        value += wy * wx * source.row(sy)[sx * 3 + c];
                }
                // The weights add up to 1, so the value stays within 0 to 255 and needs no clamp.
                result.row(y)[x * 3 + c] = std::uint8_t(std::lround(value));
            }
        }
    }
    return result;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare the
// content with something that is not empty.
static QByteArray readRaw(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing cuts an existing file to nothing first; a short write counts as a failure.
static bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class tst_PictureScale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scaledSize_data();
    void scaledSize();
    void scaledSizeKeepsBound();
    void flatColourStaysExact_data();
    void flatColourStaysExact();
    void knownValues_data();
    void knownValues();
    void matchesReference_data();
    void matchesReference();
    void refusesEmpty();
    void rowsMatchWholePicture();
    void planarCopies_data();
    void planarCopies();
    void scaleToJpegWrites_data();
    void scaleToJpegWrites();
    void scaleToJpegReplaces();
    void scaleToJpegMissingFolder();
    void scaleToJpegFailureKeepsTarget();
};

void tst_PictureScale::scaledSize_data()
{
    // The bound is the length wanted for the longer side, for small pictures too: 100 x 50 grows
    // to 160 x 80.
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("landscape") << 1600 << 1200 << 160 << QSize(160, 120);
    QTest::newRow("portrait") << 1200 << 1600 << 160 << QSize(120, 160);
    // 768 * 150 / 1024 = 112.5, which becomes 113.
    QTest::newRow("112.5 rounds up") << 1024 << 768 << 150 << QSize(150, 113);
    QTest::newRow("square") << 800 << 800 << 160 << QSize(160, 160);
    QTest::newRow("enlarged") << 100 << 50 << 160 << QSize(160, 80);
    QTest::newRow("1365 preset") << 2048 << 1536 << 1365 << QSize(1365, 1024);
    // 1024 * 640 / 1365 is about 480.1 and still gives 481: the shorter side is rounded up, not to
    // the nearest number.
    QTest::newRow("480.1 rounds up") << 1365 << 1024 << 640 << QSize(640, 481);
    QTest::newRow("1 x 1") << 1 << 1 << 160 << QSize(160, 160);
    QTest::newRow("1 x 1 to 1") << 1 << 1 << 1 << QSize(1, 1);
    // 1 / (1 / 61) is a hair above 61 in extended precision; a square stays square.
    QTest::newRow("1 x 1 to 61") << 1 << 1 << 61 << QSize(61, 61);
    // 160 / 10000 of a pixel rounds up to 1, so an extreme strip does not lose its shorter side.
    QTest::newRow("very wide") << 10000 << 1 << 160 << QSize(160, 1);
    QTest::newRow("very tall") << 1 << 10000 << 160 << QSize(1, 160);
    QTest::newRow("widest jpeg") << 65500 << 1 << 16 << QSize(16, 1);
    QTest::newRow("bound 1") << 3 << 2 << 1 << QSize(1, 1);
    QTest::newRow("a third rounds up") << 300 << 100 << 100 << QSize(100, 34);
    // A bound or side that is not positive gives an invalid size, not a size of zero or one.
    QTest::newRow("zero bound") << 100 << 100 << 0 << QSize();
    QTest::newRow("zero width") << 0 << 100 << 160 << QSize();
    QTest::newRow("negative height") << 100 << -5 << 160 << QSize();
}

void tst_PictureScale::scaledSize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, bound);
    QFETCH(QSize, expected);
    // The test slot has the same name and hides the function inside the class, so the namespace
    // has to be written out.
    QCOMPARE(fotolist::scaledSize(w, h, bound), expected);
}

void tst_PictureScale::scaledSizeKeepsBound()
{
    // The longer side is the bound, the other one is between 1 and the bound, and squares stay
    // square, for every size up to 600 against the preset bounds.
    for (const int bound : {61, 100, 115, 150, 160, 640, 1024, 1365}) {
        for (int a = 1; a <= 600; ++a) {
            QCOMPARE(fotolist::scaledSize(a, a, bound), QSize(bound, bound));
            // For a below 7 the fixed 7 is the longer side, so the checks below first ask which
            // side is longer instead of taking a for it.
            for (const int b : {1, 7, a / 2 + 1, a}) {
                const QSize landscape = fotolist::scaledSize(a, b, bound);
                const QSize portrait = fotolist::scaledSize(b, a, bound);
                if (b <= a) {
                    QCOMPARE(landscape.width(), bound);
                    QVERIFY(landscape.height() >= 1 && landscape.height() <= bound);
                }
                // Turning the picture must only swap the sides of the result; a rounding that
                // differed between width and height would show here.
                if (b < a) {
                    QCOMPARE(portrait.height(), bound);
                    QCOMPARE(portrait.width(), landscape.height());
                }
            }
        }
    }
    // The proportional side is worked out in extended precision in the stated order: here
    // 15 / (25 / 1365) comes out a hair above 819, which rounds up. Only a 64-bit significand
    // gives exactly that.
    if (std::numeric_limits<long double>::digits == 64)
        QCOMPARE(fotolist::scaledSize(25, 15, 1365), QSize(1365, 820));
}

void tst_PictureScale::flatColourStaysExact_data()
{
    // The sizes shrink, grow or keep each axis, also in opposite directions, since the two axes
    // may take different ways through the resampler.
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");

    QTest::newRow("same size") << QSize(7, 5) << QSize(7, 5);
    QTest::newRow("halved") << QSize(64, 48) << QSize(32, 24);
    QTest::newRow("odd shrink") << QSize(101, 67) << QSize(13, 9);
    QTest::newRow("to one pixel") << QSize(37, 23) << QSize(1, 1);
    QTest::newRow("grown") << QSize(3, 2) << QSize(29, 17);
    QTest::newRow("one pixel grown") << QSize(1, 1) << QSize(5, 4);
    QTest::newRow("wider, lower") << QSize(10, 40) << QSize(33, 7);
    QTest::newRow("narrower, higher") << QSize(40, 10) << QSize(7, 33);
    QTest::newRow("very wide") << QSize(5000, 1) << QSize(160, 1);
    QTest::newRow("very tall") << QSize(1, 5000) << QSize(1, 160);
}

void tst_PictureScale::flatColourStaysExact()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // Weights that add up to slightly less than one would turn 255 into 254, and slightly more
    // could overflow it; 0 must stay 0 beside bright channels.
    for (const auto &c :
         {std::array<std::uint8_t, 3> {1, 128, 255}, std::array<std::uint8_t, 3> {255, 255, 255},
          std::array<std::uint8_t, 3> {254, 0, 77}}) {
        const RgbImage result
            = resample(flatImage(from.width(), from.height(), c[0], c[1], c[2]), to);
        QCOMPARE(result.width, to.width());
        QCOMPARE(result.height, to.height());
        QCOMPARE(result.pixels.size(), std::size_t(to.width()) * std::size_t(to.height()) * 3);
        // A pixel left out would still hold zero.
        QCOMPARE(result.pixels, flatImage(to.width(), to.height(), c[0], c[1], c[2]).pixels);
    }
}

void tst_PictureScale::knownValues_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QList<int>>("source");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QList<int>>("expected");

    // Four equal weights give (0 + 255 + 255 + 0) / 4 = 127.5, rounded up to 128.
    QTest::newRow("checkerboard to one pixel")
        << QSize(2, 2) << QList<int> {0, 255, 255, 0} << QSize(1, 1) << QList<int> {128};
    QTest::newRow("halves") << QSize(4, 1) << QList<int> {0, 0, 255, 255} << QSize(2, 1)
                            << QList<int> {0, 255};
    QTest::newRow("halves, vertical")
        << QSize(1, 4) << QList<int> {0, 0, 255, 255} << QSize(1, 2) << QList<int> {0, 255};
    // Each output pixel covers one and a half source pixels.
    QTest::newRow("fractional cover")
        << QSize(3, 1) << QList<int> {0, 90, 180} << QSize(2, 1) << QList<int> {30, 150};
    // The first output pixel is (0 + 90 * 0.5) / 1.5 = 30 and the second (90 * 0.5 + 180) / 1.5 =
    // 150. Repeating the rows on the other axis checks the vertical pass by itself.
    QTest::newRow("fractional cover, vertical")
        << QSize(1, 3) << QList<int> {0, 90, 180} << QSize(1, 2) << QList<int> {30, 150};
    QTest::newRow("average rounds half up")
        << QSize(2, 1) << QList<int> {0, 1} << QSize(1, 1) << QList<int> {1};
    // Centres aligned: output centres at -0.375, -0.125, 0.125, ... 1.375 in source pixels;
    // the ends repeat the edge pixels.
    QTest::newRow("grown linearly") << QSize(2, 1) << QList<int> {0, 255} << QSize(8, 1)
                                    << QList<int> {0, 0, 32, 96, 159, 223, 255, 255};
    // At 0.125 between the two pixels the value is 31.875, so 32; at 0.375, 0.625 and 0.875 it is
    // 95.6, 159.4 and 223.1.
    QTest::newRow("grown linearly, vertical") << QSize(1, 2) << QList<int> {0, 255} << QSize(1, 8)
                                              << QList<int> {0, 0, 32, 96, 159, 223, 255, 255};
    // Vertically each pair of equal rows becomes one: 0, 100 and 200, 50. Horizontally the centres
    // 0, 0.25, 0.75 and 1 then give 200, 162.5, 87.5 and 50 for the second row, the halves
    // rounding up.
    QTest::newRow("grown, shrunk") << QSize(2, 4) << QList<int> {0, 100, 0, 100, 200, 50, 200, 50}
                                   << QSize(4, 2) << QList<int> {0, 25, 75, 100, 200, 163, 88, 50};
}

void tst_PictureScale::knownValues()
{
    QFETCH(QSize, from);
    QFETCH(QList<int>, source);
    QFETCH(QSize, to);
    QFETCH(QList<int>, expected);

    const RgbImage result = resample(grayImage(from.width(), from.height(), source), to);
    QCOMPARE(result.width, to.width());
    QCOMPARE(result.height, to.height());
    QCOMPARE(redChannel(result), expected);
    // The source has three equal channels, so a difference here means that a channel was filtered
    // with other weights or read from a wrong offset.
    for (std::size_t i = 0; i < result.pixels.size(); i += 3) {
        QCOMPARE(result.pixels[i + 1], result.pixels[i]);
        QCOMPARE(result.pixels[i + 2], result.pixels[i]);
    }
}

void tst_PictureScale::matchesReference_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");

    // The ratios cover whole and fractional shrinking, a shrink by barely a pixel, growing, and
    // axes that go different ways or stay as they are.
    QTest::newRow("shrink by 2") << QSize(40, 30) << QSize(20, 15);
    QTest::newRow("shrink, odd ratios") << QSize(97, 61) << QSize(13, 8);
    QTest::newRow("shrink just below") << QSize(50, 50) << QSize(49, 47);
    QTest::newRow("grow") << QSize(9, 7) << QSize(40, 23);
    QTest::newRow("grow x, shrink y") << QSize(7, 90) << QSize(31, 11);
    QTest::newRow("shrink x, grow y") << QSize(90, 7) << QSize(11, 31);
    QTest::newRow("one axis unchanged") << QSize(64, 20) << QSize(64, 9);
    QTest::newRow("strip") << QSize(2000, 3) << QSize(17, 3);
}

void tst_PictureScale::matchesReference()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // Noise has no smooth areas, so a weight given to the wrong neighbour changes the result
    // visibly; the fixed seed keeps a failure repeatable.
    const RgbImage source = noiseImage(from.width(), from.height(), 777);
    const RgbImage result = resample(source, to);
    const RgbImage reference = referenceResample(source, to);
    QCOMPARE(result.width, to.width());
    QCOMPARE(result.height, to.height());
    QCOMPARE(result.pixels.size(), reference.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < result.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(result.pixels[i]) - int(reference.pixels[i])));
    // Fixed point against double: a value may only land on the other side of a rounding edge.
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
}

// An APP1 segment holding nothing but the EXIF orientation.
static QByteArray exifOrientation(int orientation)
{
    const char bytes[] = {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
                          8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, char(orientation),
                          0,   0,   0,   0,    0,    0};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return QByteArray(bytes, sizeof bytes);
}

// Hands the decoded rows to a resampler, as a run does.
struct ResamplingSink : DecodeSink {
    RowResampler resampler;
    RgbImage result;
    // Has to be set before decoding begins, since start() works out the size of the copy from it.
    int bound = 0;
    // The target comes from the picture's own size, while width and height describe the rows that
    // will arrive, which may be fewer after a scaled decode. The return value passes on the
    // resampler's need for rows.
    int start(const DecodeResult &picture, int width, int height, const QByteArray &) override
    {
        resampler.start(width, height, scaledSize(picture.width, picture.height, bound), &result);
        return resampler.rowsNeeded();
    }
    // Rows are consumed as they become available, so the sink does not keep a whole decoded
    // picture.
    void take(const RgbRows &rows, int available) override { resampler.advance(rows, available); }
};

void tst_PictureScale::rowsMatchWholePicture()
{
    // One resampler and this thread's decoder buffers go from picture to picture of other
    // sizes, scales and orientations; each copy must be the bytes resample() makes of the
    // whole decoded picture.
    struct Case {
        // The decoder may halve the picture repeatedly while its longer side stays at least
        // minLongSide: 301 with 150 is decoded at 1/2 as 151, since 1/4 would leave only 76. With
        // 0 it is decoded in full.
        int width, height, orientation, minLongSide, bound;
    };
    const Case cases[] = {
        {301, 203, 1, 0, 97}, // shrinks
        {301, 203, 1, 150, 97}, // decoded at 1/2
        {640, 480, 6, 100, 60}, // at 1/4, a quarter turn
        {40, 30, 1, 0, 97}, // grows
        {33, 517, 3, 0, 160}, // upside down, tall
        {200, 120, 8, 0, 200}, // the other quarter, kept at its size
        {301, 203, 2, 0, 301}, // mirrored, kept at its size
        {1, 1, 1, 0, 5},        {517, 33, 7, 0, 16},
    };
    // Lives outside the loop, so start() has to clear whatever the previous, perhaps larger,
    // picture left in the resampler.
    ResamplingSink sink;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("%1x%2 o%3 /%4 -> %5")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.orientation)
                                 .arg(c.minLongSide)
                                 .arg(c.bound);
        const RgbImage stored
            = noiseImage(c.width, c.height, std::uint32_t(c.width * 7 + c.height));
        JpegFixture format;
        format.quality = 90;
        // An upright picture goes without the segment, which also covers files that state no
        // orientation.
        if (c.orientation != 1)
            format.app1 = exifOrientation(c.orientation);
        const QByteArray jpeg = writeJpegFixture(format, c.width, c.height, stored.pixels.data());
        RgbImage whole;
        // The expected copy is made from the same JPEG at the same decode scale, so the losses of
        // the format are equal on both sides.
        const DecodeResult full = decodeJpeg(jpeg, name, &whole, c.minLongSide);
        QVERIFY2(full.ok(), qPrintable(name));
        const RgbImage expected
            = resample(whole, fotolist::scaledSize(full.width, full.height, c.bound));
        sink.bound = c.bound;
        const DecodeResult rows = decodeJpegRows(jpeg, name, &sink, c.minLongSide);
        QVERIFY2(rows.ok() && rows.width == full.width && rows.height == full.height,
                 qPrintable(name));
        // A resampler still waiting for rows would leave the bottom of the copy unwritten.
        QVERIFY2(sink.resampler.finished(), qPrintable(name));
        QCOMPARE(sink.result.width, expected.width);
        QCOMPARE(sink.result.height, expected.height);
        // Equal to the byte, with no tolerance: taking the rows piecemeal must not change the
        // arithmetic.
        QVERIFY2(sink.result.pixels == expected.pixels, qPrintable(name));
    }
}

using FixtureFormat = JpegFixture;
// Lets the fixture format travel through QVariant, which a column of test data needs.
Q_DECLARE_METATYPE(FixtureFormat)

// Smooth colours with hard edges: what a chroma plane out of place or out of step shows.
static RgbImage patternImage(int width, int height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *p = image.row(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const bool inside = x > width / 3 && x < width * 2 / 3 && y > height / 4;
            // The waves run from 28 to 228, so the conversion to a byte does not wrap.
            p[0] = std::uint8_t(128 + 100 * std::sin(x / 13.0));
            p[1] = std::uint8_t(inside ? 40 : 128 + 100 * std::cos(y / 17.0));
            p[2] = std::uint8_t(inside ? 220 : 128 + 100 * std::sin((x + y) / 29.0));
        }
    }
    return image;
}

// The planes the encoder gets from an RGB copy: libjpeg's conversion and its 4:2:0 averaging.
static YccImage planesOf(const RgbImage &rgb)
{
    YccImage out;
    out.width = rgb.width;
    out.height = rgb.height;
    // Odd sizes round up, so the last column or row has a chroma sample as well: 97 x 66 pixels
    // have 49 x 33 samples.
    const int cw = (rgb.width + 1) / 2;
    const int ch = (rgb.height + 1) / 2;
    // Chroma is held at full size and unrounded until the averaging below, so it is rounded only
    // once.
    std::vector<double> chroma[2];
    for (auto &plane : chroma)
        plane.resize(std::size_t(rgb.width) * std::size_t(rgb.height));
    out.planes[0] = {rgb.width, rgb.height, std::size_t(rgb.width), {}};
    out.planes[0].samples.resize(std::size_t(rgb.width) * std::size_t(rgb.height));
    for (int y = 0; y < rgb.height; ++y) {
        const std::uint8_t *p = rgb.row(y);
        for (int x = 0; x < rgb.width; ++x, p += 3) {
            const std::size_t i = std::size_t(y) * std::size_t(rgb.width) + std::size_t(x);
            out.planes[0].samples[i]
                = std::uint8_t(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
            // The three factors add up to about zero, so a gray pixel lands on 128 in both chroma
            // planes.
            chroma[0][i] = -0.16874 * p[0] - 0.33126 * p[1] + 0.5 * p[2] + 128;
            chroma[1][i] = 0.5 * p[0] - 0.41869 * p[1] - 0.08131 * p[2] + 128;
        }
    }
    for (int c = 1; c < 3; ++c) {
        YccPlane &plane = out.planes[c];
        plane = {cw, ch, std::size_t(cw), {}};
        plane.samples.resize(std::size_t(cw) * std::size_t(ch));
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) {
                    // k walks through the four pixels of a 2 x 2 block, k / 2 choosing the row and
                    // k % 2 the column. At an odd edge the last pixel is taken again instead of
                    // reading past the plane.
                    const int sy = std::min(2 * y + k / 2, rgb.height - 1);
                    const int sx = std::min(2 * x + k % 2, rgb.width - 1);
                    sum += chroma[c - 1]
                                 [std::size_t(sy) * std::size_t(rgb.width) + std::size_t(sx)];
                }
                // The clamp is needed: pure blue gives 0.5 * 255 + 128 = 255.5, which rounds to
                // 256 and would wrap to 0 in a byte.
                plane.row(y)[x] = std::uint8_t(std::clamp(std::lround(sum / 4), 0L, 255L));
            }
        }
    }
    return out;
}

// Measures the likeness of two sets of planes in decibels, higher being closer; a mean square
// error of 6.5 is about 40 dB. The planes are pooled by sample count, so with halved chroma the
// luma weighs most.
static double planesPsnr(const YccImage &a, const YccImage &b)
{
    double sum = 0;
    double count = 0;
    for (int c = 0; c < 3; ++c) {
        const YccPlane &p = a.planes[c];
        const YccPlane &q = b.planes[c];
        // Planes of different sizes score 0, the value of samples as far apart as 8 bits allow, so
        // the caller's threshold reports them.
        if (p.width != q.width || p.height != q.height)
            return 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const double d = double(p.row(y)[x]) - double(q.row(y)[x]);
                sum += d * d;
            }
        }
        count += double(p.width) * double(p.height);
    }
    // Equal planes would divide by zero, so they get a fixed high score.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * count / sum);
}

// The same measure over the interleaved bytes of two RGB pictures, all channels weighing alike.
static double rgbPsnr(const RgbImage &a, const RgbImage &b)
{
    if (a.width != b.width || a.height != b.height)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / sum);
}

// A copy made the run's planar way: each plane resampled at its own size.
struct PlanarSink : PlanesSink {
    // Has to be set before decoding, as in the sink for RGB rows, because start() sizes all three
    // planes from it.
    int bound = 0;
    PlaneResampler resamplers[3];
    YccImage result;
    void start(const DecodeResult &picture, const PlaneLayout (&layouts)[3],
               const QByteArray &iccProfile, int (&rowsBack)[3]) override
    {
        const QSize size = scaledSize(picture.width, picture.height, bound);
        result.width = size.width();
        result.height = size.height();
        // Planes carry no colours of their own meaning without the profile, so it travels with
        // them to the encoder.
        result.iccProfile = iccProfile;
        const QSize chroma((size.width() + 1) / 2, (size.height() + 1) / 2);
        for (int c = 0; c < 3; ++c) {
            const PlaneLayout &from = layouts[c];
            // One chroma sample of the copy stands for two of its pixels in each direction, one
            // luma sample for a single pixel.
            const int step = c == 0 ? 1 : 2;
            // The sizes of the planes alone would not give the right scale: for a copy 97 pixels
            // wide, 49 chroma samples at step 2 reach over 98 columns. The spans are therefore
            // worked out from the picture, the copy, the plane's sampling ratio and the step.
            resamplers[c].start(
                from.width, from.height, c == 0 ? size : chroma, &result.planes[c],
                planeSpan(picture.width, size.width(), from.numX, from.denX, step),
                planeSpan(picture.height, size.height(), from.numY, from.denY, step));
            // Each plane reports its own need, since chroma and luma may be shrunk by different
            // ratios.
            rowsBack[c] = resamplers[c].rowsNeeded();
        }
    }
    // The planes advance independently, each with its own count of available rows.
    void take(int plane, const RgbRows &rows, int available) override
    {
        resamplers[plane].advance(rows, available);
    }
};

void tst_PictureScale::planarCopies_data()
{
    QTest::addColumn<FixtureFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minLongSide");
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("keep"); // bytes of the file kept; 0: all
    QTest::addColumn<bool>("planar");

    // The unchanged fixture format is the 4:2:0 case; the formats below are copies that differ
    // from it in one respect.
    const FixtureFormat ycc;
    FixtureFormat h2v1 = ycc;
    h2v1.lumaH = 2;
    h2v1.lumaV = 1;
    FixtureFormat h1v2 = ycc;
    h1v2.lumaH = 1;
    h1v2.lumaV = 2;
    FixtureFormat full = ycc;
    full.fullChroma = true;
    FixtureFormat progressive = ycc;
    progressive.progressive = true;
    FixtureFormat profile = ycc;
    profile.icc = imagefixture::iccProfile(300);
    FixtureFormat gray;
    gray.inSpace = JCS_GRAYSCALE;
    gray.components = 1;
    gray.fileSpace = JCS_GRAYSCALE;
    FixtureFormat cmyk;
    cmyk.inSpace = JCS_CMYK;
    cmyk.components = 4;
    cmyk.fileSpace = JCS_CMYK;
    // The samples are stored as RGB, so there are no luma and chroma planes to hand over.
    FixtureFormat rgb = ycc;
    rgb.fileSpace = JCS_RGB;
    FixtureFormat turned = ycc;
    turned.app1 = exifOrientation(6);
    FixtureFormat mirrored = ycc;
    mirrored.app1 = exifOrientation(2);

    QTest::newRow("4:2:0") << ycc << QSize(301, 203) << 0 << 97 << 0 << true;
    // A quarter of 640 is 160, still at least 150, while an eighth would be 80. The odd height
    // checks the rounding of the planes at the same time.
    QTest::newRow("4:2:0 at 1/4") << ycc << QSize(640, 481) << 150 << 97 << 0 << true;
    QTest::newRow("4:2:0 at 1/8, tall") << ycc << QSize(203, 1601) << 150 << 120 << 0 << true;
    QTest::newRow("4:2:2, odd") << h2v1 << QSize(301, 203) << 0 << 97 << 0 << true;
    QTest::newRow("4:2:2 at 1/2") << h2v1 << QSize(601, 403) << 300 << 160 << 0 << true;
    QTest::newRow("4:4:0, odd") << h1v2 << QSize(301, 203) << 0 << 97 << 0 << true;
    QTest::newRow("4:4:0 at 1/2") << h1v2 << QSize(601, 403) << 300 << 160 << 0 << true;
    QTest::newRow("4:4:4") << full << QSize(300, 200) << 0 << 64 << 0 << true;
    // A quarter of 900 is 225, not below the 200 asked for; an eighth would be.
    QTest::newRow("4:4:4 at 1/4") << full << QSize(900, 601) << 200 << 64 << 0 << true;
    QTest::newRow("progressive at 1/2") << progressive << QSize(601, 403) << 300 << 97 << 0 << true;
    QTest::newRow("colour profile") << profile << QSize(301, 203) << 0 << 97 << 0 << true;
    // The decoder must accept a file cut off in the middle, and both paths must fill the rest
    // alike.
    QTest::newRow("truncated") << ycc << QSize(301, 203) << 0 << 97 << 6000 << true;
    QTest::newRow("grows") << ycc << QSize(31, 21) << 0 << 97 << 0 << true;
    QTest::newRow("one pixel") << ycc << QSize(1, 1) << 0 << 5 << 0 << true;
    // From here on the source has no three upright YCbCr planes, so the RGB path is expected
    // although a planar sink is offered.
    QTest::newRow("grayscale") << gray << QSize(301, 203) << 0 << 97 << 0 << false;
    QTest::newRow("CMYK") << cmyk << QSize(301, 203) << 0 << 97 << 0 << false;
    QTest::newRow("RGB stored") << rgb << QSize(301, 203) << 0 << 97 << 0 << false;
    QTest::newRow("a quarter turn") << turned << QSize(301, 203) << 0 << 97 << 0 << false;
    QTest::newRow("mirrored") << mirrored << QSize(301, 203) << 0 << 97 << 0 << false;
}

void tst_PictureScale::planarCopies()
{
    // An upright YCbCr source goes planar at any sampling, size and DCT scale, and its copy
    // comes out as the RGB path makes it, within what resampling chroma at its own size and
    // the 16-bit vertical pass change; any other source stays on the RGB path.
    QFETCH(FixtureFormat, format);
    QFETCH(QSize, size);
    QFETCH(int, minLongSide);
    QFETCH(int, bound);
    QFETCH(int, keep);
    QFETCH(bool, planar);
    const RgbImage pattern = patternImage(size.width(), size.height());
    std::vector<std::uint8_t> samples = pattern.pixels;
    if (format.components == 1 || format.components == 4) {
        samples.clear();
        // Gray takes only the red value of each pixel; CMYK takes red, green, blue and red again,
        // which is enough since both paths read the same file.
        for (std::size_t i = 0; i < pattern.pixels.size(); i += 3) {
            for (int c = 0; c < format.components; ++c)
                samples.push_back(pattern.pixels[i + std::size_t(c % 3)]);
        }
    }
    format.quality = 95;
    QByteArray jpeg = writeJpegFixture(format, size.width(), size.height(), samples.data());
    QVERIFY(!jpeg.isEmpty());
    if (keep > 0) {
        // Makes sure that the row really cuts something off; a fixture shorter than the limit
        // would test a complete file.
        QVERIFY(keep < jpeg.size());
        jpeg.truncate(keep);
    }

    // The RGB path at the same DCT scale, and the planes of the copy of a full decode.
    RgbImage whole;
    const DecodeResult reference = decodeJpeg(jpeg, "p.jpg", &whole, minLongSide);
    QVERIFY(reference.ok());
    const QSize copySize = fotolist::scaledSize(reference.width, reference.height, bound);
    const RgbImage expected = resample(whole, copySize);
    RgbImage fullDecode;
    // Decoded without a scale limit, this is the best copy available, against which both paths are
    // judged below.
    QVERIFY(decodeJpeg(jpeg, "p.jpg", &fullDecode).ok());
    const YccImage best = planesOf(resample(fullDecode, copySize));

    ResamplingSink rows;
    rows.bound = bound;
    PlanarSink planes;
    planes.bound = bound;
    // Both sinks are offered and the decoder fills one of them; decoded.planar tells which result
    // is valid.
    const DecodeResult decoded = decodeJpegRows(jpeg, "p.jpg", &rows, minLongSide, &planes);
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.planar, planar);
    QCOMPARE(decoded.width, reference.width);
    QCOMPARE(decoded.height, reference.height);
    // On the RGB path the rows must give the same bytes as the whole picture, and the planar sink
    // holds nothing to compare.
    if (!planar) {
        QVERIFY(rows.result.pixels == expected.pixels);
        return;
    }
    // Each plane has to receive its last rows; a chroma plane that stopped early could hide in the
    // pooled score below.
    for (const PlaneResampler &resampler : planes.resamplers)
        QVERIFY(resampler.finished());
    // As close to the full decode's copy as the RGB path comes, or closer; where the RGB
    // path is that copy (decoded in full), within what chroma resampled at its own size and
    // the 16-bit pass change.
    const double planarDb = planesPsnr(planes.result, best);
    const double rgbDb = planesPsnr(planesOf(expected), best);
    // The planar copy may fall 0.5 dB behind the RGB path, but no more than 40 dB is asked of it.
    // If the RGB path scores 36, 35.5 is enough; if it equals the best copy and scores 99, the
    // limit is 40.
    QVERIFY2(planarDb >= std::min(rgbDb - 0.5, 40.0),
             qPrintable(QStringLiteral("%1 dB, RGB path %2 dB").arg(planarDb).arg(rgbDb)));

    // Encoded as it is: the copy decodes to about the full decode's copy and keeps the profile.
    QByteArray copy;
    QString error;
    QVERIFY2(encodeJpegPlanes(planes.result, 90, &copy, &error), qPrintable(error));
    RgbImage back;
    QVERIFY(decodeJpeg(copy, "copy.jpg", &back).ok());
    // Formats without a profile expect an empty one, so this also shows that none is left over or
    // made up.
    QCOMPARE(back.iccProfile, format.icc);
    RgbImage viaRgb;
    QByteArray rgbCopy;
    // The comparison copy goes through the encoder at the same quality, so the losses of JPEG
    // weigh on both sides and the 33 dB limit is left for the differences between the paths.
    QVERIFY(encodeJpeg(resample(fullDecode, copySize), 90, &rgbCopy, &error));
    QVERIFY(decodeJpeg(rgbCopy, "rgb.jpg", &viaRgb).ok());
    const double copyDb = rgbPsnr(back, viaRgb);
    QVERIFY2(copyDb >= 33, qPrintable(QString::number(copyDb)));
}

void tst_PictureScale::refusesEmpty()
{
    // A null picture as the answer is the only sign of refusal, so callers have to test for it.
    QVERIFY(resample(RgbImage(), QSize(10, 10)).isNull());
    QVERIFY(resample(flatImage(4, 4, 1, 2, 3), QSize(0, 10)).isNull());
    QVERIFY(resample(flatImage(4, 4, 1, 2, 3), QSize()).isNull());
    RgbImage mismatched = flatImage(4, 4, 1, 2, 3);
    // A 4 x 4 picture needs 48 bytes. With only 10 the stated size and the data disagree, and
    // filtering would read past the buffer.
    mismatched.pixels.resize(10);
    QVERIFY(resample(mismatched, QSize(2, 2)).isNull());
}

void tst_PictureScale::scaleToJpegWrites_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QSize>("expected");

    // Each row checks that the size computed for the bound is also the size stored in the file,
    // whether the picture shrinks, grows or stays.
    QTest::newRow("landscape") << QSize(400, 300) << 160 << QSize(160, 120);
    QTest::newRow("portrait") << QSize(300, 400) << 160 << QSize(120, 160);
    QTest::newRow("rounded up") << QSize(1024, 768) << 150 << QSize(150, 113);
    QTest::newRow("square") << QSize(90, 90) << 64 << QSize(64, 64);
    QTest::newRow("enlarged") << QSize(100, 50) << 160 << QSize(160, 80);
    QTest::newRow("same size") << QSize(160, 120) << 160 << QSize(160, 120);
}

void tst_PictureScale::scaleToJpegWrites()
{
    QFETCH(QSize, from);
    QFETCH(int, bound);
    QFETCH(QSize, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name's extension does not matter: the file is a JPEG whatever it is called.
    const QString output = dir.filePath(QStringLiteral("tn_картинка.JPG"));
    const RgbImage source = flatImage(from.width(), from.height(), 200, 100, 50);
    // A copy of the pixels, to show afterwards that the scaling leaves its source untouched.
    const std::vector<std::uint8_t> before = source.pixels;
    QString error;
    QVERIFY2(ScaleToJpeg(source, bound, output, &error), qPrintable(error));
    QCOMPARE(source.pixels, before);

    const QByteArray bytes = readRaw(output);
    // The first two bytes mark the start of a JPEG. In compressed data a 0xFF byte is followed by
    // a zero, so the searches below are not misled by the picture's content.
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QVERIFY(bytes.contains("\xFF\xC0")); // baseline frame
    QVERIFY(!bytes.contains("\xFF\xC2"));
    RgbImage decoded;
    const DecodeResult result = decodeJpeg(bytes, output, &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(QSize(decoded.width, decoded.height), expected);
    // Three bytes per pixel, so half the width is multiplied by 3 to reach the middle of the
    // middle row.
    const std::uint8_t *centre = decoded.row(decoded.height / 2) + decoded.width / 2 * 3;
    // JPEG is lossy, so even a flat colour may come back a few steps off.
    QVERIFY(std::abs(centre[0] - 200) <= 3 && std::abs(centre[1] - 100) <= 3
            && std::abs(centre[2] - 50) <= 3);
    // Nothing but the picture is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList {QStringLiteral("tn_картинка.JPG")});
}

void tst_PictureScale::scaleToJpegReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("photo.jpg"));
    // Much longer than the new picture will be: if the old file were overwritten without being
    // cut, its tail would remain and show in the size.
    QVERIFY(writeRaw(output, QByteArray(100000, 'x')));

    QString error;
    QVERIFY2(ScaleToJpeg(flatImage(64, 32, 0, 0, 255), 32, output, &error), qPrintable(error));
    RgbImage decoded;
    const DecodeResult result = decodeJpegFile(output, &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(QSize(decoded.width, decoded.height), QSize(32, 16));
    QVERIFY(readRaw(output).size() < 100000);
    // No temporary or backup file may remain beside the replaced picture.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList {QStringLiteral("photo.jpg")});
}

void tst_PictureScale::scaleToJpegMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder in this path does not exist, and the writer must report that instead of creating
    // it.
    const QString output = dir.filePath(QStringLiteral("no such folder/photo.jpg"));
    QString error;
    QVERIFY(!ScaleToJpeg(flatImage(20, 10, 1, 2, 3), 16, output, &error));
    // The message names the path with the platform's separators, so the expected text is built the
    // same way; only its beginning is fixed, leaving room for a reason.
    QVERIFY2(
        error.startsWith(
            QStringLiteral("Не могу записать файл '%1'").arg(QDir::toNativeSeparators(output))),
        qPrintable(error));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void tst_PictureScale::scaleToJpegFailureKeepsTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("keep.jpg"));
    const QByteArray old("the previous picture");
    QVERIFY(writeRaw(output, old));

    // Failures before anything is written: no picture, no size, and a picture enlarged to more
    // than JPEG allows, which only the encoder refuses, after the scaling.
    RgbImage wide = flatImage(35000, 2, 9, 9, 9);
    // The null source stands for an empty picture. The last case would grow 35000 x 2 to 70000 x
    // 4, more than the 16-bit size fields of JPEG can hold.
    const struct {
        const RgbImage *source;
        int bound;
    } cases[] = {{nullptr, 16}, {&wide, 0}, {&wide, 70000}};
    const RgbImage empty;
    for (const auto &c : cases) {
        QString error;
        QVERIFY(!ScaleToJpeg(c.source ? *c.source : empty, c.bound, output, &error));
        // Whatever step fails, the message has to name the target file, since the caller may be
        // writing many.
        QVERIFY2(error.contains(QDir::toNativeSeparators(output)), qPrintable(error));
        // The old bytes must survive each failure, so the target may not be opened for writing
        // before the new picture is complete.
        QCOMPARE(readRaw(output), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList {QStringLiteral("keep.jpg")});
    }
}

QTEST_GUILESS_MAIN(tst_PictureScale)
#include "tst_picturescale.moc"
