#pragma once

#include <QString>

namespace fotolist {

class Project;
class RunProgress;

enum class RunOutcome { Finished, Stopped, Failed };

// How a run goes: what it writes and on how many threads.
struct RunOptions {
    // The pages too: the picture pages, the theme pages and the list page; false writes the
    // copies only.
    bool full = true;
    // Threads that decode, scale and encode the pictures (0: every core). The pages, the marks
    // and everything else happen in tree order on the calling thread.
    int threads = 0;
    // Threads that create new files (nothing stands at the name and the run writes it once)
    // while the run goes on: -1 a few for a run of many pictures on more than one worker, 0
    // none. A failure there or anywhere else makes the run take back what was created ahead
    // and start again one file after the other, so the outcome, the messages, the marks and
    // the files are always those of the one-at-a-time run.
    int writers = -1;
};

// Writes the gallery of the project into its output folder: for every picture a large copy
// and a "tn_" thumbnail, and in a full run the picture pages, the theme pages and the list
// page. Marks every handled picture "Не преобразовывать"; that is the only change it makes
// to the project. Ends at the first error, which goes to progress.reportError.
RunOutcome RunGallery(Project &project, RunProgress &progress, const RunOptions &options = {});

// Why the gallery cannot be written at all, or empty: an empty output folder, a theme
// folder that is absolute or climbs out of the output folder.
QString checkGalleryFolders(const Project &project);

} // namespace fotolist
