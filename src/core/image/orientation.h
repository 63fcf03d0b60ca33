#pragma once

#include "image/rgbimage.h"

#include <cstddef>
#include <cstdint>

namespace fotolist {

// The EXIF "Orientation" of a picture (1 to 8), read from the data of its APP1 segment;
// 1 (as stored) when the segment holds none or is damaged.
int exifOrientation(const unsigned char *app1, std::size_t length);

// True for the orientations that turn the picture by a quarter, so width and height swap.
inline bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The picture as it is meant to be seen: rotated and mirrored as its orientation says.
RgbImage upright(RgbImage image, int orientation);

// Puts count rows of a stored width x height picture, the first of them its row firstRow,
// where they belong in the upright picture's pixels (3 bytes a pixel, no row padding), as
// upright does for the whole picture. rows holds them stride bytes apart.
void placeStoredRows(const std::uint8_t *rows, std::size_t stride, int count, int firstRow,
                     int width, int height, int orientation, std::uint8_t *upright);

} // namespace fotolist
