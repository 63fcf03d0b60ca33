#pragma once

#include <QDateTime>
#include <QString>

namespace fotolist {

class KpNode;
class Project;

enum class PictureOrder {
    DateTaken, // EXIF DateTimeOriginal, else the file's modification time
    FileName, // the file's name without its folder, in natural order (IMG_2 before IMG_10)
};

// When a photo was taken: its EXIF DateTimeOriginal, else the file's modification time;
// invalid when the file cannot be read at all.
QDateTime pictureDateTaken(const QString &pictureFile);

// Puts the pictures of a theme in the order asked for; pictures with equal keys keep their
// order, and pictures without a date come last. The tree moves the nodes one by one, so a
// view follows every move. Returns whether the order changed; the project is then marked
// modified.
bool orderPictures(Project &project, KpNode *theme, PictureOrder order);

} // namespace fotolist
