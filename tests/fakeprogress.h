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
    void fileProgress(const QString &fileName, qint64 done, qint64 total) override
    {
        fileProgresses << FileProgress {fileName, done, total};
        if (onFileProgress)
            onFileProgress(done, total);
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
        QString fileName;
        qint64 done = 0;
        qint64 total = 0;
    };
    QList<FileProgress> fileProgresses; // of a long copy, in the order told
    std::function<void(qint64, qint64)> onFileProgress;
    QList<fotolist::RunError> errors;
    QStringList warnings;
    int finished = 0;
};
