#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace fotolist {

// A decoded picture: 24-bit RGB, rows top to bottom, 3 bytes a pixel, no row padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // The source's embedded ICC colour profile, carried into the copies; empty when none.
    QByteArray iccProfile;

    bool isNull() const { return width <= 0 || height <= 0; }
    std::uint8_t *row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
    const std::uint8_t *row(int y) const
    {
        return pixels.data() + std::size_t(y) * std::size_t(width) * 3;
    }
};

// One plane of a picture in YCbCr as JPEG stores it: luma, or one of the two chroma planes at
// its own (usually smaller) size. Rows are stride bytes apart; stride is at least width.
struct YccPlane {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> samples;

    std::uint8_t *row(int y) { return samples.data() + std::size_t(y) * stride; }
    const std::uint8_t *row(int y) const { return samples.data() + std::size_t(y) * stride; }
};

// A picture as luma and chroma planes: the encoder takes it without converting colours or
// subsampling. width and height are the picture's (the luma plane's).
struct YccImage {
    int width = 0;
    int height = 0;
    YccPlane planes[3]; // Y, Cb, Cr
    QByteArray iccProfile;

    bool isNull() const { return width <= 0 || height <= 0; }
};

// Rows of a picture as a decoder hands them on, without the whole picture in one buffer: row k
// lies in slot k % slots, so only the last `slots` rows can be read. A whole picture is the
// case slots == its height.
struct RgbRows {
    const std::uint8_t *base = nullptr;
    std::size_t stride = 0; // bytes from one slot to the next
    int slots = 1;
    const std::uint8_t *row(int k) const { return base + std::size_t(k % slots) * stride; }

    static RgbRows of(const RgbImage &image)
    {
        return {image.pixels.data(), std::size_t(image.width) * 3, std::max(image.height, 1)};
    }
};

} // namespace fotolist
