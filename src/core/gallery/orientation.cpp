#include "gallery/orientation.h"

#include <libexif/exif-data.h>

#include <algorithm>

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
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
            const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
            if (value >= 1 && value <= 8)
                orientation = value;
        }
    }
    exif_data_unref(data);
    return orientation;
}

RgbImage upright(RgbImage image, int orientation)
{
    if (orientation <= 1 || orientation > 8 || image.isNull())
        return image;
    const int w = image.width;
    const int h = image.height;
    RgbImage out;
    out.width = swapsSides(orientation) ? h : w;
    out.height = swapsSides(orientation) ? w : h;
    out.iccProfile = image.iccProfile;
    out.pixels.resize(image.pixels.size());
    // For every pixel of the upright picture, where it lies in the stored one.
    for (int oy = 0; oy < out.height; ++oy) {
        std::uint8_t *target = out.row(oy);
        for (int ox = 0; ox < out.width; ++ox, target += 3) {
            int ix = ox;
            int iy = oy;
            switch (orientation) {
            case 2: ix = w - 1 - ox; iy = oy; break;         // mirrored left to right
            case 3: ix = w - 1 - ox; iy = h - 1 - oy; break; // upside down
            case 4: ix = ox; iy = h - 1 - oy; break;         // mirrored top to bottom
            case 5: ix = oy; iy = ox; break;                 // mirrored along the diagonal
            case 6: ix = oy; iy = h - 1 - ox; break;         // turned a quarter clockwise
            case 7: ix = w - 1 - oy; iy = h - 1 - ox; break; // mirrored along the other diagonal
            case 8: ix = w - 1 - oy; iy = ox; break;         // turned a quarter anticlockwise
            default: break;
            }
            const std::uint8_t *source = image.row(iy) + std::size_t(ix) * 3;
            std::copy_n(source, 3, target);
        }
    }
    return out;
}

} // namespace fotolist
