// How close copies made from a source decoded at a DCT scale come to copies made from the
// full-size decode: for each margin (the decoded longer side at least margin x the copy's
// longer side) prints the PSNR of the large copy (1024) and the thumbnail (160) against the
// full-decode result, worst and mean over the pictures, and the decode time.
//
// usage: bench_shrink [picture.jpg ...]   without arguments: generated 12 and 24 MP photos

#include "gallery/jpegcodec.h"
#include "gallery/pictureoutput.h"
#include "gallery/picturescale.h"
#include "photogen.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using namespace fotolist;

namespace {

// Peak signal-to-noise ratio over the colour bytes, in dB, higher meaning closer: a difference of
// 1 in each byte gives a mean square of 1 and 48.13 dB. Pictures of different sizes score 0, which
// then stands as the worst value and misses the 40 dB target.
double psnr(const RgbImage &a, const RgbImage &b)
{
    if (a.width != b.width || a.height != b.height)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.pixels.size());
    // Equal pictures would divide by zero, so they get a finite 99 that keeps sums and means
    // printable. The 40 dB target corresponds to a mean square of about 6.5, or some 2.5 levels
    // per byte.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Scores of one column over the pictures. add() keeps worst, sum and count; ms is increased by the
// caller, since one timed decode may serve two scores.
struct Stats {
    // Starts far above a real score, so the first add() replaces it.
    double worst = 1e9;
    double sum = 0;
    int count = 0;
    double ms = 0;
    void add(double value)
    {
        worst = std::min(worst, value);
        sum += value;
        ++count;
    }
};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::pair<QString, QByteArray>> sources;
    for (int i = 1; i < argc; ++i) {
        QFile f(QString::fromLocal8Bit(argv[i]));
        // Files are read whole before timing starts, so decode times hold no disk access. One that
        // does not open is left out, and if none opens the generated pictures are used.
        if (f.open(QIODevice::ReadOnly))
            sources.emplace_back(QFileInfo(f).fileName(), f.readAll());
    }
    if (sources.empty()) {
        for (int i = 0; i < 3; ++i) {
            // Three seeds in two sizes make six pictures; the seed depends on i alone, so both
            // sizes of a round share it.
            for (const auto &[w, h] : {std::pair {4000, 3000}, std::pair {6000, 4000}}) {
                QByteArray jpeg;
                QString error;
                encodeJpeg(makePhoto(w, h, std::uint64_t(i + 11) * 104729), 92, &jpeg, &error);
                sources.emplace_back(QStringLiteral("generated %1x%2").arg(w).arg(h), jpeg);
            }
        }
    }

    const std::vector<double> margins {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
    // large and thumb are scored from one decode made for the 1024 copy, thumbOnly from a smaller
    // decode of its own. Doubles work as keys because each lookup uses the very values stored in
    // margins.
    std::map<double, Stats> large, thumb, thumbOnly;
    Stats full, ruleLarge, ruleThumb, ruleThumbOnly;
    PictureTask withLarge;
    withLarge.largeBound = 1024;
    withLarge.thumbBound = 160;
    PictureTask thumbAlone = withLarge;
    thumbAlone.largeBound = 0;
    for (const auto &[name, data] : sources) {
        RgbImage reference;
        auto start = std::chrono::steady_clock::now();
        // Skipping before anything is added keeps the count of each column equal to full.count,
        // which later divides the times.
        if (!decodeJpeg(data, name, &reference).ok())
            continue;
        full.ms += msSince(start);
        ++full.count;
        // Both sizes come from the full-size picture, not the shrunk one, whose rounded sides
        // could give a copy one pixel off and so a score of 0.
        const QSize largeSize = scaledSize(reference.width, reference.height, 1024);
        const QSize thumbSize = scaledSize(reference.width, reference.height, 160);
        // The references pass through the same resample() as the shrunk decodes, so the scores
        // show the effect of the decode scale alone.
        const RgbImage refLarge = resample(reference, largeSize);
        const RgbImage refThumb = resample(reference, thumbSize);
        {
            RgbImage shrunk;
            start = std::chrono::steady_clock::now();
            decodeJpeg(data, name, &shrunk, decodeLongSideFor(withLarge));
            ruleLarge.ms += msSince(start);
            ruleLarge.add(psnr(refLarge, resample(shrunk, largeSize)));
            ruleThumb.add(psnr(refThumb, resample(shrunk, thumbSize)));
            start = std::chrono::steady_clock::now();
            decodeJpeg(data, name, &shrunk, decodeLongSideFor(thumbAlone));
            ruleThumbOnly.ms += msSince(start);
            ruleThumbOnly.add(psnr(refThumb, resample(shrunk, thumbSize)));
        }
        for (double margin : margins) {
            RgbImage shrunk;
            start = std::chrono::steady_clock::now();
            // The longer side to ask for, rounded to a whole pixel: margin 1.25 gives 1280 here
            // and 200 for the thumbnail's own decode.
            decodeJpeg(data, name, &shrunk, int(margin * 1024 + 0.5));
            large[margin].ms += msSince(start);
            large[margin].add(psnr(refLarge, resample(shrunk, largeSize)));
            thumb[margin].add(psnr(refThumb, resample(shrunk, thumbSize)));
            RgbImage small;
            start = std::chrono::steady_clock::now();
            decodeJpeg(data, name, &small, int(margin * 160 + 0.5));
            thumbOnly[margin].ms += msSince(start);
            thumbOnly[margin].add(psnr(refThumb, resample(small, thumbSize)));
        }
    }
    // With no picture decoded, the averages below would divide by zero.
    if (full.count == 0)
        return 1;
    std::printf("%d pictures; full-size decode %.1f ms each\n", full.count, full.ms / full.count);
    std::printf(
        "margin | large 1024: worst / mean dB, decode ms | its thumbnail 160: worst / mean dB | "
        "thumbnail alone: worst / mean dB, decode ms\n");
    for (double margin : margins) {
        std::printf("%5.2f  | %6.2f / %6.2f  %6.1f | %6.2f / %6.2f | %6.2f / %6.2f  %6.1f\n",
                    margin, large[margin].worst, large[margin].sum / large[margin].count,
                    large[margin].ms / full.count, thumb[margin].worst,
                    thumb[margin].sum / thumb[margin].count, thumbOnly[margin].worst,
                    thumbOnly[margin].sum / thumbOnly[margin].count,
                    thumbOnly[margin].ms / full.count);
    }
    std::printf("the run's rule: %6.2f / %6.2f  %6.1f | %6.2f / %6.2f | %6.2f / %6.2f  %6.1f   "
                "(target: worst >= 40 dB)\n",
                ruleLarge.worst, ruleLarge.sum / ruleLarge.count, ruleLarge.ms / full.count,
                ruleThumb.worst, ruleThumb.sum / ruleThumb.count, ruleThumbOnly.worst,
                ruleThumbOnly.sum / ruleThumbOnly.count, ruleThumbOnly.ms / full.count);
    // The exit code depends on the run's rule alone; the margin table is there for comparison.
    return ruleLarge.worst >= 40 && ruleThumb.worst >= 40 && ruleThumbOnly.worst >= 40 ? 0 : 1;
}
