#pragma once

// A run's surroundings for the tests: keeps what the run tells (the start, every position,
// errors, warnings, the end) and answers the stop question as told. Left as it is, it never
// asks to stop and agrees when asked.

#include "run/runprogress.h"

#include <QList>
#include <QStringList>
#include <functional>

class FakeProgress : public fotolist::RunProgress {
public:
    void Start(const QString &caption, int max) override
    {
        startCaption = caption;
        maximum = max;
    }
    void SetProgress(int value) override
    {
        positions << value;
        if (value == stopAt)
            stop = true;
        if (onProgress)
            onProgress(value);
    }
    bool StopRequested() const override { return stop; }
    bool confirmStop() override
    {
        ++questions;
        return answerStop;
    }
    void clearStopRequest() override { stop = false; }
    void fileProgress(LongFile what, const QString &fileName, double done) override
    {
        fileProgresses << FileProgress {what, fileName, done};
        if (onFileProgress)
            onFileProgress(done);
    }
    void reportError(const fotolist::RunError &error) override { errors << error; }
    void reportWarning(const QString &text) override { warnings << text; }
    void Finish() override { ++finished; }

    QString startCaption;
    int maximum = -1;
    QList<int> positions;
    int stopAt = -1; // the position at which the user asks to stop
    bool stop = false;
    bool answerStop = true; // what the user answers when asked whether to stop
    int questions = 0;
    std::function<void(int)> onProgress; // called at every position
    struct FileProgress {
        LongFile what = LongFile::Video;
        QString fileName;
        double done = 0; // of 1
    };
    QList<FileProgress> fileProgresses; // of a long copy, in the order told
    std::function<void(double)> onFileProgress;
    QList<fotolist::RunError> errors;
    QStringList warnings;
    int finished = 0;
};
