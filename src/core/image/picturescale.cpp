#include "image/picturescale.h"

#include "image/jpegcodec.h"
#include "text/textfile.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace fotolist {

namespace {

// Fixed point of the two passes. The vertical pass goes first, over whole rows (which the
// compiler vectorises), and weighs 8-bit samples with weights summing to 2^16, keeping 8
// fraction bits (16-bit intermediates, at most 255 * 256); the horizontal pass weighs those with
// weights summing to 2^16 and rounds once at the end. Both sums stay below 2^32, and a flat
// colour comes out exactly, because the weights of every output pixel add up to exactly one.
// Vertical first means the gathering horizontal pass only sees the rows of the result.
constexpr int VerticalBits = 16;
constexpr int IntermediateBits = 8;
constexpr int HorizontalBits = 16;
constexpr std::uint32_t VerticalOne = std::uint32_t(1) << VerticalBits;
constexpr std::uint32_t HorizontalOne = std::uint32_t(1) << HorizontalBits;
constexpr int VerticalShift = VerticalBits - IntermediateBits;
constexpr int HorizontalShift = HorizontalBits + IntermediateBits;

// Per output pixel of one axis: the run of source pixels it takes and their weights.
struct AxisWeights {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset; // into weights
    std::vector<std::uint32_t> weights;
};

// Appends the weights of one output pixel, taken from cumulative exact amounts, so that
// rounding never makes them sum to anything but one.
void addPixel(AxisWeights *axis, int first, const std::vector<std::int64_t> &amounts,
              std::int64_t total, std::uint32_t one)
{
    axis->first.push_back(first);
    axis->count.push_back(int(amounts.size()));
    axis->offset.push_back(axis->weights.size());
    std::int64_t cumulative = 0;
    std::int64_t before = 0;
    for (const std::int64_t amount : amounts) {
        cumulative += amount;
        const std::int64_t upTo = (cumulative * std::int64_t(one) + total / 2) / total;
        axis->weights.push_back(std::uint32_t(upTo - before));
        before = upTo;
    }
}

AxisWeights makeWeights(int sourceLength, int targetLength, std::uint32_t one)
{
    AxisWeights axis;
    axis.first.reserve(std::size_t(targetLength));
    axis.count.reserve(std::size_t(targetLength));
    axis.offset.reserve(std::size_t(targetLength));
    std::vector<std::int64_t> amounts;
    const std::int64_t src = sourceLength;
    const std::int64_t dst = targetLength;

    if (targetLength < sourceLength) {
        // Area averaging. Measured in 1/dst of a source pixel, source pixel k spans
        // [k * dst, (k + 1) * dst) and output pixel i spans [i * src, (i + 1) * src); each
        // source pixel weighs by how much of output pixel i it covers.
        for (std::int64_t i = 0; i < dst; ++i) {
            const std::int64_t begin = i * src;
            const std::int64_t end = begin + src;
            const std::int64_t firstPixel = begin / dst;
            const std::int64_t lastPixel = (end - 1) / dst;
            amounts.clear();
            for (std::int64_t k = firstPixel; k <= lastPixel; ++k)
                amounts.push_back(std::min(end, (k + 1) * dst) - std::max(begin, k * dst));
            addPixel(&axis, int(firstPixel), amounts, src, one);
        }
    } else if (targetLength > sourceLength) {
        // Linear interpolation with pixel centres aligned: the centre of output pixel i lies at
        // source position ((2i + 1) * src - dst) / (2 * dst); outside the outer source centres
        // the edge pixel is repeated.
        const std::int64_t denominator = 2 * dst;
        for (std::int64_t i = 0; i < dst; ++i) {
            const std::int64_t numerator = (2 * i + 1) * src - dst;
            std::int64_t k = 0;
            std::int64_t remainder = 0;
            if (numerator > 0) {
                k = numerator / denominator;
                remainder = numerator % denominator;
            }
            if (k >= src - 1) {
                k = src - 1;
                remainder = 0;
            }
            amounts.clear();
            amounts.push_back(denominator - remainder);
            if (remainder != 0)
                amounts.push_back(remainder);
            addPixel(&axis, int(k), amounts, denominator, one);
        }
    } else {
        amounts.assign(1, 1);
        for (int i = 0; i < targetLength; ++i)
            addPixel(&axis, i, amounts, 1, one);
    }
    return axis;
}

// Area averaging where the source's samples and the target's are laid on the picture each with
// a pitch of their own: source sample k covers [k * sourceStep, (k + 1) * sourceStep), target
// sample i covers [i * targetStep, (i + 1) * targetStep) cut at extent, all in one unit. So a
// chroma plane that reaches past the picture's edge (an odd size at 4:2:0) and a target chroma
// sample that covers only one luma row at the edge each weigh what they truly cover.
AxisWeights makeSpanWeights(int sourceLength, int targetLength, const PlaneSpan &span,
                            std::uint32_t one)
{
    AxisWeights axis;
    axis.first.reserve(std::size_t(targetLength));
    axis.count.reserve(std::size_t(targetLength));
    axis.offset.reserve(std::size_t(targetLength));
    std::vector<std::int64_t> amounts;
    for (std::int64_t i = 0; i < targetLength; ++i) {
        const std::int64_t begin = std::min(i * span.targetStep, span.extent - 1);
        const std::int64_t end
            = std::max(std::min(begin + span.targetStep, span.extent), begin + 1);
        const std::int64_t firstPixel
            = std::min<std::int64_t>(begin / span.sourceStep, sourceLength - 1);
        const std::int64_t lastPixel
            = std::clamp<std::int64_t>((end - 1) / span.sourceStep, firstPixel, sourceLength - 1);
        amounts.clear();
        std::int64_t total = 0;
        for (std::int64_t k = firstPixel; k <= lastPixel; ++k) {
            const std::int64_t amount = std::max<std::int64_t>(
                std::min(end, (k + 1) * span.sourceStep) - std::max(begin, k * span.sourceStep),
                k == lastPixel && total == 0 ? 1 : 0);
            amounts.push_back(amount);
            total += amount;
        }
        addPixel(&axis, int(firstPixel), amounts, total, one);
    }
    return axis;
}

// The row loops get an AVX2 version besides the baseline one where the compiler can pick at
// run time; the machine's own processor decides which runs. Not under ThreadSanitizer: the
// loader calls the picking function before the sanitizer's runtime is up, and it crashes.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FOTOLIST_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FOTOLIST_NO_CLONES
#endif
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))           \
    && !defined(FOTOLIST_NO_CLONES)
#define FOTOLIST_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FOTOLIST_VECTOR_CLONES
#endif

// The horizontal weights with one tap count for every output pixel, the most any pixel takes:
// a pixel with fewer gets zero weights after its own (or, at the right edge, before them, its
// run moved left to stay inside the row). Zero weights add exact zeros, so the sums stay the
// same, and the row loop runs a fixed number of taps.
struct FixedTaps {
    int taps = 1;
    std::vector<int> first;
    std::vector<std::uint32_t> weights; // taps per output pixel
};

void makeFixedTaps(const AxisWeights &axis, int sourceLength, FixedTaps *fixed)
{
    const std::size_t width = axis.first.size();
    int taps = 1;
    for (const int count : axis.count)
        taps = std::max(taps, count);
    fixed->taps = taps;
    fixed->first.resize(width);
    fixed->weights.assign(width * std::size_t(taps), 0);
    for (std::size_t x = 0; x < width; ++x) {
        const int first = std::min(axis.first[x], sourceLength - taps);
        const int skip = axis.first[x] - first;
        fixed->first[x] = first;
        std::copy_n(axis.weights.begin() + std::ptrdiff_t(axis.offset[x]), axis.count[x],
                    fixed->weights.begin()
                        + std::ptrdiff_t(x * std::size_t(taps) + std::size_t(skip)));
    }
}

// The row loops get an AVX2 version besides the baseline one where the compiler can pick at
// run time; the machine's own processor decides which runs. Not under ThreadSanitizer: the
// loader calls the picking function before the sanitizer's runtime is up, and it crashes.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FOTOLIST_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FOTOLIST_NO_CLONES
#endif
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))           \
    && !defined(FOTOLIST_NO_CLONES)
#define FOTOLIST_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FOTOLIST_VECTOR_CLONES
#endif

// One row of 8.8 fixed-point values to the target width, rounded to 8 bits; Taps 0 takes the
// tap count from the weights. Where the compiler has vector types, a pixel's three sums share
// one vector of four lanes, each tap one multiply and add; the fourth lane reads the next
// pixel's red and is thrown away, so the row has one value of padding behind it.
#if defined(__GNUC__) || defined(__clang__)
#define FOTOLIST_PIXEL_VECTORS
typedef std::uint16_t Values4 __attribute__((vector_size(8)));
typedef std::uint32_t Sums4 __attribute__((vector_size(16)));
#endif
constexpr std::size_t RowPadding = 4;

template<int Taps>
inline void horizontalTaps(const std::uint16_t *source, std::uint8_t *target, const FixedTaps &axis)
{
    constexpr std::uint32_t half = std::uint32_t(1) << (HorizontalShift - 1);
    const int taps = Taps > 0 ? Taps : axis.taps;
    const std::size_t width = axis.first.size();
    const int *first = axis.first.data();
    const std::uint32_t *weight = axis.weights.data();
    for (std::size_t x = 0; x < width; ++x, weight += taps, target += 3) {
        const std::uint16_t *pixel = source + std::size_t(first[x]) * 3;
#ifdef FOTOLIST_PIXEL_VECTORS
        Sums4 sum = {half, half, half, half};
        for (int t = 0; t < taps; ++t) {
            Values4 values;
            std::memcpy(&values, pixel + std::ptrdiff_t(3) * t, sizeof values);
            sum += weight[t] * __builtin_convertvector(values, Sums4);
        }
        target[0] = std::uint8_t(sum[0] >> HorizontalShift);
        target[1] = std::uint8_t(sum[1] >> HorizontalShift);
        target[2] = std::uint8_t(sum[2] >> HorizontalShift);
#else
        std::uint32_t r = half;
        std::uint32_t g = half;
        std::uint32_t b = half;
        for (int t = 0; t < taps; ++t) {
            const std::uint32_t w = weight[t];
            r += w * pixel[3 * t];
            g += w * pixel[3 * t + 1];
            b += w * pixel[3 * t + 2];
        }
        target[0] = std::uint8_t(r >> HorizontalShift);
        target[1] = std::uint8_t(g >> HorizontalShift);
        target[2] = std::uint8_t(b >> HorizontalShift);
#endif
    }
}

FOTOLIST_VECTOR_CLONES void horizontalRow(const std::uint16_t *source, std::uint8_t *target,
                                          const FixedTaps &axis)
{
    switch (axis.taps) {
    case 1:
        horizontalTaps<1>(source, target, axis);
        break;
    case 2:
        horizontalTaps<2>(source, target, axis);
        break;
    case 3:
        horizontalTaps<3>(source, target, axis);
        break;
    case 4:
        horizontalTaps<4>(source, target, axis);
        break;
    case 5:
        horizontalTaps<5>(source, target, axis);
        break;
    case 6:
        horizontalTaps<6>(source, target, axis);
        break;
    case 7:
        horizontalTaps<7>(source, target, axis);
        break;
    case 8:
        horizontalTaps<8>(source, target, axis);
        break;
    default:
        horizontalTaps<0>(source, target, axis);
        break;
    }
}

FOTOLIST_VECTOR_CLONES void accumulateRow(const std::uint8_t *in, std::uint32_t w,
                                          std::uint32_t *acc, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += w * in[i];
}

FOTOLIST_VECTOR_CLONES void narrowRow(const std::uint32_t *acc, std::uint16_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint16_t(acc[i] >> VerticalShift);
}

// The vertical pass of a plane that shrinks, in 16 bits: every weight is below one (a source
// row is only part of an output row), so with weights summing to 2^16 each tap is the high
// half of a 16 x 16-bit product of the sample in 8.8 and its weight, which the compiler makes
// one vector multiply of sixteen lanes (vpmulhuw under AVX2). Each product is cut, not
// rounded, by less than 1/256 of a level; the sum starts at half the taps to even that out.
FOTOLIST_VECTOR_CLONES void firstTap16(const std::uint8_t *in, std::uint16_t w, std::uint16_t start,
                                       std::uint16_t *acc, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t sample = std::uint16_t(in[i] << IntermediateBits);
        acc[i] = std::uint16_t(start + ((std::uint32_t(sample) * w) >> 16));
    }
}

FOTOLIST_VECTOR_CLONES void nextTap16(const std::uint8_t *in, std::uint16_t w, std::uint16_t *acc,
                                      std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t sample = std::uint16_t(in[i] << IntermediateBits);
        acc[i] = std::uint16_t(acc[i] + ((std::uint32_t(sample) * w) >> 16));
    }
}

// One plane row of 8.8 values to the target width, rounded to 8 bits; Taps 0 takes the tap
// count from the weights.
template<int Taps>
inline void planeTaps(const std::uint16_t *source, std::uint8_t *target, const FixedTaps &axis)
{
    constexpr std::uint32_t half = std::uint32_t(1) << (HorizontalShift - 1);
    const int taps = Taps > 0 ? Taps : axis.taps;
    const std::size_t width = axis.first.size();
    const int *first = axis.first.data();
    const std::uint32_t *weight = axis.weights.data();
    for (std::size_t x = 0; x < width; ++x, weight += taps) {
        const std::uint16_t *sample = source + first[x];
        std::uint32_t sum = half;
        for (int t = 0; t < taps; ++t)
            sum += weight[t] * sample[t];
        target[x] = std::uint8_t(sum >> HorizontalShift);
    }
}

FOTOLIST_VECTOR_CLONES void planeRow(const std::uint16_t *source, std::uint8_t *target,
                                     const FixedTaps &axis)
{
    switch (axis.taps) {
    case 1:
        planeTaps<1>(source, target, axis);
        break;
    case 2:
        planeTaps<2>(source, target, axis);
        break;
    case 3:
        planeTaps<3>(source, target, axis);
        break;
    case 4:
        planeTaps<4>(source, target, axis);
        break;
    case 5:
        planeTaps<5>(source, target, axis);
        break;
    case 6:
        planeTaps<6>(source, target, axis);
        break;
    case 7:
        planeTaps<7>(source, target, axis);
        break;
    case 8:
        planeTaps<8>(source, target, axis);
        break;
    default:
        planeTaps<0>(source, target, axis);
        break;
    }
}

} // namespace

struct PlaneResampler::Data {
    int sourceWidth = 0;
    int sourceHeight = 0;
    QSize target;
    YccPlane *result = nullptr;
    AxisWeights horizontalAxis;
    FixedTaps horizontal;
    AxisWeights vertical;
    PlaneSpan spanX;
    PlaneSpan spanY;
    // The 16-bit vertical pass, for the rows whose every vertical weight is below one.
    std::vector<char> narrow;
    std::vector<std::uint16_t> vertical16;
    int rowsNeeded = 1;
    int next = 0;
    std::vector<std::uint32_t> sum;
    std::vector<std::uint16_t> row;
};

PlaneResampler::PlaneResampler()
    : d(std::make_unique<Data>())
{
}

PlaneResampler::~PlaneResampler() = default;

bool PlaneResampler::start(int sourceWidth, int sourceHeight, QSize target, YccPlane *result,
                           const PlaneSpan &spanX, const PlaneSpan &spanY)
{
    d->result = nullptr;
    d->next = 0;
    if (sourceWidth <= 0 || sourceHeight <= 0 || target.width() <= 0 || target.height() <= 0) {
        *result = YccPlane();
        return false;
    }
    try {
        result->width = target.width();
        result->height = target.height();
        // Whole blocks of 8 across, as the encoder reads them, and a little more.
        result->stride = (std::size_t(target.width()) + 15) & ~std::size_t(15);
        result->samples.resize(result->stride * std::size_t(target.height()));
        // A plane that grows (a tiny picture) is interpolated as RowResampler does it.
        const auto weights = [](int from, int to, const PlaneSpan &span, std::uint32_t one) {
            return span.valid() && span.targetStep >= span.sourceStep
                ? makeSpanWeights(from, to, span, one)
                : makeWeights(from, to, one);
        };
        if (sourceWidth != d->sourceWidth || target.width() != d->target.width()
            || !(spanX == d->spanX)) {
            d->horizontalAxis = weights(sourceWidth, target.width(), spanX, HorizontalOne);
            makeFixedTaps(d->horizontalAxis, sourceWidth, &d->horizontal);
        }
        if (sourceHeight != d->sourceHeight || target.height() != d->target.height()
            || !(spanY == d->spanY)) {
            d->vertical = weights(sourceHeight, target.height(), spanY, VerticalOne);
            d->rowsNeeded = 1;
            d->narrow.assign(std::size_t(target.height()), 1);
            for (std::size_t y = 0; y < std::size_t(target.height()); ++y) {
                const int count = d->vertical.count[y];
                d->rowsNeeded = std::max(d->rowsNeeded, count);
                for (int t = 0; t < count; ++t) {
                    if (d->vertical.weights[d->vertical.offset[y] + std::size_t(t)] >= VerticalOne)
                        d->narrow[y] = 0;
                }
            }
            d->vertical16.assign(d->vertical.weights.begin(), d->vertical.weights.end());
        }
        d->spanX = spanX;
        d->spanY = spanY;
        d->sourceWidth = sourceWidth;
        d->sourceHeight = sourceHeight;
        d->target = target;
        d->sum.resize(std::size_t(sourceWidth));
        d->row.resize(std::size_t(sourceWidth) + RowPadding);
    } catch (const std::bad_alloc &) {
        *d = Data();
        *result = YccPlane();
        return false;
    }
    d->result = result;
    return true;
}

int PlaneResampler::rowsNeeded() const
{
    return d->rowsNeeded;
}

bool PlaneResampler::finished() const
{
    return d->result && d->next >= d->result->height;
}

void PlaneResampler::advance(const RgbRows &rows, int available)
{
    YccPlane *result = d->result;
    if (!result)
        return;
    const std::size_t sourceWidth = std::size_t(d->sourceWidth);
    const std::vector<int> &first = d->vertical.first;
    const std::vector<int> &count = d->vertical.count;
    for (; d->next < result->height; ++d->next) {
        const std::size_t y = std::size_t(d->next);
        const int taps = count[y];
        if (first[y] + taps > available)
            break;
        const std::size_t offset = d->vertical.offset[y];
        std::uint16_t *row = d->row.data();
        constexpr std::size_t Piece = 2048;
        for (std::size_t begin = 0; begin < sourceWidth; begin += Piece) {
            const std::size_t n = std::min(Piece, sourceWidth - begin);
            if (d->narrow[y]) {
                const std::uint16_t *weight = d->vertical16.data() + offset;
                firstTap16(rows.row(first[y]) + begin, weight[0], std::uint16_t(taps / 2),
                           row + begin, n);
                for (int t = 1; t < taps; ++t)
                    nextTap16(rows.row(first[y] + t) + begin, weight[t], row + begin, n);
                continue;
            }
            constexpr std::uint32_t half = std::uint32_t(1) << (VerticalShift - 1);
            const std::uint32_t *weight = d->vertical.weights.data() + offset;
            std::uint32_t *sum = d->sum.data() + begin;
            std::fill_n(sum, n, half);
            for (int t = 0; t < taps; ++t)
                accumulateRow(rows.row(first[y] + t) + begin, weight[t], sum, n);
            narrowRow(sum, row + begin, n);
        }
        std::uint8_t *target = result->row(d->next);
        planeRow(row, target, d->horizontal);
        // The columns up to the stride repeat the last one, as the encoder wants its edge.
        std::fill(target + result->width, target + result->stride, target[result->width - 1]);
    }
}

struct RowResampler::Data {
    int sourceWidth = 0;
    int sourceHeight = 0;
    QSize target;
    RgbImage *result = nullptr;
    bool copyRows = false; // same size: the rows are copied as they are
    AxisWeights horizontalAxis;
    FixedTaps horizontal;
    AxisWeights vertical;
    int rowsNeeded = 1;
    int next = 0; // the next result row to make
    std::vector<std::uint32_t> sum;
    std::vector<std::uint16_t> row;
};

RowResampler::RowResampler()
    : d(std::make_unique<Data>())
{
}

RowResampler::~RowResampler() = default;

bool RowResampler::start(int sourceWidth, int sourceHeight, QSize target, RgbImage *result)
{
    d->result = nullptr;
    d->next = 0;
    if (sourceWidth <= 0 || sourceHeight <= 0 || target.width() <= 0 || target.height() <= 0) {
        *result = RgbImage();
        return false;
    }
    try {
        result->width = target.width();
        result->height = target.height();
        result->pixels.resize(std::size_t(result->width) * std::size_t(result->height) * 3);
        // The weights only depend on the sizes; pictures of one camera share them.
        if (sourceWidth != d->sourceWidth || target.width() != d->target.width()) {
            d->horizontalAxis = makeWeights(sourceWidth, target.width(), HorizontalOne);
            makeFixedTaps(d->horizontalAxis, sourceWidth, &d->horizontal);
        }
        if (sourceHeight != d->sourceHeight || target.height() != d->target.height()) {
            d->vertical = makeWeights(sourceHeight, target.height(), VerticalOne);
            d->rowsNeeded = 1;
            for (const int count : d->vertical.count)
                d->rowsNeeded = std::max(d->rowsNeeded, count);
        }
        d->sourceWidth = sourceWidth;
        d->sourceHeight = sourceHeight;
        d->target = target;
        d->sum.resize(std::size_t(sourceWidth) * 3);
        d->row.resize(std::size_t(sourceWidth) * 3 + RowPadding);
    } catch (const std::bad_alloc &) {
        *d = Data();
        *result = RgbImage();
        return false;
    }
    d->copyRows = target == QSize(sourceWidth, sourceHeight);
    d->result = result;
    return true;
}

int RowResampler::rowsNeeded() const
{
    return d->rowsNeeded;
}

bool RowResampler::finished() const
{
    return d->result && d->next >= d->result->height;
}

void RowResampler::advance(const RgbRows &rows, int available)
{
    RgbImage *result = d->result;
    if (!result)
        return;
    const std::size_t sourceValues = std::size_t(d->sourceWidth) * 3;
    const std::vector<int> &first = d->vertical.first;
    const std::vector<int> &count = d->vertical.count;
    for (; d->next < result->height; ++d->next) {
        const std::size_t y = std::size_t(d->next);
        const int taps = count[y];
        if (first[y] + taps > available)
            break;
        if (d->copyRows) {
            std::copy_n(rows.row(d->next), sourceValues, result->row(d->next));
            continue;
        }
        constexpr std::uint32_t half = std::uint32_t(1) << (VerticalShift - 1);
        const std::uint32_t *weight = d->vertical.weights.data() + d->vertical.offset[y];
        // In pieces that keep their sums in the first-level cache over all the taps.
        constexpr std::size_t Piece = 2048;
        for (std::size_t begin = 0; begin < sourceValues; begin += Piece) {
            const std::size_t n = std::min(Piece, sourceValues - begin);
            std::uint32_t *sum = d->sum.data() + begin;
            std::fill_n(sum, n, half);
            for (int t = 0; t < taps; ++t)
                accumulateRow(rows.row(first[y] + t) + begin, weight[t], sum, n);
            narrowRow(sum, d->row.data() + begin, n);
        }
        horizontalRow(d->row.data(), result->row(d->next), d->horizontal);
    }
}

namespace {

RgbImage resampleImpl(const RgbImage &source, QSize target)
{
    if (target.width() == source.width && target.height() == source.height)
        return source;
    RgbImage result;
    RowResampler resampler;
    if (!resampler.start(source.width, source.height, target, &result))
        throw std::bad_alloc();
    resampler.advance(RgbRows::of(source), source.height);
    result.iccProfile = source.iccProfile;
    return result;
}

QString displayName(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

} // namespace

QSize scaledSize(int w, int h, int bound)
{
    if (w <= 0 || h <= 0 || bound <= 0)
        return {};
    const auto ceilUp = [](long double e) {
        long double whole = 0;
        const long double fraction = std::modf(e, &whole);
        return qint64(whole) + (fraction > 0 ? 1 : 0);
    };
    const bool portrait = w < h;
    const long double longer = portrait ? h : w;
    const long double shorter = portrait ? w : h;
    const long double quotient = longer / static_cast<long double>(bound);
    // Mathematically the shorter side never exceeds bound; a square can come out a hair above
    // it in floating point, and stays bound.
    const int side = int(std::clamp<qint64>(ceilUp(shorter / quotient), 1, bound));
    return portrait ? QSize(side, bound) : QSize(bound, side);
}

RgbImage resample(const RgbImage &source, QSize target)
{
    if (source.isNull() || target.width() <= 0 || target.height() <= 0
        || source.pixels.size() != std::size_t(source.width) * std::size_t(source.height) * 3)
        return {};
    try {
        return resampleImpl(source, target);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

bool scaleToJpegBytes(const RgbImage &source, QSize size, QByteArray *jpeg, QString *why)
{
    jpeg->clear();
    if (source.isNull()
        || source.pixels.size() != std::size_t(source.width) * std::size_t(source.height) * 3) {
        *why = QStringLiteral("картинка пуста или повреждена.");
        return false;
    }
    if (size.isEmpty()) {
        *why = QStringLiteral("неверный размер картинки: %1 x %2.")
                   .arg(size.width())
                   .arg(size.height());
        return false;
    }
    if (qint64(size.width()) * size.height() * 3 > MaxDecodedBytes) {
        *why = QStringLiteral("картинка %1 x %2 точек слишком велика.")
                   .arg(size.width())
                   .arg(size.height());
        return false;
    }
    // The result bitmap lives only until it is encoded, so at most the source, the result and
    // the encoder's buffer are held at once. A picture that already has the size is encoded
    // as it is.
    RgbImage scaled;
    if (size != QSize(source.width, source.height)) {
        scaled = resample(source, size);
        if (scaled.isNull()) {
            *why = QStringLiteral("не хватает памяти для картинки %1 x %2 точек.")
                       .arg(size.width())
                       .arg(size.height());
            return false;
        }
    }
    return encodeJpeg(scaled.isNull() ? source : scaled, 90, jpeg, why);
}

bool ScaleToJpeg(const RgbImage &source, int bound, const QString &outputFile, QString *error)
{
    const QString name = displayName(outputFile);
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("Не могу записать файл '%1': %2").arg(name, why);
        return false;
    };
    const QSize size = scaledSize(source.width, source.height, bound);
    if (!source.isNull() && size.isEmpty())
        return fail(QStringLiteral("неверная длина большей стороны: %1.").arg(bound));
    QByteArray jpeg;
    QString why;
    if (!scaleToJpegBytes(source, size, &jpeg, &why))
        return fail(why);
    return textfile::writeFileReplacing(outputFile, jpeg, error);
}

} // namespace fotolist
