#pragma once

#include "gallery/rgbimage.h"

#include <QSize>
#include <QString>

namespace fotolist {

// Size of a picture of w x h scaled so its longer side is bound: the proportional side is
// computed as longer / bound first, then shorter / that quotient, in extended precision, and
// rounded up when it has any fractional part. Small pictures are enlarged.
QSize scaledSize(int w, int h, int bound);

// Resamples the whole source onto a target x target image: area averaging (box filter) along
// an axis that shrinks, linear interpolation along an axis that grows.
RgbImage resample(const RgbImage &source, QSize target);

// Resamples source to exactly size and encodes it as a baseline JPEG of quality 90 into jpeg.
// On failure says why (without naming a file). The size comes from the caller: a source
// decoded at a DCT scale is resampled to the size worked out from the full picture.
bool scaleToJpegBytes(const RgbImage &source, QSize size, QByteArray *jpeg, QString *why);

// Scales source so its longer side is bound and writes it as a baseline JPEG of quality 90.
// The file is written beside the target and renamed over it, so a failure never leaves a
// half-written picture under outputFile. An existing file is replaced.
bool ScaleToJpeg(const RgbImage &source, int bound, const QString &outputFile, QString *error);

} // namespace fotolist
