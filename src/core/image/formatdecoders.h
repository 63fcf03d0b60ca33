#pragma once

// The decoders of the formats other than JPEG, behind decodePictureRows (the table of formats
// names them). Each decodes in full, then hands upright RGB rows to the sink through a
// RowFeeder (formatdecode.h).

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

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

} // namespace fotolist
