#include "gallery/jpegcodec.h"

#include "gallery/jpegerror.h"
#include "gallery/orientation.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace fotolist {

namespace {

// Rows handed to libjpeg per call; it fills as many as it has ready.
constexpr int RowBatch = 16;

QString displayName(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

DecodeResult failure(DecodeFailure kind, const QString &error)
{
    DecodeResult result;
    result.failure = kind;
    result.error = error;
    return result;
}

// x * y / 255, rounded to nearest, for x and y in 0..255.
inline std::uint8_t mul255(unsigned x, unsigned y)
{
    const unsigned t = x * y + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// CMYK as libjpeg hands it out. Files with an Adobe marker (Photoshop's, and every YCCK file)
// store the inks inverted, 255 meaning no ink; plain CMYK files store the ink amount.
void cmykToRgb(const std::uint8_t *cmyk, std::uint8_t *rgb, int width, bool inverted)
{
    if (inverted) {
        for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = cmyk[3];
            rgb[0] = mul255(cmyk[0], k);
            rgb[1] = mul255(cmyk[1], k);
            rgb[2] = mul255(cmyk[2], k);
        }
    } else {
        for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = 255u - cmyk[3];
            rgb[0] = mul255(255u - cmyk[0], k);
            rgb[1] = mul255(255u - cmyk[1], k);
            rgb[2] = mul255(255u - cmyk[2], k);
        }
    }
}

struct DecodeJob
{
    jpeg_decompress_struct cinfo {};
    const unsigned char *data = nullptr;
    unsigned long size = 0;
    std::uint8_t *pixels = nullptr; // width * height * 3, owned by the caller
    std::uint8_t *cmykRows = nullptr; // RowBatch rows of width * 4 when the output is CMYK
    int width = 0; // what the buffers were made for
    int height = 0;
    bool layoutMismatch = false;
    int orientation = 1;
    QByteArray iccProfile;
};

// Guarded step: everything up to the header.
void readHeader(void *context)
{
    auto *job = static_cast<DecodeJob *>(context);
    jpeg_create_decompress(&job->cinfo);
    // A progressive file holds all its coefficients at full size whatever the output scale:
    // a few kilobytes claiming 18000 x 18000 pixels made libjpeg take 1.9 GB. Its buffers are
    // held to what a decoded bitmap may take; beyond that it stops with JERR_NO_BACKING_STORE.
    job->cinfo.mem->max_memory_to_use = long(MaxDecodedBytes);
    jpeg_mem_src(&job->cinfo, job->data, job->size);
    // EXIF (for the orientation) and the ICC colour profile; nothing else is kept.
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&job->cinfo, TRUE);
    for (jpeg_saved_marker_ptr marker = job->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::equal(marker->data, marker->data + 6, "Exif\0\0")) {
            job->orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&job->cinfo, &icc, &iccLength) && icc) {
        job->iccProfile = QByteArray(reinterpret_cast<const char *>(icc), int(iccLength));
        std::free(icc);
    }
}

// Guarded step: the output size at the chosen scale.
void calcDimensions(void *context)
{
    jpeg_calc_output_dimensions(&static_cast<DecodeJob *>(context)->cinfo);
}

// Guarded step: the pixels.
void readPixels(void *context)
{
    auto *job = static_cast<DecodeJob *>(context);
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_start_decompress(cinfo);
    // The buffers were sized from the header; libjpeg keeps that size at scale 1/1, and is not
    // trusted with them otherwise.
    const int components = cinfo->out_color_space == JCS_CMYK ? 4 : 3;
    if (int(cinfo->output_width) != job->width || int(cinfo->output_height) != job->height
        || cinfo->output_components != components) {
        job->layoutMismatch = true;
        return;
    }

    const int width = int(cinfo->output_width);
    const std::size_t rgbStride = std::size_t(width) * 3;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    const std::size_t cmykStride = std::size_t(width) * 4;
    const bool inverted = cinfo->saw_Adobe_marker;

    JSAMPROW rows[RowBatch];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(RowBatch, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = cmyk ? job->cmykRows + i * cmykStride
                           : job->pixels + (first + i) * rgbStride;
        }
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
        if (cmyk) {
            for (JDIMENSION i = 0; i < got; ++i)
                cmykToRgb(rows[i], job->pixels + (first + i) * rgbStride, width, inverted);
        }
    }
    jpeg_finish_decompress(cinfo);
}

struct EncodeJob
{
    jpeg_compress_struct cinfo {};
    const RgbImage *image = nullptr;
    int quality = 90;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
};

// Guarded step: the whole encoding.
void writeImage(void *context)
{
    auto *job = static_cast<EncodeJob *>(context);
    j_compress_ptr cinfo = &job->cinfo;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &job->buffer, &job->size);
    cinfo->image_width = JDIMENSION(job->image->width);
    cinfo->image_height = JDIMENSION(job->image->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    // The colour profile goes with the picture, so colour-managed browsers show its colours.
    if (!job->image->iccProfile.isEmpty()) {
        jpeg_write_icc_profile(cinfo, reinterpret_cast<const JOCTET *>(job->image->iccProfile.constData()),
                               unsigned(job->image->iccProfile.size()));
    }

    JSAMPROW rows[RowBatch];
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(RowBatch, cinfo->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job->image->row(int(first + i)));
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
}

// What baseline 4:2:0 coding of the worst picture can take, plus the headers: the encoder
// starts in a buffer this large and so never has to grow it. Only the pages actually written
// are ever touched.
qint64 encodedSizeBound(const RgbImage &image)
{
    const qint64 w = (qint64(image.width) + 15) & ~qint64(15);
    const qint64 h = (qint64(image.height) + 15) & ~qint64(15);
    return w * h * 3 + 4096;
}

} // namespace

int decodeScaleFor(int width, int height, int minLongSide)
{
    if (minLongSide <= 0)
        return 1;
    const qint64 longSide = std::max(width, height);
    for (int denom : {8, 4, 2}) {
        // libjpeg rounds the scaled size up.
        if ((longSide + denom - 1) / denom >= minLongSide)
            return denom;
    }
    return 1;
}

DecodeResult decodeJpeg(const QByteArray &data, const QString &sourceName, RgbImage *out,
                        int minLongSide)
{
    *out = RgbImage();
    const QString name = displayName(sourceName);
    const QString notJpeg = QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name);
    if (data.isEmpty())
        return failure(DecodeFailure::NotJpeg, notJpeg);

    JpegError error;
    DecodeJob job;
    job.cinfo.err = setupJpegError(&error);
    job.data = reinterpret_cast<const unsigned char *>(data.constData());
    job.size = static_cast<unsigned long>(data.size());

    const auto corrupt = [&] {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать картинку '%1': %2")
                           .arg(name, QString::fromLocal8Bit(error.message)));
    };

    if (!runJpegGuarded(&error, readHeader, &job)) {
        jpeg_destroy_decompress(&job.cinfo);
        if (error.code == JERR_NO_SOI || error.code == JERR_INPUT_EMPTY)
            return failure(DecodeFailure::NotJpeg, notJpeg);
        return corrupt();
    }

    const int width = int(job.cinfo.image_width);
    const int height = int(job.cinfo.image_height);
    const qint64 bytes = qint64(width) * qint64(height) * 3;
    const QString tooLarge = QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                 .arg(name).arg(width).arg(height);
    if (bytes > MaxDecodedBytes) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(DecodeFailure::TooLarge, tooLarge);
    }

    switch (job.cinfo.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
        job.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        // Grayscale, YCbCr and RGB; anything else libjpeg refuses with its own message.
        job.cinfo.out_color_space = JCS_RGB;
        break;
    }

    // Decoding at a DCT scale: libjpeg works out the output size, and the buffers follow it.
    const int denom = decodeScaleFor(width, height, minLongSide);
    int outWidth = width;
    int outHeight = height;
    if (denom > 1) {
        job.cinfo.scale_num = 1;
        job.cinfo.scale_denom = unsigned(denom);
        if (!runJpegGuarded(&error, calcDimensions, &job)) {
            jpeg_destroy_decompress(&job.cinfo);
            return corrupt();
        }
        outWidth = int(job.cinfo.output_width);
        outHeight = int(job.cinfo.output_height);
    }
    const qint64 outBytes = qint64(outWidth) * qint64(outHeight) * 3;

    RgbImage image;
    std::vector<std::uint8_t> cmykRows;
    try {
        image.pixels.resize(std::size_t(outBytes));
        if (job.cinfo.out_color_space == JCS_CMYK)
            cmykRows.resize(std::size_t(outWidth) * 4 * RowBatch);
    } catch (const std::bad_alloc &) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(DecodeFailure::TooLarge, tooLarge);
    }
    image.width = outWidth;
    image.height = outHeight;
    job.pixels = image.pixels.data();
    job.cmykRows = cmykRows.data();
    job.width = outWidth;
    job.height = outHeight;

    const bool decoded = runJpegGuarded(&error, readPixels, &job);
    jpeg_destroy_decompress(&job.cinfo);
    if (!decoded)
        return error.code == JERR_NO_BACKING_STORE ? failure(DecodeFailure::TooLarge, tooLarge) : corrupt();
    if (job.layoutMismatch) {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать картинку '%1': libjpeg выдаёт не тот "
                                      "размер, что в заголовке.")
                           .arg(name));
    }
    image.iccProfile = job.iccProfile;
    try {
        *out = upright(std::move(image), job.orientation);
    } catch (const std::bad_alloc &) {
        return failure(DecodeFailure::TooLarge, tooLarge);
    }
    DecodeResult done;
    const bool turned = swapsSides(job.orientation);
    done.width = turned ? height : width;
    done.height = turned ? width : height;
    return done;
}

namespace {

// Reads up to limit bytes of a file (all of it when limit is negative). Only a regular file
// is opened: a FIFO or a device in place of a picture would block the run or never end.
DecodeResult readSource(const QString &fileName, QByteArray *data, qint64 limit)
{
    QString why;
    if (!fileio::readRegularFile(fileName, data, &why, limit)) {
        return failure(DecodeFailure::OpenFailed,
                       QStringLiteral("Не могу открыть файл '%1': %2.").arg(displayName(fileName), why));
    }
    return {};
}

} // namespace

DecodeResult decodeJpegFile(const QString &fileName, RgbImage *out, int minLongSide)
{
    *out = RgbImage();
    QByteArray data;
    const DecodeResult read = readSource(fileName, &data, -1);
    if (!read.ok())
        return read;
    return decodeJpeg(data, fileName, out, minLongSide);
}

DecodeResult checkJpegFile(const QString &fileName, int *width, int *height)
{
    // The header with its EXIF and colour profile segments nearly always lies within the
    // first 256 KiB; only when it does not is the whole file read.
    constexpr qint64 HeaderChunk = 256 * 1024;
    for (qint64 limit : {HeaderChunk, qint64(-1)}) {
        QByteArray data;
        const DecodeResult read = readSource(fileName, &data, limit);
        if (!read.ok())
            return read;
        const QString name = displayName(fileName);
        if (data.isEmpty())
            return failure(DecodeFailure::NotJpeg, QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name));
        JpegError error;
        DecodeJob job;
        job.cinfo.err = setupJpegError(&error);
        job.data = reinterpret_cast<const unsigned char *>(data.constData());
        job.size = static_cast<unsigned long>(data.size());
        const bool ok = runJpegGuarded(&error, readHeader, &job);
        const bool turned = swapsSides(job.orientation);
        const int w = int(turned ? job.cinfo.image_height : job.cinfo.image_width);
        const int h = int(turned ? job.cinfo.image_width : job.cinfo.image_height);
        jpeg_destroy_decompress(&job.cinfo);
        if (ok && w > 0 && h > 0) {
            if (width)
                *width = w;
            if (height)
                *height = h;
            DecodeResult done;
            done.width = w;
            done.height = h;
            return done;
        }
        if (error.code == JERR_NO_SOI || error.code == JERR_INPUT_EMPTY)
            return failure(DecodeFailure::NotJpeg, QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name));
        if (data.size() < HeaderChunk || limit < 0) {
            return failure(DecodeFailure::Corrupt, QStringLiteral("Не могу декодировать картинку '%1': %2")
                                                       .arg(name, QString::fromLocal8Bit(error.message)));
        }
    }
    return {};
}

bool encodeJpeg(const RgbImage &image, int quality, QByteArray *out, QString *error)
{
    out->clear();
    if (image.isNull()
        || image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: картинка пуста.");
        return false;
    }

    // The encoder writes straight into the array; it only allocates a buffer of its own when
    // the guess is short, which the bound above rules out in practice.
    QByteArray encoded;
    try {
        encoded.resize(encodedSizeBound(image));
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: не хватает памяти.");
        return false;
    }
    unsigned char *const ownBuffer = reinterpret_cast<unsigned char *>(encoded.data());

    JpegError jpegError;
    EncodeJob job;
    job.cinfo.err = setupJpegError(&jpegError);
    job.image = &image;
    job.quality = std::clamp(quality, 1, 100);
    job.buffer = ownBuffer;
    job.size = static_cast<unsigned long>(encoded.size());

    const bool ok = runJpegGuarded(&jpegError, writeImage, &job);
    jpeg_destroy_compress(&job.cinfo);
    if (!ok) {
        // Should the encoder have grown its buffer before failing, that buffer is lost: libjpeg
        // keeps no public pointer to it until the end. Ours is still ours either way.
        *error = QStringLiteral("Не могу закодировать картинку JPEG: %1")
                     .arg(QString::fromLocal8Bit(jpegError.message));
        return false;
    }

    if (job.buffer == ownBuffer) {
        encoded.truncate(qsizetype(job.size));
        encoded.squeeze();
        *out = std::move(encoded);
    } else {
        encoded = QByteArray();
        bool copied = true;
        try {
            *out = QByteArray(reinterpret_cast<const char *>(job.buffer), qsizetype(job.size));
        } catch (const std::bad_alloc &) {
            copied = false;
        }
        std::free(job.buffer);
        if (!copied) {
            *error = QStringLiteral("Не могу закодировать картинку JPEG: не хватает памяти.");
            return false;
        }
    }
    return true;
}

} // namespace fotolist
