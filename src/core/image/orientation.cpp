#include "image/orientation.h"

#include <algorithm>
#include <libexif/exif-data.h>

namespace fotolist {

int exifOrientation(const unsigned char *app1, std::size_t length)
{
    if (!app1 || length < 6 || length > 0xFFFF)
        return 1;
    ExifData *data = exif_data_new_from_data(app1, static_cast<unsigned int>(length));
    if (!data)
        return 1;
    int orientation = 1;
    if (ExifEntry *entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data
            && entry->size >= 2) {
            const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
            if (value >= 1 && value <= 8)
                orientation = value;
        }
    }
    exif_data_unref(data);
    return orientation;
}

void placeStoredRows(const std::uint8_t *rows, std::size_t stride, int count, int firstRow,
                     int width, int height, int orientation, std::uint8_t *upright)
{
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t uprightRowBytes = std::size_t(swapsSides(orientation) ? height : width) * 3;
    const auto uprightRow = [&](int y) { return upright + std::size_t(y) * uprightRowBytes; };
    if (orientation < 5 || orientation > 8) {
        // A stored row stays a row: in place or upside down, read forwards or mirrored.
        const bool flipped = orientation == 3 || orientation == 4;
        const bool mirrored = orientation == 2 || orientation == 3;
        for (int r = 0; r < count; ++r) {
            const std::uint8_t *in = rows + std::size_t(r) * stride;
            const int iy = firstRow + r;
            std::uint8_t *target = uprightRow(flipped ? height - 1 - iy : iy);
            if (!mirrored) {
                std::copy_n(in, rowBytes, target);
                continue;
            }
            const std::uint8_t *pixel = in + rowBytes;
            for (int x = 0; x < width; ++x, target += 3) {
                pixel -= 3;
                std::copy_n(pixel, 3, target);
            }
        }
        return;
    }
    // A stored row becomes a column: stored pixel (ix, iy) goes to column iy (5, 8) or
    // height - 1 - iy (6, 7), row ix (5, 6) or width - 1 - ix (7, 8). The rows of one call land
    // side by side in every upright row.
    const bool columnsBackwards = orientation == 6 || orientation == 7;
    const bool rowsBackwards = orientation == 7 || orientation == 8;
    for (int ix = 0; ix < width; ++ix) {
        std::uint8_t *target = uprightRow(rowsBackwards ? width - 1 - ix : ix);
        const std::uint8_t *pixel = rows + std::size_t(ix) * 3;
        for (int r = 0; r < count; ++r, pixel += stride) {
            const int iy = firstRow + r;
            std::copy_n(pixel, 3,
                        target + std::size_t(columnsBackwards ? height - 1 - iy : iy) * 3);
        }
    }
}

RgbImage upright(RgbImage image, int orientation)
{
    if (orientation <= 1 || orientation > 8 || image.isNull())
        return image;
    RgbImage out;
    out.width = swapsSides(orientation) ? image.height : image.width;
    out.height = swapsSides(orientation) ? image.width : image.height;
    out.iccProfile = image.iccProfile;
    out.pixels.resize(image.pixels.size());
    // In bands of rows, so that a quarter turn writes whole runs of every upright row at once.
    constexpr int Band = 16;
    const std::size_t stride = std::size_t(image.width) * 3;
    for (int y = 0; y < image.height; y += Band) {
        placeStoredRows(image.row(y), stride, std::min(Band, image.height - y), y, image.width,
                        image.height, orientation, out.pixels.data());
    }
    return out;
}

} // namespace fotolist
