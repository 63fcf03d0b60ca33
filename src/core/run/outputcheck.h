#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace fotolist {

class Project;
struct GalleryPlan;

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
// .jpg), pages only under .htm or .html names; an output name held by a folder, FIFO, device
// or socket is refused. Reads file metadata only.
GalleryOutputCheck checkGalleryOutputs(const Project &project, bool full);
// The same for the plan of the run (planGallery), which the run then follows.
GalleryOutputCheck checkGalleryOutputs(const GalleryPlan &plan);

} // namespace fotolist
