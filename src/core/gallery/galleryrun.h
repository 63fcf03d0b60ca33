#pragma once

#include <QString>

namespace fotolist {

class Project;
class RunProgress;

enum class RunOutcome { Finished, Stopped, Failed };

// Writes the gallery of the project into its output folder: for every picture a large copy
// and a "tn_" thumbnail, and in a full run the picture pages, the theme pages and the list
// page. Marks every handled picture "Не преобразовывать"; that is the only change it makes
// to the project. Ends at the first error, which goes to progress.reportError.
RunOutcome RunGallery(Project &project, bool Full, RunProgress &progress);

// Why the gallery cannot be written at all, or empty: an empty output folder, a theme
// folder that is absolute or climbs out of the output folder.
QString checkGalleryFolders(const Project &project);

} // namespace fotolist
