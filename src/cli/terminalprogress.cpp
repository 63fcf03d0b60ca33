#include "terminalprogress.h"

#include <QByteArray>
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
    for (int s : StopSignals)
        sigaddset(&action.sa_mask, s);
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
    if (m_quiet || m_max <= 0)
        return;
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
    if (interrupted.load() && m_stopHandler)
        m_stopHandler();
}

void TerminalProgress::fileProgress(const QString &, qint64 done, qint64 total)
{
    // On a terminal only, a few times a second: the bar moves on within the picture.
    constexpr qint64 EveryMs = 200;
    if (m_quiet || !m_terminal || m_max <= 0 || total <= 0)
        return;
    const qint64 now = m_clock.elapsed();
    if (m_fileShownAt >= 0 && now - m_fileShownAt < EveryMs)
        return;
    m_fileShownAt = now;
    const double share = double(std::clamp<qint64>(done, 0, total)) / double(total);
    const double value = std::max(0, m_value - 1) + share;
    constexpr int width = 30;
    const int filled = std::min(width, int(value * width / m_max));
    QByteArray bar(filled, '#');
    bar.append(QByteArray(width - filled, '.'));
    const QByteArray video = QStringLiteral("видео %1%").arg(int(share * 100)).toLocal8Bit();
    std::fprintf(m_out, "\r[%s] %d/%d %3d%%  %.1f s  %s\033[K", bar.constData(),
                 std::max(0, m_value - 1), m_max, int(value * 100 / m_max), double(now) / 1000.0,
                 video.constData());
    std::fflush(m_out);
    m_barShown = true;
}

void TerminalProgress::clearStopRequest()
{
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
    if (m_barShown) {
        std::fputc('\n', m_out);
        m_barShown = false;
    }
    std::fprintf(stderr, "fotolist-build: предупреждение: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TerminalProgress::Finish()
{
    if (m_errors == 0 && !interrupted.load())
        draw(m_max, true);
    else if (m_barShown)
        std::fputc('\n', m_out);
    m_barShown = false;
}

} // namespace fotolist
