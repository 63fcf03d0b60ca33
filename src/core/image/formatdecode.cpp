/*
 * Shared tail of the picture decoders: builds failure results, checks sizes and profiles, and
 * passes RGB rows to a sink. RowFeeder.start starts the sink; rows then go through row() and
 * rowDone() in batches, or in one whole() call. TurningSink can stand between feeder and sink,
 * storing the rows until finish() sends them on upright.
 */
#include "image/formatdecode.h"

#include "image/orientation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fotolist {

namespace formatdecode {

DecodeResult failure(DecodeFailure kind, const QString &error)
{
    DecodeResult result;
    result.failure = kind;
    result.error = error;
    return result;
}

DecodeResult corrupt(const QString &name, const QString &why)
{
    return failure(DecodeFailure::Corrupt,
                   QStringLiteral("Не могу декодировать картинку '%1': %2").arg(name, why));
}

DecodeResult checkedSize(const QString &name, qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return corrupt(name, QStringLiteral("в заголовке нет размера картинки."));
    // Divided, not multiplied: sides of 32 bits each would overflow the product.
    if (width > MaxDecodedBytes / 3 / height) {
        return failure(DecodeFailure::TooLarge,
                       QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                           .arg(name)
                           .arg(width)
                           .arg(height));
    }
    DecodeResult done;
    done.width = int(width);
    done.height = int(height);
    return done;
}

QByteArray keptProfile(const std::uint8_t *data, std::size_t size, const QString &name,
                       DecodeResult *result)
{
    // No profile is not an error: the result is empty and no warning is set.
    if (!data || size == 0)
        return {};
    if (qint64(size) > MaxIccProfileBytes) {
        result->warning = droppedIccWarning(name, qint64(size));
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void flattenOnWhite(const std::uint8_t *rgba, std::uint8_t *rgb, int width, bool premultiplied)
{
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        const unsigned white = 255u - a;
        for (int c = 0; c < 3; ++c) {
            // c * a / 255 rounded, then white behind what is not covered: at most 255.
            unsigned v = rgba[c];
            if (!premultiplied) {
                // Divides by 255 with shifts: c = 200, a = 128 gives t = 25728, then (25728 + 100)
                // >> 8 = 100; with white 127 the pixel becomes 227.
                const unsigned t = v * a + 128;
                v = (t + (t >> 8)) >> 8;
            }
            // The clamp matters for premultiplied input whose colour exceeds its alpha: 200 with
            // alpha 100 would give 355 and wrap.
            rgb[c] = std::uint8_t(std::min(255u, v + white));
        }
    }
}

bool RowFeeder::start(DecodeSink *sink, const DecodeResult &picture, const QByteArray &iccProfile,
                      bool ring, int width, int height)
{
    constexpr int Batch = 16;
    if (width <= 0 || height <= 0) {
        width = picture.width;
        height = picture.height;
    }
    m_sink = sink;
    m_height = height;
    m_rowBytes = std::size_t(width) * 3;
    m_next = 0;
    m_handed = 0;
    const int back = std::max(1, sink->start(picture, width, height, iccProfile));
    if (!ring)
        return true;
    // A batch must not overwrite the rows the sink reads back. With back = 3 there are 19 slots,
    // so writing rows 16 to 31 leaves 13 to 15 intact.
    m_slots = std::min(back + Batch, std::max(m_height, 1));
    try {
        m_ring.resize(std::size_t(m_slots) * m_rowBytes);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_batch = Batch;
    return true;
}

void RowFeeder::rowDone()
{
    ++m_next;
    // The last row flushes a short batch: 40 rows are handed on at 16, 32 and 40.
    if (m_next - m_handed >= m_batch || m_next == m_height) {
        m_sink->take(RgbRows {m_ring.data(), m_rowBytes, m_slots}, m_next);
        m_handed = m_next;
    }
}

void RowFeeder::whole(const std::uint8_t *rgb, std::size_t stride)
{
    m_sink->take(RgbRows {rgb, stride, std::max(m_height, 1)}, m_height);
}

int TurningSink::start(const DecodeResult &picture, int width, int height,
                       const QByteArray &iccProfile)
{
    m_picture = picture;
    m_stored.width = width;
    m_stored.height = height;
    m_stored.iccProfile = iccProfile;
    try {
        m_stored.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    } catch (const std::bad_alloc &) {
        // start() cannot report failure, so the flag makes take() ignore rows and finish() return
        // false.
        m_failed = true;
    }
    return height;
}

void TurningSink::take(const RgbRows &rows, int available)
{
    if (m_failed)
        return;
    // available counts rows from the top, not the batch size: after 16, a call with 32 copies rows
    // 16 to 31.
    for (; m_rows < available; ++m_rows)
        std::memcpy(m_stored.row(m_rows), rows.row(m_rows), std::size_t(m_stored.width) * 3);
}

DecodeResult TurningSink::turned(DecodeResult picture, int orientation)
{
    if (swapsSides(orientation))
        std::swap(picture.width, picture.height);
    return picture;
}

bool TurningSink::finish()
{
    if (m_failed)
        return false;
    RgbImage upright;
    try {
        // Moves the stored picture away, so finish() works once. The target is started only after
        // this allocation succeeds.
        upright = fotolist::upright(std::move(m_stored), m_orientation);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_target->start(turned(m_picture, m_orientation), upright.width, upright.height,
                    upright.iccProfile);
    m_target->take(RgbRows::of(upright), upright.height);
    return true;
}

} // namespace formatdecode

} // namespace fotolist
