#pragma once

#include "gallery/runprogress.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>

namespace fotolist {

// Progress of a run on a terminal: a bar with count and percentage that redraws itself when
// standard error is a terminal, one plain line per picture otherwise. Ctrl+C asks the run to
// stop after the current picture.
class TerminalProgress : public RunProgress
{
public:
    explicit TerminalProgress(std::FILE *out, bool quiet);

    void Start(const QString &caption, int max) override;
    void SetProgress(int value) override;
    bool StopRequested() const override;
    bool confirmStop() override;
    void clearStopRequest() override;
    void reportError(const RunError &error) override;
    void reportWarning(const QString &text) override;
    void Finish() override;

    bool hadError() const { return m_errors > 0; }

    // Ctrl+C sets this flag; the run reads it before each picture.
    static std::atomic<bool> interrupted;
    static void installInterruptHandler();

private:
    void draw(int value, bool final);

    std::FILE *m_out;
    bool m_quiet;
    bool m_terminal;
    int m_max = 0;
    int m_value = 0;
    int m_errors = 0;
    bool m_barShown = false;
    QElapsedTimer m_clock;
};

} // namespace fotolist
