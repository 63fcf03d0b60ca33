/*
 * Errors and warnings are appended to two public lists in the order they arrive, for a test to
 * read after the run, while titles, counts and progress steps are dropped.
 */
#pragma once

// A run's surroundings that never stop it and keep what it reports.

#include "gallery/runprogress.h"

#include <QList>
#include <QStringList>

class RecordingProgress : public fotolist::RunProgress {
public:
    void Start(const QString &, int) override { }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return true; }
    void clearStopRequest() override { }
    void reportError(const fotolist::RunError &error) override { errors << error; }
    void reportWarning(const QString &text) override { warnings << text; }
    void Finish() override { }
    // Start() does not empty the lists, so an object used for two runs holds the reports of both.
    QList<fotolist::RunError> errors;
    QStringList warnings;
};
