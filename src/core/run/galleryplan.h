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
};

// One file of the run, in the order the run writes it.
struct PlannedOutput {
    QString path; // the output folder's name, then the file's path below it
    OutputKind kind = OutputKind::Large;
    int picture = -1; // its picture (an index into pictures), -1 for a theme or list page
    int theme = -1; // its theme (an index into themes), -1 for the list page
    int page = 0; // a theme page's number in its theme, from 0
    QString templateFile; // a page's template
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
    QString relativeFolder; // below the output folder, as the list page links it
    int columns = 0; // cells a row
    int cellsPerPage = 0;
    int firstPicture = 0; // its children are pictures firstPicture, firstPicture + 1, ...
    int pictureCount = 0;
    QStringList pages; // the names of its theme pages, from the first (none in a pictures-only run)
};

// A theme's line on the list page: the first page of every theme of that name, the caption and
// cover of the last one (a theme with an empty caption takes the line away).
struct ListLine {
    QString name; // the theme's first page below the output folder
    QString caption; // escaped for the page
    int theme = 0; // whose cover it shows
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
    std::vector<ListLine> listLines;

    // Every picture's copies, in tree order, for the workers that make them.
    std::vector<PictureTask> tasks() const;
};

// The plan of a run of project (a full one, or pictures only). Touches no file.
GalleryPlan planGallery(const Project &project, bool full);

// Whether the project's cell template asks for double-size thumbnails ("~fileLarge2x~").
bool doubleThumbnails(const Project &project);
// Whether the picture cell template asks for larger copies for large screens ("~fileLarge2x~"
// or "~fileLargeSrcset~" there): made for every picture that is scaled.
bool largerCopies(const Project &project);

} // namespace fotolist
