#pragma once

#include "imagelists.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <functional>

namespace fotolist {

// The label of every window: a standard label that can show one picture of an image list at
// its left edge (the text beside it), show one line of a multi-line caption, and act as a
// link. Its size is the one its layout gives it; it never grows to its text.
class TKpLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Link READ Link WRITE SetLink)
    Q_PROPERTY(QString CaptionRange READ CaptionRange WRITE SetCaptionRange)
    Q_PROPERTY(int DistanceImageText READ DistanceImageText WRITE SetDistanceImageText)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool ImageEnabled READ ImageEnabled WRITE SetImageEnabled)
    Q_PROPERTY(QString Ver READ Ver WRITE SetVer)
public:
    using ClickHandler = std::function<void(TKpLabel *sender)>;

    explicit TKpLabel(QWidget *parent = nullptr);
    explicit TKpLabel(const QString &caption, QWidget *parent = nullptr);
    ~TKpLabel() override;

    const QString &Link() const { return m_link; }
    void SetLink(const QString &link);
    // The caption line to show, from 1; "0" shows the whole caption. Only digits are kept.
    const QString &CaptionRange() const { return m_captionRange; }
    void SetCaptionRange(const QString &range);
    // Worn while the mouse is over a clickable label.
    const QFont &FontLink() const { return m_fontLink; }
    const QColor &FontLinkColor() const { return m_fontLinkColor; }
    void SetFontLink(const QFont &font, const QColor &color);
    int DistanceImageText() const { return m_distance; }
    void SetDistanceImageText(int distance);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    ImageList *Images() const { return m_images; }
    void SetImages(ImageList *images);
    // True: the image is drawn greyed while the label is disabled.
    bool ImageEnabled() const { return m_imageEnabled; }
    void SetImageEnabled(bool enabled);
    QString Ver() const { return QStringLiteral("v.1.5"); }
    void SetVer(const QString &) { }
    // The label's own click event; a Link, when set, wins over it.
    const ClickHandler &OnClick() const { return m_onClick; }
    void SetOnClick(ClickHandler handler) { m_onClick = std::move(handler); }

    bool isClickable() const { return !m_link.isEmpty() || bool(m_onClick); }
    bool isHovered() const { return m_hovered; }
    bool isImageValid() const;

    // Takes the image list, image, image greying, link font and image distance of another
    // label; its link, caption range and caption stay.
    void Assign(const TKpLabel &source);

    // The text drawn: the whole caption, or line CaptionRange of it.
    QString ShownText() const;
    // Where the text goes inside the contents rectangle: right of the image when there is one.
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual void DoLinkEnter();
    virtual void DoLinkLeave();
    virtual void DoLinkClick();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int textFlags() const;

    QString m_link;
    QString m_captionRange = QStringLiteral("0");
    QFont m_fontLink;
    QColor m_fontLinkColor = QColor(0, 0, 255);
    QFont m_savedFont;
    QPalette m_savedPalette;
    QCursor m_savedCursor;
    bool m_savedCursorSet = false;
    bool m_hovered = false;
    bool m_pressed = false;
    int m_distance = 2;
    int m_imageIndex = -1;
    QPointer<ImageList> m_images;
    QMetaObject::Connection m_imagesChanged;
    bool m_imageEnabled = false;
    ClickHandler m_onClick;
};

} // namespace fotolist
