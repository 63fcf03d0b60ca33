// WebP sources through libwebp: a still picture decoded in one call into a buffer of ours, an
// animation's first frame decoded alone and laid on its canvas row by row (so a tiny frame on
// a huge canvas holds the frame and a few rows, not two canvases as libwebp's animation
// decoder would), the ICC profile from the container's ICCP chunk.

#include "image/formatdecode.h"
#include "image/formatdecoders.h"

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

} // namespace

DecodeResult readWebPHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header)
{
    WebPBitstreamFeatures features;
    DecodeResult result = readFeatures(data, size, name, &features);
    if (!result.ok())
        return result;
    header->width = result.width;
    header->height = result.height;
    header->alpha = features.has_alpha != 0;
    const qint64 pixels = qint64(result.width) * result.height;
    // An animation's first frame, at most the canvas, is held whole; its canvas goes on in
    // rows.
    header->pictureBytes = pixels * (header->alpha || features.has_animation ? 4 : 3);
    return result;
}

DecodeResult decodeWebP(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink)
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
    const std::size_t stride = std::size_t(width) * (alpha ? 4 : 3);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(stride * std::size_t(height));
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    }
    const std::uint8_t *decoded = alpha
        ? WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(), int(stride))
        : WebPDecodeRGBInto(data, size, pixels.data(), pixels.size(), int(stride));
    if (!decoded)
        return corrupt(name, QStringLiteral("данные WebP повреждены или обрываются."));
    if (!feeder.start(sink, done, icc, alpha))
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    if (!alpha) {
        feeder.whole(pixels.data(), stride);
        return done;
    }
    for (int y = 0; y < height; ++y) {
        formatdecode::flattenOnWhite(pixels.data() + std::size_t(y) * stride, feeder.row(), width);
        feeder.rowDone();
    }
    return done;
}

} // namespace fotolist
