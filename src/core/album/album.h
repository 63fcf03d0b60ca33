#pragma once

// An album to take away: one ZIP file of a theme's pictures, as a visitor downloads it. The
// pictures are JPEGs already, so they are stored as they are (compressing them again saves
// nothing and costs time), and every field that could change from one run to the next (the
// time, the permissions, the system that wrote it) is fixed: the same files in the same order
// give the same bytes, so a re-run leaves the album as it was and a mirror sends nothing anew.
// Written with libzip, which nothing outside this target sees.

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace fotolist::album {

struct AlbumEntry {
    QString source; // the file whose bytes go in
    QString name; // its name in the album: a relative path with '/' between folders
};

struct AlbumResult {
    bool ok = false;
    QString error; // names the file; empty on success
    qint64 bytes = 0; // the album's size
};

// Called now and then while the album is written, with the part done from 0 to 1.
using AlbumProgress = std::function<void(double done)>;

// Whether name can stand in an album: not empty, no '/' at its start or end or twice in a
// row, no "." or ".." part, no '\\', no control character and at most 65535 bytes of UTF-8,
// so unpacking it writes nothing outside the folder it is unpacked into.
bool isAlbumEntryName(const QString &name);

// Writes zipFile from entries in their order, each stored without compression, its time
// 2000-01-01 00:00, its permissions rw-r--r--. Refused before anything is written: no entries,
// a name isAlbumEntryName refuses or one given twice, a source that is not a regular file (a
// link too, whatever it leads to). The
// album is written under a temporary name beside zipFile and renamed over it only when
// complete (a link at zipFile is replaced, not followed); a failure or a set stop leaves
// zipFile as it was and no temporary file.
// Every album carries this comment at its end: it tells an album the run wrote from a ZIP file
// of someone else's under the same name, which is never replaced.
extern const char AlbumComment[];
AlbumResult writeAlbum(const QString &zipFile, const QList<AlbumEntry> &entries,
                       const std::atomic<bool> *stop = nullptr, const AlbumProgress &progress = {});

// Whether zipFile is a regular file (not a link) that ends as an album of ours does: the end
// record of a ZIP file carrying AlbumComment. Reads its last few bytes only.
bool isAlbumFile(const QString &zipFile);

// Whether zipFile holds, byte for byte, the album writeAlbum would write from entries: the
// album is built as for writing, each byte compared with the file's instead of written, so
// an album that is already right is left alone, its time and all. Reads the sources and the
// album, writes nothing; false at the first difference that no later write could mend, on a
// stop, and whenever anything cannot be read.
bool albumHolds(const QString &zipFile, const QList<AlbumEntry> &entries,
                const std::atomic<bool> *stop = nullptr, const AlbumProgress &progress = {});

} // namespace fotolist::album
