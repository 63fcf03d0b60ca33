// HEIF sources (HEIC from phones) through libheif: the primary picture, decoded with the
// container's own turns, mirrors and crop applied (libheif's default), so it comes out upright.
// A phone also writes an EXIF orientation into the file; it describes the same turn and is
// never applied on top. The colour profile is the raw one (prof or rICC); an nclx description
// carries no profile to copy.

#include "gallery/formatdecoders.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <new>

namespace fotolist {

namespace {

using formatdecode::corrupt;

struct ContextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

QString heifText(const heif_error &error)
{
    return QString::fromUtf8(error.message && *error.message ? error.message : "libheif")
        + QLatin1Char('.');
}

// libheif registers its decoders on first use unless told to beforehand; workers decode side
// by side, so it is told once, before any of them, and the library stays up for the process.
void initHeif()
{
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(initialised);
}

// The file's boxes, read in place (data outlives the context), and its primary picture.
struct HeifFile {
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;

    DecodeResult open(const std::uint8_t *data, std::size_t size, const QString &name)
    {
        initHeif();
        context.reset(heif_context_alloc());
        if (!context)
            return corrupt(name, QStringLiteral("не хватает памяти."));
        // libheif's own limit on a side stays; the pixel count is checked below, before decoding.
        heif_error error
            = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
        if (error.code != heif_error_Ok)
            return corrupt(name, heifText(error));
        heif_image_handle *primary = nullptr;
        error = heif_context_get_primary_image_handle(context.get(), &primary);
        handle.reset(primary);
        if (error.code != heif_error_Ok || !primary)
            return corrupt(name, heifText(error));
        return formatdecode::checkedSize(name, heif_image_handle_get_width(primary),
                                         heif_image_handle_get_height(primary));
    }
};

} // namespace

DecodeResult readHeifHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header)
{
    HeifFile file;
    const DecodeResult result = file.open(data, size, name);
    if (!result.ok())
        return result;
    header->width = result.width;
    header->height = result.height;
    header->alpha = heif_image_handle_has_alpha_channel(file.handle.get()) != 0;
    const qint64 pixels = qint64(result.width) * result.height;
    header->pictureBytes = pixels * (header->alpha ? 4 : 3);
    // The decoder's planes: three of them at full size in the worst case, two bytes a sample
    // past 8 bits, and an alpha plane.
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(file.handle.get()));
    header->decoderBytes = pixels * (bits > 8 ? 2 : 1) * (header->alpha ? 4 : 3);
    return result;
}

DecodeResult decodeHeif(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink)
{
    HeifFile file;
    DecodeResult done = file.open(data, size, name);
    if (!done.ok())
        return done;
    heif_image_handle *handle = file.handle.get();
    QByteArray icc;
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof
        || profileType == heif_color_profile_type_rICC) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle);
        if (qint64(profileSize) > MaxIccProfileBytes) {
            done.warning = droppedIccWarning(name, qint64(profileSize));
        } else if (profileSize > 0) {
            QByteArray profile(qsizetype(profileSize), Qt::Uninitialized);
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code
                == heif_error_Ok)
                icc = profile;
        }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    if (!options)
        return corrupt(name, QStringLiteral("не хватает памяти."));
    options->ignore_transformations = 0;
    if (options->version >= 2)
        options->convert_hdr_to_8bit = 1;
    heif_image *decodedImage = nullptr;
    const heif_error error = heif_decode_image(
        handle, &decodedImage, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decodedImage);
    if (error.code != heif_error_Ok || !image)
        return corrupt(name, heifText(error));
    int stride = 0;
    const std::uint8_t *plane
        = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width != done.width || height != done.height
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8
        || stride < width * (alpha ? 4 : 3)) {
        return corrupt(name, QStringLiteral("libheif выдаёт не тот размер, что в заголовке."));
    }
    formatdecode::RowFeeder feeder;
    if (!feeder.start(sink, done, icc, alpha)) {
        return formatdecode::failure(DecodeFailure::TooLarge,
                                     QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                         .arg(name)
                                         .arg(width)
                                         .arg(height));
    }
    if (!alpha) {
        feeder.whole(plane, std::size_t(stride));
        return done;
    }
    for (int y = 0; y < height; ++y) {
        formatdecode::flattenOnWhite(plane + std::size_t(y) * std::size_t(stride), feeder.row(),
                                     width, premultiplied);
        feeder.rowDone();
    }
    return done;
}

} // namespace fotolist
