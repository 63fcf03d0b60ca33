/*
 * Makes the texts that report a publish: a summary of its counts, a duration, and the speed and
 * time left of a running transfer. TransferRate needs start() before update(), which takes running
 * totals, not increments.
 */
#include "publishtext.h"

#include "publisher.h"

namespace fotolist {

QString publishSummary(const PublishStats &stats)
{
    // Each arg call fills the lowest numbered places left, so the calls must keep the order of the
    // numbers.
    QString text = QStringLiteral("Отправлено: %1 %2, %3; удалено: %4; без изменений: %5")
                       .arg(stats.sent)
                       .arg(pluralForm(stats.sent, QStringLiteral("файл"), QStringLiteral("файла"),
                                       QStringLiteral("файлов")),
                            sizeText(stats.sentBytes))
                       .arg(stats.removed)
                       .arg(stats.unchanged);
    if (stats.leftAlone > 0)
        text += QStringLiteral("; оставлено как есть: %1").arg(stats.leftAlone);
    return text;
}

QString durationText(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TransferRate::start(qint64 total)
{
    m_total = total;
    m_done = 0;
    m_sampleAt = 0;
    m_sampleDone = 0;
    m_rate = 0;
    m_clock.start();
}

void TransferRate::update(qint64 done)
{
    m_done = done;
    const qint64 now = m_clock.elapsed();
    const qint64 span = now - m_sampleAt;
    // Too short a span would give a jumpy rate. The sample point stays put, so these bytes count
    // in the next sample, while m_done is already current for secondsLeft().
    if (span < 500)
        return;
    const double recent = double(done - m_sampleDone) * 1000.0 / double(span);
    // Smoothed: the last half second counts for a third.
    m_rate = m_rate <= 0 ? recent : m_rate * 2.0 / 3.0 + recent / 3.0;
    m_sampleAt = now;
    m_sampleDone = done;
}

qint64 TransferRate::secondsLeft() const
{
    if (m_rate <= 0)
        return -1;
    // Adding 0.5 rounds to the nearest second: 2400 bytes at 1000 a second give 2.
    return qint64((m_total - m_done) / m_rate + 0.5);
}

QString TransferRate::text() const
{
    if (m_rate <= 0)
        return QString();
    // The floor of 0 covers more bytes sent than the total announced.
    return QStringLiteral("%1/с, осталось %2")
        .arg(sizeText(qint64(m_rate)), durationText(qMax<qint64>(0, secondsLeft())));
}

} // namespace fotolist
