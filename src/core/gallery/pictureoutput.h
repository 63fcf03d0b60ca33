#pragma once

#include "gallery/jpegcodec.h"

#include <QString>

namespace fotolist {

// The copies of one picture, worked out from the project beforehand so that making them
// touches no project object.
struct PictureTask
{
    QString source;      // full name of the source JPEG
    QString folder;      // theme folder, ending in a separator
    QString fileName;    // the source's name without its folder
    int largeBound = 0;  // longer side of the large copy; 0 copies the source unchanged
    int thumbBound = 0;  // longer side of the thumbnail
    // Marked "Не преобразовывать": the copies exist, so only the source's header is checked.
    // When a copy is missing after all (the output folder was emptied), it is made again.
    bool executed = false;
};

// The smallest longer side a decoded source may have for the copies of task: the area
// averaging from a source decoded at a DCT scale this large is indistinguishable from one
// from the full-size decode (bench_shrink measures it).
int decodeLongSideFor(const PictureTask &task);

struct PictureResult
{
    DecodeFailure failure = DecodeFailure::None;
    bool writeFailed = false;
    QString error;
    bool ok() const { return failure == DecodeFailure::None && !writeFailed; }
};

// Decodes the source once and writes the large copy (or copies the file, keeping an
// existing copy) and the thumbnail "tn_" + name. Safe to call from any thread.
PictureResult makePictureCopies(const PictureTask &task);

// Copies source to target through a temporary file; an existing target stays as it is.
bool copyFileKeepingExisting(const QString &source, const QString &target, QString *error);

} // namespace fotolist
