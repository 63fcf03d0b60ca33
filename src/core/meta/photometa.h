#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace fotolist {

// What the header of a JPEG photo says of it: the texts a caption can come from (each as
// phototext::captionText leaves it, empty when absent) and when it was taken.
struct PhotoMeta {
    QString xmpDescription; // XMP dc:description (x-default, else the first language)
    QString xmpTitle; // XMP dc:title
    QString iptcCaption; // IPTC 2:120 Caption/Abstract
    QString exifDescription; // EXIF ImageDescription, less the makers' placeholders
    QString exifUserComment; // EXIF UserComment
    QDateTime taken; // EXIF DateTimeOriginal; invalid when absent
};

// Reads the metadata from the bytes of a JPEG file (its header is enough: see
// jpeghead::readHead). Any bytes at all are safe: what does not parse is left out.
PhotoMeta readPhotoMeta(QByteArrayView fileBytes);

// Only the date taken: EXIF DateTimeOriginal with its fraction of a second
// (SubSecTimeOriginal) and its offset from UTC (OffsetTimeOriginal) when given, local time
// otherwise. Invalid when the photo has none.
QDateTime photoDateTaken(QByteArrayView fileBytes);

} // namespace fotolist
