#pragma once

#include <QList>

namespace fotolist {

class KpNode;
class Project;
class TZeZozirevPic;

// True when the picture's caption is not one the user wrote: empty (or blanks), or the name
// the picture got when it was added (its file name, with or without the extension).
bool hasUnwrittenCaption(const TZeZozirevPic &picture);

struct CaptionFill {
    int filled = 0; // captions taken from the photos
    int kept = 0; // captions the user wrote, left as they were
    int missing = 0; // pictures whose photo has no caption (or cannot be read)
};

// Gives every picture of the themes whose caption is unwritten the caption its photo carries
// (photoCaption: the caption file, XMP, IPTC, EXIF). A caption the user wrote is never
// changed. The project is marked modified when a caption was filled.
CaptionFill fillCaptionsFromPhotos(Project &project, const QList<KpNode *> &themes);

} // namespace fotolist
