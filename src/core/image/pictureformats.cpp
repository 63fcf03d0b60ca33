#include "image/pictureformats.h"

#include "image/formatdecoders.h"

#include <QDir>
#include <atomic>
#include <cstring>

namespace fotolist {

namespace {

bool isJpegData(const std::uint8_t *data, std::size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool isPngData(const std::uint8_t *data, std::size_t size)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

bool isWebPData(const std::uint8_t *data, std::size_t size)
{
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

bool isHeifData(const std::uint8_t *data, std::size_t size)
{
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    // The major brands of still HEIF pictures and sequences (a phone's live photo keeps its
    // still picture as the primary item).
    static const char *const brands[]
        = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    for (const char *brand : brands) {
        if (std::memcmp(data + 8, brand, 4) == 0)
            return true;
    }
    return false;
}

// The brands of pictures kept in the same box structure as MP4 (HEIF, AVIF): never a video.
bool isPictureBrand(const std::uint8_t *brand)
{
    static const char *const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                         "mif1", "msf1", "mif2", "avif", "avis", "avio"};
    for (const char *picture : brands) {
        if (std::memcmp(brand, picture, 4) == 0)
            return true;
    }
    return false;
}

// An MP4 or QuickTime file: an ISO box structure that opens with its file type box (and a
// brand that is not a picture's), or an older QuickTime file that opens with its movie, its
// data or one of the boxes QuickTime puts first.
bool isVideoData(const std::uint8_t *data, std::size_t size)
{
    if (size < 12)
        return false;
    if (std::memcmp(data + 4, "ftyp", 4) == 0)
        return !isPictureBrand(data + 8);
    static const char *const firstBoxes[] = {"moov", "mdat", "wide", "free", "skip"};
    for (const char *box : firstBoxes) {
        if (std::memcmp(data + 4, box, 4) == 0) {
            // The box's size is at least its own header (or 1: a 64-bit size follows).
            const std::uint32_t boxSize = std::uint32_t(data[0]) << 24
                | std::uint32_t(data[1]) << 16 | std::uint32_t(data[2]) << 8 | data[3];
            return boxSize == 0 || boxSize == 1 || boxSize >= 8;
        }
    }
    return false;
}

std::atomic<const VideoPosterReader *> installedPosterReader {nullptr};

DecodeResult noPosterReader(const QString &sourceName)
{
    DecodeResult result;
    result.failure = DecodeFailure::Corrupt;
    result.error = QStringLiteral("Не могу декодировать видео '%1': видео здесь не читаются.")
                       .arg(QDir::toNativeSeparators(sourceName));
    return result;
}

DecodeResult decodeVideoData(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                             int, PlanesSink *)
{
    const VideoPosterReader *reader = videoPosterReader();
    if (!reader || !reader->decodeData)
        return noPosterReader(sourceName);
    return reader->decodeData(data, sourceName, sink);
}

DecodeResult decodeJpegData(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int minLongSide, PlanesSink *planes)
{
    return decodeJpegRows(data, sourceName, sink, minLongSide, planes);
}

// PNG is decoded in full: no scale, no planes, the name shown as the system writes it.
DecodeResult decodePngData(const QByteArray &data, const QString &sourceName, DecodeSink *sink, int,
                           PlanesSink *)
{
    return decodePng(reinterpret_cast<const std::uint8_t *>(data.constData()),
                     std::size_t(data.size()), QDir::toNativeSeparators(sourceName), sink);
}

// A still WebP may be decoded at a scale by libwebp's own scaler, as a JPEG at a DCT scale.
DecodeResult decodeWebPData(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int minLongSide, PlanesSink *)
{
    return decodeWebP(reinterpret_cast<const std::uint8_t *>(data.constData()),
                      std::size_t(data.size()), QDir::toNativeSeparators(sourceName), sink,
                      minLongSide);
}

// A HEIF in a JPEG's colours may hand its YCbCr planes on, as a JPEG does.
DecodeResult decodeHeifData(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int, PlanesSink *planes)
{
    return decodeHeif(reinterpret_cast<const std::uint8_t *>(data.constData()),
                      std::size_t(data.size()), QDir::toNativeSeparators(sourceName), sink, planes);
}

std::vector<PictureFormat> makeTable()
{
    std::vector<PictureFormat> table;
    table.push_back(
        {{QStringLiteral("JPEG")},
         SourceKind::Photo,
         {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".jfif"),
          QStringLiteral(".jpe")},
         {QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("JPEG Image File (*.jpeg)")},
         &isJpegData,
         &decodeJpegData,
         nullptr,
         false});
    table.push_back({{QStringLiteral("HEIC"), QStringLiteral("HEIF")},
                     SourceKind::Photo,
                     {QStringLiteral(".heic"), QStringLiteral(".heif")},
                     {QStringLiteral("HEIF Image File (*.heic *.heif)")},
                     &isHeifData,
                     &decodeHeifData,
                     &readHeifHeader,
                     true});
    table.push_back({{QStringLiteral("PNG")},
                     SourceKind::Photo,
                     {QStringLiteral(".png")},
                     {QStringLiteral("PNG Image File (*.png)")},
                     &isPngData,
                     &decodePngData,
                     &readPngHeader,
                     false});
    table.push_back({{QStringLiteral("WebP")},
                     SourceKind::Photo,
                     {QStringLiteral(".webp")},
                     {QStringLiteral("WebP Image File (*.webp)")},
                     &isWebPData,
                     &decodeWebPData,
                     &readWebPHeader,
                     false});
    // Videos, last: their poster frame is their picture. The header is read by the video
    // reader from the file itself (its index may lie at its end), so the row has none.
    table.push_back({{QStringLiteral("MP4"), QStringLiteral("MOV")},
                     SourceKind::Video,
                     {QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".m4v")},
                     {QStringLiteral("Video File (*.mp4 *.mov *.m4v)")},
                     &isVideoData,
                     &decodeVideoData,
                     nullptr,
                     true});
    return table;
}

} // namespace

const std::vector<PictureFormat> &pictureFormats()
{
    static const std::vector<PictureFormat> table = makeTable();
    return table;
}

const PictureFormat &jpegFormat()
{
    return pictureFormats().front();
}

const PictureFormat &videoFormat()
{
    return pictureFormats().back();
}

void setVideoPosterReader(const VideoPosterReader *reader)
{
    installedPosterReader.store(reader);
}

const VideoPosterReader *videoPosterReader()
{
    return installedPosterReader.load();
}

const PictureFormat *pictureFormatOf(const std::uint8_t *data, std::size_t size)
{
    for (const PictureFormat &format : pictureFormats()) {
        if (format.matches(data, size))
            return &format;
    }
    return nullptr;
}

const PictureFormat *pictureFormatOf(const QByteArray &data)
{
    return pictureFormatOf(reinterpret_cast<const std::uint8_t *>(data.constData()),
                           std::size_t(data.size()));
}

const PictureFormat *pictureFormatNamed(const QString &fileName)
{
    for (const PictureFormat &format : pictureFormats()) {
        for (const QString &suffix : format.suffixes) {
            if (fileName.endsWith(suffix, Qt::CaseInsensitive))
                return &format;
        }
    }
    return nullptr;
}

bool isJpegFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

bool isPictureFileName(const QString &name)
{
    return pictureFormatNamed(name) != nullptr;
}

QString pictureFormatList(const QString &lastJoint)
{
    QStringList names;
    for (const PictureFormat &format : pictureFormats())
        names += format.names;
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + lastJoint + last;
}

QStringList pictureDialogFilters()
{
    QStringList patterns;
    QStringList filters;
    for (const PictureFormat &format : pictureFormats()) {
        for (const QString &suffix : format.suffixes)
            patterns.append(QLatin1Char('*') + suffix);
        filters += format.dialogFilters;
    }
    filters.prepend(QStringLiteral("All (%1)").arg(patterns.join(QLatin1Char(' '))));
    return filters;
}

} // namespace fotolist
