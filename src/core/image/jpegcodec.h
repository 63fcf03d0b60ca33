#pragma once

#include "image/rgbimage.h"

#include <QByteArray>
#include <QString>

namespace fotolist {

// The largest decoded bitmap we allocate: 1 GiB of RGB pixels (about 358 megapixels).
// A header that claims more is refused before anything large is allocated.
constexpr qint64 MaxDecodedBytes = qint64(1) << 30;

// A progressive file is read scan by scan, each scan a pass over the coefficients of its
// components, so a file can make the decoder work for minutes by repeating scans (each takes a
// few bytes). Real pictures have about ten scans; a valid progression refines any coefficient
// at most 14 times (a first scan and 13 refinements of its bits). A file is refused once it has
// more scans than MaxJpegScans, or once its scans have gone over more coefficients than
// MaxJpegPasses times all of the picture's.
constexpr int MaxJpegScans = 300;
constexpr int MaxJpegPasses = 16;

// The largest ICC colour profile carried into the copies. Real profiles take a few kilobytes
// to a few hundred; a larger one is dropped (with a warning), not copied into every output.
constexpr qint64 MaxIccProfileBytes = qint64(1) << 20;
// The warning for a profile of bytes dropped as too large, naming the picture; empty for
// bytes <= 0. Every format's decoder says it so.
QString droppedIccWarning(const QString &name, qint64 bytes);

enum class DecodeFailure {
    None,
    OpenFailed, // missing, a folder, or unreadable
    NotJpeg, // no JPEG header
    Corrupt, // libjpeg gave up on the data
    TooLarge, // header size beyond MaxDecodedBytes
};

struct DecodeResult {
    DecodeFailure failure = DecodeFailure::None;
    QString error; // names the file, says what is wrong; empty on success
    // The picture's full size, upright (sides swapped for a quarter turn), whatever scale it
    // was decoded at: every copy's size is worked out from this.
    int width = 0;
    int height = 0;
    // Something the caller may pass on although the picture decoded: a colour profile dropped
    // as too large. Names the file; empty when there is nothing to say.
    QString warning;
    // The rows went to the PlanesSink in YCbCr, not to the DecodeSink in RGB.
    bool planar = false;
    bool ok() const { return failure == DecodeFailure::None; }
};

// Decodes baseline and progressive JPEG into RGB. Refused before anything large is allocated:
// a header beyond MaxDecodedBytes, a multi-scan file whose coefficients would take more than
// that, and a file far shorter than its header's size needs (less than a bit for every two
// blocks of 8 x 8: even a flat picture has a code for each block); refused while decoding: too
// many scans (MaxJpegScans, MaxJpegPasses). Grayscale, CMYK and YCCK sources are
// converted to RGB (Adobe's inverted CMYK included). A truncated file decodes with the
// missing part filled in, as libjpeg does; that is a warning, not a failure.
// sourceName only names the data in messages.
//
// minLongSide > 0 lets libjpeg decode at 1/2, 1/4 or 1/8 of the size (far faster than in full)
// as long as the longer side of the result stays at least minLongSide; 0 decodes in full.
DecodeResult decodeJpeg(const QByteArray &data, const QString &sourceName, RgbImage *out,
                        int minLongSide = 0);
DecodeResult decodeJpegFile(const QString &fileName, RgbImage *out, int minLongSide = 0);

// Takes a picture's rows as they are decoded, upright, top to bottom, instead of a whole
// bitmap: what consumes them (a resampler) keeps up with the decoder, and the picture never
// has to be in memory at once unless its orientation turns or flips it.
class DecodeSink {
public:
    virtual ~DecodeSink() = default;
    // Before the first row: the picture's full upright size (as the result will say) and the
    // upright size and colour profile of the rows to come (smaller at a DCT scale). Returns
    // how many consecutive rows, the newest among them, it reads at most in one take.
    virtual int start(const DecodeResult &picture, int width, int height,
                      const QByteArray &iccProfile)
        = 0;
    // Rows 0 .. available - 1 have arrived; rows holds at least the last ones of them, as many
    // as start asked for plus those new since the last call.
    virtual void take(const RgbRows &rows, int available) = 0;
};

// Takes the planes of a YCbCr JPEG as libjpeg decodes them, neither converted to RGB nor
// its chroma brought to the luma's size: a copy resampled and encoded from them never goes
// through RGB, and its chroma is only ever resampled at the chroma's own size.
struct PlaneLayout {
    int width = 0; // samples
    int height = 0;
    // One sample covers numX / denX of the picture's pixels across and numY / denY down (the
    // last ones may reach past its edge).
    int numX = 1;
    int denX = 1;
    int numY = 1;
    int denY = 1;
};
class PlanesSink {
public:
    virtual ~PlanesSink() = default;
    // Before the first row: the picture's full size (as the result will say), the decoded
    // layout of each plane (Y, Cb, Cr; smaller at a DCT scale) and the colour profile. Sets
    // rowsBack[i] to how many consecutive rows of plane i, the newest among them, it reads at
    // most in one take.
    virtual void start(const DecodeResult &picture, const PlaneLayout (&planes)[3],
                       const QByteArray &iccProfile, int (&rowsBack)[3])
        = 0;
    // Rows 0 .. available - 1 of the plane have arrived; rows holds at least the last ones of
    // them, as many as start asked for plus those new since the last call.
    virtual void take(int plane, const RgbRows &rows, int available) = 0;
};

// decodeJpeg and decodeJpegFile with the rows going to sink: the same rows, the same failures.
// Given planes, an upright YCbCr source goes there instead (the result says planar); others
// (grayscale, CMYK, RGB, an orientation that turns or flips the picture) still go to sink.
// The file's bytes, the decoder's rows and the like live in buffers of the calling thread
// that are kept from one picture to the next (up to a few tens of megabytes each), so a worker
// decoding picture after picture allocates nothing large once it has seen the largest.
DecodeResult decodeJpegRows(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int minLongSide = 0, PlanesSink *planes = nullptr);
DecodeResult decodeJpegFileRows(const QString &fileName, DecodeSink *sink, int minLongSide = 0);

// Only opens the file and reads its JPEG header: the same failures as decodeJpegFile for a
// file that is missing or no JPEG, without decoding a pixel. The picture's size goes to
// width and height when given.
DecodeResult checkJpegFile(const QString &fileName, int *width = nullptr, int *height = nullptr);
// checkJpegFile from the file's first bytes, already read: up to JpegHeadBytes of them (the
// whole file when it is shorter). Only when the header goes on past them is the file read
// again, whole.
constexpr qint64 JpegHeadBytes = qint64(256) * 1024;
DecodeResult checkJpegHead(const QByteArray &head, const QString &fileName, int *width = nullptr,
                           int *height = nullptr);

// The DCT scale (1, 2, 4 or 8) at which a width x height picture still has a longer side of
// at least minLongSide.
int decodeScaleFor(int width, int height, int minLongSide);

// Encodes baseline JPEG, colour, at the given quality; the encoder's other settings are
// libjpeg's defaults. The encoder writes into a buffer of the calling thread kept from one
// picture to the next; out gets a copy of just the encoded bytes.
bool encodeJpeg(const RgbImage &image, int quality, QByteArray *out, QString *error);
// The same encoding (baseline, 4:2:0, libjpeg's tables at quality) straight from planes: the
// luma plane of the picture's size and both chroma planes of half its size, rounded up.
bool encodeJpegPlanes(const YccImage &image, int quality, QByteArray *out, QString *error);

} // namespace fotolist

namespace fotolist {

// What decoding a file will hold in memory at once, read from its header alone, so that
// workers decoding side by side can share a memory budget: the file's bytes, the whole
// picture's coefficients when the file has several scans (libjpeg keeps all of them, 128
// bytes a block of 8 x 8, at any output scale: every progressive file), and the decoded rows
// at the scale minLongSide allows (the whole picture when its orientation turns or flips it).
// ok is false when the file or its header cannot be read; decoding it then fails on its own.
struct JpegFootprint {
    bool ok = false;
    bool multiScan = false;
    qint64 fileBytes = 0;
    qint64 coefficientBytes = 0;
    qint64 rowBytes = 0;
    qint64 total() const { return fileBytes + coefficientBytes + rowBytes; }
};
JpegFootprint inspectJpegFile(const QString &fileName, int minLongSide = 0);

} // namespace fotolist
