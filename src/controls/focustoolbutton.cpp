#include "focustoolbutton.h"

#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace fotolist {

FocusToolButton::FocusToolButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
}

void FocusToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The style's own focus frame, in the palette's highlight: it follows a dark palette.
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    frame.backgroundColor = palette().color(backgroundRole());
    frame.rect = rect().adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

} // namespace fotolist
