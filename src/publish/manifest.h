#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace fotolist {

// The list of what this program put into a remote folder, kept there as ManifestName: every
// file with its size and SHA-256, the folders it made, and the files a publish was about to
// write when it was cut off. A publish replaces and removes only what this list names.
struct ManifestEntry {
    enum Kind {
        File, // published: these bytes are on the server
        Pending, // being written by a publish that has not finished: ours, bytes unknown
        Folder, // a folder a publish made
    };
    Kind kind = File;
    QByteArray path; // relative to the remote folder, '/' between folders
    qint64 size = 0;
    QByteArray sha256; // 32 bytes; empty for a folder
};

struct Manifest {
    QList<ManifestEntry> entries;
};

extern const char ManifestName[];
// Names a publish writes under before renaming into place: ".fotolist-part-" and 16 hex
// digits. Nothing else has such a name, so a later publish removes those it finds.
extern const char TemporaryPrefix[];
bool isTemporaryName(const QByteArray &name);

// Whether a path may be sent to the server below the remote folder: relative, folders split
// by '/', no empty, "." or ".." part, no NUL or backslash (a separator on some servers), at
// most 4096 bytes and 255 a part, and not the manifest or a temporary name. Every path
// of the local gallery and every entry read from a server's manifest passes here first.
bool isSafeRelativePath(const QByteArray &path);

// The manifest as text: a first line "fotolist-manifest 1", then a line per entry,
// "f <sha256> <size> <path>", "p <sha256> <size> <path>" or "d <path>", the path
// percent-encoded where it holds a blank, a control character, '%' or a byte above 0x7E.
QByteArray manifestBytes(const Manifest &manifest);

// Reads a manifest from a server: outside input. A line that is not an entry, or whose path
// is not safe (isSafeRelativePath), is left out and told in warnings: nothing it names is
// touched. False (with why) when the text is not a manifest at all.
bool parseManifest(const QByteArray &bytes, Manifest *manifest, QStringList *warnings,
                   QString *why);

} // namespace fotolist
