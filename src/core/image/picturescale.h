#pragma once

#include "image/rgbimage.h"

#include <QSize>
#include <QString>
#include <cstdint>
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

// Where a plane's samples lie on the picture along one axis: source sample k covers
// [k * sourceStep, (k + 1) * sourceStep), target sample i [i * targetStep, (i + 1) *
// targetStep) as far as extent, the picture's edge. All zero: both cover the same length.
struct PlaneSpan {
    std::int64_t sourceStep = 0;
    std::int64_t targetStep = 0;
    std::int64_t extent = 0;
    bool valid() const { return sourceStep > 0 && targetStep > 0 && extent > 0; }
    bool operator==(const PlaneSpan &o) const
    {
        return sourceStep == o.sourceStep && targetStep == o.targetStep && extent == o.extent;
    }
};

// The span of a plane whose samples each cover num / den of a picture's pixels, resampled
// into a copy of copyLength pixels of the picture's pictureLength with a sample every step
// (1 for luma, 2 for 4:2:0 chroma) of the copy's pixels.
inline PlaneSpan planeSpan(int pictureLength, int copyLength, int num, int den, int step)
{
    return {std::int64_t(num) * copyLength, std::int64_t(pictureLength) * den * step,
            std::int64_t(pictureLength) * den * copyLength};
}

// RowResampler's resampling for one plane of one byte a sample (luma or chroma), the result's
// rows padded to whole blocks with their last sample repeated, as the encoder reads them.
// Where the plane shrinks vertically the vertical pass runs in 16 bits: the result may differ
// from the 32-bit pass by a level now and then.
class PlaneResampler {
public:
    PlaneResampler();
    ~PlaneResampler();
    PlaneResampler(const PlaneResampler &) = delete;
    PlaneResampler &operator=(const PlaneResampler &) = delete;
    // Where the plane shrinks along an axis with a valid span, the weights follow the span.
    bool start(int sourceWidth, int sourceHeight, QSize target, YccPlane *result,
               const PlaneSpan &spanX = {}, const PlaneSpan &spanY = {});
    int rowsNeeded() const;
    void advance(const RgbRows &rows, int available);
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
