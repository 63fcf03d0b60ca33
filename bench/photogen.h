#pragma once

#include "image/rgbimage.h"

#include <cstdint>

namespace fotolist {

// A photo-like picture made in memory: smooth gradients, shapes with hard edges, fine texture
// and sensor-like noise, so that it compresses like a photograph (a few bits per pixel at
// quality 90) rather than like flat colour. The same seed gives the same picture.
RgbImage makePhoto(int width, int height, std::uint64_t seed);

} // namespace fotolist
