#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace fotolist {

class Project;

// The names a run writes, worked out from the project before anything is written.
// "theme.htm" with number 3 gives "theme3.htm".
QString numberedName(const QString &templateFile, int number);
// The source's name without extension, then the extension of the picture template.
QString picturePageName(const QString &source, const QString &picTemplate);
// The folder of a theme: the output folder, the theme's path, each ending in a separator.
QString themeFolderOf(const QString &outputFolder, const QString &themePath);

// Whether the project's cell template asks for double-size thumbnails ("~fileLarge2x~").
bool doubleThumbnails(const Project &project);
// Whether the picture cell template asks for larger copies for large screens ("~fileLarge2x~"
// or "~fileLargeSrcset~" there): made for every picture that is scaled.
bool largerCopies(const Project &project);

struct GalleryOutputCheck {
    // Why the run must not write at all, naming the files; empty when it may.
    QString refusal;
    QString refusalFile;
    // Files the run writes more than once (two pictures of one name, a picture beside a
    // thumbnail's name, a picture page named like a theme or list page): the later wins, as
    // always, but the user is told, each naming both.
    QStringList collisions;
    // The outputs (QDir::cleanPath of each) that something stood at when checked, or that the
    // run writes more than once: every other output is a new file written once.
    QSet<QString> rewritten;
};

// What a run of the project (a full one, or pictures only) would write, checked against
// what it reads and what is on disk: no copy or page may replace a source picture, a template
// or the project file (compared by device and inode, links resolved); copies are written only
// under names ending in .jpg or .jpeg (copyNameOf: a HEIC, PNG or WebP source's copies end in
// .jpg); an output name held by a folder, FIFO, device or socket
// is refused. Reads file metadata only.
GalleryOutputCheck checkGalleryOutputs(const Project &project, bool full);

} // namespace fotolist
