/*
 * Builds a synthetic RGB picture by computing each pixel from layers: a gradient with waves, an
 * optional disc, interpolated texture and per-pixel noise. What can be prepared per column, row,
 * lattice point or cell is put in tables first, and the pixel loop then combines the tables. One
 * generator feeds the layers in a fixed sequence, so adding, removing or moving a draw changes
 * everything drawn after it, and with it the figures measured on these pictures.
 */
#include "photogen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fotolist {

namespace {

// Xorshift generator with 64 bits of state. Zero maps to itself, so the seed has to be nonzero for
// the values to vary.
struct Random {
    std::uint64_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 16);
    }
    // Dividing by 2^32 gives a value from 0 up to but not including 1.
    double unit() { return next() / 4294967296.0; }
};

std::uint8_t clampByte(double v)
{
    // Clamping comes first, so the added half rounds to nearest without overflow: 300 becomes
    // 255.5 and is cut to 255.
    return std::uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
}

} // namespace

RgbImage makePhoto(int width, int height, std::uint64_t seed)
{
    Random random {seed};
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);

    // Sky-to-ground gradient with slow waves: separable tables, no trigonometry per pixel.
    std::vector<double> waveX(std::size_t(width) * 2);
    std::vector<double> waveY(std::size_t(height) * 2);
    // 6.2832 is about one full turn, so the first wave makes 1.5 to 2.5 periods across the width,
    // whatever the size.
    const double fx = 6.2832 * (1.5 + random.unit()) / width;
    const double fy = 6.2832 * (1.0 + random.unit()) / height;
    for (int x = 0; x < width; ++x) {
        waveX[std::size_t(x) * 2] = std::sin(x * fx);
        waveX[std::size_t(x) * 2 + 1] = std::cos(x * fx * 2.3);
    }
    for (int y = 0; y < height; ++y) {
        waveY[std::size_t(y) * 2] = std::cos(y * fy);
        waveY[std::size_t(y) * 2 + 1] = std::sin(y * fy * 1.7);
    }

    // Fine texture (leaves, grass, fabric): value noise on a 2-pixel lattice.
    const int lattice = 2;
    // Interpolation also reads the next lattice point, hence the spare entries: width 5 gives 4
    // points, and x = 4 reads points 2 and 3.
    const int latticeW = width / lattice + 2;
    const int latticeH = height / lattice + 2;
    std::vector<float> texture(std::size_t(latticeW) * std::size_t(latticeH));
    for (float &t : texture)
        t = float(random.unit() - 0.5);

    // Shapes with hard edges: one disc per 200-pixel cell, of its own colour.
    const int cell = 200;
    // Rounded up, so a partial cell at the edge has its disc too: width 4100 gives 21 cells.
    const int cellsX = (width + cell - 1) / cell;
    const int cellsY = (height + cell - 1) / cell;
    struct Disc {
        double cx, cy, radius2;
        double r, g, b;
        bool present;
    };
    std::vector<Disc> discs(std::size_t(cellsX) * std::size_t(cellsY));
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            Disc &d = discs[std::size_t(j) * std::size_t(cellsX) + std::size_t(i)];
            // The radius is 30 to 90 pixels, and the centre moves only as far as keeps the disc
            // inside its cell: at radius 90, by up to 10 either way. The pixel loop relies on this
            // when it tests just the disc of the pixel's own cell.
            const double radius = cell * (0.15 + 0.3 * random.unit());
            d.cx = i * cell + cell / 2.0 + (random.unit() - 0.5) * (cell - 2 * radius);
            d.cy = j * cell + cell / 2.0 + (random.unit() - 0.5) * (cell - 2 * radius);
            d.radius2 = radius * radius;
            d.r = 255 * random.unit();
            d.g = 255 * random.unit();
            d.b = 255 * random.unit();
            d.present = random.unit() < 0.6;
        }
    }

    for (int y = 0; y < height; ++y) {
        const double wy0 = waveY[std::size_t(y) * 2];
        const double wy1 = waveY[std::size_t(y) * 2 + 1];
        const double sky = double(y) / height;
        const int ty = y / lattice;
        // With a lattice of 2 the fraction is 0 or 0.5, so odd rows blend two lattice rows
        // equally.
        const double fyL = double(y % lattice) / lattice;
        const float *t0 = texture.data() + std::size_t(ty) * std::size_t(latticeW);
        const float *t1 = t0 + latticeW;
        const Disc *discRow = discs.data() + std::size_t(y / cell) * std::size_t(cellsX);
        std::uint8_t *out = image.row(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const double wx0 = waveX[std::size_t(x) * 2];
            const double wx1 = waveX[std::size_t(x) * 2 + 1];
            double r = 90 + 110 * sky + 35 * wx0 * wy0 + 20 * wx1;
            double g = 120 + 60 * sky + 30 * wx1 * wy1 - 15 * wy0;
            double b = 200 - 120 * sky + 25 * wx0 * wy1;

            const int tx = x / lattice;
            const double fxL = double(x % lattice) / lattice;
            const double tex = (t0[tx] * (1 - fxL) + t0[tx + 1] * fxL) * (1 - fyL)
                + (t1[tx] * (1 - fxL) + t1[tx + 1] * fxL) * fyL;
            // tex lies within half a unit of zero, so red shifts by up to 30 levels, green by 27
            // and blue by 21. It is added after the disc, which therefore carries texture as well.
            const double detail = 60 * tex;

            const Disc &d = discRow[x / cell];
            if (d.present) {
                const double dx = x - d.cx;
                const double dy = y - d.cy;
                if (dx * dx + dy * dy < d.radius2) {
                    r = 0.3 * r + 0.7 * d.r;
                    g = 0.3 * g + 0.7 * d.g;
                    b = 0.3 * b + 0.7 * d.b;
                }
            }

            // One draw serves three channels through separate bit groups. Each sum runs from -5 to
            // 5 and averages zero, so the noise does not shift the brightness: bits 7 and 3 give 7
            // - 4 + 3 - 1 = 5.
            const std::uint32_t n = random.next();
            const double noiseR = double(int(n & 7) - 4 + int((n >> 3) & 3) - 1);
            const double noiseG = double(int((n >> 8) & 7) - 4 + int((n >> 11) & 3) - 1);
            const double noiseB = double(int((n >> 16) & 7) - 4 + int((n >> 19) & 3) - 1);
            out[0] = clampByte(r + detail + noiseR);
            out[1] = clampByte(g + detail * 0.9 + noiseG);
            out[2] = clampByte(b + detail * 0.7 + noiseB);
        }
    }
    return image;
}

} // namespace fotolist
