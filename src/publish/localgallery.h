#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace fotolist {

// A file of the built gallery as a publish sends it.
struct LocalFile {
    QByteArray path; // relative to the gallery folder, '/' between folders, the name's bytes
    QString fileName; // the full local name
    qint64 size = 0;
    QByteArray sha256;
};

struct LocalGallery {
    QList<LocalFile> files; // in the order of their paths' bytes
    // What stays here, each with the reason: links (they could lead anywhere on this
    // machine), hidden files and folders, anything but a file or a folder.
    QStringList leftOut;
};

// Lists every regular file below folder and its size and SHA-256, on several threads.
// Names beginning with a dot stay here (the folder's own temporary files, a version
// control folder, this program's lists), as do the files named in keepHere (the project file
// and its lock when they lie inside). False with why when the folder cannot be read, a file
// cannot be read, or stop said so.
bool scanGallery(const QString &folder, const QStringList &keepHere, LocalGallery *gallery,
                 QString *why, const std::function<bool()> &stop = {});

// The SHA-256 of a file read through a descriptor that does not follow a link; false with
// why when it cannot be read.
bool hashFile(const QString &fileName, QByteArray *sha256, qint64 *size, QString *why);

} // namespace fotolist
