/*
 * Decodes a picture file into a QImage and paints it scaled and centred in a small frame. Loading
 * ends in setImage, which stores the image with the picture's real size and drops the scaled copy.
 * pictureRect derives the target area from that real size, and paintEvent makes the scaled copy
 * again when it is needed.
 */
#include "previewpicture.h"

#include "gallery/picturecodec.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace fotolist {

PreviewPicture::PreviewPicture(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setFixedSize(154, 138);
}

bool PreviewPicture::loadFile(const QString &fileName, QString *error, int longSide)
{
    // The size is taken in device pixels: a content area of 152 by 136 at a ratio of 1.5 asks for
    // 152 * 1.5 = 228.
    if (longSide <= 0) {
        const QSize area = contentsRect().size();
        longSide = int(std::ceil(std::max(area.width(), area.height()) * devicePixelRatioF()));
    }
    RgbImage decoded;
    const DecodeResult result = decodePictureFile(fileName, &decoded, std::max(longSide, 1));
    if (!result.ok() || decoded.isNull()) {
        if (error)
            *error = result.error.isEmpty()
                ? QStringLiteral("%1: не удалось прочитать картинку").arg(fileName)
                : result.error;
        return false;
    }
    // Rows are copied one at a time because QImage pads its lines to four bytes: 101 pixels take
    // 303 bytes of data but 304 in the image.
    QImage image(decoded.width, decoded.height, QImage::Format_RGB888);
    const std::size_t rowBytes = std::size_t(decoded.width) * 3;
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(image.scanLine(y), decoded.row(y), rowBytes);
    setImage(image, QSize(result.width, result.height));
    // Set after setImage, which clears the name.
    m_fileName = fileName;
    return true;
}

void PreviewPicture::setImage(const QImage &image, QSize pictureSize)
{
    m_image = image;
    m_pictureSize = pictureSize.isValid() && !pictureSize.isEmpty() ? pictureSize : image.size();
    m_fileName.clear();
    // paintEvent compares sizes only, so without this a new picture of the same shape would leave
    // the old one on screen.
    m_scaled = QImage();
    update();
}

void PreviewPicture::clear()
{
    // The decoded picture can be large: let its memory go.
    m_image = QImage();
    m_pictureSize = QSize();
    m_fileName.clear();
    m_scaled = QImage();
    update();
}

QRect PreviewPicture::pictureRect() const
{
    const QRect area = contentsRect();
    if (m_image.isNull() || area.isEmpty())
        return QRect();
    // A picture decoded at a DCT scale has its sides rounded up: the proportions are the file's.
    const QSize size = m_pictureSize.scaled(area.size(), Qt::KeepAspectRatio);
    // A picture of 4000 by 3000 in an area of 152 by 136 becomes 152 by 114 and starts (136 - 114)
    // / 2 = 11 pixels below the top.
    return QRect(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

void PreviewPicture::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    // The target already has the file's proportions, so the image is fitted to it exactly.
    // Repaints at the same size reuse the copy.
    if (m_scaled.size() != target.size())
        m_scaled = m_image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.drawImage(target.topLeft(), m_scaled);
}

void PreviewPicture::mouseDoubleClickEvent(QMouseEvent *event)
{
    QFrame::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

} // namespace fotolist
