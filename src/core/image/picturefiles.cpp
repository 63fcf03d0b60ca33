/*
 * Turns folders and dropped paths into lists of picture files, and pairs a .mov with the photo it
 * was recorded beside. A pair is matched on the name up to and including the last dot, letter case
 * aside. Listing a folder tests each name against the whole listing, while LivePhotoMotions builds
 * a hash once for repeated lookups by photo name.
 */
#include "image/picturefiles.h"

#include "image/pictureformats.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace fotolist {

namespace {

// The endings of the photos a phone records a motion beside.
bool isLivePhotoEnding(QStringView suffix)
{
    for (const char *photo : {"heic", "heif", "jpg", "jpeg"}) {
        if (suffix.compare(QLatin1String(photo), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isMotionName(const QString &name)
{
    return name.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive);
}

} // namespace

bool isLivePhotoMotion(const QString &name, const QStringList &folderNames)
{
    if (!isMotionName(name))
        return false;
    // The kept dot stops IMG_1.mov from pairing with IMG_10.jpg: "IMG_1." is no prefix of it.
    const QStringView base = QStringView(name).chopped(3); // with its dot
    for (const QString &other : folderNames) {
        if (other.size() > base.size() && QStringView(other).startsWith(base, Qt::CaseInsensitive)
            && isLivePhotoEnding(QStringView(other).sliced(base.size())))
            return true;
    }
    return false;
}

LivePhotoMotions::LivePhotoMotions(const QStringList &folderNames)
{
    for (const QString &name : folderNames) {
        if (!isMotionName(name))
            continue;
        const QString base = name.chopped(3).toCaseFolded();
        const auto found = m_byBase.find(base);
        if (found == m_byBase.end())
            m_byBase.insert(base, name);
        else if (name.toUtf8() < found->toUtf8())
            *found = name;
    }
}

QString LivePhotoMotions::motionOf(const QString &photoName) const
{
    const qsizetype dot = photoName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || m_byBase.isEmpty() || !isLivePhotoEnding(QStringView(photoName).sliced(dot + 1)))
        return QString();
    // Cut and folded as the constructor makes its keys: IMG_1.HEIC looks up "img_1.".
    return m_byBase.value(photoName.left(dot + 1).toCaseFolded());
}

QStringList pictureFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden);
    for (const QString &name : entries) {
        // Takes entries, not names: the photo may be listed after its motion.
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
