#pragma once

#include <QString>
#include <QStringList>

namespace fotolist {

// The picture files directly in folder, full names, in natural order (IMG_2 before IMG_10,
// letter case aside), as a person reading the names would sort them.
QStringList pictureFilesIn(const QString &folder);

// What a list of dropped paths adds: picture files as they come, and for a folder its picture
// files in natural order. Anything else is left out.
QStringList picturesFromPaths(const QStringList &paths);

} // namespace fotolist
