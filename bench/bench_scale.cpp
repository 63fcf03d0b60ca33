// Times the picture path of a gallery run, per source picture: decode the JPEG, scale it to
// the large copy (1024) and to the thumbnail (160), encode both at quality 90.
//
// usage: bench_scale [count]   count = runs per picture size, default 4
//
// The sources are made in memory: smooth gradients, shapes with hard edges, fine texture and
// sensor-like noise, so that they compress like photographs (a few bits per pixel at quality
// 90) rather than like flat colour.

#include "gallery/jpegcodec.h"
#include "gallery/picturescale.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace fotolist;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Random
{
    std::uint64_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 16);
    }
    double unit() { return next() / 4294967296.0; }
};

std::uint8_t clampByte(double v)
{
    return std::uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
}

RgbImage makePhoto(int width, int height, std::uint64_t seed)
{
    Random random{seed};
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);

    // Sky-to-ground gradient with slow waves: separable tables, no trigonometry per pixel.
    std::vector<double> waveX(std::size_t(width) * 2);
    std::vector<double> waveY(std::size_t(height) * 2);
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
    const int latticeW = width / lattice + 2;
    const int latticeH = height / lattice + 2;
    std::vector<float> texture(std::size_t(latticeW) * std::size_t(latticeH));
    for (float &t : texture)
        t = float(random.unit() - 0.5);

    // Shapes with hard edges: one disc per 200-pixel cell, of its own colour.
    const int cell = 200;
    const int cellsX = (width + cell - 1) / cell;
    const int cellsY = (height + cell - 1) / cell;
    struct Disc
    {
        double cx, cy, radius2;
        double r, g, b;
        bool present;
    };
    std::vector<Disc> discs(std::size_t(cellsX) * std::size_t(cellsY));
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            Disc &d = discs[std::size_t(j) * std::size_t(cellsX) + std::size_t(i)];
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

struct Stage
{
    const char *name;
    double total = 0;
    double best = 1e300;
    void add(double ms)
    {
        total += ms;
        best = std::min(best, ms);
    }
};

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

bool runSize(int width, int height, int count)
{
    std::printf("\n%d x %d (%.1f MP), %d runs\n", width, height, width * double(height) / 1e6,
                count);

    QByteArray source;
    {
        auto start = Clock::now();
        const RgbImage photo = makePhoto(width, height, 0x9E3779B97F4A7C15ull ^ std::uint64_t(width));
        const double generated = msSince(start);
        start = Clock::now();
        QString error;
        if (!encodeJpeg(photo, 90, &source, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        const double encoded = msSince(start);
        std::printf("  source: made in %.0f ms, encoded in %.0f ms: %.2f MB, %.2f bits per pixel\n",
                    generated, encoded, source.size() / 1e6,
                    source.size() * 8.0 / (double(width) * height));
    }

    Stage stages[] = {{"decode"}, {"scale to 1024"}, {"encode 1024"}, {"scale to 160"},
                      {"encode 160"}};
    double pictureTotal = 0;
    qsizetype largeBytes = 0;
    qsizetype thumbBytes = 0;
    for (int run = 0; run < count; ++run) {
        const auto pictureStart = Clock::now();

        auto start = Clock::now();
        RgbImage decoded;
        const DecodeResult result = decodeJpeg(source, QStringLiteral("bench.jpg"), &decoded);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return false;
        }
        stages[0].add(msSince(start));

        const int bounds[2] = {1024, 160};
        for (int k = 0; k < 2; ++k) {
            start = Clock::now();
            const QSize size = scaledSize(decoded.width, decoded.height, bounds[k]);
            const RgbImage scaled = resample(decoded, size);
            stages[1 + 2 * k].add(msSince(start));

            start = Clock::now();
            QByteArray jpeg;
            QString error;
            if (scaled.isNull() || !encodeJpeg(scaled, 90, &jpeg, &error)) {
                std::fprintf(stderr, "encoding failed: %s\n", qPrintable(error));
                return false;
            }
            stages[2 + 2 * k].add(msSince(start));
            (k == 0 ? largeBytes : thumbBytes) = jpeg.size();
        }
        pictureTotal += msSince(pictureStart);
    }

    for (const Stage &stage : stages) {
        std::printf("  %-14s %8.1f ms mean %8.1f ms best\n", stage.name, stage.total / count,
                    stage.best);
    }
    std::printf("  %-14s %8.1f ms mean, %.2f pictures per second\n", "whole picture",
                pictureTotal / count, count * 1000.0 / pictureTotal);
    std::printf("  outputs: %.0f KB (1024), %.1f KB (160)\n", largeBytes / 1e3, thumbBytes / 1e3);
    std::printf("  peak memory so far: %.1f MB\n", peakRssKiB() / 1024.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 4;
    if (argc > 1) {
        count = std::atoi(argv[1]);
        if (count <= 0) {
            std::fprintf(stderr, "usage: %s [count]\n  count: runs per picture size, default 4\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("picture path: decode, scale to 1024 and 160, encode both at quality 90\n");
    if (!runSize(4000, 3000, count) || !runSize(6000, 4000, count))
        return 1;
    std::printf("\npeak memory: %.1f MB\n", peakRssKiB() / 1024.0);
    return 0;
}
