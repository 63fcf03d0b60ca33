#include "meta/jpeghead.h"

#include "text/fileio.h"

namespace fotolist::jpeghead {

namespace {

enum class Walk { Complete, NeedMore, NotJpeg };

// Walks the markers; Complete at a start of scan or end of image, NeedMore when the bytes end
// first. end gets the offset of the scan marker (or of what was walked).
Walk walk(QByteArrayView bytes, QList<Segment> *found, qsizetype *end)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    const qsizetype n = bytes.size();
    *end = 0;
    if (n < 2)
        return Walk::NeedMore;
    if (p[0] != 0xFF || p[1] != 0xD8)
        return Walk::NotJpeg;
    qsizetype i = 2;
    int count = 0;
    while (true) {
        *end = i;
        if (i >= n)
            return Walk::NeedMore;
        if (p[i] != 0xFF)
            return Walk::NotJpeg; // junk where a marker belongs: nothing more is trusted
        // Any number of fill bytes may come before a marker.
        qsizetype m = i + 1;
        while (m < n && p[m] == 0xFF)
            ++m;
        if (m >= n)
            return Walk::NeedMore;
        const quint8 marker = p[m];
        if (marker == 0xDA || marker == 0xD9) {
            *end = i;
            return Walk::Complete;
        }
        // Markers without a length: TEM, RSTn, a stray SOI.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i = m + 1;
            continue;
        }
        if (marker == 0x00)
            return Walk::NotJpeg;
        if (m + 3 > n)
            return Walk::NeedMore;
        const qsizetype length = (qsizetype(p[m + 1]) << 8) | p[m + 2];
        if (length < 2)
            return Walk::NotJpeg;
        if (m + 1 + length > n)
            return Walk::NeedMore;
        if (found) {
            if (count >= MaxSegments)
                return Walk::Complete;
            found->append(Segment {marker, bytes.sliced(m + 3, length - 2)});
        }
        ++count;
        i = m + 1 + length;
    }
}

} // namespace

QList<Segment> segments(QByteArrayView bytes)
{
    QList<Segment> found;
    qsizetype end = 0;
    walk(bytes, &found, &end);
    return found;
}

bool readHead(const QString &fileName, QByteArray *head, QString *why)
{
    qint64 limit = qint64(64) << 10;
    while (true) {
        QByteArray bytes;
        QString reason;
        if (!fileio::readRegularFile(fileName, &bytes, &reason, limit)) {
            if (why)
                *why = reason;
            return false;
        }
        qsizetype end = 0;
        const Walk result = walk(bytes, nullptr, &end);
        // Shorter than asked for: the whole file is here.
        const bool whole = bytes.size() < limit;
        if (result == Walk::Complete) {
            bytes.truncate(end);
            *head = bytes;
            return true;
        }
        if (result == Walk::NotJpeg || whole || limit >= MaxHeadSize) {
            *head = bytes;
            return true;
        }
        limit = qMin(limit * 8, MaxHeadSize);
    }
}

} // namespace fotolist::jpeghead
