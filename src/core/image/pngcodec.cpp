// PNG sources through libpng. libpng reports a fatal error by calling our error function,
// which jumps back to runPngGuarded, the one place that calls setjmp; a guarded step owns no
// object with a destructor (see jpegerror.h, the same rules).

#include "image/formatdecode.h"
#include "image/formatdecoders.h"
#include "image/metablocks.h"
#include "image/orientation.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <vector>

namespace fotolist {

namespace {

using formatdecode::corrupt;

// Deflate never makes more than 1032 bytes of one: a file with less data than that for the
// rows its header claims cannot hold them.
constexpr qint64 MaxInflateRatio = 1032;

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    char message[256] = {};
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    // From the header.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    int channels = 0; // of the rows as they come out: 3, or 4 with alpha
    int passes = 1;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    // The eXIf chunk before the pixel data, which browsers honour as well.
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    // For the rows.
    std::uint8_t *rows = nullptr; // one row, or the whole picture when interlaced
    std::size_t stride = 0;
    formatdecode::RowFeeder *feeder = nullptr;
};

void pngError(png_structp png, png_const_charp message)
{
    auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
    std::strncpy(job->message, message ? message : "", sizeof job->message - 1);
    std::longjmp(job->jump, 1);
}

void pngWarning(png_structp, png_const_charp) { }

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
    if (length > job->size - job->position)
        png_error(png, "файл обрывается");
    std::memcpy(out, job->data + job->position, length);
    job->position += length;
}

using PngStep = void (*)(PngJob *job);

bool runPngGuarded(PngJob *job, PngStep step)
{
    if (setjmp(job->jump))
        return false;
    step(job);
    return true;
}

// Guarded step: the chunks up to the first IDAT, and the transforms to 8-bit RGB or RGBA.
void readInfo(PngJob *job)
{
    png_set_read_fn(job->png, job, pngRead);
    png_set_benign_errors(job->png, 1);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colorType,
                 &job->interlace, nullptr, nullptr);
    png_charp iccName = nullptr;
    int compression = 0;
    if (png_get_valid(job->png, job->info, PNG_INFO_iCCP))
        png_get_iCCP(job->png, job->info, &iccName, &compression, &job->icc, &job->iccSize);
#ifdef PNG_eXIf_SUPPORTED
    if (png_get_valid(job->png, job->info, PNG_INFO_eXIf))
        png_get_eXIf_1(job->png, job->info, &job->exifSize, &job->exif);
#endif

    // Proper scaling, not the high byte alone: 0x80FF becomes 129, not 128.
    png_set_scale_16(job->png);
    if (job->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job->png);
    if (job->colorType == PNG_COLOR_TYPE_GRAY && job->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(job->png);
    const bool transparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
    if (transparency)
        png_set_tRNS_to_alpha(job->png);
    if (job->colorType == PNG_COLOR_TYPE_GRAY || job->colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job->png);
    job->passes = png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    job->channels = png_get_channels(job->png, job->info);
}

void readRows(PngJob *job)
{
    for (png_uint_32 y = 0; y < job->height; ++y) {
        png_read_row(job->png, job->rows, nullptr);
        if (job->channels == 4)
            formatdecode::flattenOnWhite(job->rows, job->feeder->row(), int(job->width));
        else
            std::memcpy(job->feeder->row(), job->rows, std::size_t(job->width) * 3);
        job->feeder->rowDone();
    }
}

// Guarded step: every pass of an interlaced picture into the whole picture.
void readPasses(PngJob *job)
{
    for (int pass = 0; pass < job->passes; ++pass) {
        for (png_uint_32 y = 0; y < job->height; ++y)
            png_read_row(job->png, job->rows + std::size_t(y) * job->stride, nullptr);
    }
}

// Frees libpng's objects with the job.
struct PngReader {
    PngJob job;
    PngReader(const std::uint8_t *data, std::size_t size)
    {
        job.data = data;
        job.size = size;
        job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngError, pngWarning);
        if (job.png)
            job.info = png_create_info_struct(job.png);
    }
    ~PngReader() { png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr); }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    QString why() const { return QString::fromUtf8(job.message) + QLatin1Char('.'); }
    // The EXIF orientation (1 when the file has none), read once the header is.
    int orientation() const
    {
        if (!job.exif || job.exifSize == 0 || qint64(job.exifSize) > metablocks::MaxExifBytes)
            return 1;
        return metablocks::tiffOrientation(metablocks::tiffOf(
            QByteArrayView(reinterpret_cast<const char *>(job.exif), qsizetype(job.exifSize))));
    }
    // The header; ok when it is sound, a picture of allowed size and that libpng turns into
    // 8-bit RGB or RGBA rows.
    DecodeResult readHeader(const QString &name)
    {
        if (!job.png || !job.info)
            return formatdecode::failure(
                DecodeFailure::TooLarge,
                QStringLiteral("Не могу декодировать картинку '%1': не хватает памяти.").arg(name));
        if (!runPngGuarded(&job, readInfo))
            return corrupt(name, why());
        DecodeResult size
            = formatdecode::checkedSize(name, int(std::min<png_uint_32>(job.width, 0x7FFFFFFF)),
                                        int(std::min<png_uint_32>(job.height, 0x7FFFFFFF)));
        if (!size.ok())
            return size;
        if ((job.channels != 3 && job.channels != 4)
            || png_get_rowbytes(job.png, job.info)
                != std::size_t(job.width) * std::size_t(job.channels))
            return corrupt(name, QStringLiteral("libpng выдаёт строки не того размера."));
        return size;
    }
    // What the rows of the file take before inflating, at the least.
    qint64 rawBytes() const
    {
        static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
        const int perPixel = job.colorType >= 0 && job.colorType < 7 ? samples[job.colorType] : 1;
        return qint64(job.height) * ((qint64(job.width) * perPixel * job.bitDepth + 7) / 8 + 1);
    }
};

} // namespace

DecodeResult readPngHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                           FormatHeader *header)
{
    PngReader reader(data, size);
    DecodeResult result = reader.readHeader(name);
    if (!result.ok())
        return result;
    const int orientation = reader.orientation();
    result = formatdecode::TurningSink::turned(result, orientation);
    header->width = result.width;
    header->height = result.height;
    header->alpha = reader.job.channels == 4;
    header->decoderBytes = qint64(reader.job.width) * 16;
    const qint64 pixels = qint64(reader.job.width) * reader.job.height;
    header->pictureBytes = reader.job.interlace != PNG_INTERLACE_NONE
        ? pixels * reader.job.channels
        : qint64(reader.job.width) * 3 * 64;
    // A turned picture is held whole as stored and once more upright.
    if (orientation != 1)
        header->pictureBytes += pixels * 6;
    return result;
}

namespace {

DecodeResult decodeStored(PngReader &reader, DecodeResult done, std::size_t size,
                          const QString &name, DecodeSink *sink);

} // namespace

DecodeResult decodePng(const std::uint8_t *data, std::size_t size, const QString &name,
                       DecodeSink *sink)
{
    PngReader reader(data, size);
    DecodeResult done = reader.readHeader(name);
    if (!done.ok())
        return done;
    const int orientation = reader.orientation();
    if (orientation == 1)
        return decodeStored(reader, done, size, name, sink);
    formatdecode::TurningSink turning(sink, orientation);
    done = decodeStored(reader, done, size, name, &turning);
    if (!done.ok())
        return done;
    if (!turning.finish())
        return formatdecode::failure(DecodeFailure::TooLarge,
                                     QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                         .arg(name)
                                         .arg(done.width)
                                         .arg(done.height));
    return formatdecode::TurningSink::turned(done, orientation);
}

namespace {

DecodeResult decodeStored(PngReader &reader, DecodeResult done, std::size_t size,
                          const QString &name, DecodeSink *sink)
{
    PngJob &job = reader.job;
    if (qint64(size) * MaxInflateRatio < reader.rawBytes()) {
        return corrupt(
            name,
            QStringLiteral("в файле слишком мало данных для %1 x %2 точек из его заголовка.")
                .arg(job.width)
                .arg(job.height));
    }
    const QByteArray icc = formatdecode::keptProfile(job.icc, job.iccSize, name, &done);
    const bool interlaced = job.interlace != PNG_INTERLACE_NONE;
    job.stride = std::size_t(job.width) * std::size_t(job.channels);
    std::vector<std::uint8_t> rows;
    formatdecode::RowFeeder feeder;
    const QString tooLarge = QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                 .arg(name)
                                 .arg(job.width)
                                 .arg(job.height);
    try {
        rows.resize(interlaced ? job.stride * job.height : job.stride);
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    }
    job.rows = rows.data();
    job.feeder = &feeder;
    if (!feeder.start(sink, done, icc))
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    if (!interlaced) {
        if (!runPngGuarded(&job, readRows))
            return corrupt(name, reader.why());
        return done;
    }
    if (!runPngGuarded(&job, readPasses))
        return corrupt(name, reader.why());
    for (png_uint_32 y = 0; y < job.height; ++y) {
        const std::uint8_t *row = job.rows + std::size_t(y) * job.stride;
        if (job.channels == 4)
            formatdecode::flattenOnWhite(row, feeder.row(), int(job.width));
        else
            std::memcpy(feeder.row(), row, job.stride);
        feeder.rowDone();
    }
    return done;
}

} // namespace

} // namespace fotolist
