// Times the picture path of a gallery run, per source picture: decode the JPEG, scale it to
// the large copy (1024) and to the thumbnail (160), encode both at quality 90.
//
// usage: bench_scale [count]   count = runs per picture size, default 4
//
// The sources are made in memory: smooth gradients, shapes with hard edges, fine texture and
// sensor-like noise, so that they compress like photographs (a few bits per pixel at quality
// 90) rather than like flat colour.

#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "photogen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

using namespace fotolist;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The figures of one step over all runs of a size. best starts at 1e300 so that the first time
// added replaces it; the mean is worked out by runSize, which divides total by its run count.
struct Stage {
    const char *name;
    double total = 0;
    double best = 1e300;
    void add(double ms)
    {
        total += ms;
        best = std::min(best, ms);
    }
};

// The highest value since the process began, so the figure after the 6000 x 4000 runs also covers
// the 4000 x 3000 ones.
long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Makes and encodes one source, then decodes, scales and encodes that same JPEG count times. It
// returns false at the first failure, without printing the table. count must be above zero, as the
// means divide by it; main checks this.
bool runSize(int width, int height, int count)
{
    std::printf("\n%d x %d (%.1f MP), %d runs\n", width, height, width * double(height) / 1e6,
                count);

    QByteArray source;
    {
        auto start = Clock::now();
        const RgbImage photo
            = makePhoto(width, height, 0x9E3779B97F4A7C15ull ^ std::uint64_t(width));
        const double generated = msSince(start);
        start = Clock::now();
        QString error;
        if (!encodeJpeg(photo, 90, &source, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        const double encoded = msSince(start);
        // For example, 4.5 MB for 12 MP is 4.5 x 8 / 12 = 3 bits per pixel.
        std::printf("  source: made in %.0f ms, encoded in %.0f ms: %.2f MB, %.2f bits per pixel\n",
                    generated, encoded, source.size() / 1e6,
                    source.size() * 8.0 / (double(width) * height));
    }

    Stage stages[]
        = {{"decode"}, {"scale to 1024"}, {"encode 1024"}, {"scale to 160"}, {"encode 160"}};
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
        // k = 0 fills stages 1 and 2 for the large copy, k = 1 fills stages 3 and 4 for the
        // thumbnail. Both are scaled from the full decode, so the thumbnail's time does not profit
        // from the smaller large copy.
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
        // Measured on its own clock and not summed from the stages, so it also holds what happens
        // between them, such as freeing the buffers of each copy.
        pictureTotal += msSince(pictureStart);
    }

    for (const Stage &stage : stages) {
        std::printf("  %-14s %8.1f ms mean %8.1f ms best\n", stage.name, stage.total / count,
                    stage.best);
    }
    // Four runs that take 800 ms together print a mean of 200 ms and 5 pictures per second.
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
        // atoi gives 0 for text that is no number, so "abc" gets the usage line just as 0 and
        // negative counts do. Exit code 2 marks wrong usage, 1 a failed run.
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
