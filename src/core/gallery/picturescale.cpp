#include "gallery/picturescale.h"

#include "gallery/jpegcodec.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <new>

namespace fotolist {

namespace {

// Fixed point of the two passes. The horizontal pass weighs 8-bit samples with weights summing
// to 2^24 and keeps 8 fraction bits (16-bit intermediates, at most 255 * 256); the vertical pass
// weighs those with weights summing to 2^16 and rounds once at the end. Both sums stay below
// 2^32, and a flat colour comes out exactly, because the weights of every output pixel add up
// to exactly one.
constexpr int HorizontalBits = 24;
constexpr int IntermediateBits = 8;
constexpr int VerticalBits = 16;
constexpr std::uint32_t HorizontalOne = std::uint32_t(1) << HorizontalBits;
constexpr std::uint32_t VerticalOne = std::uint32_t(1) << VerticalBits;
constexpr int HorizontalShift = HorizontalBits - IntermediateBits;
constexpr int VerticalShift = VerticalBits + IntermediateBits;

// Per output pixel of one axis: the run of source pixels it takes and their weights.
struct AxisWeights
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset; // into weights
    std::vector<std::uint32_t> weights;
    int maxCount = 0;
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
    axis->maxCount = std::max(axis->maxCount, int(amounts.size()));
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

// One source row to target width, as 8.8 fixed point.
void resampleRow(const std::uint8_t *source, std::uint16_t *target, const AxisWeights &axis)
{
    constexpr std::uint32_t half = std::uint32_t(1) << (HorizontalShift - 1);
    const int width = int(axis.first.size());
    for (int x = 0; x < width; ++x) {
        const std::uint8_t *pixel = source + std::size_t(axis.first[std::size_t(x)]) * 3;
        const std::uint32_t *weight = axis.weights.data() + axis.offset[std::size_t(x)];
        const int count = axis.count[std::size_t(x)];
        std::uint32_t r = half;
        std::uint32_t g = half;
        std::uint32_t b = half;
        for (int t = 0; t < count; ++t, pixel += 3) {
            const std::uint32_t w = weight[t];
            r += w * pixel[0];
            g += w * pixel[1];
            b += w * pixel[2];
        }
        target[0] = std::uint16_t(r >> HorizontalShift);
        target[1] = std::uint16_t(g >> HorizontalShift);
        target[2] = std::uint16_t(b >> HorizontalShift);
        target += 3;
    }
}

RgbImage resampleImpl(const RgbImage &source, QSize target)
{
    if (target.width() == source.width && target.height() == source.height)
        return source;

    RgbImage result;
    result.width = target.width();
    result.height = target.height();
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height) * 3);

    const AxisWeights horizontal = makeWeights(source.width, result.width, HorizontalOne);
    const AxisWeights vertical = makeWeights(source.height, result.height, VerticalOne);

    // Horizontally resampled source rows, kept in a ring: the rows an output row needs form a
    // run no longer than the ring, and the runs only move downwards, so every source row is
    // resampled once.
    const std::size_t rowValues = std::size_t(result.width) * 3;
    const int ringSize = vertical.maxCount;
    std::vector<std::uint16_t> ring(rowValues * std::size_t(ringSize));
    std::vector<int> ringRow(std::size_t(ringSize), -1);
    std::vector<std::uint32_t> sum(rowValues);

    for (int y = 0; y < result.height; ++y) {
        const int first = vertical.first[std::size_t(y)];
        const int count = vertical.count[std::size_t(y)];
        const std::uint32_t *weight = vertical.weights.data() + vertical.offset[std::size_t(y)];

        std::fill(sum.begin(), sum.end(), std::uint32_t(1) << (VerticalShift - 1));
        for (int t = 0; t < count; ++t) {
            const int sourceRow = first + t;
            const std::size_t slot = std::size_t(sourceRow % ringSize);
            std::uint16_t *row = ring.data() + slot * rowValues;
            if (ringRow[slot] != sourceRow) {
                resampleRow(source.row(sourceRow), row, horizontal);
                ringRow[slot] = sourceRow;
            }
            const std::uint32_t w = weight[t];
            std::uint32_t *acc = sum.data();
            for (std::size_t i = 0; i < rowValues; ++i)
                acc[i] += w * row[i];
        }
        std::uint8_t *out = result.row(y);
        for (std::size_t i = 0; i < rowValues; ++i)
            out[i] = std::uint8_t(sum[i] >> VerticalShift);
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

bool ScaleToJpeg(const RgbImage &source, int bound, const QString &outputFile, QString *error)
{
    const QString name = displayName(outputFile);
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("Не могу записать файл '%1': %2").arg(name, why);
        return false;
    };

    if (source.isNull()
        || source.pixels.size() != std::size_t(source.width) * std::size_t(source.height) * 3)
        return fail(QStringLiteral("картинка пуста или повреждена."));
    const QSize size = scaledSize(source.width, source.height, bound);
    if (size.isEmpty())
        return fail(QStringLiteral("неверная длина большей стороны: %1.").arg(bound));
    if (qint64(size.width()) * size.height() * 3 > MaxDecodedBytes) {
        return fail(QStringLiteral("картинка %1 x %2 точек слишком велика.")
                        .arg(size.width()).arg(size.height()));
    }

    // The result bitmap lives only until it is encoded, so at most the source, the result and
    // the encoder's buffer are held at once.
    // A picture that already has the size is encoded as it is.
    QByteArray jpeg;
    {
        RgbImage scaled;
        if (size != QSize(source.width, source.height)) {
            scaled = resample(source, size);
            if (scaled.isNull())
                return fail(QStringLiteral("не хватает памяти для картинки %1 x %2 точек.")
                                .arg(size.width()).arg(size.height()));
        }
        QString encodeError;
        if (!encodeJpeg(scaled.isNull() ? source : scaled, 90, &jpeg, &encodeError))
            return fail(encodeError);
    }

    QSaveFile file(outputFile);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(jpeg) != jpeg.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace fotolist
