#pragma once

// PNG, WebP and HEIF fixtures written in the test through the libraries themselves: samples
// given as 8-bit RGBA (or 16-bit for PNG), the file's layout chosen per case.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <libheif/heif.h>
#include <png.h>
#include <vector>
#include <webp/encode.h>
#include <webp/mux.h>

namespace imagefixture {

// Rows run from top to bottom without padding, so a row takes width * 4 bytes. The encoders find
// pixels from width and height, so these must keep matching the size of samples. A new picture is
// all zeros, that is transparent black.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples; // 4 a pixel

    Rgba(int w, int h)
        : width(w)
        , height(h)
        , samples(std::size_t(w) * std::size_t(h) * 4)
    {
    }
    // x and y must lie inside the picture. In one 4 pixels wide, at(1, 2) is byte (2 * 4 + 1) * 4
    // = 36.
    std::uint8_t *at(int x, int y)
    {
        return samples.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
    {
        std::uint8_t *p = at(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    // Four quarters: red top left, green top right, blue bottom left, white bottom right.
    static Rgba quarters(int w, int h)
    {
        // Each corner has its own colour, so a test can tell every rotation and mirroring from the
        // others.
        Rgba image(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // With an odd size the right and bottom parts get the extra pixel: for w = 5,
                // columns 0 and 1 are left and 2 to 4 are right.
                const bool right = x >= w / 2;
                const bool bottom = y >= h / 2;
                if (!right && !bottom)
                    image.set(x, y, 255, 0, 0);
                else if (right && !bottom)
                    image.set(x, y, 0, 255, 0);
                else if (!right)
                    image.set(x, y, 0, 0, 255);
                else
                    image.set(x, y, 255, 255, 255);
            }
        }
        return image;
    }
};

// An ICC profile libpng accepts: a monitor RGB profile of a header and no tags, with marker
// bytes after the header to tell it apart. libpng 1.6.39 drops an iCCP chunk shorter than
// about 92 bytes as "too short", so the profile should not compress to less.
inline QByteArray iccProfile(int extra = 1024)
{
    // The 132 bytes are the 128-byte ICC header and the tag count, which stays zero. The default
    // gives 132 + 1024 = 1156 bytes.
    QByteArray icc(132 + extra, '\0');
    // ICC numbers are big-endian: 1156 is written as 00 00 04 84.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            icc[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // The header states the length of the whole profile, and libpng rejects one whose length
    // differs.
    put32(0, quint32(icc.size()));
    put32(8, 0x02100000);
    // Three fields of four characters: class "mntr", colour space "RGB " and connection space "XYZ
    // ". The spaces belong to them, and the count of 12 leaves out the terminating zero.
    std::memcpy(icc.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(icc.data() + 36, "acsp", 4);
    // D50 illuminant, as the header must hold.
    put32(68, 0x0000F6D6);
    // These are 16.16 fixed-point numbers: 0x00010000 is 1.0, and 0xF6D6 is 63190 / 65536, about
    // 0.9642.
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    // Bytes that do not compress, so a large profile makes a large file.
    quint32 seed = 12345;
    for (int i = 132; i < icc.size(); ++i) {
        // The product wraps modulo 2^32, which is well defined for unsigned numbers. The seed is
        // fixed, so the same extra always gives the same bytes.
        seed = seed * 1103515245u + 12345u;
        icc[i] = char(seed >> 24);
    }
    return icc;
}

enum class PngKind { Rgb, Rgba, Rgb16, Palette, Gray };

struct PngOptions {
    PngKind kind = PngKind::Rgba;
    bool interlaced = false;
    QByteArray icc {};
    // For Rgb16: every sample this 16-bit value.
    quint16 value16 = 0;
    // An eXIf chunk before the pixel data ("Exif\0\0" before the TIFF data is left out), and
    // an iTXt chunk of XMP (after the pixel data when xmpAtEnd).
    QByteArray exif {};
    QByteArray xmp {};
    bool xmpAtEnd = false;
};

// The CRC-32 of PNG chunks.
inline quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFF;
}

// A PNG with one chunk more: right after IHDR, or right before IEND when atEnd. length, when
// not -1, is written in place of the body's own (a chunk that claims more than it holds).
inline QByteArray pngWithChunk(const QByteArray &file, const QByteArray &type,
                               const QByteArray &body, bool atEnd, qint64 length = -1)
{
    const auto big = [](quint32 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    const QByteArray chunk
        = big(quint32(length < 0 ? body.size() : length)) + type + body + big(pngCrc(type + body));
    const qsizetype at = atEnd ? file.size() - 12 : 8 + 25;
    return file.left(at) + chunk + file.mid(at);
}

// An iTXt chunk's body of XMP: its keyword, flags, empty language and translated keyword.
inline QByteArray pngXmpText(const QByteArray &xmp, bool compressedFlag = false)
{
    return QByteArray("XML:com.adobe.xmp\0", 18) + char(compressedFlag ? 1 : 0)
        + QByteArray(3, '\0') + xmp;
}

// libpng calls this for one piece of the file after another, so it must append. The io pointer is
// the array that png() registers.
inline void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// There is nothing to flush in memory, but with a null callback libpng would use its default,
// which takes the io pointer for a FILE.
inline void pngFlush(png_structp) { }

// image's samples as the kind says (Palette: each pixel's colour and alpha become an entry,
// up to 256 of them; Gray: the red sample).
inline QByteArray png(const Rgba &image, const PngOptions &options)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    switch (options.kind) {
    case PngKind::Rgb:
        colorType = PNG_COLOR_TYPE_RGB;
        break;
    case PngKind::Rgb16:
        colorType = PNG_COLOR_TYPE_RGB;
        depth = 16;
        break;
    case PngKind::Palette:
        colorType = PNG_COLOR_TYPE_PALETTE;
        break;
    case PngKind::Gray:
        colorType = PNG_COLOR_TYPE_GRAY;
        break;
    case PngKind::Rgba:
        break;
    }
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), depth, colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!options.icc.isEmpty())
        png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(options.icc.constData()),
                     png_uint_32(options.icc.size()));
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(image.height));
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int y = 0; y < image.height; ++y) {
        std::vector<std::uint8_t> &row = rows[std::size_t(y)];
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t *p = image.samples.data()
                + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
            switch (options.kind) {
            case PngKind::Rgb:
                row.insert(row.end(), p, p + 3);
                break;
            case PngKind::Rgba:
                row.insert(row.end(), p, p + 4);
                break;
            case PngKind::Rgb16:
                for (int c = 0; c < 3; ++c) {
                    row.push_back(std::uint8_t(options.value16 >> 8));
                    row.push_back(std::uint8_t(options.value16 & 0xFF));
                }
                break;
            case PngKind::Gray:
                row.push_back(p[0]);
                break;
            case PngKind::Palette: {
                std::size_t index = 0;
                while (index < palette.size()
                       && !(palette[index].red == p[0] && palette[index].green == p[1]
                            && palette[index].blue == p[2] && alphas[index] == p[3]))
                    ++index;
                if (index == palette.size()) {
                    palette.push_back(png_color {p[0], p[1], p[2]});
                    alphas.push_back(p[3]);
                }
                row.push_back(std::uint8_t(index));
                break;
            }
            }
        }
    }
    if (options.kind == PngKind::Palette) {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    std::vector<png_bytep> pointers;
    for (std::vector<std::uint8_t> &row : rows)
        pointers.push_back(row.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!options.xmp.isEmpty())
        out = pngWithChunk(out, "iTXt", pngXmpText(options.xmp), options.xmpAtEnd);
    if (!options.exif.isEmpty()) {
        const QByteArray tiff = options.exif.startsWith(QByteArrayView("Exif\0\0", 6))
            ? options.exif.mid(6)
            : options.exif;
        out = pngWithChunk(out, "eXIf", tiff, false);
    }
    return out;
}

struct WebPOptions {
    bool lossless = true;
    bool alpha = true;
    QByteArray icc {};
    // Frames after the first (an animation); empty for a still picture.
    std::vector<Rgba> moreFrames {};
    // The EXIF and XMP chunks, which the muxer puts after the picture data.
    QByteArray exif {};
    QByteArray xmp {};
};

// The stride must follow the layout: without alpha each fourth byte is dropped, so two pixels
// shrink from 8 bytes to 6 and a row from width * 4 to width * 3.
inline QByteArray webpBitstream(const Rgba &image, bool lossless, bool alpha)
{
    std::vector<std::uint8_t> rgb;
    const std::uint8_t *samples = image.samples.data();
    int stride = image.width * 4;
    if (!alpha) {
        for (std::size_t i = 0; i < image.samples.size(); i += 4)
            rgb.insert(rgb.end(), samples + i, samples + i + 3);
        samples = rgb.data();
        stride = image.width * 3;
    }
    std::uint8_t *output = nullptr;
    std::size_t size = 0;
    if (lossless)
        size = alpha ? WebPEncodeLosslessRGBA(samples, image.width, image.height, stride, &output)
                     : WebPEncodeLosslessRGB(samples, image.width, image.height, stride, &output);
    else
        size = alpha ? WebPEncodeRGBA(samples, image.width, image.height, stride, 90, &output)
                     : WebPEncodeRGB(samples, image.width, image.height, stride, 90, &output);
    // The encoder allocated output, so the bytes are copied before WebPFree. On failure the size
    // is 0 and the result is empty.
    QByteArray bytes(reinterpret_cast<const char *>(output), qsizetype(size));
    WebPFree(output);
    return bytes;
}

inline QByteArray webp(const Rgba &image, const WebPOptions &options)
{
    if (options.icc.isEmpty() && options.moreFrames.empty() && options.exif.isEmpty()
        && options.xmp.isEmpty())
        return webpBitstream(image, options.lossless, options.alpha);
    WebPMux *mux = WebPMuxNew();
    std::vector<QByteArray> frames {webpBitstream(image, options.lossless, options.alpha)};
    for (const Rgba &frame : options.moreFrames)
        frames.push_back(webpBitstream(frame, options.lossless, options.alpha));
    if (options.moreFrames.empty()) {
        const WebPData still {reinterpret_cast<const uint8_t *>(frames[0].constData()),
                              std::size_t(frames[0].size())};
        WebPMuxSetImage(mux, &still, 1);
    } else {
        for (const QByteArray &frame : frames) {
            WebPMuxFrameInfo info {};
            info.bitstream
                = {reinterpret_cast<const uint8_t *>(frame.constData()), std::size_t(frame.size())};
            info.duration = 100;
            info.id = WEBP_CHUNK_ANMF;
            info.dispose_method = WEBP_MUX_DISPOSE_NONE;
            info.blend_method = WEBP_MUX_NO_BLEND;
            WebPMuxPushFrame(mux, &info, 1);
        }
        WebPMuxAnimParams params {};
        params.bgcolor = 0;
        params.loop_count = 0;
        WebPMuxSetAnimationParams(mux, &params);
    }
    if (!options.icc.isEmpty()) {
        const WebPData icc {reinterpret_cast<const uint8_t *>(options.icc.constData()),
                            std::size_t(options.icc.size())};
        WebPMuxSetChunk(mux, "ICCP", &icc, 1);
    }
    if (!options.exif.isEmpty()) {
        const WebPData exif {reinterpret_cast<const uint8_t *>(options.exif.constData()),
                             std::size_t(options.exif.size())};
        WebPMuxSetChunk(mux, "EXIF", &exif, 1);
    }
    if (!options.xmp.isEmpty()) {
        const WebPData xmp {reinterpret_cast<const uint8_t *>(options.xmp.constData()),
                            std::size_t(options.xmp.size())};
        WebPMuxSetChunk(mux, "XMP ", &xmp, 1);
    }
    WebPData assembled {};
    QByteArray bytes;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes = QByteArray(reinterpret_cast<const char *>(assembled.bytes),
                           qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

// An animation of bitstreams (webpBitstream) on a canvas of its own size: each frame at its
// offset (even numbers), blended over what was there, shown for 100 ms.
struct WebPFrame {
    QByteArray bitstream;
    int left = 0;
    int top = 0;
};
inline QByteArray webpAnimation(const std::vector<WebPFrame> &frames, int canvasWidth,
                                int canvasHeight, std::uint32_t background = 0)
{
    WebPMux *mux = WebPMuxNew();
    for (const WebPFrame &frame : frames) {
        WebPMuxFrameInfo info {};
        info.bitstream = {reinterpret_cast<const uint8_t *>(frame.bitstream.constData()),
                          std::size_t(frame.bitstream.size())};
        info.x_offset = frame.left;
        info.y_offset = frame.top;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
    WebPMuxAnimParams params {};
    params.bgcolor = background;
    WebPMuxSetAnimationParams(mux, &params);
    WebPData assembled {};
    QByteArray bytes;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes = QByteArray(reinterpret_cast<const char *>(assembled.bytes),
                           qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

struct HeifOptions {
    heif_orientation orientation = heif_orientation_normal;
    QByteArray exif {}; // an EXIF block ("Exif\0\0" and TIFF data)
    QByteArray icc {};
    bool alpha = false;
    int quality = 90;
    QByteArray xmp {}; // an XMP packet, as an item of its own
    // An nclx colour description: the matrix (0 for none written) and the range.
    int nclxMatrix = 0;
    bool nclxFullRange = true;
};

// userdata is the pointer handed to heif_context_write, here the output array. Any code other than
// heif_error_Ok would make the write fail.
inline heif_error heifWrite(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Whether this machine's libheif can write HEIC (it needs its x265 encoder).
inline bool canWriteHeic()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// A HEIC file of image as stored; options.orientation goes into its irot/imir boxes.
inline QByteArray heic(const Rgba &image, const HeifOptions &options)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, options.quality);
    heif_image *picture = nullptr;
    heif_image_create(image.width, image.height, heif_colorspace_RGB,
                      options.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8);
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t *p = image.samples.data()
                + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
            std::memcpy(plane + std::size_t(y) * std::size_t(stride)
                            + std::size_t(x) * (options.alpha ? 4 : 3),
                        p, options.alpha ? 4 : 3);
        }
    }
    if (!options.icc.isEmpty())
        heif_image_set_raw_color_profile(picture, "prof", options.icc.constData(),
                                         std::size_t(options.icc.size()));
    heif_encoding_options *encoding = heif_encoding_options_alloc();
    encoding->image_orientation = options.orientation;
    // An nclx box is written (libheif leaves it out by default for an old macOS); its matrix
    // and range are set below, as this libheif writes only its own.
    if (options.nclxMatrix != 0)
        encoding->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_image_handle *handle = nullptr;
    heif_context_encode_image(context, picture, encoder, encoding, &handle);
    if (!options.exif.isEmpty() && handle)
        heif_context_add_exif_metadata(context, handle, options.exif.constData(),
                                       int(options.exif.size()));
    if (!options.xmp.isEmpty() && handle)
        heif_context_add_XMP_metadata(context, handle, options.xmp.constData(),
                                      int(options.xmp.size()));
    QByteArray out;
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = heifWrite;
    heif_context_write(context, &writer, &out);
    heif_image_handle_release(handle);
    heif_encoding_options_free(encoding);
    const qsizetype colr = options.nclxMatrix != 0 ? out.indexOf("colrnclx") : -1;
    if (colr >= 0 && colr + 15 <= out.size()) {
        out[colr + 12] = char(options.nclxMatrix >> 8);
        out[colr + 13] = char(options.nclxMatrix);
        out[colr + 14] = char(options.nclxFullRange ? 0x80 : 0);
    }
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

} // namespace imagefixture
