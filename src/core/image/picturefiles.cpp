#include "image/picturefiles.h"

#include "image/pictureformats.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace fotolist {

bool isLivePhotoMotion(const QString &name, const QStringList &folderNames)
{
    if (!name.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive))
        return false;
    const QStringView base = QStringView(name).chopped(3); // with its dot
    for (const QString &other : folderNames) {
        if (other.size() <= base.size()
            || !QStringView(other).startsWith(base, Qt::CaseInsensitive))
            continue;
        const QStringView suffix = QStringView(other).sliced(base.size());
        for (const char *photo : {"heic", "heif", "jpg", "jpeg"}) {
            if (suffix.compare(QLatin1String(photo), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QStringList pictureFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden);
    for (const QString &name : entries) {
        if (isPictureFileName(name) && !isLivePhotoMotion(name, entries))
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
