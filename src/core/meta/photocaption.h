#pragma once

#include <QString>

namespace fotolist {

struct PhotoMeta;

// Where a caption taken from a photo came from.
enum class CaptionSource {
    None,
    Sidecar, // IMG_0001.jpg.txt or IMG_0001.txt beside the photo
    XmpDescription,
    XmpTitle,
    IptcCaption,
    ExifDescription,
    ExifUserComment,
    VideoDescription, // a video's description, else its title, from its container's tags
    VideoTitle,
};

struct PhotoCaption {
    QString text; // empty with CaptionSource::None
    CaptionSource source = CaptionSource::None;
};

// Caption files larger than this are not captions and are left alone.
constexpr qint64 MaxSidecarSize = qint64(64) << 10;

// The caption file of a photo: IMG_0001.jpg.txt, else IMG_0001.txt, in the photo's folder;
// the first regular file of the two with a text in it.
PhotoCaption sidecarCaption(const QString &pictureFile);

// The first of the metadata's texts that is not empty, in the order XMP description, XMP
// title, IPTC caption, EXIF ImageDescription, EXIF UserComment.
PhotoCaption metaCaption(const PhotoMeta &meta);

// A photo's caption: its caption file, else its metadata (read from the file's header only;
// for a video, its container's description, else its title).
PhotoCaption photoCaption(const QString &pictureFile);

} // namespace fotolist
