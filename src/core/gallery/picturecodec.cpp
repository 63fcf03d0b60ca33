#include "gallery/picturecodec.h"

#include "gallery/formatdecoders.h"
#include "gallery/orientation.h"
#include "gallery/picturescale.h"
#include "model/picturefiles.h"
#include "text/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>

namespace fotolist {

namespace formatdecode {

DecodeResult failure(DecodeFailure kind, const QString &error)
{
    DecodeResult result;
    result.failure = kind;
    result.error = error;
    return result;
}

DecodeResult corrupt(const QString &name, const QString &why)
{
    return failure(DecodeFailure::Corrupt,
                   QStringLiteral("Не могу декодировать картинку '%1': %2").arg(name, why));
}

// On success the result carries the two sides and leaves the failure kind at its default. The
// sides come in as 64-bit values, so they are checked before being narrowed to int.
DecodeResult checkedSize(const QString &name, qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return corrupt(name, QStringLiteral("в заголовке нет размера картинки."));
    // Divided, not multiplied: sides of 32 bits each would overflow the product.
    if (width > MaxDecodedBytes / 3 / height) {
        return failure(DecodeFailure::TooLarge,
                       QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                           .arg(name)
                           .arg(width)
                           .arg(height));
    }
    DecodeResult done;
    done.width = int(width);
    done.height = int(height);
    return done;
}

// A missing profile gives an empty array silently, while one over the limit is dropped with a
// warning in result and the picture can still be decoded. The bytes are copied, so the caller may
// free its buffer afterwards.
QByteArray keptProfile(const std::uint8_t *data, std::size_t size, const QString &name,
                       DecodeResult *result)
{
    if (!data || size == 0)
        return {};
    if (qint64(size) > MaxIccProfileBytes) {
        result->warning = droppedIccWarning(name, qint64(size));
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void flattenOnWhite(const std::uint8_t *rgba, std::uint8_t *rgb, int width, bool premultiplied)
{
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        const unsigned white = 255u - a;
        for (int c = 0; c < 3; ++c) {
            // c * a / 255 rounded, then white behind what is not covered: at most 255.
            unsigned v = rgba[c];
            // Straight colour is scaled by its alpha first, with shifts in place of a division by
            // 255. For colour 200 and alpha 128, t is 25728 and v becomes 100; the 127 of white
            // then gives 227.
            if (!premultiplied) {
                const unsigned t = v * a + 128;
                v = (t + (t >> 8)) >> 8;
            }
            // Premultiplied input may hold a colour above its alpha, and then the limit matters:
            // colour 200 with alpha 100 gives 200 + 155 = 355, which would wrap to 99 in a byte.
            rgb[c] = std::uint8_t(std::min(255u, v + white));
        }
    }
}

bool RowFeeder::start(DecodeSink *sink, const DecodeResult &picture, const QByteArray &iccProfile,
                      bool ring, int width, int height)
{
    constexpr int Batch = 16;
    if (width <= 0 || height <= 0) {
        width = picture.width;
        height = picture.height;
    }
    m_sink = sink;
    m_height = height;
    m_rowBytes = std::size_t(width) * 3;
    m_next = 0;
    m_handed = 0;
    const int back = std::max(1, sink->start(picture, width, height, iccProfile));
    if (!ring)
        return true;
    m_slots = std::min(back + Batch, std::max(m_height, 1));
    try {
        m_ring.resize(std::size_t(m_slots) * m_rowBytes);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_batch = Batch;
    return true;
}

// Call once after each row is in the ring, in order from the top. The sink is told the total of
// rows available so far, not the number of new ones: a height of 40 gives calls with 16, 32 and
// 40, the last batch being short.
void RowFeeder::rowDone()
{
    ++m_next;
    if (m_next - m_handed >= m_batch || m_next == m_height) {
        m_sink->take(RgbRows {m_ring.data(), m_rowBytes, m_slots}, m_next);
        m_handed = m_next;
    }
}

// As there are as many slots as rows, no row shares its place with another. The feeder makes no
// copy, so rgb must stay valid during the call.
void RowFeeder::whole(const std::uint8_t *rgb, std::size_t stride)
{
    m_sink->take(RgbRows {rgb, stride, std::max(m_height, 1)}, m_height);
}

int TurningSink::start(const DecodeResult &picture, int width, int height,
                       const QByteArray &iccProfile)
{
    m_picture = picture;
    m_stored.width = width;
    m_stored.height = height;
    m_stored.iccProfile = iccProfile;
    try {
        m_stored.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    } catch (const std::bad_alloc &) {
        m_failed = true;
    }
    return height;
}

void TurningSink::take(const RgbRows &rows, int available)
{
    if (m_failed)
        return;
    for (; m_rows < available; ++m_rows)
        std::memcpy(m_stored.row(m_rows), rows.row(m_rows), std::size_t(m_stored.width) * 3);
}

DecodeResult TurningSink::turned(DecodeResult picture, int orientation)
{
    if (swapsSides(orientation))
        std::swap(picture.width, picture.height);
    return picture;
}

bool TurningSink::finish()
{
    if (m_failed)
        return false;
    RgbImage upright;
    try {
        upright = fotolist::upright(std::move(m_stored), m_orientation);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_target->start(turned(m_picture, m_orientation), upright.width, upright.height,
                    upright.iccProfile);
    m_target->take(RgbRows::of(upright), upright.height);
    return true;
}

} // namespace formatdecode

// Each size test comes before the bytes it covers are read, so short or empty data falls through
// to Unknown. No signature reaches past byte 12, which is why a read of 16 bytes is enough to tell
// the format.
PictureFormat pictureFormatOf(const std::uint8_t *data, std::size_t size)
{
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return PictureFormat::Jpeg;
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, png, 8) == 0)
        return PictureFormat::Png;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return PictureFormat::WebP;
    // The first four bytes are the length of the box and are skipped. Just the major brand after
    // "ftyp" is compared, so a file whose major brand is not listed gives Unknown, even if it
    // names a listed one among its compatible brands.
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) {
        // The major brands of still HEIF pictures and sequences (a phone's live photo keeps
        // its still picture as the primary item).
        static const char *const brands[]
            = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
        for (const char *brand : brands) {
            if (std::memcmp(data + 8, brand, 4) == 0)
                return PictureFormat::Heif;
        }
    }
    return PictureFormat::Unknown;
}

PictureFormat pictureFormatOf(const QByteArray &data)
{
    return pictureFormatOf(reinterpret_cast<const std::uint8_t *>(data.constData()),
                           std::size_t(data.size()));
}

namespace {

QString shownName(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

DecodeResult notAPicture(const QString &name)
{
    return formatdecode::failure(
        DecodeFailure::NotJpeg,
        QStringLiteral("Файл '%1' не является картинкой JPEG, HEIC, HEIF, PNG или WebP.")
            .arg(shownName(name)));
}

// Puts the rows together into one bitmap, for the callers that want the whole picture.
class WholeSink : public DecodeSink {
public:
    explicit WholeSink(RgbImage *image)
        : m_image(image)
    {
    }
    int start(const DecodeResult &, int width, int height, const QByteArray &iccProfile) override
    {
        m_image->width = width;
        m_image->height = height;
        m_image->iccProfile = iccProfile;
        m_image->pixels.resize(std::size_t(width) * std::size_t(height) * 3);
        // One row is enough to keep, since take copies each row as it arrives and does not go back
        // to earlier ones.
        return 1;
    }
    void take(const RgbRows &rows, int available) override
    {
        const std::size_t rowBytes = std::size_t(m_image->width) * 3;
        // m_rows lasts from call to call, so each call copies just the rows added since the one
        // before. They must be copied here, as the feeder may reuse their slots for later rows.
        for (; m_rows < available; ++m_rows)
            std::memcpy(m_image->row(m_rows), rows.row(m_rows), rowBytes);
    }

private:
    RgbImage *m_image;
    int m_rows = 0;
};

// Rows resampled as they arrive, to the size of a picture whose longer side is bound, so the
// whole picture is never held: for a look at a picture far larger than the place it is shown.
class ShrinkingSink : public DecodeSink {
public:
    ShrinkingSink(RgbImage *image, int bound)
        : m_image(image)
        , m_bound(bound)
    {
    }
    int start(const DecodeResult &, int width, int height, const QByteArray &iccProfile) override
    {
        if (!m_resampler.start(width, height, scaledSize(width, height, m_bound), m_image))
            throw std::bad_alloc();
        m_image->iccProfile = iccProfile;
        return m_resampler.rowsNeeded();
    }
    void take(const RgbRows &rows, int available) override { m_resampler.advance(rows, available); }
    bool finished() const { return m_resampler.finished(); }

private:
    RgbImage *m_image;
    int m_bound;
    RowResampler m_resampler;
};

} // namespace

DecodeResult decodePictureRows(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                               int minLongSide, PlanesSink *planes)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data.constData());
    const std::size_t size = std::size_t(data.size());
    const QString name = shownName(sourceName);
    switch (pictureFormatOf(bytes, size)) {
    case PictureFormat::Png:
        return decodePng(bytes, size, name, sink);
    case PictureFormat::WebP:
        return decodeWebP(bytes, size, name, sink, minLongSide);
    case PictureFormat::Heif:
        return decodeHeif(bytes, size, name, sink, planes);
    case PictureFormat::Jpeg:
        break;
    case PictureFormat::Unknown:
        if (!isJpegFileName(sourceName))
            return notAPicture(sourceName);
        break;
    }
    return decodeJpegRows(data, sourceName, sink, minLongSide, planes);
}

namespace {

// decodePictureRows, with memory running out in a sink said as a picture too large.
DecodeResult decodeIntoSink(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int minLongSide)
{
    try {
        return decodePictureRows(data, sourceName, sink, minLongSide);
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Картинка '%1' слишком велика: не хватает памяти.")
                .arg(shownName(sourceName)));
    }
}

} // namespace

DecodeResult decodePicture(const QByteArray &data, const QString &sourceName, RgbImage *out,
                           int minLongSide)
{
    *out = RgbImage();
    if (pictureFormatOf(data) == PictureFormat::Jpeg)
        return decodeJpeg(data, sourceName, out, minLongSide);
    RgbImage image;
    WholeSink sink(&image);
    const DecodeResult result = decodeIntoSink(data, sourceName, &sink, minLongSide);
    if (result.ok())
        *out = std::move(image);
    return result;
}

namespace {

// The whole of a regular file, or the failure to say.
DecodeResult readSource(const QString &fileName, QByteArray *data)
{
    QString why;
    if (!fileio::readRegularFile(fileName, data, &why)) {
        return formatdecode::failure(
            DecodeFailure::OpenFailed,
            QStringLiteral("Не могу открыть файл '%1': %2.").arg(shownName(fileName), why));
    }
    return {};
}

} // namespace

DecodeResult decodePictureFile(const QString &fileName, RgbImage *out, int minLongSide)
{
    *out = RgbImage();
    QByteArray data;
    const DecodeResult read = readSource(fileName, &data);
    if (!read.ok())
        return read;
    return decodePicture(data, fileName, out, minLongSide);
}

DecodeResult decodePictureFileToSee(const QString &fileName, RgbImage *out, int longSide)
{
    *out = RgbImage();
    QByteArray data;
    const DecodeResult read = readSource(fileName, &data);
    if (!read.ok())
        return read;
    if (pictureFormatOf(data) == PictureFormat::Jpeg || longSide <= 0)
        return decodePicture(data, fileName, out, longSide);
    int width = 0;
    int height = 0;
    const DecodeResult header = checkPictureFile(fileName, &width, &height);
    if (!header.ok())
        return header;
    // Up to twice the place, as a DCT scale may give: kept whole, as decodePicture gives it.
    // The other formats are seen from their full decode (a WebP too, which a run's copies
    // take at a scale): the whole picture resampled, nothing of libwebp's scaler.
    if (std::max(width, height) <= 2 * longSide)
        return decodePicture(data, fileName, out);
    RgbImage image;
    ShrinkingSink sink(&image, 2 * longSide);
    const DecodeResult result = decodeIntoSink(data, fileName, &sink, 0);
    if (result.ok() && !sink.finished())
        return formatdecode::corrupt(shownName(fileName),
                                     QStringLiteral("картинка пуста или повреждена."));
    if (result.ok())
        *out = std::move(image);
    return result;
}

namespace {

// The first bytes of a file: enough to tell its format and, nearly always, to read a PNG or
// WebP header; a HEIF file is read whole, since its boxes may lie anywhere. format is Unknown
// when the file cannot be read (read says why) or is in no known format.
struct HeaderBytes {
    PictureFormat format = PictureFormat::Unknown;
    QByteArray data;
    DecodeResult read;
    // True when data holds the entire file, so reading again could not bring more.
    bool whole = false;
};

bool readHead(const QString &fileName, qint64 limit, HeaderBytes *header)
{
    QString why;
    if (!fileio::readRegularFile(fileName, &header->data, &why, limit)) {
        header->read = formatdecode::failure(
            DecodeFailure::OpenFailed,
            QStringLiteral("Не могу открыть файл '%1': %2.").arg(shownName(fileName), why));
        return false;
    }
    // Fewer bytes than the limit mean the end of the file was reached. A file of exactly limit
    // bytes counts as not whole, which costs at most a needless second read. A negative limit
    // reads everything.
    header->whole = limit < 0 || header->data.size() < limit;
    return true;
}

HeaderBytes headerBytes(const QString &fileName)
{
    HeaderBytes header;
    if (!readHead(fileName, 16, &header))
        return header;
    header.format = pictureFormatOf(header.data);
    // These return with the 16 bytes alone, because inspectPictureFile then passes the file name
    // to inspectJpegFile rather than these bytes.
    if (header.format == PictureFormat::Jpeg || header.format == PictureFormat::Unknown)
        return header;
    // As for JPEG: the chunks before a PNG's first IDAT, or a WebP's headers, lie within
    // the first 256 KiB but for a large profile or text; then the whole file is read.
    readHead(fileName, header.format == PictureFormat::Heif ? -1 : JpegHeadBytes, &header);
    return header;
}

DecodeResult readHeader(HeaderBytes &bytes, const QString &fileName, FormatHeader *header)
{
    const QString name = shownName(fileName);
    for (;;) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data.constData());
        const std::size_t size = std::size_t(bytes.data.size());
        DecodeResult result;
        switch (bytes.format) {
        case PictureFormat::Png:
            result = readPngHeader(data, size, name, header);
            break;
        case PictureFormat::WebP:
            result = readWebPHeader(data, size, name, header);
            break;
        case PictureFormat::Heif:
            result = readHeifHeader(data, size, name, header);
            break;
        default:
            return notAPicture(fileName);
        }
        if ((result.ok() && !header->partial) || bytes.whole)
            return result;
        if (!readHead(fileName, -1, &bytes))
            return bytes.read;
    }
}

} // namespace

DecodeResult checkPictureFile(const QString &fileName, int *width, int *height)
{
    // One read of the first 256 KiB tells the format and nearly always holds the header,
    // whatever the format (a HEIF file is read whole, as its boxes may lie anywhere).
    HeaderBytes bytes;
    if (!readHead(fileName, JpegHeadBytes, &bytes))
        return bytes.read;
    bytes.format = pictureFormatOf(bytes.data);
    if (bytes.format == PictureFormat::Jpeg
        || (bytes.format == PictureFormat::Unknown && isJpegFileName(fileName)))
        return checkJpegHead(bytes.data, fileName, width, height);
    // Reading the rest first spares readHeader an attempt on a cut HEIF file.
    if (bytes.format == PictureFormat::Heif && !bytes.whole && !readHead(fileName, -1, &bytes))
        return bytes.read;
    FormatHeader header;
    const DecodeResult result = readHeader(bytes, fileName, &header);
    // Either pointer may be null here, and on failure neither value is written.
    if (result.ok()) {
        if (width)
            *width = header.width;
        if (height)
            *height = header.height;
    }
    return result;
}

JpegFootprint inspectPictureFile(const QString &fileName, int minLongSide)
{
    HeaderBytes bytes = headerBytes(fileName);
    // A file that cannot be read gives a default footprint; JPEG and unrecognised files are left
    // to inspectJpegFile.
    if (!bytes.read.ok() || bytes.format == PictureFormat::Jpeg
        || bytes.format == PictureFormat::Unknown)
        return bytes.read.ok() ? inspectJpegFile(fileName, minLongSide) : JpegFootprint();
    FormatHeader header;
    JpegFootprint footprint;
    if (!readHeader(bytes, fileName, &header).ok())
        return footprint;
    footprint.ok = true;
    // The data may be just the start of the file, so the size is asked from the file system.
    // QFileInfo gives 0 if the file has gone meanwhile, and the count of bytes read then serves as
    // the lower bound.
    footprint.fileBytes = std::max<qint64>(QFileInfo(fileName).size(), bytes.data.size());
    // The fields named for JPEG carry the other formats' needs too: the decoder's own memory here,
    // the picture's in rowBytes.
    footprint.coefficientBytes = header.decoderBytes;
    footprint.rowBytes = header.pictureBytes;
    return footprint;
}

} // namespace fotolist
