#pragma once

// A theme's album for download in a run: what goes into it, from the plan, and putting it on
// disk once every picture of the theme is there.

#include "album/album.h"

#include <QList>
#include <QString>
#include <atomic>

namespace fotolist {

struct GalleryPlan;
struct PlannedTheme;

// The files of a theme's album in tree order, as the run has written them: each picture's
// large copy, or its copy for download when the album holds full-size copies, and a video's
// copy for the web instead of its poster, named as in the theme folder. A name two pictures
// share goes in once, where it comes first, holding the file the later one wrote.
QList<album::AlbumEntry> albumEntriesOf(const GalleryPlan &plan, const PlannedTheme &theme,
                                        bool fullCopies);

struct AlbumOutcome {
    enum Kind { Written, Unchanged, Stopped, Failed };
    Kind kind = Failed;
    QString error; // names the file
    qint64 bytes = 0; // the album's size
};

// Puts the album on disk: left alone, time and all, when it holds these very bytes already;
// written anew (a temporary file renamed over it) otherwise. Something at its name that is no
// album of ours is never replaced (the output check refuses the run before; this holds when
// it came since). progress gets the part done from 0 to 1, while comparing and again while
// writing; a set stop ends either, leaving the album as it was.
AlbumOutcome putAlbum(const QString &zipFile, const QList<album::AlbumEntry> &entries,
                      const std::atomic<bool> &stop, const album::AlbumProgress &progress);

} // namespace fotolist
