#include "image/picturecodec.h"

#include "image/formatdecode.h"
#include "image/formatdecoders.h"
#include "image/pictureformats.h"
#include "image/picturescale.h"
#include "text/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>

namespace fotolist {

namespace {

QString shownName(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

DecodeResult notAPicture(const QString &name)
{
    return formatdecode::failure(
        DecodeFailure::NotJpeg,
        QStringLiteral("Файл '%1' не является картинкой %2.")
            .arg(shownName(name), pictureFormatList(QStringLiteral(" или "))));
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
        return 1;
    }
    void take(const RgbRows &rows, int available) override
    {
        const std::size_t rowBytes = std::size_t(m_image->width) * 3;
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
    const PictureFormat *format = pictureFormatOf(data);
    // Data in no known format is the JPEG decoder's under a JPEG name, so its message is the
    // one it always was.
    if (!format && !isJpegFileName(sourceName))
        return notAPicture(sourceName);
    return (format ? format : &jpegFormat())->decode(data, sourceName, sink, minLongSide, planes);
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
    if (pictureFormatOf(data) == &jpegFormat())
        return decodeJpeg(data, sourceName, out, minLongSide);
    RgbImage image;
    WholeSink sink(&image);
    DecodeResult result = decodeIntoSink(data, sourceName, &sink, minLongSide);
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

bool isVideoFile(const QString &fileName)
{
    QByteArray head;
    QString why;
    return fileio::readRegularFile(fileName, &head, &why, 16)
        && pictureFormatOf(head) == &videoFormat();
}

namespace {

DecodeResult noVideoReader(const QString &fileName)
{
    return formatdecode::corrupt(shownName(fileName), QStringLiteral("видео здесь не читаются."));
}

// A video's poster frame into sink, memory running out said as a picture too large.
DecodeResult decodePosterInto(const QString &fileName, DecodeSink *sink)
{
    const VideoPosterReader *reader = videoPosterReader();
    if (!reader || !reader->decodeFile)
        return noVideoReader(fileName);
    try {
        return reader->decodeFile(fileName, sink);
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Картинка '%1' слишком велика: не хватает памяти.")
                .arg(shownName(fileName)));
    }
}

DecodeResult readPosterHeader(const QString &fileName, FormatHeader *header)
{
    const VideoPosterReader *reader = videoPosterReader();
    if (!reader || !reader->readHeaderFile)
        return noVideoReader(fileName);
    return reader->readHeaderFile(fileName, header);
}

DecodeResult decodePosterWhole(const QString &fileName, RgbImage *out)
{
    RgbImage image;
    WholeSink sink(&image);
    DecodeResult result = decodePosterInto(fileName, &sink);
    if (result.ok())
        *out = std::move(image);
    return result;
}

} // namespace

DecodeResult decodePictureFile(const QString &fileName, RgbImage *out, int minLongSide)
{
    *out = RgbImage();
    if (isVideoFile(fileName))
        return decodePosterWhole(fileName, out);
    QByteArray data;
    DecodeResult read = readSource(fileName, &data);
    if (!read.ok())
        return read;
    return decodePicture(data, fileName, out, minLongSide);
}

DecodeResult decodePictureFileToSee(const QString &fileName, RgbImage *out, int longSide)
{
    *out = RgbImage();
    if (isVideoFile(fileName)) {
        FormatHeader header;
        DecodeResult checked = readPosterHeader(fileName, &header);
        if (!checked.ok())
            return checked;
        if (longSide <= 0 || std::max(header.width, header.height) <= 2 * longSide)
            return decodePosterWhole(fileName, out);
        RgbImage image;
        ShrinkingSink sink(&image, 2 * longSide);
        DecodeResult result = decodePosterInto(fileName, &sink);
        if (result.ok() && !sink.finished())
            return formatdecode::corrupt(shownName(fileName),
                                         QStringLiteral("картинка пуста или повреждена."));
        if (result.ok())
            *out = std::move(image);
        return result;
    }
    QByteArray data;
    DecodeResult read = readSource(fileName, &data);
    if (!read.ok())
        return read;
    if (pictureFormatOf(data) == &jpegFormat() || longSide <= 0)
        return decodePicture(data, fileName, out, longSide);
    int width = 0;
    int height = 0;
    DecodeResult header = checkPictureFile(fileName, &width, &height);
    if (!header.ok())
        return header;
    // Up to twice the place, as a DCT scale may give: kept whole, as decodePicture gives it.
    // The other formats are seen from their full decode (a WebP too, which a run's copies
    // take at a scale): the whole picture resampled, nothing of libwebp's scaler.
    if (std::max(width, height) <= 2 * longSide)
        return decodePicture(data, fileName, out);
    RgbImage image;
    ShrinkingSink sink(&image, 2 * longSide);
    DecodeResult result = decodeIntoSink(data, fileName, &sink, 0);
    if (result.ok() && !sink.finished())
        return formatdecode::corrupt(shownName(fileName),
                                     QStringLiteral("картинка пуста или повреждена."));
    if (result.ok())
        *out = std::move(image);
    return result;
}

namespace {

// The first bytes of a file: enough to tell its format and, nearly always, to read a PNG or
// WebP header; a HEIF file is read whole, since its boxes may lie anywhere. format is null
// when the file cannot be read (read says why) or is in no known format.
struct HeaderBytes {
    const PictureFormat *format = nullptr;
    QByteArray data;
    DecodeResult read;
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
    header->whole = limit < 0 || header->data.size() < limit;
    return true;
}

HeaderBytes headerBytes(const QString &fileName)
{
    HeaderBytes header;
    if (!readHead(fileName, 16, &header))
        return header;
    header.format = pictureFormatOf(header.data);
    if (!header.format || !header.format->readHeader)
        return header;
    // As for JPEG: the chunks before a PNG's first IDAT, or a WebP's headers, lie within
    // the first 256 KiB but for a large profile or text; then the whole file is read.
    readHead(fileName, header.format->headerAnywhere ? -1 : JpegHeadBytes, &header);
    return header;
}

DecodeResult readHeader(HeaderBytes &bytes, const QString &fileName, FormatHeader *header)
{
    const QString name = shownName(fileName);
    for (;;) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data.constData());
        const std::size_t size = std::size_t(bytes.data.size());
        if (!bytes.format || !bytes.format->readHeader)
            return notAPicture(fileName);
        DecodeResult result = bytes.format->readHeader(data, size, name, header);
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
    if (bytes.format == &jpegFormat() || (!bytes.format && isJpegFileName(fileName)))
        return checkJpegHead(bytes.data, fileName, width, height);
    if (bytes.format == &videoFormat()) {
        FormatHeader header;
        DecodeResult result = readPosterHeader(fileName, &header);
        if (result.ok()) {
            if (width)
                *width = header.width;
            if (height)
                *height = header.height;
        }
        return result;
    }
    if (bytes.format && bytes.format->headerAnywhere && !bytes.whole
        && !readHead(fileName, -1, &bytes))
        return bytes.read;
    FormatHeader header;
    DecodeResult result = readHeader(bytes, fileName, &header);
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
    if (isVideoFile(fileName)) {
        // The poster is decoded from the file where its boxes say: what is held is the
        // decoder's and the frame's, never the file.
        FormatHeader header;
        JpegFootprint footprint;
        if (!readPosterHeader(fileName, &header).ok())
            return footprint;
        footprint.ok = true;
        footprint.coefficientBytes = header.decoderBytes;
        footprint.rowBytes = header.pictureBytes;
        return footprint;
    }
    HeaderBytes bytes = headerBytes(fileName);
    if (!bytes.read.ok() || !bytes.format || bytes.format == &jpegFormat())
        return bytes.read.ok() ? inspectJpegFile(fileName, minLongSide) : JpegFootprint();
    FormatHeader header;
    JpegFootprint footprint;
    if (!readHeader(bytes, fileName, &header).ok())
        return footprint;
    footprint.ok = true;
    footprint.fileBytes = std::max<qint64>(QFileInfo(fileName).size(), bytes.data.size());
    footprint.coefficientBytes = header.decoderBytes;
    footprint.rowBytes = header.pictureBytes;
    return footprint;
}

JpegFootprint inspectPictureSource(fileio::RegularFile &file, int minLongSide)
{
    // The first 256 KiB, as checkPictureFile reads them; a HEIF file whole.
    QString why;
    if (!file.readTo(JpegHeadBytes, &why))
        return JpegFootprint();
    const PictureFormat *format = pictureFormatOf(file.data());
    // A video is never read whole: its poster's footprint is inspectPictureFile's.
    if (format == &videoFormat())
        return JpegFootprint();
    if (format && format->headerAnywhere && !file.readAll(&why))
        return JpegFootprint();
    for (;;) {
        JpegFootprint footprint;
        if (!format || format == &jpegFormat() || !format->readHeader) {
            footprint = inspectJpegData(file.data(), file.size(), minLongSide);
        } else {
            const auto *data = reinterpret_cast<const std::uint8_t *>(file.data().constData());
            const std::size_t size = std::size_t(file.data().size());
            FormatHeader header;
            // The messages go nowhere: a picture whose header cannot be read fails its decode.
            const DecodeResult result = format->readHeader(data, size, QString(), &header);
            if (result.ok()) {
                footprint.ok = true;
                footprint.fileBytes = std::max<qint64>(file.size(), file.data().size());
                footprint.coefficientBytes = header.decoderBytes;
                footprint.rowBytes = header.pictureBytes;
            }
        }
        if (footprint.ok || file.whole() || !file.readAll(&why))
            return footprint;
    }
}

} // namespace fotolist
