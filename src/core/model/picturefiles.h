#pragma once

#include <QString>
#include <QStringList>

namespace fotolist {

// A name the picture dialog offers: .jpg or .jpeg in any letter case.
bool isJpegFileName(const QString &name);

// Runs of digits compare by their value, everything else letter by letter without regard to
// case: IMG_2 before IMG_10.
int naturalNameCompare(const QString &a, const QString &b);
// Natural order; names that compare equal so (letter case aside) in the order of their codes.
bool naturalNameLess(const QString &a, const QString &b);

// The JPEG files directly in folder, full names, in natural order (IMG_2 before IMG_10, letter
// case aside), as a person reading the names would sort them.
QStringList jpegFilesIn(const QString &folder);

// What a list of dropped paths adds: JPEG files as they come, and for a folder its JPEG files
// in natural order. Anything else is left out.
QStringList picturesFromPaths(const QStringList &paths);

} // namespace fotolist
