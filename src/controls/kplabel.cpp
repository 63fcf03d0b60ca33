/*
 * Draws a label by hand instead of leaving it to QLabel: a picture at the left, then the caption
 * or one line of it, with link behaviour on top. ShownText picks the text and textFlags its
 * layout, and both sizeHint and paintEvent use them, so measuring and drawing agree. On entry the
 * mouse handlers store font, palette and cursor before the link look goes on; leaving or clicking
 * puts them back. A click needs a left press and a release inside the label, and ends in
 * DoLinkClick.
 */
#include "kplabel.h"

#include "imagelists.h"
#include "kpll.h"
#include "palettecolours.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <limits>

namespace fotolist {

namespace {

// Line ends of captions as the painter breaks them.
QString drawable(QString text)
{
    // The pair goes first: replacing single carriage returns before it would turn one "\r\n" into
    // two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TKpLabel::TKpLabel(QWidget *parent)
    : TKpLabel(QString(), parent)
{
}

TKpLabel::TKpLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    // Keeps QLabel from taking a caption with markup for rich text, as paintEvent draws the
    // characters as they stand.
    setTextFormat(Qt::PlainText);
    // The link font is the plain control font of a new label, in blue and underlined,
    // whatever font the window gives the label later.
    m_fontLink = font();
    m_fontLink.setUnderline(true);
    m_savedFont = font();
    m_savedPalette = palette();
}

TKpLabel::~TKpLabel() = default;

void TKpLabel::SetLink(const QString &link)
{
    if (m_link != link)
        m_link = link;
}

void TKpLabel::SetCaptionRange(const QString &range)
{
    // Digits are joined, not parsed: "2-3" becomes "23", and text without digits leaves an empty
    // range, which ShownText treats as the whole caption.
    m_captionRange = KeepChars(range, QStringLiteral("0123456789"));
    update();
}

void TKpLabel::SetFontLink(const QFont &font, const QColor &color)
{
    m_fontLink = font;
    m_fontLinkColor = color;
}

void TKpLabel::SetDistanceImageText(int distance)
{
    if (m_distance == distance)
        return;
    m_distance = distance;
    // The distance is part of sizeHint, so the layout has to ask again, not just repaint.
    updateGeometry();
    update();
}

void TKpLabel::SetImageIndex(int index)
{
    if (m_imageIndex == index)
        return;
    m_imageIndex = index;
    updateGeometry();
    update();
}

void TKpLabel::SetImages(ImageList *images)
{
    // Dropping the old connection first means a replaced list no longer repaints this label, and
    // setting the same list twice leaves one connection.
    if (m_images)
        disconnect(m_imagesChanged);
    m_images = images;
    if (images) {
        m_imagesChanged = connect(images, &ImageList::changed, this, [this] { update(); });
        // m_images is a QPointer: a list that goes away reads as none.
    }
    updateGeometry();
    update();
}

void TKpLabel::SetImageEnabled(bool enabled)
{
    m_imageEnabled = enabled;
    update();
}

bool TKpLabel::isImageValid() const
{
    return m_images && m_images->count() > 0 && m_imageIndex >= 0
        && m_imageIndex < m_images->count();
}

void TKpLabel::Assign(const TKpLabel &source)
{
    // Going through the setters brings the reconnecting, the new size hint and the repaint along
    // with the values.
    SetImages(source.Images());
    SetImageIndex(source.ImageIndex());
    SetImageEnabled(source.ImageEnabled());
    SetFontLink(source.FontLink(), source.FontLinkColor());
    SetDistanceImageText(source.DistanceImageText());
}

QString TKpLabel::ShownText() const
{
    bool ok = false;
    // Parsed as 64 bits so that a number too large for int can be told apart; an empty, unreadable
    // or too large range falls back to 0, the whole caption.
    qlonglong n = m_captionRange.toLongLong(&ok);
    if (!ok || n < 0 || n > std::numeric_limits<int>::max())
        n = 0;
    QString shown = text();
    if (n > 0) {
        TKpLL list(QLatin1Char('\r'));
        // Lines are split at '\r', so the '\n' of each "\r\n" is removed first. With range "2",
        // "a\r\nb\r\nc" becomes "a\rb\rc" and GetItem(1) gives "b". A range past the last line
        // gives an empty text.
        list.SetList(RemoveChars(shown, QStringLiteral("\n")));
        shown = list.GetItem(int(n) - 1);
    }
    return shown;
}

QRect TKpLabel::textRect() const
{
    QRect r = contentsRect();
    // With a 16 pixel wide image and a distance of 2, the text starts 18 pixels right of the
    // contents edge.
    if (isImageValid())
        r.setLeft(r.left() + m_distance + m_images->width());
    return r;
}

int TKpLabel::textFlags() const
{
    // Only the horizontal part of the alignment is taken; the text starts at the top whatever
    // vertical alignment is set.
    int flags = int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextExpandTabs;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // With a buddy, "&Name" shows an underlined N; without one the ampersand is dropped and
    // nothing is underlined.
    flags |= buddy() ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    return flags;
}

QSize TKpLabel::sizeHint() const
{
    // What the window gives a label: room for the image and one line of text; wrapped
    // labels take the width their layout has.
    const QFontMetrics fm(font());
    const int imageWidth = isImageValid() ? m_images->width() + m_distance : 0;
    const int imageHeight = isImageValid() ? m_images->height() : 0;
    const QMargins m = contentsMargins();
    const QString shown = drawable(ShownText());
    int textWidth = 80;
    int textHeight = fm.height();
    if (!wordWrap()) {
        // The large rectangle only gives the measurement room, so explicit line breaks count but
        // the label's present width doesn't. A 16 pixel image, distance 2 and text 50 wide ask for
        // 70 pixels plus margins, the last 2 being spare.
        const QRect bounds = fm.boundingRect(QRect(0, 0, 4000, 4000), textFlags(), shown);
        textWidth = bounds.width();
        textHeight = qMax(textHeight, bounds.height());
    }
    return QSize(imageWidth + textWidth + m.left() + m.right() + 2,
                 qMax(imageHeight, textHeight) + m.top() + m.bottom());
}

QSize TKpLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TKpLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect r = contentsRect();
    const QString shown = drawable(ShownText());
    painter.setFont(font());
    const QRect t = textRect();
    // The image is greyed in just one case: the label is disabled and ImageEnabled is true.
    if (isImageValid()) {
        // The image sits at the top-left corner, not centred, whatever the label's height.
        m_images->draw(&painter, r.topLeft(), m_imageIndex, isEnabled() || !m_imageEnabled);
    }
    // Set after the image is drawn, as the clip leaves out the image's area; it also cuts off text
    // that runs past the label.
    painter.setClipRect(t);
    const int flags = textFlags();
    if (isEnabled()) {
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(t, flags, shown);
    } else {
        // Disabled text looks engraved: a light copy one pixel right and down, then the dark text
        // over it.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(t.translated(1, 1), flags, shown);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(t, flags, shown);
    }
}

void TKpLabel::DoLinkEnter()
{
    if (!isEnabled() || !isClickable())
        return;
    m_savedFont = font();
    m_savedPalette = palette();
    // Tells a cursor of the label's own from one inherited from its parent; DoLinkLeave has to
    // unset the latter rather than fix it on the label.
    m_savedCursorSet = testAttribute(Qt::WA_SetCursor);
    m_savedCursor = cursor();
    setFont(m_fontLink);
    QPalette linkPalette = palette();
    // The link's blue, lighter where the palette's background is dark.
    linkPalette.setColor(QPalette::WindowText,
                         readableOn(m_fontLinkColor, palette().color(backgroundRole()), 3.0));
    setPalette(linkPalette);
    setCursor(Qt::PointingHandCursor);
    m_hovered = true;
}

void TKpLabel::DoLinkLeave()
{
    if (!isEnabled() || !isClickable())
        return;
    setFont(m_savedFont);
    setPalette(m_savedPalette);
    if (m_savedCursorSet)
        setCursor(m_savedCursor);
    else
        unsetCursor();
    m_hovered = false;
}

void TKpLabel::DoLinkClick()
{
    // The normal look returns before the link opens or the handler runs, so the handler sees the
    // label's own font and palette.
    if (m_hovered)
        DoLinkLeave();
    if (!m_link.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(m_link));
    else if (m_onClick)
        m_onClick(this);
}

void TKpLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    DoLinkEnter();
}

void TKpLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    DoLinkLeave();
}

void TKpLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
    // Accepting after the base class has had the event keeps the press on a clickable label from
    // going on to the parent.
    if (m_pressed && isClickable())
        event->accept();
}

void TKpLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    // Cleared before the click is handled, so the press is used up by the time a handler runs; the
    // result is already held in click.
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        DoLinkClick();
}

} // namespace fotolist
