// What PNG, WebP and HEIC photos say of themselves, as JPEGs do: captions from their XMP and
// EXIF, the date taken for the order, from files the tests' fixture writers make; and the
// chunk walks on damaged or hostile files, which must give nothing rather than fail.
#include "image/metablocks.h"
#include "imagefixture.h"
#include "meta/photocaption.h"
#include "meta/photometa.h"
#include "meta/pictureorder.h"
#include "metafixture.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace fotolist;
using namespace metafixture;

// Lets QTest::addColumn and QFETCH carry this enum as a table value.
Q_DECLARE_METATYPE(fotolist::CaptionSource)

namespace {

// Being Cyrillic, it compares equal only if the bytes are decoded as UTF-8, so the rows check the
// text encoding as well.
const QString Lake = QStringLiteral("Утро на озере");

// EXIF with a description and the time taken with its offset from UTC.
QByteArray exifBlock(const QString &description)
{
    QList<Tag> ifd0;
    if (!description.isEmpty())
        ifd0.append({ImageDescription, 2, ascii(description.toUtf8())});
    // Must stay in step with Taken below, which is the same moment with the same offset.
    const QList<Tag> exif = {
        {DateTimeOriginal, 2, ascii("2023:07:14 06:15:30")},
        {0x9011, 2, ascii("+03:00")}, // OffsetTimeOriginal
    };
    // The explicit length 6 keeps both NUL bytes; without it the array would end at the first NUL
    // and hold only four bytes. The table of damaged chunks cuts this prefix off again with
    // mid(6).
    return QByteArray("Exif\0\0", 6) + tiff(ifd0, exif, false);
}

QByteArray xmpBlock(const QString &description)
{
    return xmpPacket(
        xmpAlt(QStringLiteral("description"), {{QStringLiteral("x-default"), description}}));
}

// Built once and shared by reference, since every fixture file here encodes the same picture and
// only the metadata differs.
const imagefixture::Rgba &picture()
{
    static const imagefixture::Rgba quarters = imagefixture::Rgba::quarters(32, 24);
    return quarters;
}

enum class Kind { Png, WebP, Heic };

// Puts the same EXIF and XMP blocks into a file of the given kind, so one table can state the same
// expectations for all three. Only the PNG branch heeds xmpAtEnd; WebP and HEIC ignore it.
QByteArray photo(Kind kind, const QByteArray &exif, const QByteArray &xmp, bool xmpAtEnd = false)
{
    switch (kind) {
    case Kind::Png: {
        imagefixture::PngOptions options;
        options.kind = imagefixture::PngKind::Rgb;
        options.exif = exif;
        options.xmp = xmp;
        options.xmpAtEnd = xmpAtEnd;
        return imagefixture::png(picture(), options);
    }
    case Kind::WebP: {
        imagefixture::WebPOptions options;
        options.lossless = false;
        options.alpha = false;
        options.exif = exif;
        options.xmp = xmp;
        return imagefixture::webp(picture(), options);
    }
    case Kind::Heic: {
        imagefixture::HeifOptions options;
        options.exif = exif;
        options.xmp = xmp;
        return imagefixture::heic(picture(), options);
    }
    }
    return {};
}

// 06:15:30 at 10800 seconds east of UTC, which is 03:15:30 UTC.
const QDateTime Taken(QDate(2023, 7, 14), QTime(6, 15, 30), QTimeZone(3 * 3600));

} // namespace

// Qt Test pairs the slots by name: each slot ending in _data fills a table, then the slot without
// that ending runs once for each row. Renaming one means renaming the other.
class tst_FormatMeta : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captionsAndDates_data();
    void captionsAndDates();
    void damagedChunks_data();
    void damagedChunks();
    void tiffOrientation_data();
    void tiffOrientation();
};

void tst_FormatMeta::captionsAndDates_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<CaptionSource>("source");
    QTest::addColumn<bool>("dated");

    const QString other = QStringLiteral("Описание из EXIF");
    const struct {
        Kind kind;
        const char *label;
        const char *name;
    } kinds[] = {{Kind::Png, "PNG", "IMG_0001.png"},
                 {Kind::WebP, "WebP", "IMG_0001.webp"},
                 {Kind::Heic, "HEIC", "IMG_0001.heic"}};
    for (const auto &k : kinds) {
        // Where the fixtures cannot write HEIC its rows are left out of the table, so the run
        // shows no skipped tests for them.
        if (k.kind == Kind::Heic && !imagefixture::canWriteHeic())
            continue;
        const QString label = QLatin1String(k.label);
        // The two blocks hold different texts, so caption and source together show which one won.
        // The date still has to come from the EXIF.
        QTest::newRow(qPrintable(label + QStringLiteral(": XMP before EXIF")))
            << photo(k.kind, exifBlock(other), xmpBlock(Lake)) << k.name << Lake
            << CaptionSource::XmpDescription << true;
        QTest::newRow(qPrintable(label + QStringLiteral(": EXIF alone")))
            << photo(k.kind, exifBlock(other), {}) << k.name << other
            << CaptionSource::ExifDescription << true;
        QTest::newRow(qPrintable(label + QStringLiteral(": XMP alone, no date")))
            << photo(k.kind, {}, xmpBlock(Lake)) << k.name << Lake << CaptionSource::XmpDescription
            << false;
        QTest::newRow(qPrintable(label + QStringLiteral(": nothing")))
            << photo(k.kind, {}, {}) << k.name << QString() << CaptionSource::None << false;
    }
    // XMP may follow the pixel data; the walk passes over the data to it.
    QTest::newRow("PNG: XMP after the pixel data")
        << photo(Kind::Png, {}, xmpBlock(Lake), true) << "IMG_0002.png" << Lake
        << CaptionSource::XmpDescription << false;
    // Written compressed, which XMP's rules forbid: left out, not inflated.
    QByteArray compressed = imagefixture::png(picture(), {imagefixture::PngKind::Rgb});
    compressed = imagefixture::pngWithChunk(compressed, "iTXt",
                                            imagefixture::pngXmpText(xmpBlock(Lake), true), true);
    QTest::newRow("PNG: compressed XMP")
        << compressed << "IMG_0003.png" << QString() << CaptionSource::None << false;
    // A PNG named .jpg is read as the PNG it is.
    QTest::newRow("PNG named .jpg") << photo(Kind::Png, {}, xmpBlock(Lake)) << "IMG_0004.jpg"
                                    << Lake << CaptionSource::XmpDescription << false;
}

void tst_FormatMeta::captionsAndDates()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(CaptionSource, source);
    QFETCH(bool, dated);
    // An empty file would also yield no caption and no date, so without this check the rows that
    // expect nothing could pass on a fixture that failed to write.
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(testfiles::writeFile(path, file));

    const PhotoCaption found = photoCaption(path);
    QCOMPARE(found.text, caption);
    QCOMPARE(found.source, source);
    // From the bytes as from the file.
    QCOMPARE(metaCaption(readPhotoMeta(file)).text, caption);

    if (dated) {
        QCOMPARE(pictureDateTaken(path), Taken);
        // QDateTime compares moments, so 03:15:30 UTC would equal Taken too. Only this line shows
        // that the offset itself was kept.
        QCOMPARE(pictureDateTaken(path).offsetFromUtc(), 3 * 3600);
        QCOMPARE(photoDateTaken(file), Taken);
    } else {
        // From bytes alone there is no file time to fall back on, so the result is invalid, while
        // the lookup by path does fall back.
        QVERIFY(!photoDateTaken(file).isValid());
        // No date in the file: its time of change, as for a JPEG without one.
        QCOMPARE(pictureDateTaken(path), QFileInfo(path).lastModified());
    }
}

// Each damaged file is made from a sound one, and the sound one has its own row per format. That
// row shows that the EXIF is lost through the damage and not through the fixture.
void tst_FormatMeta::damagedChunks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("exif"); // whether the EXIF still comes through

    const QByteArray png = imagefixture::png(picture(), {imagefixture::PngKind::Rgb});
    // An eXIf chunk starts straight at the TIFF header, without the six-byte prefix.
    const QByteArray tiffData = exifBlock(Lake).mid(6);
    // 0x7FFFFFF0 is 15 below the largest signed 32-bit number, so adding the chunk's own position
    // to it in 32 bits would overflow instead of landing past the end.
    QTest::newRow("PNG: EXIF chunk claims more than the file")
        << imagefixture::pngWithChunk(png, "eXIf", tiffData, false, 0x7FFFFFF0) << false;
    // The EXIF chunk itself is sound here, but the walk steps from chunk to chunk by length, and
    // the false 0x40000000 in front leaves it no way to reach it.
    QTest::newRow("PNG: a chunk before it claims past the end") << imagefixture::pngWithChunk(
        imagefixture::pngWithChunk(png, "eXIf", tiffData, true), "tEXt", "x", false, 0x40000000)
                                                                << false;
    // The TIFF data stays readable and the chunk's length is true; the zeros only push it over the
    // limit, so size alone must reject it.
    QTest::newRow("PNG: EXIF beyond the block limit") << imagefixture::pngWithChunk(
        png, "eXIf", tiffData + QByteArray(metablocks::MaxExifBytes, '\0'), false)
                                                      << false;
    QTest::newRow("PNG: EXIF without a TIFF header")
        << imagefixture::pngWithChunk(png, "eXIf", "not tiff at all", false) << false;
    // Keeps the 8 signature bytes, the 25 of IHDR (length 4, type 4, data 13, CRC 4) and 5 of the
    // next chunk's 8 header bytes.
    QTest::newRow("PNG: cut in the middle of a chunk header")
        << imagefixture::pngWithChunk(png, "eXIf", tiffData, false).left(8 + 25 + 5) << false;
    QTest::newRow("PNG: sound, for comparison")
        << imagefixture::pngWithChunk(png, "eXIf", tiffData, false) << true;

    imagefixture::WebPOptions options;
    options.lossless = false;
    options.alpha = false;
    options.exif = exifBlock(Lake);
    const QByteArray webp = imagefixture::webp(picture(), options);
    const qsizetype exifAt = webp.indexOf("EXIF");
    QVERIFY(exifAt > 0);
    QByteArray longChunk = webp;
    // A RIFF chunk header is four name bytes and a little-endian size, so offset 7 is the size's
    // top byte. Setting it to 0x7F claims about 2 GB.
    longChunk[exifAt + 7] = char(0x7F);
    QTest::newRow("WebP: EXIF chunk claims more than the file") << longChunk << false;
    QByteArray shortRiff = webp;
    // The RIFF size counts from offset 8, so this puts the declared end at exifAt + 4, after the
    // chunk's name but before its size. With exifAt 200 the byte is 196 and the end 204. Only the
    // low byte is stored; a larger value would wrap and end the RIFF earlier still.
    shortRiff[4] = char(exifAt - 8 + 4);
    shortRiff[5] = shortRiff[6] = shortRiff[7] = 0;
    QTest::newRow("WebP: RIFF ends before the EXIF chunk") << shortRiff << false;
    // Leaves the 8 header bytes and 2 bytes of a payload whose stated size is larger.
    QTest::newRow("WebP: cut after the EXIF chunk header") << webp.left(exifAt + 10) << false;
    QTest::newRow("WebP: sound, for comparison") << webp << true;
}

// Runs the same walk over memory and over a file, and both must find the same EXIF. The date must
// vanish exactly when the block does.
void tst_FormatMeta::damagedChunks()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, exif);
    const metablocks::BytesSource bytes(file);
    const metablocks::Blocks blocks = metablocks::blocksOf(bytes);
    QCOMPARE(!blocks.exif.isEmpty(), exif);
    QCOMPARE(photoDateTaken(file).isValid(), exif);
    QTemporaryDir dir;
    // The name has no suffix, so the format can be told only from the content.
    const QString path = dir.filePath(QStringLiteral("damaged"));
    QVERIFY(testfiles::writeFile(path, file));
    const metablocks::FileSource onDisk(path);
    // A file that could not be opened might also give no EXIF and so match the damaged rows by
    // accident.
    QVERIFY(onDisk.ok());
    QCOMPARE(metablocks::blocksOf(onDisk).exif, blocks.exif);
}

void tst_FormatMeta::tiffOrientation_data()
{
    QTest::addColumn<QByteArray>("tiff");
    QTest::addColumn<int>("orientation");
    // Makes a TIFF whose only tag is the orientation. A SHORT is two bytes in the file's byte
    // order, so 6 becomes 06 00 little-endian and 00 06 big-endian. Passing type 4 changes only
    // the declared type, not these bytes.
    const auto withOrientation = [](int value, bool bigEndian, quint16 type = 3) {
        return tiff({{0x0112, type,
                      bigEndian ? QByteArray("\0", 1) + char(value)
                                : QByteArray(1, char(value)) + QByteArray("\0", 1)}},
                    {}, bigEndian);
    };
    QTest::newRow("little-endian 6") << withOrientation(6, false) << 6;
    QTest::newRow("big-endian 8") << withOrientation(8, true) << 8;
    QTest::newRow("after Exif\\0\\0") << QByteArray("Exif\0\0", 6) + withOrientation(3, false) << 3;
    // Valid orientations run from 1 to 8. Here and in the rows below, whatever cannot be used
    // gives 1, the upright default.
    QTest::newRow("out of range 9") << withOrientation(9, false) << 1;
    QTest::newRow("not a SHORT") << withOrientation(6, false, 4) << 1;
    QByteArray pastEnd = withOrientation(6, false);
    // Bytes 4 to 7 hold the offset of IFD0, normally 8; changing the low byte makes it 240.
    pastEnd[4] = char(0xF0); // IFD0 beyond the data
    QTest::newRow("directory past the end") << pastEnd << 1;
    QByteArray manyEntries = withOrientation(6, false);
    // The count becomes 65535 entries of 12 bytes each, 786420 bytes in all. Were the first tag
    // left as it is, the walk could find the 6 and stop before it ever met the end of the data.
    manyEntries[8] = char(0xFF); // more entries than the data holds
    manyEntries[9] = char(0xFF);
    manyEntries[10] = char(0); // the first entry no longer the orientation
    manyEntries[11] = char(0);
    QTest::newRow("entry count past the end") << manyEntries << 1;
    QTest::newRow("empty") << QByteArray() << 1;
}

void tst_FormatMeta::tiffOrientation()
{
    QFETCH(QByteArray, tiff);
    QFETCH(int, orientation);
    // tiffOf comes first because the input may or may not carry the Exif prefix; the table has
    // rows of both sorts.
    QCOMPARE(metablocks::tiffOrientation(metablocks::tiffOf(tiff)), orientation);
}

QTEST_GUILESS_MAIN(tst_FormatMeta)
#include "tst_formatmeta.moc"
