#pragma once

#include "gallery/pictureformats.h"

#include <QString>
#include <QStringList>

namespace fotolist {

// The name of a picture's copies: the file name itself for a .jpg or .jpeg name, the same
// with .jpg in place of the extension of the other picture names ("IMG_0001.heic" and
// "IMG_0001.jfif" give "IMG_0001.jpg"), and anything else unchanged.
QString copyNameOf(const QString &fileName);

// The picture files directly in folder, full names, in natural order (IMG_2 before IMG_10,
// letter case aside), as a person reading the names would sort them.
QStringList pictureFilesIn(const QString &folder);

// What a list of dropped paths adds: picture files as they come, and for a folder its picture
// files in natural order. Anything else is left out.
QStringList picturesFromPaths(const QStringList &paths);

} // namespace fotolist
