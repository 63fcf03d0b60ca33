#pragma once

#include "run/runprogress.h"

#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <functional>

namespace fotolist {

// Progress of a run on a terminal: a bar with count and percentage that redraws itself when
// standard error is a terminal, one plain line per picture otherwise. Ctrl+C (SIGINT), SIGTERM
// and SIGHUP ask the run to stop before the next picture; one that comes while the run waits
// for a picture being made stops it at once through the stop handler.
class TerminalProgress : public RunProgress {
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

    void keepAlive() override;
    // A long file (a video's copy, an album): on a terminal the bar's line, a few times a
    // second; otherwise a line at its start and at each further quarter. A signal meanwhile
    // stops the run cleanly.
    void fileProgress(LongFile what, const QString &fileName, double done) override;

    // Ctrl+C, SIGTERM and SIGHUP set this flag; the run reads it before each picture.
    static std::atomic<bool> interrupted;
    // The first of those signals that came, or 0.
    static std::atomic<int> stopSignal;
    // Catches SIGINT, SIGTERM and SIGHUP. After the first, the next one of any of them ends
    // the program at once.
    static void installInterruptHandler();
    // The exit code for a run stopped by signal: 128 + its number (130, 143, 129).
    static int stopExitCode() { return 128 + stopSignal.load(); }

    // Called instead of waiting on when a signal comes while the run waits for a picture:
    // the picture in flight is dropped (nothing of it is on the disk yet). The handler ends the
    // program; if it returns, the run waits on and stops before the next picture.
    void setStopHandler(std::function<void()> handler) { m_stopHandler = std::move(handler); }

private:
    void draw(int value, bool final);

    std::FILE *m_out;
    bool m_quiet;
    bool m_terminal;
    int m_max = 0;
    int m_value = 0;
    int m_errors = 0;
    bool m_barShown = false;
    QString m_file; // the long file being written
    int m_filePercent = -1; // last shown of it
    QElapsedTimer m_clock;
    qint64 m_fileShownAt = -1; // when a long copy's share was drawn last, by m_clock
    std::function<void()> m_stopHandler;
};

} // namespace fotolist
