#pragma once

#include "gallery/rgbimage.h"

#include <QByteArray>
#include <QString>

namespace fotolist {

// The largest decoded bitmap we allocate: 1 GiB of RGB pixels (about 358 megapixels).
// A header that claims more is refused before anything large is allocated.
constexpr qint64 MaxDecodedBytes = qint64(1) << 30;

enum class DecodeFailure {
    None,
    OpenFailed,  // missing, a folder, or unreadable
    NotJpeg,     // no JPEG header
    Corrupt,     // libjpeg gave up on the data
    TooLarge,    // header size beyond MaxDecodedBytes
};

struct DecodeResult
{
    DecodeFailure failure = DecodeFailure::None;
    QString error; // names the file, says what is wrong; empty on success
    // The picture's full size, upright (sides swapped for a quarter turn), whatever scale it
    // was decoded at: every copy's size is worked out from this.
    int width = 0;
    int height = 0;
    bool ok() const { return failure == DecodeFailure::None; }
};

// Decodes baseline and progressive JPEG into RGB. Grayscale, CMYK and YCCK sources are
// converted to RGB (Adobe's inverted CMYK included). A truncated file decodes with the
// missing part filled in, as libjpeg does; that is a warning, not a failure.
// sourceName only names the data in messages.
//
// minLongSide > 0 lets libjpeg decode at 1/2, 1/4 or 1/8 of the size (far faster than in full)
// as long as the longer side of the result stays at least minLongSide; 0 decodes in full.
DecodeResult decodeJpeg(const QByteArray &data, const QString &sourceName, RgbImage *out,
                        int minLongSide = 0);
DecodeResult decodeJpegFile(const QString &fileName, RgbImage *out, int minLongSide = 0);

// Only opens the file and reads its JPEG header: the same failures as decodeJpegFile for a
// file that is missing or no JPEG, without decoding a pixel. The picture's size goes to
// width and height when given.
DecodeResult checkJpegFile(const QString &fileName, int *width = nullptr, int *height = nullptr);

// The DCT scale (1, 2, 4 or 8) at which a width x height picture still has a longer side of
// at least minLongSide.
int decodeScaleFor(int width, int height, int minLongSide);

// Encodes baseline JPEG, colour, at the given quality; the encoder's other settings are
// libjpeg's defaults.
bool encodeJpeg(const RgbImage &image, int quality, QByteArray *out, QString *error);

} // namespace fotolist
