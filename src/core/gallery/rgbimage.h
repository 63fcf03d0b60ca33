#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace fotolist {

// A decoded picture: 24-bit RGB, rows top to bottom, 3 bytes a pixel, no row padding.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // The source's embedded ICC colour profile, carried into the copies; empty when none.
    QByteArray iccProfile;

    bool isNull() const { return width <= 0 || height <= 0; }
    std::uint8_t *row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
    const std::uint8_t *row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
};

} // namespace fotolist
