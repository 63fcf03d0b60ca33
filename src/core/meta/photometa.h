#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace fotolist {

// What a photo's metadata says of it (a JPEG's header; a PNG's, WebP's or HEIF's EXIF and XMP): the
// texts a caption can come from (each as phototext::captionText leaves it, empty when absent) and
// when it was taken.
struct PhotoMeta {
    QString xmpDescription; // XMP dc:description (x-default, else the first language)
    QString xmpTitle; // XMP dc:title
    QString iptcCaption; // IPTC 2:120 Caption/Abstract
    QString exifDescription; // EXIF ImageDescription, less the makers' placeholders
    QString exifUserComment; // EXIF UserComment
    QDateTime taken; // EXIF DateTimeOriginal; invalid when absent
};

// Reads the metadata from the bytes of a JPEG file (its header is enough: see
// jpeghead::readHead), or of a whole PNG, WebP or HEIF file (their EXIF and XMP blocks:
// metablocks). Any bytes at all are safe: what does not parse is left out.
PhotoMeta readPhotoMeta(QByteArrayView fileBytes);
// The same from a file: a JPEG's header only, the other formats' blocks read in place.
// read, when given, says whether the file could be opened as a regular file.
PhotoMeta readPhotoMetaFile(const QString &fileName, bool *read = nullptr);

// Only the date taken: EXIF DateTimeOriginal with its fraction of a second
// (SubSecTimeOriginal) and its offset from UTC (OffsetTimeOriginal) when given, local time
// otherwise. Invalid when the photo has none.
QDateTime photoDateTaken(QByteArrayView fileBytes);
QDateTime photoDateTakenFile(const QString &fileName);

} // namespace fotolist
