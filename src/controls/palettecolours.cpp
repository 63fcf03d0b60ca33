/*
 * Keeps colours and icons legible when the desktop palette is light or dark. Contrast is worked
 * out from luminance, and readableOn shifts a colour's lightness until it stands out enough from
 * its background. An event filter applies this to a widget's text at each palette change. Two icon
 * engines read the application palette whenever they render, so their icons follow it without
 * being rebuilt: one tints dark glyphs of an existing icon, the other calls a drawing function.
 */
#include "palettecolours.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace fotolist {

namespace {

// Relative luminance from 0 for black to 1 for white. Each channel is first turned from its sRGB
// value into linear light, then weighted by how bright the eye finds it: pure green gives 0.7152,
// pure blue only 0.0722.
double luminance(const QColor &colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

// Holds a widget's text near a wanted colour across palette changes. It is a child of the widget
// and so is deleted with it. The wanted colour itself is never overwritten, so it comes back when
// a later background allows it.
class TextColourKeeper : public QObject {
public:
    TextColourKeeper(QWidget *widget, const QColor &wanted)
        : QObject(widget)
        , m_widget(widget)
        , m_wanted(wanted)
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new palette of the application reaches a child as its own PaletteChange, and so
        // does the one set here: apply() sets only what differs.
        if (watched == m_widget && event->type() == QEvent::PaletteChange)
            apply();
        // The event is only observed; the widget still has to handle its palette change itself.
        return false;
    }

private:
    void apply()
    {
        QPalette palette = m_widget->palette();
        // The active background decides for the three colour groups, which then share one text
        // colour.
        const QColor shown = readableOn(m_wanted, palette.color(QPalette::Active, QPalette::Base));
        bool same = true;
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            same = same && palette.color(group, QPalette::Text) == shown;
        // Ends the recursion: setPalette below sends another PaletteChange to this filter, and
        // that second pass finds the colours equal and stops here.
        if (same)
            return;
        palette.setColor(QPalette::Text, shown);
        m_widget->setPalette(palette);
    }

    QWidget *m_widget;
    QColor m_wanted;
};

// A picture whose visible pixels are all dark and grey.
bool isBlackGlyph(const QImage &image)
{
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading QRgb straight from the line needs a 32-bit image, and the sums below need
        // premultiplied colours; the caller converts to that format first.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Faint edge pixels say little about the colour, and skipping them also keeps alpha 0
            // out of the divisions below.
            if (alpha < 64)
                continue;
            // Premultiplied: back to the colour itself.
            const int r = qRed(pixel) * 255 / alpha;
            const int g = qGreen(pixel) * 255 / alpha;
            const int b = qBlue(pixel) * 255 / alpha;
            // A grey of 200 at alpha 128 is stored as 100 and would pass for dark; scaled back it
            // is 199 and fails. A dark blue of (20, 20, 90) fails on its spread of 70.
            if (std::max({r, g, b}) > 110 || std::max({r, g, b}) - std::min({r, g, b}) > 40)
                return false;
            ++seen;
        }
    }
    // A picture without a visible enough pixel doesn't count as a black glyph and stays untinted.
    return seen > 0;
}

// Wraps an icon and recolours its dark glyphs when the palette's text is light. Coloured pictures
// pass through unchanged, as do all pictures under a palette with dark text.
class PaletteGlyphEngine : public QIconEngine {
public:
    explicit PaletteGlyphEngine(QIcon source)
        : m_source(std::move(source))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asking for the device's own pixel ratio gives a sharp picture on a scaled screen.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap shown = scaledPixmap(rect.size(), mode, state, scale);
        painter->drawPixmap(rect, shown);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap source = m_source.pixmap(size, scale, mode, state);
        const QPalette palette = QGuiApplication::palette();
        const QColor ink = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        // The cheap tests come first; converting and scanning the image is left to palettes with
        // light text.
        if (source.isNull() || luminance(ink) < 0.4)
            return source;
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!isBlackGlyph(image))
            return source;
        QPainter painter(&image);
        // SourceIn keeps the alpha of the glyph and replaces its colour, so smooth edges survive
        // the fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), ink);
        painter.end();
        QPixmap tinted = QPixmap::fromImage(image);
        tinted.setDevicePixelRatio(source.devicePixelRatio());
        return tinted;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.availableSizes(mode, state);
    }

    QIconEngine *clone() const override { return new PaletteGlyphEngine(m_source); }
    QString key() const override { return QStringLiteral("fotolist-palette-glyph"); }

private:
    QIcon m_source;
};

// Renders an icon by calling a drawing function with the current palette, at whatever size is
// asked for. The on/off state has no influence; a disabled mode reaches the function as false in
// its last argument.
class DrawnEngine : public QIconEngine {
public:
    explicit DrawnEngine(IconPainter draw)
        : m_draw(std::move(draw))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_draw(*painter, QRectF(rect), QGuiApplication::palette(), mode != QIcon::Disabled);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap pixmap(size * scale);
        // A new pixmap has undefined contents, and the drawing function need not cover all of it.
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, pixmap.rect(), mode, state);
        }
        // Set after painting, so the function draws in real pixels: a size of 16 x 16 at scale 2
        // is painted as 32 x 32 and then shown as 16 x 16.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new DrawnEngine(m_draw); }
    QString key() const override { return QStringLiteral("fotolist-drawn"); }

private:
    IconPainter m_draw;
};

} // namespace

QIcon drawnIcon(IconPainter draw)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnEngine(std::move(draw)));
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Runs from 1 for equal luminance to 21 for black on white, whichever colour is given first.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &background, double minimum)
{
    if (contrastRatio(wanted, background) >= minimum)
        return wanted;
    // Near 0.18 black and white contrast about equally with the background, roughly 4.6 each, so
    // this picks the direction with more room.
    const bool darkBackground = luminance(background) < 0.18;
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    wanted.toHsl().getHslF(&hue, &saturation, &lightness);
    // The fallback when no step reaches the minimum, as with a minimum that even black or white
    // can't meet.
    QColor best = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    // Moves the lightness in twentieths of the way to white or black, keeping hue and saturation,
    // and stops at the first step that suffices. Pure blue on black has a ratio of 2.44; for a
    // minimum of 3.0 it goes from lightness 0.5 to 0.6 at step 4, which gives about 3.06.
    for (int step = 1; step <= 20; ++step) {
        const float l = darkBackground ? lightness + (1.0f - lightness) * float(step) / 20.0f
                                       : lightness * (1.0f - float(step) / 20.0f);
        const QColor tried = QColor::fromHslF(hue, saturation, l).toRgb();
        if (contrastRatio(tried, background) >= minimum) {
            best = tried;
            break;
        }
    }
    return best;
}

void keepTextColour(QWidget *widget, const QColor &wanted)
{
    new TextColourKeeper(widget, wanted);
}

QIcon followingPalette(const QIcon &icon)
{
    // A null icon is handed back unwrapped, so the caller can still recognise it as null.
    if (icon.isNull())
        return icon;
    return QIcon(new PaletteGlyphEngine(icon));
}

} // namespace fotolist
