#include "thumbnailcache.h"

#include "image/picturecodec.h"
#include "project/projectsave.h"
#include "run/pictureworkers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

namespace fotolist {

namespace {

// What a cache file says of the picture it was made from.
const QString SourceKey = QStringLiteral("Fotolist-Source");
const QString SizeKey = QStringLiteral("Fotolist-Size");
const QString TimeKey = QStringLiteral("Fotolist-MTime");

// A few threads decode for the window while it is used; a run gets the most of the memory.
constexpr int ThumbnailThreads = 3;

} // namespace

void ThumbnailCache::MemoryGate::admit(qint64 cost)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopped || inFlight == 0 || inFlight + cost <= budget; });
    inFlight += cost;
}

void ThumbnailCache::MemoryGate::release(qint64 cost)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight -= cost;
    }
    changed.notify_all();
}

ThumbnailCache::ThumbnailCache(const QString &folder, int side, qint64 memoryBudget)
    : m_folder(folder)
    , m_side(std::max(side, 1))
    , m_gate(std::make_shared<MemoryGate>())
{
    // Half of what the run's decodes would get: the window shares the machine with a run
    // and with whatever else the user does.
    m_gate->budget = memoryBudget > 0
        ? memoryBudget
        : std::max<qint64>(PictureWorkers::defaultMemoryBudget(ThumbnailThreads) / 2,
                           qint64(32) << 20);
}

void ThumbnailCache::stop() const
{
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->stopped = true;
    }
    m_gate->changed.notify_all();
}

QString ThumbnailCache::cacheFileFor(const QString &file, const FileStamp &stamp) const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(file.toUtf8());
    const QByteArray rest = '\0' + QByteArray::number(stamp.size) + '\0'
        + QByteArray::number(stamp.modifiedNs) + '\0' + QByteArray::number(m_side);
    hash.addData(rest);
    return QDir(m_folder).filePath(QString::fromLatin1(hash.result().toHex())
                                   + QLatin1String(".png"));
}

ThumbnailCache::Result ThumbnailCache::load(const QString &file, const FileStamp &known) const
{
    Result result;
    result.stamp = diskStamp(file);
    if (!result.stamp.exists) {
        result.error = QStringLiteral("Нет файла '%1'.").arg(file);
        return result;
    }
    if (known.exists && known.sameFile(result.stamp)) {
        result.source = Source::Unchanged;
        return result;
    }
    const QString cacheFile = m_folder.isEmpty() ? QString() : cacheFileFor(file, result.stamp);
    if (!cacheFile.isEmpty()) {
        result.image = readCached(cacheFile, file, result.stamp);
        if (!result.image.isNull()) {
            result.source = Source::Cache;
            return result;
        }
    }
    result.image = make(file, &result.error);
    if (result.image.isNull())
        return result;
    result.source = Source::Made;
    if (!cacheFile.isEmpty())
        writeCached(cacheFile, file, result.stamp, result.image);
    return result;
}

QImage ThumbnailCache::readCached(const QString &cacheFile, const QString &file,
                                  const FileStamp &stamp) const
{
    QFile in(cacheFile);
    if (!in.open(QIODevice::ReadOnly) || in.size() <= 0 || in.size() > MaxCacheFileBytes)
        return QImage();
    QByteArray bytes = in.readAll();
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The name is a hash: the file says itself which picture it shows.
    if (reader.text(SourceKey) != file || reader.text(SizeKey) != QString::number(stamp.size)
        || reader.text(TimeKey) != QString::number(stamp.modifiedNs))
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > m_side || size.height() > m_side)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        return QImage();
    return image;
}

void ThumbnailCache::writeCached(const QString &cacheFile, const QString &file,
                                 const FileStamp &stamp, const QImage &image) const
{
    // The folder only its user can read: it shows what the photos are.
    if (!QFileInfo::exists(m_folder)) {
        if (!QDir().mkpath(m_folder))
            return;
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QSaveFile out(cacheFile);
    if (!out.open(QIODevice::WriteOnly))
        return;
    QImageWriter writer(&out, "png");
    writer.setText(SourceKey, file);
    writer.setText(SizeKey, QString::number(stamp.size));
    writer.setText(TimeKey, QString::number(stamp.modifiedNs));
    if (!writer.write(image)) {
        out.cancelWriting();
        return;
    }
    // A cache that cannot be written (a full disk, a folder of another user) only means the
    // thumbnail is made again next time.
    out.commit();
}

QImage ThumbnailCache::make(const QString &file, QString *error) const
{
    // What the decode holds, as its header tells; a file whose header cannot be read fails at
    // once, before holding anything.
    const JpegFootprint footprint = inspectPictureFile(file, m_side);
    const qint64 cost = footprint.ok ? footprint.total() : 0;
    m_gate->admit(cost);
    RgbImage rgb;
    const DecodeResult decoded = decodePictureFileToSee(file, &rgb, m_side);
    m_gate->release(cost);
    if (!decoded.ok() || rgb.isNull()) {
        *error = decoded.error.isEmpty()
            ? QStringLiteral("%1: не удалось прочитать картинку").arg(file)
            : decoded.error;
        return QImage();
    }
    QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
    if (image.isNull()) {
        *error = QStringLiteral("Картинка '%1' слишком велика: не хватает памяти.").arg(file);
        return QImage();
    }
    const std::size_t rowBytes = std::size_t(rgb.width) * 3;
    for (int y = 0; y < rgb.height; ++y)
        std::memcpy(image.scanLine(y), rgb.row(y), rowBytes);
    // A picture no larger than a thumbnail stays as it is.
    if (image.size() == QSize(decoded.width, decoded.height) && image.width() <= m_side
        && image.height() <= m_side)
        return image;
    // The proportions of the whole picture, which a DCT scale rounds.
    const QSize fitted
        = QSize(decoded.width, decoded.height).scaled(m_side, m_side, Qt::KeepAspectRatio);
    return image.scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

} // namespace fotolist
