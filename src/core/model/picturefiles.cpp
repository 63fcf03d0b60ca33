/*
 * Works out copy names and collects picture files, taking the accepted extensions from the shared
 * format table; a dropped folder goes through the same listing and sorting as a folder read
 * directly.
 */
#include "model/picturefiles.h"

#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace fotolist {

QString copyNameOf(const QString &fileName)
{
    // JPEG's rarer names (which a browser or a web server may not take for a JPEG) and the
    // formats copied as JPEG get .jpg.
    const QString name = fileio::fileNameOf(fileName);
    if (isJpegFileName(name))
        return name;
    for (const PictureFormat &format : pictureFormats()) {
        for (const QString &suffix : format.suffixes) {
            // The size test leaves alone a name that is nothing but an extension, as cutting it
            // would give a bare .jpg.
            if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
                return name.left(name.size() - suffix.size()) + QLatin1String(".jpg");
        }
    }
    return name;
}

QStringList pictureFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    // Hidden files are included, unreadable ones left out, and subfolders are not entered.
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
        // A folder's pictures land at its place in the list; a repeated path is added again.
        if (info.isDir())
            files += pictureFilesIn(info.absoluteFilePath());
        else if (info.isFile() && isPictureFileName(info.fileName()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

} // namespace fotolist
