#pragma once

#include <QColor>
#include <QIcon>
#include <functional>

class QPainter;
class QPalette;
class QRectF;

class QWidget;

namespace fotolist {

// Contrast of two colours as the web's accessibility guidelines measure it: 1 (the same) to
// 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// The colour itself when it reads on the background (a contrast of at least minimum),
// otherwise the same hue made lighter on a dark background or darker on a light one until it
// does.
QColor readableOn(const QColor &wanted, const QColor &background, double minimum = 4.5);

// Keeps the text of a widget in a colour of its own (a read-only field's dark red) readable
// on whatever background the palette gives it, now and after every change of the
// application's palette.
void keepTextColour(QWidget *widget, const QColor &wanted);

// A picture drawn as black strokes only (many of the style's fallback icons) drawn in the
// palette's text colour where that is light, so it does not vanish on a dark tool bar;
// other pictures are drawn as they are. Decided at every paint: it follows the palette.
QIcon followingPalette(const QIcon &icon);

// A picture drawn by the program at every paint, at any size and scale, in the colours of
// the palette of that moment.
using IconPainter = std::function<void(QPainter &, const QRectF &, const QPalette &, bool enabled)>;
QIcon drawnIcon(IconPainter draw);

} // namespace fotolist
