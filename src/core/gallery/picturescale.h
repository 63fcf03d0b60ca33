#pragma once

#include "gallery/rgbimage.h"

#include <QSize>
#include <QString>
#include <memory>

namespace fotolist {

// Size of a picture of w x h scaled so its longer side is bound: the proportional side is
// computed as longer / bound first, then shorter / that quotient, in extended precision, and
// rounded up when it has any fractional part. Small pictures are enlarged.
QSize scaledSize(int w, int h, int bound);

// Resamples the whole source onto a target x target image: area averaging (box filter) along
// an axis that shrinks, linear interpolation along an axis that grows.
RgbImage resample(const RgbImage &source, QSize target);

// The same resampling fed row by row, top to bottom, so the source never has to be whole in
// memory: each result row is made as soon as its last source row has arrived. One object
// serves picture after picture and keeps its buffers (and those of the result) between them.
class RowResampler {
public:
    RowResampler();
    ~RowResampler();
    RowResampler(const RowResampler &) = delete;
    RowResampler &operator=(const RowResampler &) = delete;

    // Gets ready for a sourceWidth x sourceHeight source and a result of target's size in
    // *result, whose buffer is reused when it is large enough. False when the sizes are empty
    // or memory runs out; *result is then null.
    bool start(int sourceWidth, int sourceHeight, QSize target, RgbImage *result);
    // The most consecutive source rows one result row reads: how many rows back from the
    // newest one advance may look.
    int rowsNeeded() const;
    // Source rows 0 .. available - 1 have arrived (in rows: at least the last rowsNeeded() of
    // them before this call's new ones, and those); makes every result row they complete.
    void advance(const RgbRows &rows, int available);
    // Every result row is made.
    bool finished() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// Resamples source to exactly size and encodes it as a baseline JPEG of quality 90 into jpeg.
// On failure says why (without naming a file). The size comes from the caller: a source
// decoded at a DCT scale is resampled to the size worked out from the full picture.
bool scaleToJpegBytes(const RgbImage &source, QSize size, QByteArray *jpeg, QString *why);

// Scales source so its longer side is bound and writes it as a baseline JPEG of quality 90.
// The file is written beside the target and renamed over it, so a failure never leaves a
// half-written picture under outputFile. An existing file is replaced.
bool ScaleToJpeg(const RgbImage &source, int bound, const QString &outputFile, QString *error);

} // namespace fotolist
