#include "gallery/picturescale.h"

#include "gallery/jpegcodec.h"
#include "text/textfile.h"

#include <QDir>

#include <algorithm>
#include <cmath>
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
struct AxisWeights
{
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
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) \
    && !defined(FOTOLIST_NO_CLONES)
#define FOTOLIST_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FOTOLIST_VECTOR_CLONES
#endif

// One row of 8.8 fixed-point values to the target width, rounded to 8 bits.
FOTOLIST_VECTOR_CLONES void resampleRow(const std::uint16_t *source, std::uint8_t *target,
                                        const AxisWeights &axis)
{
    constexpr std::uint32_t half = std::uint32_t(1) << (HorizontalShift - 1);
    const int width = int(axis.first.size());
    const int *first = axis.first.data();
    const int *count = axis.count.data();
    const std::size_t *offset = axis.offset.data();
    for (int x = 0; x < width; ++x) {
        const std::uint16_t *pixel = source + std::size_t(first[x]) * 3;
        const std::uint32_t *weight = axis.weights.data() + offset[x];
        const int taps = count[x];
        std::uint32_t r = half;
        std::uint32_t g = half;
        std::uint32_t b = half;
        for (int t = 0; t < taps; ++t, pixel += 3) {
            const std::uint32_t w = weight[t];
            r += w * pixel[0];
            g += w * pixel[1];
            b += w * pixel[2];
        }
        target[0] = std::uint8_t(r >> HorizontalShift);
        target[1] = std::uint8_t(g >> HorizontalShift);
        target[2] = std::uint8_t(b >> HorizontalShift);
        target += 3;
    }
}

FOTOLIST_VECTOR_CLONES void accumulateRow(const std::uint8_t *in, std::uint32_t w, std::uint32_t *acc,
                                          std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += w * in[i];
}

FOTOLIST_VECTOR_CLONES void narrowRow(const std::uint32_t *acc, std::uint16_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint16_t(acc[i] >> VerticalShift);
}

RgbImage resampleImpl(const RgbImage &source, QSize target)
{
    if (target.width() == source.width && target.height() == source.height)
        return source;
    RgbImage result;
    result.width = target.width();
    result.height = target.height();
    result.iccProfile = source.iccProfile;
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height) * 3);
    const AxisWeights horizontal = makeWeights(source.width, result.width, HorizontalOne);
    const AxisWeights vertical = makeWeights(source.height, result.height, VerticalOne);

    const std::size_t sourceValues = std::size_t(source.width) * 3;
    std::vector<std::uint32_t> sum(sourceValues);
    std::vector<std::uint16_t> row(sourceValues);
    constexpr std::uint32_t half = std::uint32_t(1) << (VerticalShift - 1);
    for (int y = 0; y < result.height; ++y) {
        const int first = vertical.first[std::size_t(y)];
        const int count = vertical.count[std::size_t(y)];
        const std::uint32_t *weight = vertical.weights.data() + vertical.offset[std::size_t(y)];
        std::fill(sum.begin(), sum.end(), half);
        for (int t = 0; t < count; ++t)
            accumulateRow(source.row(first + t), weight[t], sum.data(), sourceValues);
        narrowRow(sum.data(), row.data(), sourceValues);
        resampleRow(row.data(), result.row(y), horizontal);
    }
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
        *why = QStringLiteral("неверный размер картинки: %1 x %2.").arg(size.width()).arg(size.height());
        return false;
    }
    if (qint64(size.width()) * size.height() * 3 > MaxDecodedBytes) {
        *why = QStringLiteral("картинка %1 x %2 точек слишком велика.").arg(size.width()).arg(size.height());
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
                       .arg(size.width()).arg(size.height());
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
