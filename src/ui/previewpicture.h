#pragma once

#include <QFrame>
#include <QImage>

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
    QImage m_image;
    QSize m_pictureSize;
    QString m_fileName;
    QImage m_scaled; // m_image at the size of pictureRect(), made when painting
};

} // namespace fotolist
