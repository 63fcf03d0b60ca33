/*
 * Shows one picture scaled into a small fixed frame and reads it from a file either at once or on
 * a pool thread. Both ways decode through decodeToSee and install the outcome through show and
 * setImage; paintEvent then draws a scaled copy it makes when needed. A decode on the pool comes
 * back through a Delivery queued to the window's thread, so the worker never touches the frame's
 * members. setImage and clear raise m_request through forgetPending, and a delivery carrying an
 * older number is dropped.
 */
#include "previewpicture.h"

#include "image/picturecodec.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace fotolist {

PreviewPicture::PreviewPicture(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setFixedSize(154, 138);
}

namespace {

// image is filled only when result is ok; after a failure it stays null and result.error holds the
// text.
struct Decoded {
    DecodeResult result;
    QImage image;
};

// Touches no widget, so it can run on either thread. An ok result without pixels is turned into
// Corrupt, which lets callers test result.ok() alone.
Decoded decodeToSee(const QString &fileName, int longSide)
{
    Decoded decoded;
    RgbImage rgb;
    decoded.result = decodePictureFileToSee(fileName, &rgb, std::max(longSide, 1));
    if (!decoded.result.ok() || rgb.isNull()) {
        if (decoded.result.error.isEmpty())
            decoded.result.error
                = QStringLiteral("%1: не удалось прочитать картинку").arg(fileName);
        if (decoded.result.ok())
            decoded.result.failure = DecodeFailure::Corrupt;
        return decoded;
    }
    // QImage comes out null when its memory cannot be had; scanLine must not be reached then.
    QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
    if (image.isNull()) {
        decoded.result.failure = DecodeFailure::TooLarge;
        decoded.result.error
            = QStringLiteral("Картинка '%1' слишком велика: не хватает памяти.").arg(fileName);
        return decoded;
    }
    // QImage pads each line to a multiple of four bytes, so rows are copied one by one: 5 pixels
    // are 15 bytes in a line of 16.
    const std::size_t rowBytes = std::size_t(rgb.width) * 3;
    for (int y = 0; y < rgb.height; ++y)
        std::memcpy(image.scanLine(y), rgb.row(y), rowBytes);
    decoded.image = std::move(image);
    return decoded;
}

// Carries a decode's outcome from the pool's thread to the window's: it lives on the window's
// thread, and is deleted there once the outcome has been delivered.
class Delivery : public QObject {
public:
    Delivery(PreviewPicture *picture, int number)
        : target(picture)
        , request(number)
    {
    }
    QPointer<PreviewPicture> target;
    const int request;
};

} // namespace

// Counts in device pixels: a contents area 152 wide at a pixel ratio of 1.5 asks for 228.
int PreviewPicture::placeLongSide(int longSide) const
{
    if (longSide > 0)
        return longSide;
    const QSize area = contentsRect().size();
    return int(std::ceil(std::max(area.width(), area.height()) * devicePixelRatioF()));
}

void PreviewPicture::show(const QImage &image, QSize pictureSize, const QString &fileName)
{
    // setImage empties m_fileName, so the name is set after it.
    setImage(image, pictureSize);
    m_fileName = fileName;
}

bool PreviewPicture::loadFile(const QString &fileName, QString *error, int longSide)
{
    const Decoded decoded = decodeToSee(fileName, placeLongSide(longSide));
    if (!decoded.result.ok()) {
        if (error)
            *error = decoded.result.error;
        return false;
    }
    show(decoded.image, QSize(decoded.result.width, decoded.result.height), fileName);
    return true;
}

void PreviewPicture::showFile(const QString &fileName, Done done, int longSide)
{
    // Settled here because the worker may not ask the widget for its size, and because it is part
    // of what makes two requests the same.
    longSide = placeLongSide(longSide);
    // The same file already on its way: told when it is there, not decoded twice.
    if (!m_pendingFile.isEmpty() && m_pendingFile == fileName && m_pendingLongSide == longSide) {
        if (done)
            m_pendingDone.push_back(std::move(done));
        return;
    }
    int width = 0;
    int height = 0;
    const DecodeResult header = checkPictureFile(fileName, &width, &height);
    // Widened before multiplying: 50000 x 50000 does not fit an int. Exactly 2000 x 1000 still
    // counts as small.
    if (!header.ok() || qint64(width) * height <= SmallPicturePixels) {
        QString error;
        const bool ok = loadFile(fileName, &error, longSide);
        if (done)
            done(ok, error);
        return;
    }
    // Comes before the pending fields are set and the number is read: clear empties those fields
    // and raises m_request.
    clear();
    m_pendingFile = fileName;
    m_pendingLongSide = longSide;
    if (done)
        m_pendingDone.push_back(std::move(done));
    const int request = m_request;
    // Deleted on this thread once it has delivered, whichever thread lets go of it last. At
    // the program's end Qt deletes a delivery still queued while it holds the queue: posting
    // then would wait for ever, and no event is handled any more anyway.
    std::shared_ptr<Delivery> delivery(new Delivery(this, request), [](Delivery *d) {
        if (QCoreApplication::closingDown())
            delete d;
        else
            d->deleteLater();
    });
    QThreadPool::globalInstance()->start([delivery, fileName, longSide]() mutable {
        auto decoded = std::make_shared<Decoded>(decodeToSee(fileName, longSide));
        // The queued call runs on the thread the delivery lives on, the one that called showFile.
        QMetaObject::invokeMethod(
            delivery.get(),
            [delivery, decoded] {
                PreviewPicture *target = delivery->target;
                if (!target || target->m_request != delivery->request)
                    return;
                // Name and callbacks are taken out first, since show and clear both end in
                // forgetPending, which empties them.
                const QString file = target->m_pendingFile;
                std::vector<Done> waiting = std::move(target->m_pendingDone);
                if (decoded->result.ok())
                    target->show(decoded->image,
                                 QSize(decoded->result.width, decoded->result.height), file);
                else
                    target->clear();
                // Told last and from a local list: a callback may ask for another file or delete
                // the frame, and target is not used any more.
                for (const Done &tell : waiting)
                    tell(decoded->result.ok(), decoded->result.error);
            },
            Qt::QueuedConnection);
    });
}

void PreviewPicture::setImage(const QImage &image, QSize pictureSize)
{
    forgetPending();
    m_image = image;
    m_pictureSize = pictureSize.isValid() && !pictureSize.isEmpty() ? pictureSize : image.size();
    m_fileName.clear();
    // paintEvent compares sizes only, so a new picture of the same proportions would otherwise be
    // drawn with the old pixels.
    m_scaled = QImage();
    update();
}

void PreviewPicture::clear()
{
    // The decoded picture can be large: let its memory go.
    forgetPending();
    m_image = QImage();
    m_pictureSize = QSize();
    m_fileName.clear();
    m_scaled = QImage();
    update();
}

// The worker is not stopped; it decodes to the end and its outcome is dropped. Waiting callbacks
// are let go without being called.
void PreviewPicture::forgetPending()
{
    ++m_request;
    m_pendingFile.clear();
    m_pendingDone.clear();
}

QRect PreviewPicture::pictureRect() const
{
    const QRect area = contentsRect();
    if (m_image.isNull() || area.isEmpty())
        return QRect();
    // A picture decoded at a DCT scale has its sides rounded up: the proportions are the file's.
    const QSize size = m_pictureSize.scaled(area.size(), Qt::KeepAspectRatio);
    // A 4000 x 3000 picture in an area of 152 x 136 becomes 152 x 114 and starts 11 pixels below
    // the area's top.
    return QRect(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

void PreviewPicture::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    // The target already has the right proportions. Forcing its exact size makes the comparison
    // hold at the next painting, so the scaling is not repeated.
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
