#include "image/picturefiles.h"

#include "image/pictureformats.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace fotolist {

QStringList pictureFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden);
    for (const QString &name : entries) {
        if (isPictureFileName(name))
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end(), naturalNameLess);
    QStringList files;
    files.reserve(names.size());
    for (const QString &name : names)
        files.append(dir.absoluteFilePath(name));
    return files;
}

QStringList picturesFromPaths(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            files += pictureFilesIn(info.absoluteFilePath());
        else if (info.isFile() && isPictureFileName(info.fileName()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

} // namespace fotolist
