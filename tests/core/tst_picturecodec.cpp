// The sources other than JPEG: PNG, WebP and HEIC files made here by their own libraries,
// decoded into the run's pipeline (upright, flattened on white, 8 bits, profile kept), refused
// with a message naming them when damaged, and made into .jpg copies by a run.
#include "fakeprogress.h"
#include "image/formatdecode.h"
#include "image/formatdecoders.h"
#include "image/picturecodec.h"
#include "image/pictureformats.h"
#include "image/picturescale.h"
#include "imagefixture.h"
#include "model/project.h"
#include "project/newproject.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "run/outputcheck.h"
#include "run/pictureoutput.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <webp/demux.h>
#include <webp/mux.h>

using namespace fotolist;
using namespace imagefixture;
using testfiles::readAll;
using testfiles::writeFile;

namespace {

struct Probe {
    int x;
    int y;
    int r;
    int g;
    int b;
};
using Probes = QList<Probe>;

// Transparent red, half-covered red, opaque blue, opaque black-ish green: what white behind
// them makes of each is exact.
Rgba alphaRow()
{
    Rgba image(4, 2);
    for (int y = 0; y < 2; ++y) {
        image.set(0, y, 255, 0, 0, 0);
        image.set(1, y, 255, 0, 0, 128);
        image.set(2, y, 0, 0, 255);
        image.set(3, y, 10, 100, 20);
    }
    return image;
}
const Probes AlphaProbes {
    {0, 0, 255, 255, 255}, {1, 1, 255, 127, 127}, {2, 0, 0, 0, 255}, {3, 1, 10, 100, 20}};

// The quarters' centres of a w x h upright picture, from its top left clockwise.
Probes quarterProbes(int w, int h, const QList<QList<int>> &colours)
{
    const int xs[] = {w / 4, 3 * w / 4, 3 * w / 4, w / 4};
    const int ys[] = {h / 4, h / 4, 3 * h / 4, 3 * h / 4};
    Probes probes;
    for (int i = 0; i < 4; ++i)
        probes.append({xs[i], ys[i], colours[i][0], colours[i][1], colours[i][2]});
    return probes;
}
const QList<int> Red {255, 0, 0}, Green {0, 255, 0}, Blue {0, 0, 255}, White {255, 255, 255};

// An APP1-style EXIF block with nothing but the orientation.
QByteArray exifOrientation(int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01\x01\x12\0\x03\0\0\0\x01", 10);
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(6, '\0');
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A PNG whose header claims side x side pixels, its checksum made right again.
QByteArray pngClaiming(QByteArray file, quint32 side)
{
    for (int at : {16, 20}) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char((side >> (24 - 8 * i)) & 0xFF);
    }
    quint32 crc = 0xFFFFFFFF;
    for (int i = 12; i < 29; ++i) { // "IHDR" and its 13 bytes
        crc ^= quint8(file[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i)
        file[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return file;
}

QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray box(const char *type, const QByteArray &contents)
{
    return bigEndian(quint64(8 + contents.size()), 4) + QByteArray(type, 4) + contents;
}

QByteArray fullBox(const char *type, int version, const QByteArray &contents)
{
    return box(type, char(version) + QByteArray(3, '\0') + contents);
}

// Where a grid's description lies: in one extent of the idat box; in two extents, with
// bytes between them that read on from the first give a canvas of 12 x 8; in the first of
// two idat boxes, the second holding a description of 12 x 8; or in a meta box after one that
// describes no items (libheif takes the last).
enum class GridLayout { OneExtent, TwoExtents, TwoIdatBoxes, SecondMeta };

// A HEIF whose primary item is a grid: its header (ispe) says 12 x 8 points, its grid
// description in the idat box asks for a canvas of width x height (32-bit fields from 65536
// up). There are no tiles to decode.
QByteArray heifGrid(quint32 width, quint32 height, GridLayout layout = GridLayout::OneExtent)
{
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    const QByteArray grid = QByteArray("\0", 1) + char(wide ? 1 : 0) + QByteArray(2, '\0')
        + bigEndian(width, wide ? 4 : 2) + bigEndian(height, wide ? 4 : 2);
    const QByteArray small("\0\0\0\0\0\x0c\0\x08", 8);
    const QByteArray hdlr = fullBox("hdlr", 0, QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = fullBox("pitm", 0, bigEndian(1, 2));
    const QByteArray iinf = fullBox(
        "iinf", 0,
        bigEndian(1, 2) + fullBox("infe", 2, bigEndian(1, 2) + bigEndian(0, 2) + "grid" + '\0'));
    // Version 1: item 1 in the idat box (construction method 1), offsets and lengths of four
    // bytes.
    const auto extent = [](quint64 offset, quint64 length) {
        return bigEndian(offset, 4) + bigEndian(length, 4);
    };
    QByteArray idat = grid;
    QByteArray extents = bigEndian(1, 2) + extent(0, quint64(grid.size()));
    if (layout == GridLayout::TwoExtents) {
        idat = grid.left(2) + small.mid(2) + grid.mid(2);
        extents = bigEndian(2, 2) + extent(0, 2) + extent(8, quint64(grid.size() - 2));
    }
    const QByteArray iloc = fullBox("iloc", 1,
                                    QByteArray("\x44\x00", 2) + bigEndian(1, 2) + bigEndian(1, 2)
                                        + bigEndian(1, 2) + bigEndian(0, 2) + extents);
    const QByteArray iprp
        = box("iprp",
              box("ipco", fullBox("ispe", 0, bigEndian(12, 4) + bigEndian(8, 4)))
                  + fullBox("ipma", 0, bigEndian(1, 4) + bigEndian(1, 2) + '\x01' + '\x81'));
    return box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16))
        + (layout == GridLayout::SecondMeta ? fullBox("meta", 0, hdlr + pitm) : QByteArray())
        + fullBox("meta", 0,
                  hdlr + pitm + iloc + iinf + iprp + box("idat", idat)
                      + (layout == GridLayout::TwoIdatBoxes ? box("idat", small) : QByteArray()));
}

// A HEIF whose primary item is the identity of item to (12 x 8 points by its header); item 2
// is its EXIF block, which is no picture. The item list says it holds listed items; libheif
// reads both whatever it says, unless it says none. references replaces the iref box's
// references when given.
QByteArray heifIdentity(quint16 to, quint16 listed = 2, const QByteArray &references = {})
{
    const auto infe = [](quint16 item, const char *type) {
        return fullBox("infe", 2, bigEndian(item, 2) + bigEndian(0, 2) + type + '\0');
    };
    const QByteArray hdlr = fullBox("hdlr", 0, QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'));
    // Both items hold a byte of the idat box: libheif reads no item without data.
    const auto location = [](quint16 item) {
        return bigEndian(item, 2) + bigEndian(1, 2) + bigEndian(0, 2) + bigEndian(1, 2)
            + bigEndian(0, 4) + bigEndian(1, 4);
    };
    const QByteArray iloc = fullBox(
        "iloc", 1, QByteArray("\x44\x00", 2) + bigEndian(2, 2) + location(1) + location(2));
    const QByteArray iinf
        = fullBox("iinf", 0, bigEndian(listed, 2) + infe(2, "Exif") + infe(1, "iden"));
    const QByteArray iref = fullBox(
        "iref", 0,
        references.isNull() ? box("dimg", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(to, 2))
                            : references);
    const QByteArray iprp
        = box("iprp",
              box("ipco", fullBox("ispe", 0, bigEndian(12, 4) + bigEndian(8, 4)))
                  + fullBox("ipma", 0, bigEndian(1, 4) + bigEndian(1, 2) + '\x01' + '\x81'));
    return box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16))
        + fullBox("meta", 0,
                  hdlr + fullBox("pitm", 0, bigEndian(1, 2)) + iloc + iinf + iref + iprp
                      + box("idat", QByteArray(1, '\0')));
}

// An HEVC sequence parameter set for a picture of width x height, its bytes guarded against
// start codes as an encoder writes them (the zeros of its profile take several guards).
QByteArray sequenceParameterSet(quint32 width, quint32 height)
{
    QList<bool> bits;
    const auto put = [&bits](quint64 value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.append(i < 64 && ((value >> i) & 1) != 0);
    };
    const auto golomb = [&put](quint32 value) {
        const quint64 x = quint64(value) + 1;
        int length = 0;
        while ((x >> length) > 1)
            ++length;
        put(0, length);
        put(x, length + 1);
    };
    put(33 << 9 | 1, 16); // NAL unit header: a sequence parameter set
    put(0, 4); // video parameter set
    put(0, 3); // one sub-layer
    put(1, 1);
    put(0, 96); // profile, tier and level, all zero
    golomb(0); // its id
    golomb(1); // 4:2:0
    golomb(width);
    golomb(height);
    put(1, 1); // the end of the set
    while (bits.size() % 8 != 0)
        bits.append(false);
    QByteArray raw;
    for (qsizetype i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = byte << 1 | (bits[i + k] ? 1 : 0);
        raw += char(byte);
    }
    QByteArray guarded;
    int zeros = 0;
    for (const char c : raw) {
        if (zeros >= 2 && quint8(c) <= 3) {
            guarded += '\x03';
            zeros = 0;
        }
        guarded += c;
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return guarded;
}

// A HEIF whose primary item is an HEVC picture of 64 x 64 points by its header, whose
// parameter set asks the decoder for width x height: in its hvcC box or in its own data
// (in the idat box, after a parameter set of the header's size).
QByteArray heifCoded(quint32 width, quint32 height, bool inConfiguration)
{
    const QByteArray set = sequenceParameterSet(width, height);
    const QByteArray ownSize = sequenceParameterSet(64, 64);
    const QByteArray units = inConfiguration ? set : ownSize;
    const QByteArray hvcC
        = box("hvcC",
              QByteArray(1, '\x01') + QByteArray(21, '\0') + '\x01' + char(0x80 | 33)
                  + bigEndian(1, 2) + bigEndian(quint64(units.size()), 2) + units);
    const QByteArray stream = inConfiguration
        ? bigEndian(1, 4) + QByteArray(1, '\0')
        : bigEndian(quint64(ownSize.size()), 4) + ownSize + bigEndian(quint64(set.size()), 4) + set;
    const QByteArray hdlr = fullBox("hdlr", 0, QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'));
    const QByteArray iinf = fullBox(
        "iinf", 0,
        bigEndian(1, 2) + fullBox("infe", 2, bigEndian(1, 2) + bigEndian(0, 2) + "hvc1" + '\0'));
    const QByteArray iloc = fullBox("iloc", 1,
                                    QByteArray("\x44\x00", 2) + bigEndian(1, 2) + bigEndian(1, 2)
                                        + bigEndian(1, 2) + bigEndian(0, 2) + bigEndian(1, 2)
                                        + bigEndian(0, 4) + bigEndian(quint64(stream.size()), 4));
    const QByteArray iprp = box(
        "iprp",
        box("ipco", fullBox("ispe", 0, bigEndian(64, 4) + bigEndian(64, 4)) + hvcC)
            + fullBox("ipma", 0, bigEndian(1, 4) + bigEndian(1, 2) + '\x02' + '\x81' + '\x82'));
    return box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16))
        + fullBox("meta", 0,
                  hdlr + fullBox("pitm", 0, bigEndian(1, 2)) + iloc + iinf + iprp
                      + box("idat", stream));
}

QSize copySize(const QString &fileName, QByteArray *head = nullptr)
{
    const QByteArray bytes = readAll(fileName);
    if (head)
        *head = bytes.left(3);
    RgbImage image;
    return decodeJpeg(bytes, fileName, &image).ok() ? QSize(image.width, image.height) : QSize();
}

} // namespace

class tst_PictureCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each format's files decode to the picture as it is meant to be seen.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<int>("tolerance");

        const Rgba alpha = alphaRow();
        QTest::newRow("PNG with alpha")
            << png(alpha, {}) << "a.png" << QSize(4, 2) << AlphaProbes << 0;
        QTest::newRow("PNG interlaced")
            << png(alpha, {PngKind::Rgba, true}) << "i.png" << QSize(4, 2) << AlphaProbes << 0;
        QTest::newRow("PNG palette with transparency")
            << png(alpha, {PngKind::Palette}) << "p.png" << QSize(4, 2) << AlphaProbes << 0;
        // Scaled, not cut to the high byte: 0xFF00 is 254, 0x00FF is 1.
        QTest::newRow("16-bit PNG, high")
            << png(Rgba(3, 3), {PngKind::Rgb16, false, {}, 0xFF00}) << "h.png" << QSize(3, 3)
            << Probes {{1, 1, 254, 254, 254}} << 0;
        QTest::newRow("16-bit PNG, low") << png(Rgba(3, 3), {PngKind::Rgb16, false, {}, 0x00FF})
                                         << "l.png" << QSize(3, 3) << Probes {{2, 2, 1, 1, 1}} << 0;
        Rgba gray(5, 3);
        gray.set(4, 2, 77, 0, 0);
        QTest::newRow("gray PNG") << png(gray, {PngKind::Gray}) << "g.png" << QSize(5, 3)
                                  << Probes {{4, 2, 77, 77, 77}, {0, 0, 0, 0, 0}} << 0;
        QTest::newRow("PNG named .jpg")
            << png(alpha, {}) << "shot.jpg" << QSize(4, 2) << AlphaProbes << 0;

        QTest::newRow("WebP lossless with alpha")
            << webp(alpha, {}) << "a.webp" << QSize(4, 2) << AlphaProbes << 0;
        const Rgba quarters = Rgba::quarters(64, 48);
        const Probes upright = quarterProbes(64, 48, {Red, Green, White, Blue});
        QTest::newRow("WebP lossy")
            << webp(quarters, {false, false}) << "l.webp" << QSize(64, 48) << upright << 24;
        Rgba black(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                black.set(x, y, 0, 0, 0);
        QTest::newRow("animated WebP: first frame") << webp(quarters, {true, true, {}, {black}})
                                                    << "m.webp" << QSize(64, 48) << upright << 0;

        // Turned or mirrored by an EXIF orientation, as for a JPEG: PNG's eXIf, WebP's EXIF
        // chunk.
        PngOptions turnedPng {PngKind::Rgb};
        turnedPng.exif = exifOrientation(6);
        QTest::newRow("PNG, EXIF orientation 6")
            << png(quarters, turnedPng) << "t.png" << QSize(48, 64)
            << quarterProbes(48, 64, {Blue, Red, Green, White}) << 0;
        PngOptions mirroredPng {PngKind::Rgba, true};
        mirroredPng.exif = exifOrientation(2);
        QTest::newRow("interlaced PNG with alpha, EXIF orientation 2")
            << png(quarters, mirroredPng) << "m.png" << QSize(64, 48)
            << quarterProbes(64, 48, {Green, Red, Blue, White}) << 0;
        WebPOptions turnedWebP {false, false};
        turnedWebP.exif = exifOrientation(8);
        QTest::newRow("WebP lossy, EXIF orientation 8")
            << webp(quarters, turnedWebP) << "t.webp" << QSize(48, 64)
            << quarterProbes(48, 64, {Green, White, Blue, Red}) << 24;
        WebPOptions halfWebP {true, true};
        halfWebP.exif = exifOrientation(3);
        QTest::newRow("WebP lossless with alpha, EXIF orientation 3")
            << webp(quarters, halfWebP) << "h.webp" << QSize(64, 48)
            << quarterProbes(64, 48, {White, Blue, Red, Green}) << 0;
        // Larger than the first read of a header: the EXIF chunk after the picture data is
        // found all the same, so the header's size is the upright one.
        Rgba noisy = Rgba::quarters(512, 384);
        quint32 seed = 99;
        for (int y = 0; y < 384; ++y) {
            for (int x = 0; x < 512; ++x) {
                std::uint8_t *p = noisy.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const int v = p[c] + int(seed >> 26) - 32;
                    p[c] = std::uint8_t(std::clamp(v, 0, 255));
                }
            }
        }
        WebPOptions largeWebP {true, false};
        largeWebP.exif = exifOrientation(6);
        const QByteArray large = webp(noisy, largeWebP);
        QVERIFY(large.size() > JpegHeadBytes);
        QTest::newRow("WebP past the first read, EXIF orientation 6")
            << large << "big.webp" << QSize(384, 512)
            << quarterProbes(384, 512, {Blue, Red, Green, White}) << 32;

        if (canWriteHeic()) {
            QTest::newRow("HEIC") << heic(quarters, {}) << "IMG_0001.heic" << QSize(64, 48)
                                  << upright << 40;
            // Stored on its side, to be turned a quarter clockwise, as a phone held upright
            // writes it; the EXIF orientation says the same and must not turn it again.
            QTest::newRow("portrait HEIC")
                << heic(quarters, {heif_orientation_rotate_90_cw, exifOrientation(6)})
                << "IMG_0002.HEIC" << QSize(48, 64)
                << quarterProbes(48, 64, {Blue, Red, Green, White}) << 40;
            // The red quarter fully transparent: white behind it.
            Rgba clear = Rgba::quarters(32, 32);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    clear.at(x, y)[3] = 0;
            QTest::newRow("HEIC with alpha")
                << heic(clear, {heif_orientation_normal, {}, {}, true}) << "t.heic" << QSize(32, 32)
                << quarterProbes(32, 32, {White, Green, White, Blue}) << 40;
        }
    }
    // A still WebP is decoded at 1/2, 1/4 or 1/8 by libwebp's scaler, as a JPEG at a DCT scale:
    // the rows of the smaller size (sides rounded up), upright; the result's size the full one.
    void webpAtScale_data()
    {
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<int>("minLongSide");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("rows");
        QTest::addColumn<QSize>("full");
        QTest::newRow("in full") << false << 0 << 1 << QSize(650, 490) << QSize(650, 490);
        QTest::newRow("no scale keeps the side")
            << false << 500 << 1 << QSize(650, 490) << QSize(650, 490);
        // At half its size a lossy picture decodes faster in full (bench_formats).
        QTest::newRow("lossy, half: in full")
            << false << 325 << 1 << QSize(650, 490) << QSize(650, 490);
        QTest::newRow("lossless, half") << true << 325 << 1 << QSize(325, 245) << QSize(650, 490);
        QTest::newRow("a quarter, rounded up")
            << false << 150 << 1 << QSize(163, 123) << QSize(650, 490);
        QTest::newRow("an eighth") << false << 60 << 1 << QSize(82, 62) << QSize(650, 490);
        QTest::newRow("lossless, an eighth") << true << 60 << 1 << QSize(82, 62) << QSize(650, 490);
        QTest::newRow("a quarter, turned")
            << false << 150 << 6 << QSize(123, 163) << QSize(490, 650);
    }
    void webpAtScale()
    {
        QFETCH(bool, lossless);
        QFETCH(int, minLongSide);
        QFETCH(int, orientation);
        QFETCH(QSize, rows);
        QFETCH(QSize, full);
        WebPOptions options {lossless, false};
        if (orientation != 1)
            options.exif = exifOrientation(orientation);
        const QByteArray file = webp(Rgba::quarters(650, 490), options);
        RgbImage image;
        const DecodeResult result
            = decodePicture(file, QStringLiteral("s.webp"), &image, minLongSide);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(QSize(result.width, result.height), full);
        QCOMPARE(QSize(image.width, image.height), rows);
        const QList<QList<int>> colours = orientation == 6
            ? QList<QList<int>> {Blue, Red, Green, White}
            : QList<QList<int>> {Red, Green, White, Blue};
        for (const Probe &p : quarterProbes(rows.width(), rows.height(), colours)) {
            const std::uint8_t *px = image.row(p.y) + p.x * 3;
            QVERIFY(std::abs(px[0] - p.r) <= 24 && std::abs(px[1] - p.g) <= 24
                    && std::abs(px[2] - p.b) <= 24);
        }
    }

    // A run's copies of a HEIC whose colours are a JPEG's are made from its YCbCr planes, not
    // through RGB; they must look as those made from the RGB decode, turned as the container
    // says, odd sizes included. Other colours (BT.709, limited range) go through RGB.
    void heicCopiesFromPlanes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("size"); // of the large copy
        if (!canWriteHeic())
            return;
        Rgba gradient(401, 299);
        for (int y = 0; y < 299; ++y)
            for (int x = 0; x < 401; ++x)
                gradient.set(x, y, std::uint8_t(x * 255 / 400), std::uint8_t(y * 255 / 298),
                             std::uint8_t((x + y) * 255 / 698));
        QTest::newRow("no colours said") << heic(gradient, {}) << scaledSize(401, 299, 200);
        HeifOptions turned {heif_orientation_rotate_90_cw};
        QTest::newRow("turned in its container")
            << heic(gradient, turned) << scaledSize(299, 401, 200);
        HeifOptions bt601;
        bt601.nclxMatrix = 6;
        QTest::newRow("BT.601 full range") << heic(gradient, bt601) << scaledSize(401, 299, 200);
        HeifOptions bt709;
        bt709.nclxMatrix = 1;
        bt709.nclxFullRange = false;
        QTest::newRow("BT.709 limited range said: through RGB")
            << heic(gradient, bt709) << scaledSize(401, 299, 200);
    }
    void heicCopiesFromPlanes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, size);
        if (file.isEmpty())
            QSKIP("this libheif has no HEVC encoder to write the fixture with");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("IMG_0001.heic"));
        QVERIFY(writeFile(path, file));
        PictureTask task;
        task.source = path;
        task.folder = dir.filePath(QStringLiteral("out/"));
        task.fileName = QStringLiteral("IMG_0001.jpg");
        task.largeBound = 200;
        task.thumbBound = 50;
        const PreparedPicture prepared = preparePicture(task);
        QVERIFY2(prepared.ok(), qPrintable(prepared.error));
        RgbImage copy;
        QVERIFY(decodeJpeg(prepared.large, QStringLiteral("copy"), &copy).ok());
        QCOMPARE(QSize(copy.width, copy.height), size);
        RgbImage whole;
        QVERIFY(decodePicture(file, path, &whole).ok());
        const RgbImage expected = resample(whole, size);
        double sum = 0;
        for (std::size_t i = 0; i < copy.pixels.size(); ++i) {
            const double d = double(copy.pixels[i]) - double(expected.pixels[i]);
            sum += d * d;
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 * double(copy.pixels.size()) / sum);
        QVERIFY2(psnr >= 38, qPrintable(QString::number(psnr)));
    }

    // A look at a picture far larger than its place is resampled as its rows arrive: the same
    // pixels as the whole picture resampled, at no more than twice the place.
    void toSeeIsTheWholePictureResampled_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        const Rgba quarters = Rgba::quarters(640, 480);
        QTest::newRow("PNG") << png(quarters, {PngKind::Rgb}) << "a.png";
        QTest::newRow("PNG with alpha") << png(quarters, {}) << "b.png";
        QTest::newRow("WebP") << webp(quarters, {false, false}) << "c.webp";
        if (canWriteHeic())
            QTest::newRow("HEIC") << heic(quarters, {}) << "d.heic";
    }
    void toSeeIsTheWholePictureResampled()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QVERIFY(testfiles::writeFile(path, file));
        RgbImage whole;
        QVERIFY(decodePictureFile(path, &whole).ok());
        for (const int longSide : {50, 100, 320, 640}) {
            RgbImage seen;
            const DecodeResult result = decodePictureFileToSee(path, &seen, longSide);
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(QSize(result.width, result.height), QSize(640, 480));
            const RgbImage expected = std::max(whole.width, whole.height) <= 2 * longSide
                ? whole
                : resample(whole, scaledSize(640, 480, 2 * longSide));
            QCOMPARE(QSize(seen.width, seen.height), QSize(expected.width, expected.height));
            QVERIFY2(seen.pixels == expected.pixels, qPrintable(QString::number(longSide)));
        }
    }

    // An animation's first frame, placed anywhere on its canvas, comes out as libwebp's own
    // animation decoder composes it (then laid on white), though only the frame is decoded.
    void animatedWebPFirstFrameAsLibwebpComposesIt_data()
    {
        QTest::addColumn<int>("canvasWidth");
        QTest::addColumn<int>("canvasHeight");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("frame fills the canvas") << 40 << 30 << 0 << 0 << true;
        QTest::newRow("small frame inside") << 64 << 48 << 10 << 6 << true;
        QTest::newRow("frame at the far corner") << 64 << 48 << 40 << 30 << true;
        QTest::newRow("lossy frame with alpha") << 50 << 50 << 4 << 8 << false;
    }
    void animatedWebPFirstFrameAsLibwebpComposesIt()
    {
        QFETCH(int, canvasWidth);
        QFETCH(int, canvasHeight);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(bool, lossless);
        Rgba first = Rgba::quarters(24, 18);
        for (int x = 0; x < 12; ++x)
            first.at(x, 17)[3] = 100; // a half-transparent row
        const Rgba second = Rgba::quarters(canvasWidth, canvasHeight);
        // libwebp's decoder leaves the background to the viewer.
        const QByteArray file = webpAnimation({{webpBitstream(first, lossless, true), left, top},
                                               {webpBitstream(second, lossless, true)}},
                                              canvasWidth, canvasHeight, 0xFF336699);
        QVERIFY(!file.isEmpty());

        // What libwebp's animation decoder makes of the first frame, laid on white.
        const WebPData data {reinterpret_cast<const uint8_t *>(file.constData()),
                             std::size_t(file.size())};
        WebPAnimDecoderOptions options;
        QVERIFY(WebPAnimDecoderOptionsInit(&options));
        options.color_mode = MODE_RGBA;
        WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
        QVERIFY(decoder);
        std::uint8_t *canvas = nullptr;
        int timestamp = 0;
        QVERIFY(WebPAnimDecoderGetNext(decoder, &canvas, &timestamp));
        std::vector<std::uint8_t> expected(std::size_t(canvasWidth) * canvasHeight * 3);
        formatdecode::flattenOnWhite(canvas, expected.data(), canvasWidth * canvasHeight);
        WebPAnimDecoderDelete(decoder);

        RgbImage image;
        const DecodeResult result = decodePicture(file, QStringLiteral("a.webp"), &image);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(QSize(image.width, image.height), QSize(canvasWidth, canvasHeight));
        QVERIFY(std::equal(expected.begin(), expected.end(), image.pixels.begin()));
    }

    void decodes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(Probes, probes);
        QFETCH(int, tolerance);
        QVERIFY(!file.isEmpty());
        RgbImage image;
        const DecodeResult result = decodePicture(file, name, &image);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(QSize(result.width, result.height), size);
        QCOMPARE(QSize(image.width, image.height), size);
        for (const Probe &p : probes) {
            const std::uint8_t *px = image.row(p.y) + p.x * 3;
            const QString at = QStringLiteral("at %1,%2: %3 %4 %5")
                                   .arg(p.x)
                                   .arg(p.y)
                                   .arg(px[0])
                                   .arg(px[1])
                                   .arg(px[2]);
            QVERIFY2(std::abs(px[0] - p.r) <= tolerance && std::abs(px[1] - p.g) <= tolerance
                         && std::abs(px[2] - p.b) <= tolerance,
                     qPrintable(at));
        }
        // The header alone gives the same upright size.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, file));
        int w = 0;
        int h = 0;
        QVERIFY(checkPictureFile(path, &w, &h).ok());
        QCOMPARE(QSize(w, h), size);
        // The memory budget reckons the whole decoded picture where the decoder holds it
        // (every format but PNG, which is read row by row unless interlaced).
        const JpegFootprint footprint = inspectPictureFile(path);
        QVERIFY(footprint.ok);
        QVERIFY(footprint.fileBytes >= file.size());
        const qint64 pixels = qint64(size.width()) * size.height();
        QVERIFY(footprint.rowBytes
                >= (pictureFormatOf(file) == pictureFormatNamed(QStringLiteral("a.png"))
                        ? qint64(size.width()) * 3
                        : pixels * 3));
    }

    // The ICC profile comes along as JPEG's does; one over the limit is dropped with a warning.
    void profiles()
    {
        const QByteArray icc = iccProfile();
        const Rgba image = Rgba::quarters(16, 16);
        QList<QPair<QString, QByteArray>> files {{"p.png", png(image, {PngKind::Rgb, false, icc})},
                                                 {"w.webp", webp(image, {true, false, icc})}};
        if (canWriteHeic())
            files.append({"h.heic", heic(image, {heif_orientation_normal, {}, icc})});
        for (const auto &[name, bytes] : files) {
            RgbImage decoded;
            const DecodeResult result = decodePicture(bytes, name, &decoded);
            QVERIFY2(result.ok(), qPrintable(name + result.error));
            QVERIFY2(decoded.iccProfile == icc, qPrintable(name));
            QVERIFY(result.warning.isEmpty());
        }
        // A profile that puts the first pixels of a PNG beyond the first 256 KiB: its header
        // is still read.
        QTemporaryDir dir;
        const QString large = dir.filePath("large-profile.png");
        QVERIFY(writeFile(large, png(image, {PngKind::Rgb, false, iccProfile(300 * 1024)})));
        QVERIFY(QFileInfo(large).size() > 300 * 1024);
        int w = 0;
        QVERIFY(checkPictureFile(large, &w).ok());
        QCOMPARE(w, 16);
        QVERIFY(inspectPictureFile(large).ok);

        const QByteArray huge = iccProfile(int(MaxIccProfileBytes));
        RgbImage decoded;
        const DecodeResult result
            = decodePicture(webp(image, {true, false, huge}), "big.webp", &decoded);
        QVERIFY(result.ok());
        QVERIFY(decoded.iccProfile.isEmpty());
        QVERIFY(result.warning.contains("'big.webp'"));
        QVERIFY(result.warning.contains(QString::number(huge.size())));
    }

    // Damaged files fail with a message that names them; none crashes or takes long.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const Rgba image = Rgba::quarters(64, 48);
        const QByteArray pngFile = png(image, {PngKind::Rgb});
        const QByteArray webpFile = webp(image, {false, false});
        const QString cannot = QStringLiteral("Не могу декодировать картинку 'bad'");
        QTest::newRow("PNG cut in half") << pngFile.left(pngFile.size() / 2) << cannot;
        QTest::newRow("PNG cut in its header") << pngFile.left(20) << cannot;
        QByteArray flipped = pngFile;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        QTest::newRow("PNG with a damaged byte") << flipped << cannot;
        // 40000 x 40000 in 50 bytes: refused from the header before anything is allocated.
        const QByteArray claims = pngClaiming(png(Rgba(1, 1), {PngKind::Rgb}), 40000);
        QTest::newRow("PNG claiming 40000 x 40000")
            << claims << QStringLiteral("Картинка 'bad' слишком велика: 40000 x 40000 точек.");
        const QByteArray interlacedClaim
            = pngClaiming(png(Rgba(1, 1), {PngKind::Rgb, true}), 15000);
        QTest::newRow("interlaced PNG claiming 15000 x 15000") << interlacedClaim << cannot;
        QTest::newRow("WebP cut in half") << webpFile.left(webpFile.size() / 2) << cannot;
        QTest::newRow("WebP header only") << webpFile.left(20) << cannot;
        QTest::newRow("RIFF WEBP and nothing") << QByteArray("RIFF\x04\0\0\0WEBP", 12) << cannot;
        if (canWriteHeic()) {
            const QByteArray heicFile = heic(image, {});
            QTest::newRow("HEIC cut in half") << heicFile.left(heicFile.size() / 2) << cannot;
            QTest::newRow("HEIC boxes only") << heicFile.left(64) << cannot;
        }
        // A grid that asks for a canvas other than its header's size is refused by that
        // canvas before libheif allocates it (26728 x 26979 took it 4 GB for a file of 222
        // bytes); one that asks for its own size goes on to fail on its missing tiles.
        QTest::newRow("HEIF grid claiming 12 x 8, asking 26728 x 26979")
            << heifGrid(26728, 26979)
            << QStringLiteral("Картинка 'bad' слишком велика: 26728 x 26979 точек.");
        QTest::newRow("HEIF grid asking the most 32-bit fields hold")
            << heifGrid(0xFFFFFFFFu, 0xFFFFFFFFu)
            << QStringLiteral("Картинка 'bad' слишком велика: 4294967295 x 4294967295 точек.");
        QTest::newRow("HEIF grid of its own size without tiles") << heifGrid(12, 8) << cannot;
        // libheif reads an item's extents one after the other, and the first idat box.
        QTest::newRow("HEIF grid asking 26728 x 26979 in two extents")
            << heifGrid(26728, 26979, GridLayout::TwoExtents)
            << QStringLiteral("Картинка 'bad' слишком велика: 26728 x 26979 точек.");
        QTest::newRow("HEIF grid asking 26728 x 26979 in the first of two idat boxes")
            << heifGrid(26728, 26979, GridLayout::TwoIdatBoxes)
            << QStringLiteral("Картинка 'bad' слишком велика: 26728 x 26979 точек.");
        QTest::newRow("HEIF grid asking 26728 x 26979 in the second meta box")
            << heifGrid(26728, 26979, GridLayout::SecondMeta)
            << QStringLiteral("Картинка 'bad' слишком велика: 26728 x 26979 точек.");
        QTest::newRow("HEIF grid of its own size in two extents")
            << heifGrid(12, 8, GridLayout::TwoExtents) << cannot;
        // The decoder allocates at the size of the stream's parameter set, not the header's
        // (a file of 985 bytes that claims 64 x 64 had it allocate 2.6 GB): the set is
        // refused as a picture of its size would be, wherever it stands.
        QTest::newRow("HEIF picture of 64 x 64 whose hvcC asks 30000 x 30000")
            << heifCoded(30000, 30000, true)
            << QStringLiteral("Картинка 'bad' слишком велика: 30000 x 30000 точек.");
        QTest::newRow("HEIF picture of 64 x 64 whose data asks 30000 x 30000")
            << heifCoded(30000, 30000, false)
            << QStringLiteral("Картинка 'bad' слишком велика: 30000 x 30000 точек.");
        QTest::newRow("HEIF picture whose stream asks its own size, without pictures")
            << heifCoded(64, 64, false) << cannot;
        // libheif 1.15 stops the program on an assertion when a derived picture is made of an
        // item that is no picture.
        const QString broken = cannot
            + QStringLiteral(": составная картинка ссылается на картинку, которой нет в файле.");
        QTest::newRow("HEIF identity of an item not in the file") << heifIdentity(7) << broken;
        QTest::newRow("HEIF identity of its EXIF block") << heifIdentity(2) << broken;
        QTest::newRow("HEIF identity of a missing item, listed as one of one")
            << heifIdentity(7, 1) << broken;
        QTest::newRow("HEIF identity of itself") << heifIdentity(1) << cannot;
        // libheif reads a reference's header but not its size, and takes an item's first list
        // of parts: here the one that a reader going by the sizes steps over (the first
        // reference's size covers it), naming an item not in the file.
        const QByteArray hidden = bigEndian(12 + 14, 4) + "zzzz" + bigEndian(2, 2) + bigEndian(0, 2)
            + box("dimg", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(7, 2))
            + box("dimg", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(1, 2));
        QTest::newRow("HEIF identity whose parts hide behind a reference's size")
            << heifIdentity(0, 2, hidden) << broken;
        QTest::newRow("ftyp heic and nothing") << QByteArray("\0\0\0\x10"
                                                             "ftypheic\0\0\0\0",
                                                             16)
                                               << cannot;
        QTest::newRow("no known format")
            << QByteArray("GIF89a........") << QStringLiteral("Файл 'bad' не является картинкой");
    }
    void damaged()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        RgbImage image;
        const DecodeResult result = decodePicture(file, "bad", &image);
        QVERIFY(!result.ok());
        QVERIFY2(result.error.startsWith(message), qPrintable(result.error));
        QVERIFY(image.isNull());
    }

    // A theme of HEIC, PNG, WebP and JPEG: .jpg copies and thumbnails at the sizes of the
    // upright pictures, pages that link them, a PNG copied "unchanged" as a full-size JPEG,
    // and a.heic beside a.jpg reported as writing a.jpg twice, the later one kept.
    void mixedRun()
    {
        if (!canWriteHeic())
            QSKIP("libheif has no HEIC encoder here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        const Rgba quarters = Rgba::quarters(64, 48);
        QVERIFY(writeFile(src + "IMG_0001.HEIC",
                          heic(quarters, {heif_orientation_rotate_90_cw, exifOrientation(6)})));
        QVERIFY(writeFile(src + "shot.png", png(alphaRow(), {})));
        QVERIFY(writeFile(src + "web.webp", webp(quarters, {false, false})));
        QVERIFY(writeFile(src + "same.png", png(Rgba::quarters(300, 200), {PngKind::Rgb})));
        QVERIFY(testfiles::writeJpeg(src + "a.jpg", 200, 100));
        QVERIFY(writeFile(src + "a.heic", heic(Rgba::quarters(40, 40), {})));
        QVERIFY(writeFile(dir.filePath("theme.htm"), "~InsertTable~\n"));
        QVERIFY(writeFile(dir.filePath("pic.htm"), "<img src=\"~fileLarge~\">\n"));

        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        for (const char *name :
             {"IMG_0001.HEIC", "shot.png", "web.webp", "same.png", "a.jpg", "a.heic"})
            project.AddPicNode(src + name, false);
        picObject(theme->child(3))->SetResizeIndex(0);

        const GalleryOutputCheck check = checkGalleryOutputs(project, true);
        QVERIFY(check.refusal.isEmpty());
        const QString out = dir.filePath("out/gallery1/");
        const QString twice
            = QStringLiteral("Файл '%1' пишется дважды: копия картинки '%2' и копия картинки '%3'; "
                             "остаётся записанное позже.")
                  .arg(QDir::toNativeSeparators(out + "a.jpg"),
                       QDir::toNativeSeparators(src + "a.jpg"),
                       QDir::toNativeSeparators(src + "a.heic"));
        QVERIFY2(check.collisions.contains(twice), qPrintable(check.collisions.join('\n')));

        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 4}), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const struct {
            const char *copy;
            QSize large;
            QSize thumb;
        } copies[] = {
            {"IMG_0001.jpg", {768, 1024}, {120, 160}}, {"shot.jpg", {1024, 512}, {160, 80}},
            {"web.jpg", {1024, 768}, {160, 120}},      {"same.jpg", {300, 200}, {160, 107}},
            {"a.jpg", {1024, 1024}, {160, 160}}, // the later a.heic's
        };
        for (const auto &c : copies) {
            QByteArray head;
            QCOMPARE(copySize(out + c.copy, &head), c.large);
            QCOMPARE(head, QByteArray("\xFF\xD8\xFF"));
            QCOMPARE(copySize(out + "tn_" + c.copy), c.thumb);
        }
        for (const char *source :
             {"IMG_0001.HEIC", "IMG_0001.heic", "shot.png", "web.webp", "same.png", "a.heic"})
            QVERIFY(!QFileInfo::exists(out + source));
        // The upright picture: blue at its top left, as the phone showed it.
        RgbImage large;
        QVERIFY(decodeJpeg(readAll(out + "IMG_0001.jpg"), "IMG_0001.jpg", &large).ok());
        const std::uint8_t *corner = large.row(100) + 100 * 3;
        QVERIFY2(corner[2] > 200 && corner[0] < 60 && corner[1] < 60,
                 "the portrait HEIC is not upright");
        // The white behind the PNG's transparent column.
        RgbImage flat;
        QVERIFY(decodeJpeg(readAll(out + "shot.jpg"), "shot.jpg", &flat).ok());
        QVERIFY(flat.row(256)[0] > 240 && flat.row(256)[1] > 240 && flat.row(256)[2] > 240);

        const QString page = QString::fromLatin1(readAll(out + "theme0.htm"));
        for (const char *link : {"tn_IMG_0001.jpg", "IMG_0001.htm", "tn_shot.jpg", "tn_web.jpg",
                                 "tn_same.jpg", "tn_a.jpg"})
            QVERIFY2(page.contains(QLatin1String(link)), link);
        // The captions keep the sources' names; no link does.
        for (const char *source : {"tn_IMG_0001.HEIC", "tn_shot.png", "tn_web.webp", "tn_a.heic"})
            QVERIFY2(!page.contains(QLatin1String(source), Qt::CaseInsensitive), source);
        QCOMPARE(readAll(out + "IMG_0001.htm"), QByteArray("<img src=\"IMG_0001.jpg\">\r\n"));
        QCOMPARE(readAll(out + "same.htm"), QByteArray("<img src=\"same.jpg\">\r\n"));

        // Marked now, only the headers are read again; the copies there are not rewritten.
        QVERIFY(writeFile(out + "IMG_0001.jpg", "kept"));
        QCOMPARE(RunGallery(project, progress, RunOptions {false, 2}), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        QCOMPARE(readAll(out + "IMG_0001.jpg"), QByteArray("kept"));
    }

    // Each format is told by its first 16 bytes (all that a folder walk reads of a file), as
    // the format its file name is taken for, and by no other row.
    void formatTable_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        const Rgba image = Rgba::quarters(16, 16);
        RgbImage grey;
        grey.width = 16;
        grey.height = 16;
        grey.pixels.assign(16 * 16 * 3, 120);
        QByteArray jpeg;
        QString why;
        QVERIFY(encodeJpeg(grey, 90, &jpeg, &why));
        QTest::newRow("JPEG") << jpeg << "a.jpg";
        QTest::newRow("PNG") << png(image, {PngKind::Rgb}) << "a.png";
        QTest::newRow("WebP") << webp(image, {}) << "a.webp";
        if (canWriteHeic())
            QTest::newRow("HEIC") << heic(image, {}) << "a.heic";
    }
    void formatTable()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        const QByteArray head = file.left(16);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(head.constData());
        const PictureFormat *named = pictureFormatNamed(name);
        QVERIFY(named);
        QCOMPARE(pictureFormatOf(head), named);
        int matching = 0;
        for (const PictureFormat &format : pictureFormats())
            matching += format.matches(bytes, std::size_t(head.size())) ? 1 : 0;
        QCOMPARE(matching, 1);
        // Its decoder is the one the row names: the whole file decodes through it.
        RgbImage decoded;
        QVERIFY(decodePicture(file, name, &decoded).ok());
        QCOMPARE(QSize(decoded.width, decoded.height), QSize(16, 16));
    }

    // A name is taken for one format only, and the dialog offers of each format only names a
    // folder or a drop would take for it too.
    void formatNames()
    {
        QSet<QString> suffixes;
        for (const PictureFormat &format : pictureFormats()) {
            for (const QString &suffix : format.suffixes) {
                QVERIFY2(suffix.startsWith(QLatin1Char('.')) && suffix == suffix.toLower(),
                         qPrintable(suffix));
                QVERIFY2(!suffixes.contains(suffix), qPrintable(suffix));
                suffixes.insert(suffix);
                QCOMPARE(pictureFormatNamed(QStringLiteral("IMG") + suffix.toUpper()), &format);
            }
            for (const QString &filter : format.dialogFilters) {
                const QString patterns = filter.section(QLatin1Char('('), 1).chopped(1);
                for (const QString &pattern : patterns.split(QLatin1Char(' ')))
                    QVERIFY2(format.suffixes.contains(pattern.mid(1)), qPrintable(filter));
            }
        }
        const QString all = pictureDialogFilters().first();
        for (const QString &suffix : std::as_const(suffixes))
            QVERIFY2(all.contains(QLatin1Char('*') + suffix + QLatin1Char(' '))
                         || all.contains(QLatin1Char('*') + suffix + QLatin1Char(')')),
                     qPrintable(all));
    }

    // --new-project takes every format, by name and by first bytes.
    void newProjectTakesEveryFormat()
    {
        QTemporaryDir dir;
        const QString photos = dir.filePath("photos/");
        QVERIFY(QDir().mkpath(photos));
        const Rgba image = Rgba::quarters(16, 16);
        QVERIFY(writeFile(photos + "b.png", png(image, {PngKind::Rgb})));
        QVERIFY(writeFile(photos + "c.WEBP", webp(image, {})));
        QVERIFY(testfiles::writeJpeg(photos + "d.jpg", 8, 8));
        QVERIFY(writeFile(photos + "e.png", "not a picture"));
        QVERIFY(writeFile(photos + "f.gif", "GIF89a"));
        QStringList expected {"b.png", "c.WEBP", "d.jpg"};
        if (canWriteHeic()) {
            QVERIFY(writeFile(photos + "a.heic", heic(image, {})));
            expected.prepend("a.heic");
        }
        const QString templates = QStringLiteral(FOTOLIST_SOURCE_DIR "/data/templates");
        NewProjectReport report;
        QString error;
        QCOMPARE(makeProjectFromFolder(photos, templates, &report, &error),
                 NewProjectOutcome::Made);
        Project project;
        QVERIFY2(LoadProject(project, report.projectFile, dir.path(), &error), qPrintable(error));
        QStringList got;
        for (const KpNode *pic : project.ProjectNode()->child(0)->children())
            got << QFileInfo(picObject(pic)->Path()).fileName();
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(tst_PictureCodec)
#include "tst_picturecodec.moc"
