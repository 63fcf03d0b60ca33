#pragma once

#include "image/jpegcodec.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <functional>

namespace fotolist {

class OutputStage;

// The copies of one picture, worked out from the project beforehand so that making them
// touches no project object.
struct PictureTask {
    QString source; // full name of the source picture
    QString folder; // theme folder, ending in a separator
    QString fileName; // the copies' name (copyNameOf): the source's, .jpg for other formats
    // Longer side of the large copy; 0 copies the source unchanged, or, when it is no JPEG,
    // as a JPEG of its own size.
    int largeBound = 0;
    int thumbBound = 0; // longer side of the thumbnail
    // Longer side of the double-size thumbnail "tn2_" + name; 0 makes none (the cell
    // template does not ask for one).
    int thumb2Bound = 0;
    // Longer side of the larger copy Large2xFolder + name for large screens, usually twice
    // largeBound: never more than the source's own longer side, never less than largeBound.
    // 0 makes none (the picture cell template does not ask for one, or the source is copied
    // unchanged and so at its full size already).
    int large2xBound = 0;
    // A copy FullCopyFolder + name at the source's full size, upright, for download: encoded
    // like the others, so nothing of the photo's metadata but its colour profile goes with it.
    bool fullCopy = false;
    // Marked "Не преобразовывать": the copies exist, so only the source's header is checked.
    // When a copy is missing after all (the output folder was emptied), it is made again.
    bool executed = false;
    // A video's copy for the web (its name with .mp4) beside its poster's copies; empty for a
    // photo. Taken by the source's name, as the plan reads no file.
    QString videoName;
    // A Live Photo's motion (the .mov a phone records beside the photo) and the name of its
    // copy for the web (the photo's base name with .mp4) beside the photo's copies; empty for
    // a photo without one and for a video.
    QString motionSource;
    QString motionName;
};

// The sizes of a picture's copies, worked out from its full upright size as the encoder works
// them out: what the pages say of the copies (width and height) is what the files hold.
struct CopySizes {
    QSize large; // the source's own size when it is copied unchanged
    QSize thumb;
    QSize thumb2; // empty when the task makes none
    QSize large2x; // empty when the task makes none
    QSize full; // empty when the task makes none
    qint64 videoMs = -1; // a video's length for the pages; -1 for a photo
    bool motion = false; // the Live Photo's motion is there for the pages to show
};
CopySizes copySizesOf(const PictureTask &task, QSize picture);
// The longer side of the larger copy of a picture of that upright size; 0 when there is none.
int large2xBoundFor(const PictureTask &task, QSize picture);

// The smallest longer side a decoded source may have for the copies of task: the area
// averaging from a source decoded at a DCT scale this large is indistinguishable from one
// from the full-size decode (bench_shrink measures it).
int decodeLongSideFor(const PictureTask &task);

// What a worker makes of one picture ahead of the run: the copies encoded in memory. Nothing
// is written to disk here; the run commits each picture in tree order (commitPicture), so the
// files on disk are those of a one-at-a-time run whatever the number of workers.
struct PreparedPicture {
    DecodeFailure failure = DecodeFailure::None;
    QString error;
    bool encoded = false; // large (when scaled) and thumb hold the copies
    // large holds the whole picture as JPEG in place of a source copied unchanged that is no
    // JPEG itself (HEIC, PNG, WebP).
    bool fullSize = false;
    QByteArray large; // the large copy; empty when the source is copied unchanged
    QByteArray thumb;
    QByteArray thumb2; // when the task asks for one
    QByteArray large2x; // when the task asks for one
    QByteArray full; // when the task asks for one
    // The source's bytes as they were decoded, for a JPEG copied unchanged; null when the
    // copy reads the file at its turn.
    QByteArray source;
    // A copy that could not be encoded (too large, out of memory): its write fails at its turn.
    QString largeError;
    QString thumbError;
    QString thumb2Error;
    QString large2xError;
    QString fullError;
    // Something to tell the user that did not stop the picture (a colour profile dropped).
    QString warning;
    // The source's full size, upright: from the decode, or from the header of a marked one.
    qint64 videoMs = -1; // a video's length, -1 for a photo or one not read
    QSize pictureSize;
    bool ok() const { return failure == DecodeFailure::None; }
};

struct PictureResult {
    DecodeFailure failure = DecodeFailure::None;
    bool writeFailed = false;
    QString error;
    QString fileName; // the file a failed write was for
    QString warning; // something to tell the user that did not stop the picture
    QSize pictureSize; // the source's full size, upright, when it was read
    qint64 videoMs = -1; // a video's length, -1 for a photo or one not read
    bool motion = false; // the Live Photo's motion is on disk
    bool stopped = false; // the user stopped the run while a video was copied
    bool ok() const { return failure == DecodeFailure::None && !writeFailed && !stopped; }
};

// What a run lets a long copy (a video's for the web) know and tell while it is written: a
// stop asked for, ending it within a few blocks, and the bytes of its source read so far.
struct LongCopyControl {
    const std::atomic<bool> *stop = nullptr;
    std::function<void(const QString &source, qint64 done, qint64 total)> progress;
};

// Reads and decodes the source once and encodes both copies, their sizes worked out from the
// full upright picture even when it was decoded at a DCT scale. A marked picture only has its
// header checked, unless a copy is missing from the output folder right now. Touches no
// project object and writes nothing: safe on any thread.
PreparedPicture preparePicture(const PictureTask &task);
// The same from the source's bytes, read already (a marked picture only has its header checked
// as above); keepSource hands them on for a copy unchanged; planar false takes an upright YCbCr
// JPEG through RGB rows, as every other source goes (bench_limit sets the two side by side).
// The other one is for a source that could not be read, and why.
PreparedPicture preparePictureFrom(const PictureTask &task, QByteArray bytes, bool keepSource,
                                   bool planar = true);
PreparedPicture preparePictureFrom(const PictureTask &task, const QString &unreadable);

// Puts a prepared picture on disk as a one-at-a-time run does at that point: the theme folder,
// then the large copy (or the source copied unchanged, keeping an existing file), then the
// thumbnail "tn_" + name and, when asked for, "tn2_" + name, each through a temporary file
// renamed into place. A marked picture
// whose copies both exist writes nothing. A source failure is returned as it is, before
// anything is made. For the run's own thread, one picture after the other in tree order.
// madeFolder is the run's: the theme folder made last, which the pictures of a theme share
// (a folder that went since is made again).
// With a stage, the copies are queued there to be created instead (the caller knows that
// none of them exists yet and that nothing else of the run writes them); keepAlive runs while
// the stage has no room.
// A video's copy for the web and a Live Photo's motion are written last, on this thread; a
// broken motion is a warning naming it (the photo goes in without it), and a stop through
// control while one is written leaves no part of it behind (result.stopped).
PictureResult commitPicture(const PictureTask &task, PreparedPicture prepared, QString *madeFolder,
                            OutputStage *stage = nullptr,
                            const std::function<void()> &keepAlive = {},
                            const LongCopyControl *control = nullptr);

// Copies source to target through a temporary file; an existing target stays as it is.
// The bytes, when not null, are the source's, read already.
bool copyFileKeepingExisting(const QString &source, const QString &target, QString *error,
                             QByteArray bytes = QByteArray());

} // namespace fotolist
