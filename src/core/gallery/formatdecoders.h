#pragma once

// The decoders of the formats other than JPEG, behind decodePictureRows, and what they share.
// Each decodes in full, then hands upright RGB rows to the sink through a RowFeeder.

#include "gallery/jpegcodec.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fotolist {

// What a format's header says, without a pixel decoded.
struct FormatHeader {
    int width = 0; // upright
    int height = 0;
    bool alpha = false;
    // What the decoder holds beside the decoded picture, in bytes.
    qint64 decoderBytes = 0;
    // The decoded picture held whole: 3 or 4 bytes a pixel, or a ring of rows only.
    qint64 pictureBytes = 0;
    // Read from the file's first bytes only, and the picture's EXIF orientation lies beyond
    // them: width and height are as stored, and only the whole file tells the turn.
    bool partial = false;
};

DecodeResult decodePng(const std::uint8_t *data, std::size_t size, const QString &name,
                       DecodeSink *sink);
// minLongSide > 0 lets a still WebP be decoded at 1/2, 1/4 or 1/8 of its size by libwebp's
// scaler (as a JPEG at a DCT scale) while its longer side stays at least minLongSide.
DecodeResult decodeWebP(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink, int minLongSide = 0);
// planes, when given, takes an 8-bit picture without alpha whose colours are a JPEG's (BT.601
// in full range, or none said) as its YCbCr 4:2:0 planes, as decodeJpegRows hands a JPEG's on.
DecodeResult decodeHeif(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink, PlanesSink *planes = nullptr);

// The header of data (the whole file, or for PNG and WebP its beginning): the same failures
// for a damaged header as the decoder's.
DecodeResult readPngHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                           FormatHeader *header);
DecodeResult readWebPHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header);
DecodeResult readHeifHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header);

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

// The JPEG decoder's own wording for a profile dropped as too large; empty for bytes <= 0.
QString droppedIccWarning(const QString &name, qint64 bytes);

} // namespace fotolist
