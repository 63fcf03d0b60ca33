#pragma once

// What a run of a project writes and reads, worked out from the project alone before anything
// is read or written: every theme's pages, every picture's copies and pages with their names,
// the list page and its lines, and every file the run reads. The check of what a run would
// write (checkGalleryOutputs, `fotolist-build --check`) and the run itself both walk this one
// plan, so a file the run writes is always one the check has looked at.

#include "run/pictureoutput.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace fotolist {

class KpNode;
class Project;

enum class OutputKind {
    Large, // the large copy (or the source copied unchanged)
    Thumb, // "tn_"
    Thumb2, // "tn2_", when the cell template asks for it
    Large2x, // in "2x/", when the picture cell template asks for it
    Full, // in "full/", when the project offers downloads
    PicturePage,
    ThemePage,
    ListPage,
    Video, // a video's copy for the web, NAME.mp4 beside its poster's copies
    Album, // a theme's album for download, after its pictures and before its theme pages
    Motion, // a Live Photo's motion for the web, NAME.mp4 beside the photo's copies
};

// One file of the run, in the order the run writes it; its name is GalleryPlan::pathOf (kept
// apart, so a plan of a hundred thousand pictures holds no name twice).
struct PlannedOutput {
    OutputKind kind = OutputKind::Large;
    int picture = -1; // its picture (an index into pictures), -1 for a theme or list page
    int theme = -1; // its theme (an index into themes), -1 for the list page
    int page = 0; // a theme page's number in its theme, from 0
};

struct PlannedPicture {
    const KpNode *node = nullptr; // its node; its object may be no picture's (nothing planned)
    int theme = 0; // an index into themes
    int index = 0; // among its theme's children
    int page = 0; // the theme page its cell goes on
    PictureTask task; // its copies (empty but for a picture of a theme)
    QString pageName; // its picture page's file name; empty when none is written
    QString linkName; // what its cell links: its picture page, or its large copy
};

struct PlannedTheme {
    const KpNode *node = nullptr; // its node; without an object of its own nothing is planned
    QString folder; // in the output folder, ending in a separator
    int columns = 0; // cells a row
    int cellsPerPage = 0;
    int firstPicture = 0; // its children are pictures firstPicture, firstPicture + 1, ...
    int pictureCount = 0;
    QStringList pages; // the names of its theme pages, from the first (none in a pictures-only run)
    // Its album for download (albumNameOf in its folder), when the project writes albums and
    // it has a picture; empty otherwise. Its theme pages then wait for it, as they name its
    // size.
    QString album;
};

// A theme's line on the list page, for every theme of one first page (below the output folder,
// letter case aside): the name as the first of them gives it, the caption and cover of the last
// (a theme with an empty caption takes the line away). Both are indexes into themes.
struct ListLine {
    int named = 0; // whose first page names the line
    int theme = 0; // whose caption and cover it shows
};

struct GalleryPlan {
    bool full = false; // pages too, not pictures only
    QString outputFolder;
    bool doubleThumbs = false; // the cell template asks for "tn2_" thumbnails
    bool largerCopies = false; // the picture cell template asks for the copies in "2x/"
    // What the run reads, each once, in the order the run first reads it: the project file,
    // the templates (in a full run), the sources.
    QStringList inputs;
    std::vector<PlannedTheme> themes; // every theme node, in tree order
    std::vector<PlannedPicture> pictures; // every child of every theme node, in tree order
    std::vector<PlannedOutput> outputs;
    QString listPage; // empty when no list page is written
    QString listTemplate;
    std::vector<ListLine> listLines;

    // What a list line links (the first page of its theme below the output folder) and shows
    // (its theme's caption, escaped for the page).
    QString linkOf(const ListLine &line) const;
    QString captionOf(const ListLine &line) const;
    // The file an output is: the output folder's name, then the file's path below it.
    QString pathOf(const PlannedOutput &output) const;
    // The template a page is made from; empty for a picture's copy.
    QString templateOf(const PlannedOutput &output) const;
    // Every picture's copies, in tree order, for the workers that make them.
    std::vector<PictureTask> tasks() const;
};

// The plan of a run of project (a full one, or pictures only). Reads no file; it lists the
// folders of the photos that may have a Live Photo's motion beside them (HEIC and JPEG).
GalleryPlan planGallery(const Project &project, bool full);

// Whether the project's cell template asks for double-size thumbnails ("~fileLarge2x~").
bool doubleThumbnails(const Project &project);
// Whether the picture cell template asks for larger copies for large screens ("~fileLarge2x~"
// or "~fileLargeSrcset~" there): made for every picture that is scaled.
bool largerCopies(const Project &project);

} // namespace fotolist
