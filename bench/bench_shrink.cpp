// How close copies made from a source decoded at a DCT scale come to copies made from the
// full-size decode: for each margin (the decoded longer side at least margin x the copy's
// longer side) prints the PSNR of the large copy (1024) and the thumbnail (160) against the
// full-decode result, worst and mean over the pictures, and the decode time.
//
// usage: bench_shrink [picture.jpg ...]   without arguments: generated 12 and 24 MP photos

#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "photogen.h"
#include "run/pictureoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using namespace fotolist;

namespace {

// Pictures of different size give 0 dB, which surely fails the 40 dB target, and equal ones give
// 99 in place of infinity. As a guide, a difference of 1 in every sample gives about 48.1 dB, and
// a root mean square difference of 2.55 gives exactly 40.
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
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// add() keeps the worst value and the sum for a mean that the caller works out as sum / count. ms
// is apart from it: main adds the decode times there directly, and for the full decode it uses
// only ms and count.
struct Stats {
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

// The planes an encoder gets from an RGB copy: libjpeg's colour conversion and its 4:2:0
// averaging (edges repeated), so that an RGB copy and a planar one are compared as the
// encoder sees them.
YccImage planesOf(const RgbImage &rgb)
{
    YccImage out;
    out.width = rgb.width;
    out.height = rgb.height;
    // Rounded up, so that an odd last column or row still gets a chroma sample: a width of 161
    // gives 81.
    const int cw = (rgb.width + 1) / 2;
    const int ch = (rgb.height + 1) / 2;
    for (int c = 0; c < 3; ++c) {
        YccPlane &plane = out.planes[c];
        plane.width = c == 0 ? rgb.width : cw;
        plane.height = c == 0 ? rgb.height : ch;
        plane.stride = std::size_t(plane.width);
        plane.samples.assign(plane.stride * std::size_t(plane.height), 0);
    }
    // Chroma is kept unrounded at full size, so that it is rounded only once, after the averaging.
    std::vector<double> cb(std::size_t(rgb.width) * rgb.height), cr(cb.size());
    for (int y = 0; y < rgb.height; ++y) {
        const std::uint8_t *p = rgb.row(y);
        for (int x = 0; x < rgb.width; ++x, p += 3) {
            const double r = p[0], g = p[1], b = p[2];
            out.planes[0].row(y)[x] = std::uint8_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
            cb[std::size_t(y) * rgb.width + x] = -0.16874 * r - 0.33126 * g + 0.5 * b + 128;
            cr[std::size_t(y) * rgb.width + x] = 0.5 * r - 0.41869 * g - 0.08131 * b + 128;
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            double sb = 0, sr = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // The min() calls repeat the last column and row. With a width of 5, x = 2
                    // covers columns 4 and 5, and 5 becomes 4 again, so there are always four
                    // values and the division by 4 holds.
                    const std::size_t i
                        = std::size_t(std::min(2 * y + dy, rgb.height - 1)) * rgb.width
                        + std::min(2 * x + dx, rgb.width - 1);
                    sb += cb[i];
                    sr += cr[i];
                }
            }
            // The clamp is needed at the top end: pure blue gives 0.5 x 255 + 128 = 255.5, which
            // rounds to 256 and would wrap to 0 in eight bits. Luma needs none, since its weights
            // add up to 1.
            out.planes[1].row(y)[x] = std::uint8_t(std::clamp(std::lround(sb / 4), 0L, 255L));
            out.planes[2].row(y)[x] = std::uint8_t(std::clamp(std::lround(sr / 4), 0L, 255L));
        }
    }
    return out;
}

// PSNR over the samples of all three planes.
double planesPsnr(const YccImage &a, const YccImage &b)
{
    // The squared errors are pooled before the logarithm, so each plane weighs as much as it has
    // samples: luma about two thirds, each chroma plane about one sixth. A size mismatch in any
    // plane makes the whole result 0.
    double sum = 0;
    double count = 0;
    for (int c = 0; c < 3; ++c) {
        const YccPlane &p = a.planes[c];
        const YccPlane &q = b.planes[c];
        if (p.width != q.width || p.height != q.height)
            return 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const double d = double(p.row(y)[x]) - double(q.row(y)[x]);
                sum += d * d;
            }
        }
        count += double(p.width) * p.height;
    }
    const double mse = sum / count;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The planar path of the run: the decoder's planes resampled each at its own size.
struct PlanarCopies : PlanesSink {
    // The caller must set both sizes before decoding, the large copy at index 0 and the thumbnail
    // at 1, because start() lays out the copies and resamplers from them.
    QSize sizes[2];
    YccImage copies[2];
    PlaneResampler resamplers[2][3];
    void start(const DecodeResult &picture, const PlaneLayout (&layouts)[3], const QByteArray &,
               int (&rowsBack)[3]) override
    {
        for (int k = 0; k < 2; ++k) {
            const QSize chroma((sizes[k].width() + 1) / 2, (sizes[k].height() + 1) / 2);
            copies[k].width = sizes[k].width();
            copies[k].height = sizes[k].height();
            for (int c = 0; c < 3; ++c) {
                const PlaneLayout &from = layouts[c];
                // Luma goes to the full size of the copy with step 1, chroma to half of it,
                // rounded up, with step 2. These are the plane sizes that planesOf produces, which
                // planesPsnr needs for a comparison.
                const int step = c == 0 ? 1 : 2;
                resamplers[k][c].start(
                    from.width, from.height, c == 0 ? sizes[k] : chroma, &copies[k].planes[c],
                    planeSpan(picture.width, sizes[k].width(), from.numX, from.denX, step),
                    planeSpan(picture.height, sizes[k].height(), from.numY, from.denY, step));
                // Both copies are fed from the same rows, so the larger of their two needs is
                // handed back: needs of 6 and 40 rows give 40.
                rowsBack[c] = std::max(rowsBack[c], resamplers[k][c].rowsNeeded());
            }
        }
    }
    void take(int plane, const RgbRows &rows, int available) override
    {
        // One decode serves both copies: each call moves on the resampler of this plane for the
        // large copy and then for the thumbnail.
        for (auto &copy : resamplers)
            copy[plane].advance(rows, available);
    }
};

// Throws away the rows of the non-planar path. main passes it next to PlanarCopies, because there
// it wants only the planar copies and whether the picture was taken that way.
struct NoRows : DecodeSink {
    int start(const DecodeResult &, int, int, const QByteArray &) override { return 1; }
    void take(const RgbRows &, int) override { }
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::pair<QString, QByteArray>> sources;
    for (int i = 1; i < argc; ++i) {
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (f.open(QIODevice::ReadOnly))
            sources.emplace_back(QFileInfo(f).fileName(), f.readAll());
    }
    // Arguments that cannot be opened are passed over, so the generated set also steps in when
    // none of them could be read. It has six pictures, three seeds in two sizes.
    if (sources.empty()) {
        for (int i = 0; i < 3; ++i) {
            for (const auto &[w, h] : {std::pair {4000, 3000}, std::pair {6000, 4000}}) {
                QByteArray jpeg;
                QString error;
                encodeJpeg(makePhoto(w, h, std::uint64_t(i + 11) * 104729), 92, &jpeg, &error);
                sources.emplace_back(QStringLiteral("generated %1x%2").arg(w).arg(h), jpeg);
            }
        }
    }

    const std::vector<double> margins {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
    // Using doubles as keys works here because the same values from margins, not recomputed ones,
    // both store and look up the figures.
    std::map<double, Stats> large, thumb, thumbOnly;
    Stats full, ruleLarge, ruleThumb, ruleThumbOnly;
    // The encoder's planes against those of the full decode's RGB copy: today's RGB path and
    // the planar one, at the run's rule; sources the planar path does not take are counted.
    Stats rgbPlanesLarge, rgbPlanesThumb, planarLarge, planarThumb;
    int notPlanar = 0;
    std::vector<std::pair<double, QString>> planarWorst;
    PictureTask withLarge;
    withLarge.largeBound = 1024;
    withLarge.thumbBound = 160;
    PictureTask thumbAlone = withLarge;
    thumbAlone.largeBound = 0;
    for (const auto &[name, data] : sources) {
        RgbImage reference;
        auto start = std::chrono::steady_clock::now();
        // A source that does not decode is left out entirely and not counted, so the decode times
        // can later be divided by full.count.
        if (!decodeJpeg(data, name, &reference).ok())
            continue;
        full.ms += msSince(start);
        ++full.count;
        const QSize largeSize = scaledSize(reference.width, reference.height, 1024);
        const QSize thumbSize = scaledSize(reference.width, reference.height, 160);
        // The references go through the same resample() as the copies under test, so a difference
        // between them comes from the decode and not from the scaling.
        const RgbImage refLarge = resample(reference, largeSize);
        const RgbImage refThumb = resample(reference, thumbSize);
        {
            RgbImage shrunk;
            start = std::chrono::steady_clock::now();
            // The last argument asks for a smaller decode, with the length that the run itself
            // would choose for this task. The clock stops before resampling and PSNR, so ms holds
            // the decode alone.
            decodeJpeg(data, name, &shrunk, decodeLongSideFor(withLarge));
            ruleLarge.ms += msSince(start);
            ruleLarge.add(psnr(refLarge, resample(shrunk, largeSize)));
            ruleThumb.add(psnr(refThumb, resample(shrunk, thumbSize)));
            start = std::chrono::steady_clock::now();
            decodeJpeg(data, name, &shrunk, decodeLongSideFor(thumbAlone));
            ruleThumbOnly.ms += msSince(start);
            ruleThumbOnly.add(psnr(refThumb, resample(shrunk, thumbSize)));

            const YccImage refLargePlanes = planesOf(refLarge);
            const YccImage refThumbPlanes = planesOf(refThumb);
            // Decoded again because shrunk now holds the decode for a thumbnail alone, and the RGB
            // path would otherwise be measured from the wrong source.
            decodeJpeg(data, name, &shrunk, decodeLongSideFor(withLarge));
            rgbPlanesLarge.add(planesPsnr(refLargePlanes, planesOf(resample(shrunk, largeSize))));
            rgbPlanesThumb.add(planesPsnr(refThumbPlanes, planesOf(resample(shrunk, thumbSize))));
            PlanarCopies planar;
            planar.sizes[0] = largeSize;
            planar.sizes[1] = thumbSize;
            NoRows rows;
            const DecodeResult decoded
                = decodeJpegRows(data, name, &rows, decodeLongSideFor(withLarge), &planar);
            // The planar copies are compared only if the decoder reports that it took that path;
            // other sources are just counted in notPlanar.
            if (decoded.planar) {
                const double l = planesPsnr(refLargePlanes, planar.copies[0]);
                const double t = planesPsnr(refThumbPlanes, planar.copies[1]);
                planarLarge.add(l);
                planarThumb.add(t);
                // The lower of the two values stands for the picture, so one that is poor in
                // either copy comes to the front of the sorted list.
                planarWorst.emplace_back(std::min(l, t), name);
            } else {
                ++notPlanar;
            }
        }
        for (double margin : margins) {
            RgbImage shrunk;
            start = std::chrono::steady_clock::now();
            // The requested longer side, rounded to the nearest pixel: margin 1.25 asks for 1280.
            // The large copy and its thumbnail are both made from this one decode.
            decodeJpeg(data, name, &shrunk, int(margin * 1024 + 0.5));
            large[margin].ms += msSince(start);
            large[margin].add(psnr(refLarge, resample(shrunk, largeSize)));
            thumb[margin].add(psnr(refThumb, resample(shrunk, thumbSize)));
            RgbImage small;
            start = std::chrono::steady_clock::now();
            // Here the margin applies to the thumbnail's own 160 pixels, so 1.25 asks for only
            // 200, as in a run that makes no large copy.
            decodeJpeg(data, name, &small, int(margin * 160 + 0.5));
            thumbOnly[margin].ms += msSince(start);
            thumbOnly[margin].add(psnr(refThumb, resample(small, thumbSize)));
        }
    }
    // Besides reporting that nothing could be compared, this keeps the means below from dividing
    // by zero.
    if (full.count == 0)
        return 1;
    std::printf("%d pictures; full-size decode %.1f ms each\n", full.count, full.ms / full.count);
    std::printf(
        "margin | large 1024: worst / mean dB, decode ms | its thumbnail 160: worst / mean dB | "
        "thumbnail alone: worst / mean dB, decode ms\n");
    for (double margin : margins) {
        // The middle pair has no time of its own, because that thumbnail shares the decode of the
        // large copy.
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
    std::printf("encoder's planes against the full decode's (Y, Cb, Cr at 4:2:0), the run's rule:\n"
                "  RGB path:    large %6.2f / %6.2f | thumbnail %6.2f / %6.2f  worst / mean dB\n",
                rgbPlanesLarge.worst, rgbPlanesLarge.sum / std::max(rgbPlanesLarge.count, 1),
                rgbPlanesThumb.worst, rgbPlanesThumb.sum / std::max(rgbPlanesThumb.count, 1));
    // max(count, 1) keeps the means from dividing by zero when no source took the planar path.
    std::printf("  planar path: large %6.2f / %6.2f | thumbnail %6.2f / %6.2f  (%d pictures; "
                "%d not planar)\n",
                planarLarge.worst, planarLarge.sum / std::max(planarLarge.count, 1),
                planarThumb.worst, planarThumb.sum / std::max(planarThumb.count, 1),
                planarLarge.count, notPlanar);
    // Pairs sort by their dB value first, so the lowest come first, and at most three are printed.
    std::sort(planarWorst.begin(), planarWorst.end());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, planarWorst.size()); ++i)
        std::printf("  planar worst: %6.2f dB %s\n", planarWorst[i].first,
                    qPrintable(planarWorst[i].second));
    // Only the worst values under the run's own rule decide the exit code, and exactly 40 dB
    // passes. The table of margins and the comparison of planes are for information.
    return ruleLarge.worst >= 40 && ruleThumb.worst >= 40 && ruleThumbOnly.worst >= 40 ? 0 : 1;
}
