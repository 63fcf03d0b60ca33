#pragma once

#include "gallery/runprogress.h"

#include <QList>
#include <QStringList>

// A run's surroundings that say nothing: never asks to stop, agrees when asked, and keeps the
// errors for the test to look at.
class QuietProgress : public fotolist::RunProgress {
public:
    void Start(const QString &, int) override { }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return true; }
    void clearStopRequest() override { }
    void reportError(const fotolist::RunError &error) override { errors << error; }
    void reportWarning(const QString &text) override { warnings << text; }
    void Finish() override { }
    QList<fotolist::RunError> errors;
    QStringList warnings;
};
