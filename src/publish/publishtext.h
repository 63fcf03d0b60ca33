#pragma once

#include "text/sizetext.h"

#include <QElapsedTimer>
#include <QString>

namespace fotolist {

struct PublishStats;

// "Отправлено: 3 файла, 412 КБ; удалено: 2; без изменений: 681".
QString publishSummary(const PublishStats &stats);
// "1:05", "0:07".
QString durationText(qint64 seconds);

// The rate of a transfer and the time it has left, over the last few seconds so that a
// pause or a burst does not swing them.
class TransferRate {
public:
    void start(qint64 total);
    void update(qint64 done);
    // Bytes a second; 0 before there is anything to say.
    double bytesPerSecond() const { return m_rate; }
    // Seconds left; -1 while unknown.
    qint64 secondsLeft() const;
    // "2,1 МБ/с, осталось 0:03"; empty while unknown.
    QString text() const;

private:
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_sampleAt = 0;
    qint64 m_sampleDone = 0;
    double m_rate = 0;
};

} // namespace fotolist
