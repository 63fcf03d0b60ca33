#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The header of a JPEG file: the marker segments before the first scan, where the metadata of
// a photo lives (EXIF, XMP, IPTC). Only these bytes are read, never the picture data.
namespace fotolist::jpeghead {

struct Segment {
    quint8 marker = 0; // 0xE1 for APP1, 0xED for APP13, ...
    QByteArrayView body; // the bytes after the length field, inside the bytes handed in
};

// The segments from the start of image up to the first start of scan (or the end of the
// image, or the end of the bytes). Every length is checked against what is there: a segment
// that claims more than the bytes hold ends the list, as do bytes that are not a JPEG. At most
// MaxSegments segments.
constexpr int MaxSegments = 1024;
QList<Segment> segments(QByteArrayView bytes);

// How many bytes of a file the header is read from at most. Cameras write well under 200 KiB
// before the scan (EXIF with its thumbnail, XMP, maker notes); large ICC profiles and preview
// pictures can take a few MiB.
constexpr qint64 MaxHeadSize = qint64(8) << 20;

// The bytes of a regular file up to its first start of scan (at most MaxHeadSize). The file
// is read in growing pieces, so a photo costs one small read. False, with the reason, when the
// file cannot be read; a file that is not a JPEG gives its first bytes and true.
bool readHead(const QString &fileName, QByteArray *head, QString *why);

} // namespace fotolist::jpeghead
