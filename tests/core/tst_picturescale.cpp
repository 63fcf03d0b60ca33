/*
 * Checks how gallery/picturescale.h sizes, resamples and saves pictures. Small generators build
 * flat, gray or noise pictures as bytes of red, green and blue, and the results are held against
 * hand-worked values, a plain floating-point filter or the picture decoded back from its JPEG.
 * scaledSize() picks the target size, resample() fills it in one call, RowResampler does the same
 * from rows as they are decoded, and ScaleToJpeg() goes from picture to file. The file tests each
 * work in a temporary folder of their own and also check what is left in it.
 */
#include "gallery/jpegcodec.h"
#include "gallery/picturescale.h"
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

// Every pixel gets the same three bytes, so whatever weights a resampler uses, the right answer is
// known beforehand: the same colour at the new size.
static RgbImage flatImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    // Both sides are widened before the product, which keeps the byte count out of int arithmetic;
    // the loop below counts pixels in int, which holds for the sizes used here (35000 x 2 is the
    // largest).
    image.pixels.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    return image;
}

// One-channel values of a picture whose three channels are alike.
static RgbImage grayImage(int width, int height, const QList<int> &values)
{
    // The values come row by row from the top left. Their number is not compared with width *
    // height, so a table row must list exactly that many or the picture will not match its own
    // size.
    RgbImage image;
    image.width = width;
    image.height = height;
    for (const int v : values)
        image.pixels.insert(image.pixels.end(), 3, std::uint8_t(v));
    return image;
}

// Takes every third byte, which is enough to compare a gray result with a list of ints;
// knownValues() checks separately that the other two channels agree.
static QList<int> redChannel(const RgbImage &image)
{
    QList<int> values;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        values.push_back(image.pixels[i]);
    return values;
}

// The same seed gives the same picture on every run and platform, because unsigned 32-bit overflow
// wraps in a defined way. A failing comparison can therefore be repeated.
static RgbImage noiseImage(int width, int height, std::uint32_t seed)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    for (std::uint8_t &v : image.pixels) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of a generator that wraps at 2^32 repeat after
        // short periods and would put a visible pattern into the noise.
        v = std::uint8_t(seed >> 24);
    }
    return image;
}

// The filter written out directly in floating point, one output pixel at a time: along a
// shrinking axis the weight of a source pixel is the length of its overlap with the output
// pixel's span, along a growing axis the linear weights around the pixel centre.
static std::vector<std::pair<int, double>> referenceTaps(int source, int target, int i)
{
    // Returns pairs of source index and weight for output pixel i on one axis. The weights add up
    // to 1. For 3 source pixels and 2 output pixels the scale is 1.5, so output 0 spans 0 to 1.5
    // and takes pixel 0 with 1 / 1.5 = 2/3 and pixel 1 with 0.5 / 1.5 = 1/3.
    std::vector<std::pair<int, double>> taps;
    const double scale = double(source) / target;
    if (target < source) {
        const double begin = i * scale;
        const double end = (i + 1) * scale;
        // k < source guards the last output pixel: its end is source in exact terms, but rounding
        // may push it a hair above, which would otherwise let in an index past the edge.
        for (int k = int(std::floor(begin)); k < source && k < end; ++k) {
            const double overlap = std::min(end, k + 1.0) - std::max(begin, double(k));
            if (overlap > 0)
                taps.emplace_back(k, overlap / scale);
        }
    } else if (target > source) {
        // Clamping makes the edge pixels repeat outward. From 2 to 8 pixels the first centre is
        // 0.5 * 0.25 - 0.5 = -0.375 and becomes 0, the last is 1.375 and becomes 1.
        const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(source - 1));
        const int k = int(std::floor(centre));
        const double fraction = centre - k;
        taps.emplace_back(k, 1 - fraction);
        // When k is the last source pixel, the clamp has made the fraction 0, so leaving out the
        // neighbour loses no weight and avoids reading past the row.
        if (k + 1 < source)
            taps.emplace_back(k + 1, fraction);
    } else {
        // With equal sizes each pixel stands for itself, so an unchanged axis must not blur.
        taps.emplace_back(i, 1.0);
    }
    return taps;
}

// Multiplies the row and column weights for each output pixel and rounds once at the end, with no
// rounded result between the two axes. It is slow but simple enough to check by eye, which is what
// makes it usable as a yardstick.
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
                // The weights are not negative and add up to 1, so the sum stays within 0 to 255
                // but for a tiny floating-point error, which lround() absorbs before the
                // narrowing. Halves round up: 127.5 gives 128.
                result.row(y)[x * 3 + c] = std::uint8_t(std::lround(value));
            }
        }
    }
    return result;
}

// A file that cannot be opened reads as empty, the same as a file without content, so callers
// compare with bytes they expect rather than with emptiness.
static QByteArray readRaw(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. The QFile goes out of scope on return and closes, so the
// bytes can be read back by name straight after the call.
static bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test: it fills the table for the slot named without the ending, which then runs once per row.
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
    void scaleToJpegWrites_data();
    void scaleToJpegWrites();
    void scaleToJpegReplaces();
    void scaleToJpegMissingFolder();
    void scaleToJpegFailureKeepsTarget();
};

// The columns are fetched by name and type in scaledSize(), so the two must change together. The
// longer side becomes the bound and the other side is rounded up, never to nearest.
void tst_PictureScale::scaledSize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("landscape") << 1600 << 1200 << 160 << QSize(160, 120);
    QTest::newRow("portrait") << 1200 << 1600 << 160 << QSize(120, 160);
    // 768 * 150 / 1024 = 112.5. This row alone would also pass with rounding to nearest; the 480.1
    // and 33.3 rows below rule that out.
    QTest::newRow("112.5 rounds up") << 1024 << 768 << 150 << QSize(150, 113);
    QTest::newRow("square") << 800 << 800 << 160 << QSize(160, 160);
    QTest::newRow("enlarged") << 100 << 50 << 160 << QSize(160, 80);
    QTest::newRow("1365 preset") << 2048 << 1536 << 1365 << QSize(1365, 1024);
    // 1024 * 640 / 1365 is about 480.12, which nearest rounding would turn into 480.
    QTest::newRow("480.1 rounds up") << 1365 << 1024 << 640 << QSize(640, 481);
    QTest::newRow("1 x 1") << 1 << 1 << 160 << QSize(160, 160);
    QTest::newRow("1 x 1 to 1") << 1 << 1 << 1 << QSize(1, 1);
    // 1 / (1 / 61) is a hair above 61 in extended precision; a square stays square.
    QTest::newRow("1 x 1 to 61") << 1 << 1 << 61 << QSize(61, 61);
    // 1 * 160 / 10000 = 0.016, so rounding up is also what keeps a thin picture from losing its
    // short side altogether.
    QTest::newRow("very wide") << 10000 << 1 << 160 << QSize(160, 1);
    QTest::newRow("very tall") << 1 << 10000 << 160 << QSize(1, 160);
    QTest::newRow("widest jpeg") << 65500 << 1 << 16 << QSize(16, 1);
    QTest::newRow("bound 1") << 3 << 2 << 1 << QSize(1, 1);
    // 100 * 100 / 300 = 33.3 and becomes 34.
    QTest::newRow("a third rounds up") << 300 << 100 << 100 << QSize(100, 34);
    // A default QSize is -1 x -1, not 0 x 0, so these rows require the invalid size itself and not
    // just any empty one.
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
    // The namespace is needed because inside the class the plain name means this test slot, which
    // hides the free function.
    QCOMPARE(fotolist::scaledSize(w, h, bound), expected);
}

void tst_PictureScale::scaledSizeKeepsBound()
{
    // The longer side is the bound, the other one is between 1 and the bound, and squares stay
    // square, for every size up to 600 against the preset bounds.
    for (const int bound : {61, 100, 115, 150, 160, 640, 1024, 1365}) {
        for (int a = 1; a <= 600; ++a) {
            QCOMPARE(fotolist::scaledSize(a, a, bound), QSize(bound, bound));
            // Covers a strip, a thin picture, one just over half as high as wide and a square. a /
            // 2 + 1 is at least 1, so no zero side gets in. For a below 7 the value 7 is the
            // longer side, and both blocks below pass over it.
            for (const int b : {1, 7, a / 2 + 1, a}) {
                const QSize landscape = fotolist::scaledSize(a, b, bound);
                const QSize portrait = fotolist::scaledSize(b, a, bound);
                if (b <= a) {
                    QCOMPARE(landscape.width(), bound);
                    QVERIFY(landscape.height() >= 1 && landscape.height() <= bound);
                }
                // Turning the picture must turn the result and change nothing else. Squares are
                // left out here because the first comparison in the loop has settled them.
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

// The pairs take each axis through shrinking, growing and staying as it is, also in opposite
// directions at once, and go down to a single pixel on either side.
void tst_PictureScale::flatColourStaysExact_data()
{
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
    // 5000 / 160 = 31.25 source pixels per output pixel, so many small weights are added up and
    // their rounding errors have room to gather.
    QTest::newRow("very wide") << QSize(5000, 1) << QSize(160, 1);
    QTest::newRow("very tall") << QSize(1, 5000) << QSize(1, 160);
}

// A flat picture comes out unchanged only if the weights of every output pixel add up to exactly
// one after they are made whole numbers. A sum slightly short would turn 255 into 254, which the
// tolerance in matchesReference() would let through.
void tst_PictureScale::flatColourStaysExact()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    for (const auto &c :
         {std::array<std::uint8_t, 3> {1, 128, 255}, std::array<std::uint8_t, 3> {255, 255, 255},
          std::array<std::uint8_t, 3> {254, 0, 77}}) {
        const RgbImage result
            = resample(flatImage(from.width(), from.height(), c[0], c[1], c[2]), to);
        QCOMPARE(result.width, to.width());
        QCOMPARE(result.height, to.height());
        // The length is compared before the content, so a buffer of the wrong size is reported as
        // such and not as a wrong colour.
        QCOMPARE(result.pixels.size(), std::size_t(to.width()) * std::size_t(to.height()) * 3);
        // A pixel left out would still hold zero.
        QCOMPARE(result.pixels, flatImage(to.width(), to.height(), c[0], c[1], c[2]).pixels);
    }
}

// Source and expected values are one gray level per pixel, row by row. They are worked out by hand
// and so do not depend on referenceResample().
void tst_PictureScale::knownValues_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QList<int>>("source");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QList<int>>("expected");

    // The mean is 510 / 4 = 127.5 and rounds up to 128. Rounding down after either axis would give
    // 127.
    QTest::newRow("checkerboard to one pixel")
        << QSize(2, 2) << QList<int> {0, 255, 255, 0} << QSize(1, 1) << QList<int> {128};
    QTest::newRow("halves") << QSize(4, 1) << QList<int> {0, 0, 255, 255} << QSize(2, 1)
                            << QList<int> {0, 255};
    QTest::newRow("halves, vertical")
        << QSize(1, 4) << QList<int> {0, 0, 255, 255} << QSize(1, 2) << QList<int> {0, 255};
    // Each output pixel covers one and a half source pixels.
    QTest::newRow("fractional cover")
        << QSize(3, 1) << QList<int> {0, 90, 180} << QSize(2, 1) << QList<int> {30, 150};
    // Output 0 takes pixel 0 whole and half of pixel 1: (0 + 45) / 1.5 = 30. Output 1 takes the
    // other half and pixel 2: (45 + 180) / 1.5 = 150.
    QTest::newRow("fractional cover, vertical")
        << QSize(1, 3) << QList<int> {0, 90, 180} << QSize(1, 2) << QList<int> {30, 150};
    QTest::newRow("average rounds half up")
        << QSize(2, 1) << QList<int> {0, 1} << QSize(1, 1) << QList<int> {1};
    // Centres aligned: output centres at -0.375, -0.125, 0.125, ... 1.375 in source pixels;
    // the ends repeat the edge pixels.
    QTest::newRow("grown linearly") << QSize(2, 1) << QList<int> {0, 255} << QSize(8, 1)
                                    << QList<int> {0, 0, 32, 96, 159, 223, 255, 255};
    // The inner values are 255 times 0.125, 0.375, 0.625 and 0.875, which is 31.9, 95.6, 159.4 and
    // 223.1 before rounding.
    QTest::newRow("grown linearly, vertical") << QSize(1, 2) << QList<int> {0, 255} << QSize(1, 8)
                                              << QList<int> {0, 0, 32, 96, 159, 223, 255, 255};
    // Vertically, rows of equal values are averaged in pairs to 0, 100 and 200, 50. Horizontally
    // the centres are -0.25, 0.25, 0.75 and 1.25, so the second row becomes 200, 162.5, 87.5, 50,
    // and both halves round up.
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
    // The source channels were alike, so a difference here means that a channel was read or
    // written at the wrong offset.
    for (std::size_t i = 0; i < result.pixels.size(); i += 3) {
        QCOMPARE(result.pixels[i + 1], result.pixels[i]);
        QCOMPARE(result.pixels[i + 2], result.pixels[i]);
    }
}

// Ratios that do not divide evenly matter most here, since their spans begin and end inside source
// pixels.
void tst_PictureScale::matchesReference_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");

    QTest::newRow("shrink by 2") << QSize(40, 30) << QSize(20, 15);
    QTest::newRow("shrink, odd ratios") << QSize(97, 61) << QSize(13, 8);
    // At 50 to 49 every output pixel is barely wider than a source pixel, so the share of the
    // neighbour grows slowly from one edge to the other.
    QTest::newRow("shrink just below") << QSize(50, 50) << QSize(49, 47);
    QTest::newRow("grow") << QSize(9, 7) << QSize(40, 23);
    QTest::newRow("grow x, shrink y") << QSize(7, 90) << QSize(31, 11);
    QTest::newRow("shrink x, grow y") << QSize(90, 7) << QSize(11, 31);
    // Only the height changes, so the columns must pass through untouched while the rows are
    // averaged.
    QTest::newRow("one axis unchanged") << QSize(64, 20) << QSize(64, 9);
    QTest::newRow("strip") << QSize(2000, 3) << QSize(17, 3);
}

void tst_PictureScale::matchesReference()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // The seed is fixed, so a failure shows the same pixels on the next run. Noise has no smooth
    // areas in which a tap shifted by one pixel could hide.
    const RgbImage source = noiseImage(from.width(), from.height(), 777);
    const RgbImage result = resample(source, to);
    const RgbImage reference = referenceResample(source, to);
    QCOMPARE(result.width, to.width());
    QCOMPARE(result.height, to.height());
    QCOMPARE(result.pixels.size(), reference.pixels.size());
    // Only the largest difference is kept and printed, which tells a rounding matter (2) from a
    // wrong filter (tens) without listing pixels.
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
    // The length is passed because the array contains zero bytes and has no terminator; without it
    // the constructor would stop at the first zero.
    return QByteArray(bytes, sizeof bytes);
}

// Hands the decoded rows to a resampler, as a run does.
struct ResamplingSink : DecodeSink {
    // One resampler serves every picture the sink is given, and result must stay in place while
    // rows arrive, because start() hands its address to the resampler.
    RowResampler resampler;
    RgbImage result;
    int bound = 0;
    // width and height describe the rows about to come, while the target size is worked out from
    // picture, just as rowsMatchWholePicture() works out its own. The resampler has to be started
    // first, since rowsNeeded() is then asked about this picture.
    int start(const DecodeResult &picture, int width, int height, const QByteArray &) override
    {
        resampler.start(width, height, scaledSize(picture.width, picture.height, bound), &result);
        return resampler.rowsNeeded();
    }
    void take(const RgbRows &rows, int available) override { resampler.advance(rows, available); }
};

void tst_PictureScale::rowsMatchWholePicture()
{
    // One resampler and this thread's decoder buffers go from picture to picture of other
    // sizes, scales and orientations; each copy must be the bytes resample() makes of the
    // whole decoded picture.
    struct Case {
        // orientation goes into the EXIF segment, minLongSide goes to both decoders, and 0 there
        // asks for no reduced decode in these cases. bound is the longer side of the copy.
        int width, height, orientation, minLongSide, bound;
    };
    // Large and small pictures alternate on purpose, so buffers or counters left from the previous
    // picture would show. For 640 x 480 with at least 100 wanted, 1/4 leaves 160 on the long side
    // and 1/8 would leave 80.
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
    // Declared outside the loop because reuse is what is tested; a new sink for each case would
    // always begin with empty buffers.
    ResamplingSink sink;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("%1x%2 o%3 /%4 -> %5")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.orientation)
                                 .arg(c.minLongSide)
                                 .arg(c.bound);
        // The seed follows from the size, so the cases of 301 x 203 share one noise picture and
        // differ only in decoding and target.
        const RgbImage stored
            = noiseImage(c.width, c.height, std::uint32_t(c.width * 7 + c.height));
        JpegFixture format;
        format.quality = 90;
        // Orientation 1 is the normal position, so those cases go without an EXIF segment and the
        // decoder has to manage without one.
        if (c.orientation != 1)
            format.app1 = exifOrientation(c.orientation);
        const QByteArray jpeg = writeJpegFixture(format, c.width, c.height, stored.pixels.data());
        RgbImage whole;
        // The whole-picture path sets the expectation. It gets the same bytes and the same
        // minLongSide as the row path, so both scale the same decoded pixels.
        const DecodeResult full = decodeJpeg(jpeg, name, &whole, c.minLongSide);
        QVERIFY2(full.ok(), qPrintable(name));
        const RgbImage expected
            = resample(whole, fotolist::scaledSize(full.width, full.height, c.bound));
        // Has to be set before decoding, because the sink's start() reads it during the call
        // below.
        sink.bound = c.bound;
        const DecodeResult rows = decodeJpegRows(jpeg, name, &sink, c.minLongSide);
        QVERIFY2(rows.ok() && rows.width == full.width && rows.height == full.height,
                 qPrintable(name));
        // Shows that enough rows arrived to complete the copy; a decode that reports success but
        // stops short is caught here.
        QVERIFY2(sink.resampler.finished(), qPrintable(name));
        QCOMPARE(sink.result.width, expected.width);
        QCOMPARE(sink.result.height, expected.height);
        // Equality is exact, without the tolerance of one used against the floating-point filter.
        // QVERIFY2 is used so that the failure names the case.
        QVERIFY2(sink.result.pixels == expected.pixels, qPrintable(name));
    }
}

// An input that cannot be scaled gives a null picture: no source, a target with a zero side, an
// invalid target, or pixels that do not fit the stated size.
void tst_PictureScale::refusesEmpty()
{
    QVERIFY(resample(RgbImage(), QSize(10, 10)).isNull());
    QVERIFY(resample(flatImage(4, 4, 1, 2, 3), QSize(0, 10)).isNull());
    QVERIFY(resample(flatImage(4, 4, 1, 2, 3), QSize()).isNull());
    RgbImage mismatched = flatImage(4, 4, 1, 2, 3);
    // 4 x 4 pixels need 48 bytes. With 10 left, a resampler that trusted width and height would
    // read past the end.
    mismatched.pixels.resize(10);
    QVERIFY(resample(mismatched, QSize(2, 2)).isNull());
}

// The sizes follow the rules of scaledSize(), here seen through the file: 1024 x 768 at 150 must
// be encoded as 150 x 113.
void tst_PictureScale::scaleToJpegWrites_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QSize>("expected");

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
    // A copy of the pixels, to show that scaling and encoding leave the caller's picture as it
    // was.
    const std::vector<std::uint8_t> before = source.pixels;
    QString error;
    QVERIFY2(ScaleToJpeg(source, bound, output, &error), qPrintable(error));
    QCOMPARE(source.pixels, before);

    const QByteArray bytes = readRaw(output);
    // FF D8 opens a JPEG, FF C0 starts a baseline frame and FF C2 a progressive one. Inside
    // compressed data an FF is followed by a zero or a restart marker, so the picture content
    // cannot imitate either frame marker.
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QVERIFY(bytes.contains("\xFF\xC0")); // baseline frame
    QVERIFY(!bytes.contains("\xFF\xC2"));
    RgbImage decoded;
    const DecodeResult result = decodeJpeg(bytes, output, &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(QSize(decoded.width, decoded.height), expected);
    // Points at the three bytes of the middle pixel. JPEG is lossy even for a flat colour, so each
    // channel may be off by 3.
    const std::uint8_t *centre = decoded.row(decoded.height / 2) + decoded.width / 2 * 3;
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
    // Much longer than the new JPEG will be. If the file were overwritten in place without being
    // cut, the tail of x bytes would keep its size at 100000.
    QVERIFY(writeRaw(output, QByteArray(100000, 'x')));

    QString error;
    QVERIFY2(ScaleToJpeg(flatImage(64, 32, 0, 0, 255), 32, output, &error), qPrintable(error));
    RgbImage decoded;
    const DecodeResult result = decodeJpegFile(output, &decoded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(QSize(decoded.width, decoded.height), QSize(32, 16));
    QVERIFY(readRaw(output).size() < 100000);
    // Also shows that no helper file stays beside the replaced picture.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList {QStringLiteral("photo.jpg")});
}

void tst_PictureScale::scaleToJpegMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The parent folder does not exist, and the call is expected to fail rather than create it.
    const QString output = dir.filePath(QStringLiteral("no such folder/photo.jpg"));
    QString error;
    QVERIFY(!ScaleToJpeg(flatImage(20, 10, 1, 2, 3), 16, output, &error));
    QVERIFY2(
        error.startsWith(
            QStringLiteral("Не могу записать файл '%1'").arg(QDir::toNativeSeparators(output))),
        qPrintable(error));
    QVERIFY(!QFileInfo::exists(output));
    // The whole temporary folder must still be empty, which covers the missing folder as well as
    // any partial file.
    QVERIFY(QDir(dir.path()).isEmpty());
}

// A failed save must leave the picture already at the target byte for byte as it was.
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
    // A null source stands for the empty picture below. Bound 0 gives no valid size. Bound 70000
    // turns 35000 x 2 into 70000 x 4, and JPEG stores a side in 16 bits, so at most 65535.
    const struct {
        const RgbImage *source;
        int bound;
    } cases[] = {{nullptr, 16}, {&wide, 0}, {&wide, 70000}};
    const RgbImage empty;
    for (const auto &c : cases) {
        QString error;
        QVERIFY(!ScaleToJpeg(c.source ? *c.source : empty, c.bound, output, &error));
        // The user has to learn which file failed, so each of the three errors must carry the
        // path, written with the platform's separators.
        QVERIFY2(error.contains(QDir::toNativeSeparators(output)), qPrintable(error));
        QCOMPARE(readRaw(output), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList {QStringLiteral("keep.jpg")});
    }
}

// Makes a main() with no graphical application, so the tests run without a display. The moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_PictureScale)
#include "tst_picturescale.moc"
