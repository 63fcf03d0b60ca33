// WebP sources through libwebp: a still picture decoded in one call into a buffer of ours, an
// animation's first frame through the animation decoder (it composes the frame on the canvas),
// the ICC profile from the container's ICCP chunk.

#include "gallery/formatdecoders.h"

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

// The shared first step of readWebPHeader and decodeWebP. The status is tested before the features
// are used, and on success the returned result carries the width and height that both callers work
// with.
DecodeResult readFeatures(const std::uint8_t *data, std::size_t size, const QString &name,
                          WebPBitstreamFeatures *features)
{
    const VP8StatusCode status = WebPGetFeatures(data, size, features);
    if (status != VP8_STATUS_OK)
        return corrupt(name, statusText(status));
    return formatdecode::checkedSize(name, features->width, features->height);
}

// unique_ptr skips its deleter for a null pointer, so a failed WebPDemux or WebPAnimDecoderNew
// needs no cleanup of its own.
struct DemuxDeleter {
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder *decoder) const { WebPAnimDecoderDelete(decoder); }
};

} // namespace

DecodeResult readWebPHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header)
{
    WebPBitstreamFeatures features;
    const DecodeResult result = readFeatures(data, size, name, &features);
    if (!result.ok())
        return result;
    // The header is written only after the check above, so on failure the caller's values stay as
    // they were.
    header->width = result.width;
    header->height = result.height;
    header->alpha = features.has_alpha != 0;
    // Widened before multiplying, so the product is not computed in int.
    const qint64 pixels = qint64(result.width) * result.height;
    // An animation counts 4 bytes a pixel even without alpha, because its canvas is decoded as
    // RGBA. For 4000 x 3000, 12,000,000 pixels, an opaque still needs 36,000,000 bytes, one with
    // alpha 48,000,000, and an animation 48,000,000 here plus as much again in decoderBytes.
    header->pictureBytes = pixels * (header->alpha || features.has_animation ? 4 : 3);
    // The animation decoder keeps the canvas before the frame beside the frame's.
    header->decoderBytes = features.has_animation ? pixels * 4 : 0;
    return result;
}

// Checks the size, takes the colour profile from the container, then decodes by one of two routes.
// Both start the feeder only once libwebp has delivered pixels, so data that fails to decode puts
// no rows into the sink.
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
    // Only a view of the caller's bytes: data must stay valid as long as the demuxer or the
    // animation decoder is in use.
    const WebPData webp {data, size};
    QByteArray icc;
    {
        // The inner scope closes the demuxer before the pixel buffers are allocated.
        const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webp));
        if (!demux)
            return corrupt(name, QStringLiteral("контейнер WebP повреждён или обрывается."));
        WebPChunkIterator chunk;
        // The flag is tested first, so a file that declares no profile skips the chunk search.
        // Chunk numbers start at 1. The iterator is released only when the lookup succeeded, and
        // after its bytes have been used.
        if ((WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)
            && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
            icc = formatdecode::keptProfile(chunk.chunk.bytes, chunk.chunk.size, name, &done);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    const int width = done.width;
    const int height = done.height;
    formatdecode::RowFeeder feeder;

    if (features.has_animation) {
        WebPAnimDecoderOptions options;
        // Fails when the library's ABI does not fit the headers this was built with.
        if (!WebPAnimDecoderOptionsInit(&options))
            return corrupt(name, QStringLiteral("libwebp не знает такого WebP."));
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(
            WebPAnimDecoderNew(&webp, &options));
        WebPAnimInfo info;
        // The row loop below steps through the canvas by width and height from the features, so a
        // canvas of another size would be read at wrong offsets or past its end.
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)
            || int(info.canvas_width) != width || int(info.canvas_height) != height)
            return corrupt(name, QStringLiteral("анимация WebP повреждена."));
        std::uint8_t *canvas = nullptr;
        int timestamp = 0;
        // The canvas belongs to the decoder and is valid only while the decoder lives and no
        // further frame is fetched, so its rows are used up before this block ends.
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
            return corrupt(name,
                           QStringLiteral("первый кадр анимации WebP повреждён или обрывается."));
        if (!feeder.start(sink, done, icc))
            return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
        for (int y = 0; y < height; ++y) {
            formatdecode::flattenOnWhite(canvas + std::size_t(y) * std::size_t(width) * 4,
                                         feeder.row(), width);
            feeder.rowDone();
        }
        return done;
    }

    const bool alpha = features.has_alpha != 0;
    // Rows lie without padding: a width of 101 gives 404 bytes with alpha and 303 without.
    const std::size_t stride = std::size_t(width) * (alpha ? 4 : 3);
    std::vector<std::uint8_t> pixels;
    // A picture that passed the size check can still be more than memory holds; that is reported
    // as too large instead of letting the exception escape.
    try {
        pixels.resize(stride * std::size_t(height));
    } catch (const std::bad_alloc &) {
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    }
    // libwebp gets the buffer size and the stride, so it can refuse a buffer that is too small. It
    // returns null on failure.
    const std::uint8_t *decoded = alpha
        ? WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(), int(stride))
        : WebPDecodeRGBInto(data, size, pixels.data(), pixels.size(), int(stride));
    if (!decoded)
        return corrupt(name, QStringLiteral("данные WebP повреждены или обрываются."));
    if (!feeder.start(sink, done, icc, alpha))
        return formatdecode::failure(DecodeFailure::TooLarge, tooLarge);
    // Opaque pixels are already plain RGB and go over in one call; only those with alpha need the
    // row by row blend onto white.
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
