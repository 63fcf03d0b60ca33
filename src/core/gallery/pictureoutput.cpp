#include "gallery/pictureoutput.h"

#include "gallery/picturescale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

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

namespace {

// How much larger than a copy a source decoded at a DCT scale must stay for the copy to be
// indistinguishable from one made from the full decode (at least 40 dB PSNR; bench_shrink
// measured at least 40.5 dB for the large copy and 42.9 dB for a thumbnail alone over the
// photographs Debian ships).
// A thumbnail needs the larger margin: at 1/8 libjpeg keeps only the block averages, and the
// chroma of 4:2:0 pictures is then coarser than a small thumbnail shows.
constexpr double LargeMargin = 1.6;
constexpr double ThumbMargin = 3.0;

} // namespace

int decodeLongSideFor(const PictureTask &task)
{
    return int(std::ceil(std::max(LargeMargin * task.largeBound, ThumbMargin * task.thumbBound)));
}

PictureResult makePictureCopies(const PictureTask &task)
{
    PictureResult result;
    const QString large = task.folder + task.fileName;
    const QString thumb = task.folder + QStringLiteral("tn_") + task.fileName;
    if (task.executed && QFileInfo::exists(large) && QFileInfo::exists(thumb)) {
        const DecodeResult checked = checkJpegFile(task.source);
        result.failure = checked.failure;
        result.error = checked.error;
        return result;
    }

    RgbImage image;
    const DecodeResult decoded = decodeJpegFile(task.source, &image, decodeLongSideFor(task));
    if (!decoded.ok()) {
        result.failure = decoded.failure;
        result.error = decoded.error;
        return result;
    }
    // A folder that cannot be made shows up as the first write into it failing.
    QDir().mkpath(task.folder);
    QString error;
    const bool written = task.largeBound > 0 ? ScaleToJpeg(image, task.largeBound, large, &error)
                                             : copyFileKeepingExisting(task.source, large, &error);
    if (!written || !ScaleToJpeg(image, task.thumbBound, thumb, &error)) {
        result.writeFailed = true;
        result.error = error;
    }
    return result;
}

} // namespace fotolist
