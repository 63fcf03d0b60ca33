#include "model/picturefiles.h"

#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace fotolist {

bool isJpegFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

QStringList jpegFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden);
    for (const QString &name : entries) {
        if (isJpegFileName(name))
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = naturalNameCompare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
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
            files += jpegFilesIn(info.absoluteFilePath());
        else if (info.isFile() && isJpegFileName(info.fileName()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

} // namespace fotolist
