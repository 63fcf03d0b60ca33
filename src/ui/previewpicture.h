#pragma once

#include <QFrame>
#include <QImage>
#include <functional>
#include <vector>

namespace fotolist {

// The preview of a picture: the picture scaled to fill the area as far as its proportions
// allow, up or down, and centred. Files are decoded by the gallery's own JPEG decoder, so
// the preview shows what the gallery will make of them.
class PreviewPicture : public QFrame {
    Q_OBJECT
public:
    explicit PreviewPicture(QWidget *parent = nullptr);

    // Decodes the file at the DCT scale (1/2, 1/4, 1/8) that still gives at least longSide
    // pixels on the longer side, by default those of this frame: a preview never holds a
    // photograph's full size. The decoder's limits hold as for a run, and only a regular file
    // is read. On failure the previous picture stays and error names the file.
    bool loadFile(const QString &fileName, QString *error, int longSide = 0);
    // The same for a place the window goes on drawing meanwhile: a picture its header says is
    // small (SmallPicturePixels) is decoded at once; a larger one, or one the header cannot
    // tell, on a thread of the pool, the frame empty until it is there, so no file makes the
    // window wait. done runs on the window's thread with the outcome, at once or later (never
    // once another showFile, setImage or clear came first, nor after the frame is gone).
    using Done = std::function<void(bool ok, const QString &error)>;
    void showFile(const QString &fileName, Done done, int longSide = 0);
    static constexpr qint64 SmallPicturePixels = 2'000'000;
    // The picture and, when it is a decoded file's, the file's full upright size.
    void setImage(const QImage &image, QSize pictureSize = QSize());
    void clear();
    const QImage &image() const { return m_image; }
    // The size of the picture itself, which image() may show smaller; proportions follow it.
    QSize pictureSize() const { return m_pictureSize; }
    // The file the picture came from; empty for one set directly.
    const QString &fileName() const { return m_fileName; }
    // Where the picture is drawn inside the frame.
    QRect pictureRect() const;

    QSize sizeHint() const override { return QSize(154, 138); }

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int placeLongSide(int longSide) const;
    void show(const QImage &image, QSize pictureSize, const QString &fileName);

    QImage m_image;
    void forgetPending();
    int m_request
        = 0; // counts every change of the picture: a late decode for an older one is dropped
    QString m_pendingFile; // being decoded off the window's thread
    int m_pendingLongSide = 0;
    std::vector<Done> m_pendingDone;
    QSize m_pictureSize;
    QString m_fileName;
    QImage m_scaled; // m_image at the size of pictureRect(), made when painting
};

} // namespace fotolist
