#include "model/picturefiles.h"

#include "text/fileio.h"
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

namespace {

// The extensions whose copies are named .jpg, with their dot: JPEG's rarer names, which a
// browser or a web server may not take for a JPEG, and the formats copied as JPEG.
const char *const ConvertedSuffixes[] = {".jfif", ".jpe", ".heic", ".heif", ".png", ".webp"};

} // namespace

bool isPictureFileName(const QString &name)
{
    if (isJpegFileName(name))
        return true;
    for (const char *suffix : ConvertedSuffixes) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString copyNameOf(const QString &fileName)
{
    const QString name = fileio::fileNameOf(fileName);
    for (const char *suffix : ConvertedSuffixes) {
        const QLatin1String dotted(suffix);
        if (name.size() > dotted.size() && name.endsWith(dotted, Qt::CaseInsensitive))
            return name.left(name.size() - dotted.size()) + QLatin1String(".jpg");
    }
    return name;
}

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
