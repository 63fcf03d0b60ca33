#pragma once

#include <QFrame>
#include <QImage>

namespace fotolist {

// The preview of a picture: the picture scaled to fill the area as far as its proportions
// allow, up or down, and centred. Files are decoded by the gallery's own JPEG decoder, so
// the preview shows what the gallery will make of them.
class PreviewPicture : public QFrame
{
    Q_OBJECT
public:
    explicit PreviewPicture(QWidget *parent = nullptr);

    // On failure the previous picture stays and error names the file.
    bool loadFile(const QString &fileName, QString *error);
    void setImage(const QImage &image);
    void clear();
    const QImage &image() const { return m_image; }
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
    QImage m_scaled; // m_image at the size of pictureRect(), made when painting
};

} // namespace fotolist
