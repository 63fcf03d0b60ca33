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
// The pictures are decoded, scaled and encoded on threads workers (0: every core); the pages,
// the marks and everything else happen in tree order on the calling thread.
// New files (nothing stands at the name and the run writes it once) are created on writers
// threads while the run goes on (-1: a few for a run of many pictures on more than one
// worker; 0: none). A failure there or anywhere else makes the run take back what was created
// ahead and start again one file after the other, so the outcome, the messages, the marks and
// the files are always those of the one-at-a-time run.
RunOutcome RunGallery(Project &project, bool Full, RunProgress &progress, int threads = 0,
                      int writers = -1);

// Why the gallery cannot be written at all, or empty: an empty output folder, a theme
// folder that is absolute or climbs out of the output folder.
QString checkGalleryFolders(const Project &project);

} // namespace fotolist
