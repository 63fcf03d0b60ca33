#include "gallery/pictureoutput.h"

#include "gallery/picturescale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace fotolist {

bool copyFileKeepingExisting(const QString &source, const QString &target, QString *error)
{
    if (QFileInfo::exists(target))
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не могу открыть файл '%1': %2").arg(source, in.errorString());
        return false;
    }
    QTemporaryFile out(target + QStringLiteral(".XXXXXX"));
    out.setAutoRemove(true);
    if (!out.open()) {
        *error = QStringLiteral("Не могу записать файл '%1': %2").arg(target, out.errorString());
        return false;
    }
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFile::NoError) {
            *error = QStringLiteral("Не могу прочитать файл '%1': %2").arg(source, in.errorString());
            return false;
        }
        if (out.write(buffer) != buffer.size()) {
            *error = QStringLiteral("Не могу записать файл '%1': %2").arg(target, out.errorString());
            return false;
        }
    }
    if (!out.flush()) {
        *error = QStringLiteral("Не могу записать файл '%1': %2").arg(target, out.errorString());
        return false;
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    out.close();
    // rename never replaces: when another copy got there first, it stays.
    if (!QFile::rename(out.fileName(), target)) {
        if (QFileInfo::exists(target))
            return true;
        *error = QStringLiteral("Не могу записать файл '%1'.").arg(target);
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

PictureResult makePictureCopies(const PictureTask &task)
{
    PictureResult result;
    RgbImage image;
    const DecodeResult decoded = decodeJpegFile(task.source, &image);
    if (!decoded.ok()) {
        result.failure = decoded.failure;
        result.error = decoded.error;
        return result;
    }
    // A folder that cannot be made shows up as the first write into it failing.
    QDir().mkpath(task.folder);
    if (task.executed)
        return result;
    QString error;
    const QString large = task.folder + task.fileName;
    const bool written = task.largeBound > 0 ? ScaleToJpeg(image, task.largeBound, large, &error)
                                             : copyFileKeepingExisting(task.source, large, &error);
    if (!written || !ScaleToJpeg(image, task.thumbBound, task.folder + QStringLiteral("tn_") + task.fileName, &error)) {
        result.writeFailed = true;
        result.error = error;
    }
    return result;
}

} // namespace fotolist
