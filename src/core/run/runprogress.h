#pragma once

#include <QString>

namespace fotolist {

// What went wrong in a run.
struct RunError {
    enum Kind {
        OpenFailed, // a template or source that is missing or cannot be opened
        Other, // anything else: a picture that cannot be decoded, a file that cannot be written
    };
    Kind kind = Other;
    QString message; // what the user is shown
    QString fileName; // the file concerned, when there is one
    QString detail; // for OpenFailed: what went wrong with the file, naming it and the reason
    // For OpenFailed: which file it was, and the theme it belongs to (empty for the list page),
    // so that the user knows which field to mend.
    enum Source { Picture, ThemeTemplate, PictureTemplate, ListTemplate };
    Source source = Picture;
    QString theme;
};

// The exact text shown when a template or a source picture cannot be opened.
extern const QString OpenFailedMessage;

// How a run meets its surroundings: the progress window, the command-line builder, tests.
class RunProgress {
public:
    virtual ~RunProgress() = default;
    virtual void Start(const QString &caption, int max) = 0;
    // Called before each picture with 1, 2, ...
    virtual void SetProgress(int value) = 0;
    virtual bool StopRequested() const = 0;
    // Asks whether to stop; true stops the run. A false answer is followed by
    // clearStopRequest() and the run goes on.
    virtual bool confirmStop() = 0;
    virtual void clearStopRequest() = 0;
    virtual void reportError(const RunError &error) = 0;
    // Something the user should know that did not stop the run: fewer threads than asked for,
    // files written twice under one name (after the pictures and pages). Before Finish.
    virtual void reportWarning(const QString &text) { Q_UNUSED(text); }
    // Called every few milliseconds while the run waits for a picture: the place to let the
    // window repaint and answer its buttons.
    virtual void keepAlive() { }
    // One long file of the run, shown while it goes on.
    enum class LongFile {
        Video, // a video's or a Live Photo motion's copy for the web: fileName is the source
        Album, // a theme's album, compared or written: fileName is the album
    };
    // Called now and then while one long file is copied, compared or written, with the part
    // done from 0 to 1 (1 at its end). In place of keepAlive while it goes on, so the place to
    // show it and let the window repaint and answer too. Unlike keepAlive it must return: a
    // stop requested meanwhile is asked about by the run and ends the file cleanly.
    virtual void fileProgress(LongFile what, const QString &fileName, double done)
    {
        Q_UNUSED(what);
        Q_UNUSED(fileName);
        Q_UNUSED(done);
    }
    // The run is over, however it ended.
    virtual void Finish() = 0;
};

} // namespace fotolist
