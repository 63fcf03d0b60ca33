#pragma once

// What the decoders of every format share: their failures and messages, the size and profile
// limits, laying transparency on white, and handing rows to a sink.

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fotolist {

namespace formatdecode {

DecodeResult failure(DecodeFailure kind, const QString &error);
// "Не могу декодировать картинку 'name': why"
DecodeResult corrupt(const QString &name, const QString &why);
// A refusal of a width x height header beyond MaxDecodedBytes of RGB, or of no size at all;
// ok when the size is sound. done then holds the size.
DecodeResult checkedSize(const QString &name, qint64 width, qint64 height);
// The profile when it is within MaxIccProfileBytes; otherwise empty, with the warning set in
// *result.
QByteArray keptProfile(const std::uint8_t *data, std::size_t size, const QString &name,
                       DecodeResult *result);

// Straight alpha (or premultiplied) over white, 4 bytes a pixel in, 3 out.
void flattenOnWhite(const std::uint8_t *rgba, std::uint8_t *rgb, int width,
                    bool premultiplied = false);

// Hands rows to a sink as the JPEG decoder does: in batches through a ring of rows as many as
// the sink reads back and a batch, or a whole picture in one take.
class RowFeeder {
public:
    // Calls the sink's start; false when memory for the ring runs out. The rows are of the
    // picture's size, or width x height when given (a picture decoded at a smaller scale).
    bool start(DecodeSink *sink, const DecodeResult &picture, const QByteArray &iccProfile,
               bool ring = true, int width = 0, int height = 0);
    // Where the next row goes (width * 3 bytes).
    std::uint8_t *row() { return m_ring.data() + std::size_t(m_next % m_slots) * m_rowBytes; }
    // The row is written; every batch, and the last row, goes on to the sink.
    void rowDone();
    // All rows at once from an RGB picture of the sink's size, rows stride bytes apart.
    void whole(const std::uint8_t *rgb, std::size_t stride);

private:
    DecodeSink *m_sink = nullptr;
    std::vector<std::uint8_t> m_ring;
    std::size_t m_rowBytes = 0;
    int m_height = 0;
    int m_slots = 1;
    int m_next = 0;
    int m_handed = 0;
    int m_batch = 16;
};

// A sink in front of another for a picture stored turned or mirrored (PNG and WebP with an
// EXIF orientation): it takes the rows as stored into a whole picture, and finish() hands the
// picture on upright, whole, with the sizes of the result swapped where the turn swaps them.
class TurningSink : public DecodeSink {
public:
    TurningSink(DecodeSink *target, int orientation)
        : m_target(target)
        , m_orientation(orientation)
    {
    }
    int start(const DecodeResult &picture, int width, int height,
              const QByteArray &iccProfile) override;
    void take(const RgbRows &rows, int available) override;
    // False when memory for the picture ran out; the target has then seen nothing.
    bool finish();
    // The result of a picture stored as picture says, upright.
    static DecodeResult turned(DecodeResult picture, int orientation);

private:
    DecodeSink *m_target;
    int m_orientation;
    DecodeResult m_picture;
    RgbImage m_stored;
    int m_rows = 0;
    bool m_failed = false;
};

} // namespace formatdecode

} // namespace fotolist
