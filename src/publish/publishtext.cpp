#include "publishtext.h"

#include "publisher.h"

namespace fotolist {

QString pluralForm(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 tens = n % 100;
    const qint64 units = n % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 %2").arg(bytes).arg(pluralForm(
            bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт")));
    const auto decimal = [](double value) {
        // One decimal below 10, in the Russian way with a comma.
        QString text
            = value < 10 ? QString::number(value, 'f', 1) : QString::number(qRound64(value));
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        if (text.endsWith(QLatin1String(",0")))
            text.chop(2);
        return text;
    };
    const double kib = bytes / 1024.0;
    if (kib < 1024)
        return decimal(kib) + QStringLiteral(" КБ");
    const double mib = kib / 1024.0;
    if (mib < 1024)
        return decimal(mib) + QStringLiteral(" МБ");
    return decimal(mib / 1024.0) + QStringLiteral(" ГБ");
}

QString publishSummary(const PublishStats &stats)
{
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
    return qint64((m_total - m_done) / m_rate + 0.5);
}

QString TransferRate::text() const
{
    if (m_rate <= 0)
        return QString();
    return QStringLiteral("%1/с, осталось %2")
        .arg(sizeText(qint64(m_rate)), durationText(qMax<qint64>(0, secondsLeft())));
}

} // namespace fotolist
