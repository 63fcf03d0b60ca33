/*
 * Draws a run's progress to one stream and turns stop signals into a request that the run polls.
 * The signal handler and the object share only two static atomics, which StopRequested, keepAlive
 * and Finish read from ordinary code. Start comes first, since it sets the total and starts the
 * clock that the drawing methods read. On a terminal, m_barShown says that the cursor stands on an
 * unfinished line, which messages must break before they print.
 */
#include "terminalprogress.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace fotolist {

std::atomic<bool> TerminalProgress::interrupted {false};
std::atomic<int> TerminalProgress::stopSignal {0};

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int signal)
{
    int none = 0;
    // Stored only while it is still 0, so the exit code names the first signal: SIGINT gives 128 +
    // 2 = 130.
    TerminalProgress::stopSignal.compare_exchange_strong(none, signal);
    TerminalProgress::interrupted.store(true);
    // A second signal ends the program at once.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int s : StopSignals)
        sigaction(s, &action, nullptr);
}

} // namespace

void TerminalProgress::installInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // All three are blocked while the handler runs, so a second one waits until the default action
    // is back and then ends the program.
    for (int s : StopSignals)
        sigaddset(&action.sa_mask, s);
    // System calls that can be restarted go on after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : StopSignals)
        sigaction(s, &action, nullptr);
}

TerminalProgress::TerminalProgress(std::FILE *out, bool quiet)
    : m_out(out)
    , m_quiet(quiet)
    , m_terminal(isatty(fileno(out)) == 1)
{
}

void TerminalProgress::Start(const QString &, int max)
{
    m_max = max;
    m_value = 0;
    m_clock.start();
}

void TerminalProgress::draw(int value, bool final)
{
    // A total of zero or less draws nothing, which also guards the divisions below.
    if (m_quiet || m_max <= 0)
        return;
    // Widened to 64 bits before multiplying, or a large count would overflow int. Picture 7 of 40
    // gives 17% and, below, 5 of 30 cells.
    const int percent = int(qint64(value) * 100 / m_max);
    if (!m_terminal) {
        std::fprintf(m_out, "%d/%d %d%%\n", value, m_max, percent);
        std::fflush(m_out);
        return;
    }
    constexpr int width = 30;
    const int filled = int(qint64(value) * width / m_max);
    QByteArray bar(filled, '#');
    bar.append(QByteArray(width - filled, '.'));
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    // The end of the line cleared: a long copy's share may have stood there.
    std::fprintf(m_out, "\r[%s] %d/%d %3d%%  %.1f s\033[K", bar.constData(), value, m_max, percent,
                 seconds);
    if (final)
        std::fputc('\n', m_out);
    std::fflush(m_out);
    m_barShown = !final;
}

void TerminalProgress::SetProgress(int value)
{
    // The run reports a picture as it begins it; the bar shows the ones behind it as done.
    m_value = value;
    draw(value - 1, false);
}

bool TerminalProgress::StopRequested() const
{
    return interrupted.load();
}

bool TerminalProgress::confirmStop()
{
    // Ctrl+C is the answer already.
    return true;
}

void TerminalProgress::keepAlive()
{
    // The handler is called from here, in ordinary code, because a signal handler itself may do
    // very little.
    if (interrupted.load() && m_stopHandler)
        m_stopHandler();
}

void TerminalProgress::fileProgress(LongFile what, const QString &fileName, double done)
{
    constexpr qint64 EveryMs = 200;
    if (m_quiet)
        return;
    const double part = std::clamp(done, 0.0, 1.0);
    const int percent = int(part * 100);
    // A new file forgets the last share, so its first report is shown whatever its percentage.
    if (fileName != m_file) {
        m_file = fileName;
        m_filePercent = -1;
        m_fileShownAt = -1;
    }
    const QString title
        = what == LongFile::Album ? QStringLiteral("Альбом") : QStringLiteral("Видео");
    const QByteArray label = title.toLocal8Bit();
    const QByteArray name = QDir::toNativeSeparators(fileName).toLocal8Bit();
    if (!m_terminal) {
        // Prints only when the quarter changes: from 10% to 30% it does, from 30% to 49% it does
        // not.
        if (m_filePercent >= 0 && percent / 25 == m_filePercent / 25)
            return;
        m_filePercent = percent;
        std::fprintf(m_out, "%s %s: %d%%\n", label.constData(), name.constData(), percent);
        std::fflush(m_out);
        return;
    }
    const qint64 now = m_clock.elapsed();
    // 100% passes the time limit, so the end of a file is not lost.
    if (percent == m_filePercent
        || (percent < 100 && m_fileShownAt >= 0 && now - m_fileShownAt < EveryMs))
        return;
    m_filePercent = percent;
    m_fileShownAt = now;
    // With 10 pictures, the fourth one half copied gives 3.5: 10 cells and 35%, while the count
    // stays at 3/10.
    if (what == LongFile::Video && m_max > 0) {
        // The bar moves on within the picture.
        const double value = std::max(0, m_value - 1) + part;
        constexpr int width = 30;
        const int filled = std::min(width, int(value * width / m_max));
        QByteArray bar(filled, '#');
        bar.append(QByteArray(width - filled, '.'));
        std::fprintf(m_out, "\r[%s] %d/%d %3d%%  %.1f s  %s %d%%\033[K", bar.constData(),
                     std::max(0, m_value - 1), m_max, int(value * 100 / m_max),
                     double(now) / 1000.0, title.toLower().toLocal8Bit().constData(), percent);
    } else {
        // The bar's line is taken over, and cleared to its end.
        std::fprintf(m_out, "\r%s %s: %3d%%\x1b[K", label.constData(), name.constData(), percent);
    }
    std::fflush(m_out);
    m_barShown = true;
}

void TerminalProgress::clearStopRequest()
{
    // Only the flag is cleared: stopSignal keeps its number, and the next signal still ends the
    // program.
    interrupted.store(false);
}

void TerminalProgress::reportError(const RunError &error)
{
    ++m_errors;
    if (m_barShown) {
        std::fputc('\n', m_out);
        m_barShown = false;
    }
    QString text = QStringLiteral("fotolist-build: ") + error.message;
    // The detail is preferred to the file name, unless the name is empty.
    if (error.kind == RunError::OpenFailed) {
        text += error.fileName.isEmpty() ? QStringLiteral(" (поле шаблона пусто)")
            : error.detail.isEmpty()     ? QStringLiteral(" (%1)").arg(error.fileName)
                                         : QStringLiteral(" (%1)").arg(error.detail);
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TerminalProgress::reportWarning(const QString &text)
{
    // Warnings are not counted as errors, so a run with warnings alone still ends on a full bar.
    if (m_barShown) {
        std::fputc('\n', m_out);
        m_barShown = false;
    }
    std::fprintf(stderr, "fotolist-build: предупреждение: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TerminalProgress::Finish()
{
    // A full bar would claim that everything was done, so after an error or a stop the last one
    // drawn stays, with its line ended.
    if (m_errors == 0 && !interrupted.load())
        draw(m_max, true);
    else if (m_barShown)
        std::fputc('\n', m_out);
    m_barShown = false;
}

} // namespace fotolist
