#pragma once

#include "gallery/rgbimage.h"

#include <cstddef>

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

} // namespace fotolist
