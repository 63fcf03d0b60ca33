#pragma once

// Small file helpers the tests share.

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace testfiles {

inline QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A flat grey JPEG of width x height.
inline bool writeJpeg(const QString &fileName, int width, int height, std::uint8_t grey = 120)
{
    fotolist::RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * std::size_t(height) * 3, grey);
    QByteArray bytes;
    QString error;
    return fotolist::encodeJpeg(image, 90, &bytes, &error) && writeFile(fileName, bytes);
}

// Every entry below root by its path below root, links not followed: a file by its bytes (or
// their hash), a link by where it points, a folder or special file by its kind.
inline QMap<QString, QByteArray> snapshot(const QString &root, bool hashed = true)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray what;
        if (info.isSymLink())
            what = "link:" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            what = "dir";
        else if (info.isFile())
            what = hashed
                ? QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex()
                : readAll(path);
        else
            what = "special";
        entries.insert(QDir(root).relativeFilePath(path), what);
    }
    return entries;
}

} // namespace testfiles
