#pragma once

#include "image/jpegcodec.h"
#include "text/fileio.h"

#include <QByteArray>
#include <QString>

namespace fotolist {

// decodeJpegRows for every source format: the decoder follows the data's first bytes
// (pictureFormatOf in pictureformats.h; the copies are always JPEG). PNG and HEIF are decoded
// in full, a still WebP at 1/2, 1/4 or 1/8 of its size by libwebp's scaler where minLongSide
// allows it as for JPEG; all are made upright (a PNG's eXIf and a WebP's EXIF orientation
// applied as for JPEG; a HEIF file turns and mirrors in its container, as libheif applies it,
// and its EXIF orientation is not applied again), and flattened on white where they are
// transparent; 16-bit samples are scaled to 8 bits, palette and gray pictures expanded to RGB,
// an animated WebP gives its first frame. The ICC profile (PNG iCCP, WebP ICCP, HEIF prof or
// rICC) is kept up to MaxIccProfileBytes as for JPEG. Refused before anything large is
// allocated: a size beyond MaxDecodedBytes of RGB. A damaged or truncated file fails with a
// message naming it.
// Data in no known format goes to the JPEG decoder when the name is a JPEG name (so its
// message is the one it always was), and fails as no picture otherwise. planes, when given,
// takes an upright YCbCr JPEG as decodeJpegRows hands it on, and an 8-bit HEIF without alpha
// in a JPEG's colours as its 4:2:0 planes.
DecodeResult decodePictureRows(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                               int minLongSide = 0, PlanesSink *planes = nullptr);
// The same into a whole upright bitmap.
DecodeResult decodePicture(const QByteArray &data, const QString &sourceName, RgbImage *out,
                           int minLongSide = 0);
DecodeResult decodePictureFile(const QString &fileName, RgbImage *out, int minLongSide = 0);
// The same for a look at the picture in a place whose longer side is longSide: a JPEG at the
// DCT scale that still gives that many pixels, any other format (decoded in full) resampled as
// its rows arrive to at most twice that, so only the decoder itself holds the whole picture
// (for a PNG not even that). The full size goes into the result as always.
DecodeResult decodePictureFileToSee(const QString &fileName, RgbImage *out, int longSide);

// Whether a regular file's first bytes are a video's (MP4 or QuickTime): its poster is then
// read from the file where its boxes say, never the whole file into memory.
bool isVideoFile(const QString &fileName);

// checkJpegFile for every source format: the file's header only (for HEIF, its boxes), no
// pixel decoded. width and height get the upright size when given.
DecodeResult checkPictureFile(const QString &fileName, int *width = nullptr, int *height = nullptr);

// inspectJpegFile for every source format. For the formats decoded in full, rowBytes is the
// whole decoded picture (4 bytes a pixel where it has alpha) and coefficientBytes what the
// decoder itself holds beside it (HEIF's planes, the second canvas of an animation).
JpegFootprint inspectPictureFile(const QString &fileName, int minLongSide = 0);
// The same from a file opened once: reads what the header needs (more of the file only when
// its header lies beyond the first 256 KiB, a HEIF file whole) and leaves the rest to read.
JpegFootprint inspectPictureSource(fileio::RegularFile &file, int minLongSide = 0);

} // namespace fotolist
