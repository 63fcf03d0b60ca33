#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace fotolist {

// Whether name, among the file names of one folder, is the motion of a Live Photo: a .mov
// (any case) whose base name a HEIC or JPEG photo there shares. The motion goes with its
// photo and is no picture of its own when a folder is taken.
bool isLivePhotoMotion(const QString &name, const QStringList &folderNames);

// The Live Photo motions among the file names of one folder, by the same rule, found by their
// photo's name: a folder of thousands of names is looked through once.
class LivePhotoMotions {
public:
    LivePhotoMotions() = default;
    explicit LivePhotoMotions(const QStringList &folderNames);
    // The name of the motion of the photo of that name (a HEIC, HEIF or JPEG name); empty when
    // it has none. Of two motions whose names differ in letter case only, the first by its
    // bytes.
    QString motionOf(const QString &photoName) const;

private:
    QHash<QString, QString> m_byBase; // case-folded base name with its dot -> the .mov's name
};

// The picture files directly in folder, full names, in natural order (IMG_2 before IMG_10,
// letter case aside), as a person reading the names would sort them. A Live Photo's motion
// is left out.
QStringList pictureFilesIn(const QString &folder);

// What a list of dropped paths adds: picture files as they come, and for a folder its picture
// files in natural order. Anything else is left out.
QStringList picturesFromPaths(const QStringList &paths);

} // namespace fotolist
