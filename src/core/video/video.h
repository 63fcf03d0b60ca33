#pragma once

// Videos beside the photos: what an MP4 or QuickTime file holds, its poster frame in the rows
// the picture decoders hand on, and a copy for the web that plays while it loads and carries
// nothing of the original's metadata. Read with FFmpeg's libraries (never an ffmpeg process);
// nothing of theirs shows in this header.

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace fotolist::video {

// .mp4, .mov and .m4v, in any case.
bool isVideoFileName(const QString &fileName);

enum class StreamKind { Video, Audio, Subtitle, Data, Attachment, Other };

// Whether a page's <video> plays a stream in today's browsers. What is taken as playing:
// - Everywhere: H.264 of 8-bit 4:2:0 (Constrained Baseline, Main, High: what phones and
//   cameras record), AAC, MP3 and Opus sound. Every current browser plays these from an MP4.
// - Some: HEVC (H.265) video, and H.264 of another profile (10 bits, 4:2:2, 4:4:4): HEVC
//   plays in Safari and in Chrome or Edge where the machine decodes it in hardware, not in
//   Firefox; the other H.264 profiles only where hardware decodes them.
// - None: anything else (MPEG-4 part 2, Motion JPEG, ProRes, PCM, AC-3, AMR, ...).
enum class BrowserSupport { Everywhere, Some, None };

struct StreamInfo {
    StreamKind kind = StreamKind::Other;
    QString codec; // FFmpeg's short name: "h264", "hevc", "aac", "pcm_s16le", ...
    BrowserSupport browser = BrowserSupport::None;
    int width = 0; // a video stream's coded size
    int height = 0;
    // Whether the copy for the web takes it: the video stream shown, and the sound that goes
    // with it when a browser plays that sound.
    bool kept = false;
};

struct VideoInfo {
    QString container; // "mp4" or "mov" (QuickTime), from the file's brand
    qint64 durationMs = 0;
    int codedWidth = 0; // the video stream as stored
    int codedHeight = 0;
    // How the display matrix turns the stored frames: clockwise by 0, 90, 180 or 270 degrees,
    // then mirrored left to right when mirrored. orientation is the same turn as an EXIF
    // orientation (1 to 8), as the picture code applies it.
    int rotation = 0;
    bool mirrored = false;
    int orientation = 1;
    // The poster's size as shown: coded size with non-square pixels made square, upright.
    int width = 0;
    int height = 0;
    QList<StreamInfo> streams; // in the file's order
    int videoStream = -1; // the index in streams of the video shown
    // What the browsers make of the copy for the web: the worse of its video and its sound.
    BrowserSupport browser = BrowserSupport::None;
    // Each names the file: a copy that not every browser plays, sound left out.
    QStringList warnings;
    // When it was recorded: the QuickTime creation date with the camera's offset from UTC,
    // else the container's creation time (UTC); invalid when the file has none.
    QDateTime created;
    // For a caption, as captions hold them (one line, at most a profile value's length).
    QString title;
    QString description;
    bool hasLocation = false; // a position anywhere in the file's or a stream's tags
    // A phone's Live Photo names its still picture's identifier here; empty otherwise.
    QString contentIdentifier;
    // What decoding the poster frame holds in memory at most: the decoder's frames with their
    // motion fields, the RGB picture and its copy, the packet, from the stream's size alone.
    qint64 posterBytes = 0;
};

// Reads the container's header only (no frame decoded). Fails with a message naming the file
// for a file that cannot be read, that is no MP4 or QuickTime video (a HEIC picture is not),
// that is damaged or breaks off before its index, or whose frames are larger than
// MaxDecodedBytes of RGB. stop, when given, is looked at while reading: a set flag ends the
// read as a failure.
DecodeResult probeVideoFile(const QString &fileName, VideoInfo *info,
                            const std::atomic<bool> *stop = nullptr);
// The same on the bytes of a file; name only names them in messages.
DecodeResult probeVideo(const QByteArray &data, const QString &name, VideoInfo *info,
                        const std::atomic<bool> *stop = nullptr);

// The poster frame: the first keyframe at or after a tenth of the duration (the last one
// before it when there is none after), decoded on one thread, turned upright by the display
// matrix and handed to sink as RGB rows like a picture's, with the full upright size in the
// result. The frame's size is held to MaxDecodedBytes before anything is allocated; a file
// that breaks off before the frame, or whose frame does not decode, fails with a message
// naming it. info, when given, gets what probeVideoFile gives.
DecodeResult decodePosterFile(const QString &fileName, DecodeSink *sink, VideoInfo *info = nullptr,
                              const std::atomic<bool> *stop = nullptr);
DecodeResult decodePoster(const QByteArray &data, const QString &name, DecodeSink *sink,
                          VideoInfo *info = nullptr, const std::atomic<bool> *stop = nullptr);
// The same into a whole bitmap.
DecodeResult decodePosterFile(const QString &fileName, RgbImage *out);

// Why a copy for the web was not written: its source (unreadable, damaged, nothing a browser
// could play), its target (the folder, the disk), or a stop asked for.
enum class RemuxFailure { None, Source, Target, Stopped };

struct RemuxResult {
    bool ok = false;
    RemuxFailure failure = RemuxFailure::None;
    QString error; // names the file; empty on success
    QStringList warnings; // as VideoInfo::warnings
    qint64 bytes = 0; // the size of the file written
};

// Called now and then while a copy is written: bytes of the source read so far, and its size.
using RemuxProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the copy for the web: the video stream shown and its sound when a browser plays it,
// packets as they are (nothing encoded again), into an MP4 whose index comes first (so it
// plays while it loads), HEVC tagged as Safari wants it. The display matrix stays, so the
// video plays upright. Nothing else goes along: no tag of the file, its streams or chapters
// (location, maker, model, times, titles), no chapters, no timecode, data or subtitle
// streams, no cover picture, no encoder's name. Written under a temporary name in target's
// folder and renamed over target only when complete; a failure or a stop leaves target as it
// was and no temporary file. stop is looked at while the source is read and while the index
// is moved to the front, so a copy of gigabytes stops within a few blocks; progress is called
// after each MiB read, and while the index is moved (as the whole source read) after each
// MiB moved.
RemuxResult remuxForWeb(const QString &source, const QString &target,
                        const std::atomic<bool> *stop = nullptr,
                        const RemuxProgress &progress = {});
// The same from the bytes of a file; name only names them in messages.
RemuxResult remuxDataForWeb(const QByteArray &data, const QString &name, const QString &target,
                            const std::atomic<bool> *stop = nullptr);

// Makes every picture function (image/picturecodec.h) take a video's poster frame for its
// picture: thumbnails, previews, the run's copies and checks. Once is enough; more do no harm.
void installPosterReader();

} // namespace fotolist::video
