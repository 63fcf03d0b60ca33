// WebP sources through libwebp: a still picture decoded in one call into a buffer of ours (at
// 1/2, 1/4 or 1/8 of its size by libwebp's scaler when that is enough), an animation's first frame
// decoded alone and laid on its canvas row by row (so a tiny frame on a huge canvas holds the frame
// and a few rows, not two canvases as libwebp's animation decoder would), the ICC profile from the
// container's ICCP chunk.

#include "image/formatdecode.h"
#include "image/formatdecoders.h"
#include "image/metablocks.h"
#include "image/orientation.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>

namespace fotolist {

namespace {

using formatdecode::corrupt;

QString statusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return QStringLiteral("не хватает памяти.");
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return QStringLiteral("файл обрывается.");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return QStringLiteral("libwebp не знает такого WebP.");
    default:
        return QStringLiteral("данные WebP повреждены.");
    }
}

DecodeResult readFeatures(const std::uint8_t *data, std::size_t size, const QString &name,
                          WebPBitstreamFeatures *features)
{
    const VP8StatusCode status = WebPGetFeatures(data, size, features);
    if (status != VP8_STATUS_OK)
        return corrupt(name, statusText(status));
    return formatdecode::checkedSize(name, features->width, features->height);
}

struct DemuxDeleter {
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};
struct FrameReleaser {
    void operator()(WebPIterator *frame) const { WebPDemuxReleaseIterator(frame); }
};

// The orientation in the EXIF chunk, 1 when there is none. partial, when given, is set when the
// container says it has EXIF but its chunks go on past data (the file's first bytes only).
int webpOrientation(const std::uint8_t *data, std::size_t size, bool *partial)
{
    const metablocks::BytesSource source(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    bool flagged = false;
    const qint64 at = metablocks::webpExifChunkAt(source, &flagged);
    if (at < 0) {
        // The walk stopped at the end of what is here rather than at the EXIF chunk.
        if (partial)
            *partial = flagged;
        return 1;
    }
    const QByteArray header = source.bytes(at + 4, 4);
    const auto *u = reinterpret_cast<const quint8 *>(header.constData());
    const qint64 length = header.size() == 4
        ? qint64(u[0]) | (qint64(u[1]) << 8) | (qint64(u[2]) << 16) | (qint64(u[3]) << 24)
        : 0;
    if (length > metablocks::MaxExifBytes)
        return 1;
    return metablocks::tiffOrientation(metablocks::tiffOf(source.bytes(at + 8, length)));
}

} // namespace

DecodeResult readWebPHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header)
{
    WebPBitstreamFeatures features;
    DecodeResult result = readFeatures(data, size, name, &features);
    if (!result.ok())
        return result;
    bool partial = false;
    const int orientation = webpOrientation(data, size, &partial);
    header->partial = partial;
    const qint64 pixels = qint64(result.width) * result.height;
    header->alpha = features.has_alpha != 0;
    // An animation's first frame, at most the canvas, is held whole; its canvas goes on in
    // rows. A turned picture is held whole as stored and once more upright besides.
    header->pictureBytes = pixels * (header->alpha || features.has_animation ? 4 : 3);
    if (orientation != 1)
        header->pictureBytes += pixels * 6;
    DecodeResult upright = formatdecode::TurningSink::turned(result, orientation);
    header->width = upright.width;
    header->height = upright.height;
    return upright;
}

namespace {

DecodeResult decodeStored(const std::uint8_t *data, std::size_t size, const QString &name,
                          DecodeSink *sink, int minLongSide);

} // namespace

DecodeResult decodeWebP(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink, int minLongSide)
{
    const int orientation = webpOrientation(data, size, nullptr);
    if (orientation == 1)
        return decodeStored(data, size, name, sink, minLongSide);
    // The scale is chosen for the upright picture's sides, which are the stored ones in
    // some order: the longer side is the same.
    formatdecode::TurningSink turning(sink, orientation);
    DecodeResult done = decodeStored(data, size, name, &turning, minLongSide);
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

DecodeResult decodeStored(const std::uint8_t *data, std::size_t size, const QString &name,
                          DecodeSink *sink, int minLongSide)
{
    WebPBitstreamFeatures features;
    DecodeResult done = readFeatures(data, size, name, &features);
    if (!done.ok())
        return done;
    const QString tooLarge = QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                 .arg(name)
                                 .arg(done.width)
                                 .arg(done.height);
    const WebPData webp {data, size};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webp));
    if (!demux)
        return corrupt(name, QStringLiteral("контейнер WebP повреждён или обрывается."));
    QByteArray icc;
    WebPChunkIterator chunk;
    if ((WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)
        && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        icc = formatdecode::keptProfile(chunk.chunk.bytes, chunk.chunk.size, name, &done);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    const int width = done.width;
    const int height = done.height;
    formatdecode::RowFeeder feeder;

    if (features.has_animation) {
        // The first frame on a canvas that is transparent before it, as the animation decoder
        // composes it: the frame over transparency is the frame itself, the rest of the
        // canvas stays transparent, and both are laid on white.
        WebPIterator iterator;
        if (!WebPDemuxGetFrame(demux.get(), 1, &iterator))
            return corrupt(name,
                           QStringLiteral("первый кадр анимации WebP повреждён или обрывается."));
        const std::unique_ptr<WebPIterator, FrameReleaser> frame(&iterator);
        const int frameWidth = frame->width;
        const int frameHeight = frame->height;
        const int left = frame->x_offset;
        const int top = frame->y_offset;
        if (int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != width
            || int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)) != height || frameWidth <= 0
            || frameHeight <= 0 || left < 0 || top < 0 || left > width - frameWidth
            || top > height - frameHeight)
            return corrupt(name, QStringLiteral("анимация WebP повреждена."));
        const std::size_t frameStride = std::size_t(frameWidth) * 4;
        std::vector<std::uint8_t> pixels;
        try {
            pixels.resize(frameStride * std::size_t(frameHeight));
        } catch (const std::bad_alloc &) {
            return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
        }
        if (!WebPDecodeRGBAInto(frame->fragment.bytes, frame->fragment.size, pixels.data(),
                                pixels.size(), int(frameStride)))
            return corrupt(name,
                           QStringLiteral("первый кадр анимации WebP повреждён или обрывается."));
        if (!feeder.start(sink, done, icc))
            return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
        const std::size_t rowBytes = std::size_t(width) * 3;
        for (int y = 0; y < height; ++y) {
            std::uint8_t *row = feeder.row();
            std::fill(row, row + rowBytes, std::uint8_t(255));
            if (y >= top && y < top + frameHeight)
                formatdecode::flattenOnWhite(pixels.data() + std::size_t(y - top) * frameStride,
                                             row + std::size_t(left) * 3, frameWidth);
            feeder.rowDone();
        }
        return done;
    }

    const bool alpha = features.has_alpha != 0;
    // At a scale as a JPEG's DCT gives it: the sides divided and rounded up, the longer one
    // still at least minLongSide. libwebp's scaler averages the pixels each output pixel
    // covers, after decoding them all: a lossy picture only gains from a quarter on (at half
    // its size the scaler costs more than the smaller conversion to RGB saves: 302 ms against
    // 282 for 12 megapixels; at a quarter 283 against 283 and the copies' resampling spared,
    // at an eighth 275), a lossless one from half on (258 against 258, 231 at a quarter).
    int scale = minLongSide > 0 ? decodeScaleFor(width, height, minLongSide) : 1;
    if (scale == 2 && features.format == 1)
        scale = 1;
    const int outWidth = (width + scale - 1) / scale;
    const int outHeight = (height + scale - 1) / scale;
    const std::size_t stride = std::size_t(outWidth) * (alpha ? 4 : 3);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(stride * std::size_t(outHeight));
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    }
    bool decoded = false;
    if (scale == 1) {
        decoded = alpha
            ? WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(), int(stride)) != nullptr
            : WebPDecodeRGBInto(data, size, pixels.data(), pixels.size(), int(stride)) != nullptr;
    } else {
        WebPDecoderConfig config;
        if (WebPInitDecoderConfig(&config)) {
            config.options.use_scaling = 1;
            config.options.scaled_width = outWidth;
            config.options.scaled_height = outHeight;
            config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
            config.output.is_external_memory = 1;
            config.output.u.RGBA.rgba = pixels.data();
            config.output.u.RGBA.stride = int(stride);
            config.output.u.RGBA.size = pixels.size();
            decoded = WebPDecode(data, size, &config) == VP8_STATUS_OK;
            WebPFreeDecBuffer(&config.output);
        }
    }
    if (!decoded)
        return corrupt(name, QStringLiteral("данные WebP повреждены или обрываются."));
    if (!feeder.start(sink, done, icc, alpha, outWidth, outHeight))
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    if (!alpha) {
        feeder.whole(pixels.data(), stride);
        return done;
    }
    for (int y = 0; y < outHeight; ++y) {
        formatdecode::flattenOnWhite(pixels.data() + std::size_t(y) * stride, feeder.row(),
                                     outWidth);
        feeder.rowDone();
    }
    return done;
}

} // namespace

} // namespace fotolist
