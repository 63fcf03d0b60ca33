#pragma once

// Small file helpers the tests share.

#include "gallery/jpegcodec.h"

#include <QByteArray>
#include <QFile>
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

} // namespace testfiles
