#include "imagelists.h"

#include "palettecolours.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>
#include <cmath>

namespace fotolist {

namespace {

QHash<QString, QIcon> &iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

void clearIconCache()
{
    // Icons must not outlive the application object.
    iconCache().clear();
}

// A picture of our own where the style has none that fits: a plus or a minus sign.
QIcon drawnSign(bool plus)
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = plus ? QColor(0, 128, 0) : QColor(176, 0, 0);
        const int margin = size / 5;
        const int thick = qMax(2, size / 6);
        const int mid = (size - thick) / 2;
        painter.fillRect(margin, mid, size - 2 * margin, thick, colour);
        if (plus)
            painter.fillRect(mid, margin, thick, size - 2 * margin, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A new page: the sheet in the palette's colours of a text field (white with a black edge in
// a light palette), so it shows on a light tool bar as on a dark one.
QIcon drawnNewPage()
{
    return drawnIcon([](QPainter &painter, const QRectF &r, const QPalette &palette, bool enabled) {
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        const qreal u = r.width() / 32.0;
        const qreal fold = 8 * u;
        const QRectF sheet(r.left() + 6 * u, r.top() + 3 * u, 20 * u, 26 * u);
        QPainterPath outline;
        outline.moveTo(sheet.topLeft());
        outline.lineTo(sheet.right() - fold, sheet.top());
        outline.lineTo(sheet.right(), sheet.top() + fold);
        outline.lineTo(sheet.bottomRight());
        outline.lineTo(sheet.bottomLeft());
        outline.closeSubpath();
        painter.setPen(QPen(palette.color(group, QPalette::Text), 1.5 * u));
        painter.setBrush(palette.color(group, QPalette::Base));
        painter.drawPath(outline);
        QPainterPath corner;
        corner.moveTo(sheet.right() - fold, sheet.top());
        corner.lineTo(sheet.right() - fold, sheet.top() + fold);
        corner.lineTo(sheet.right(), sheet.top() + fold);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(corner);
        // A green star of a new thing at the lower left.
        const QColor green = enabled ? QColor(40, 160, 60) : palette.color(group, QPalette::Text);
        painter.setPen(QPen(green, 3 * u, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(sheet.left() + 4 * u, sheet.bottom() - 5 * u);
        painter.drawLine(c - QPointF(4 * u, 0), c + QPointF(4 * u, 0));
        painter.drawLine(c - QPointF(0, 4 * u), c + QPointF(0, 4 * u));
    });
}

// The style's information sign, the run's triangle and the busy arrows come at 32 pixels
// only, blown up (and blurred) on a screen of twice the pixels: these are drawn at any scale.
QIcon drawnInformation()
{
    return drawnIcon([](QPainter &painter, const QRectF &r, const QPalette &palette, bool enabled) {
        const qreal u = r.width() / 32.0;
        const QColor blue
            = enabled ? QColor(30, 100, 200) : palette.color(QPalette::Disabled, QPalette::Text);
        const QRectF disc(r.left() + 2 * u, r.top() + 2 * u, 28 * u, 28 * u);
        painter.setPen(QPen(QColor(255, 255, 255), 1.5 * u));
        painter.setBrush(blue);
        painter.drawEllipse(disc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255));
        painter.drawEllipse(QPointF(disc.center().x(), r.top() + 9.5 * u), 2.2 * u, 2.2 * u);
        painter.drawRoundedRect(
            QRectF(disc.center().x() - 2 * u, r.top() + 13.5 * u, 4 * u, 11 * u), 1 * u, 1 * u);
    });
}

QIcon drawnPlay()
{
    return drawnIcon([](QPainter &painter, const QRectF &r, const QPalette &palette, bool enabled) {
        const qreal u = r.width() / 32.0;
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        QPainterPath triangle;
        triangle.moveTo(r.left() + 9 * u, r.top() + 6 * u);
        triangle.lineTo(r.left() + 27 * u, r.top() + 16 * u);
        triangle.lineTo(r.left() + 9 * u, r.top() + 26 * u);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        // Green, dark enough on a light tool bar and light enough on a dark one.
        painter.setBrush(enabled
                             ? readableOn(QColor(40, 160, 60), palette.color(QPalette::Window), 3.2)
                             : palette.color(group, QPalette::Text));
        painter.drawPath(triangle);
    });
}

QIcon drawnBusy()
{
    return drawnIcon([](QPainter &painter, const QRectF &r, const QPalette &palette, bool enabled) {
        const qreal u = r.width() / 32.0;
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        const QColor ink = enabled
            ? readableOn(QColor(30, 100, 200), palette.color(QPalette::Window), 3.2)
            : palette.color(group, QPalette::Text);
        const QRectF ring(r.left() + 6 * u, r.top() + 6 * u, 20 * u, 20 * u);
        painter.setPen(QPen(ink, 3 * u, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // Two arcs chasing each other, each with its arrowhead.
        for (int half = 0; half < 2; ++half) {
            const int start = 30 + half * 180;
            painter.drawArc(ring, start * 16, 120 * 16);
            const qreal end = qDegreesToRadians(qreal(start + 120));
            const QPointF tip(ring.center().x() + 10 * u * std::cos(end),
                              ring.center().y() - 10 * u * std::sin(end));
            const QPointF along(-std::sin(end), -std::cos(end)); // the arc's way on
            const QPointF out(std::cos(end), -std::sin(end));
            QPainterPath head;
            head.moveTo(tip + along * 4 * u);
            head.lineTo(tip + out * 4 * u);
            head.lineTo(tip - out * 4 * u);
            head.closeSubpath();
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawPath(head);
            painter.restore();
        }
    });
}

// A curved arrow turning back (undo) or, mirrored, forward (redo), in the palette's text
// colour.
QIcon drawnTurn(bool back)
{
    return drawnIcon([back](QPainter &painter, const QRectF &r, const QPalette &palette,
                            bool enabled) {
        const qreal u = r.width() / 32.0;
        const QColor ink
            = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        painter.save();
        if (!back) {
            painter.translate(r.left() + r.right(), 0);
            painter.scale(-1, 1);
        }
        QPainterPath curve;
        curve.moveTo(r.left() + 11 * u, r.top() + 11 * u);
        curve.lineTo(r.left() + 19 * u, r.top() + 11 * u);
        curve.cubicTo(r.left() + 30 * u, r.top() + 11 * u, r.left() + 30 * u, r.top() + 27 * u,
                      r.left() + 19 * u, r.top() + 27 * u);
        curve.lineTo(r.left() + 12 * u, r.top() + 27 * u);
        painter.setPen(QPen(ink, 3 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);
        QPainterPath head;
        head.moveTo(r.left() + 3 * u, r.top() + 11 * u);
        head.lineTo(r.left() + 12 * u, r.top() + 4 * u);
        head.lineTo(r.left() + 12 * u, r.top() + 18 * u);
        head.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(head);
        painter.restore();
    });
}

// A picture that cannot be shown: a frame in the palette's text colour, crossed in red.
QIcon drawnBrokenPicture()
{
    return drawnIcon([](QPainter &painter, const QRectF &r, const QPalette &palette, bool enabled) {
        const qreal u = r.width() / 32.0;
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        const QRectF frame(r.left() + 4 * u, r.top() + 6 * u, 24 * u, 20 * u);
        painter.setPen(QPen(palette.color(group, QPalette::Text), 2 * u));
        painter.setBrush(palette.color(group, QPalette::Base));
        painter.drawRect(frame);
        const QColor red = enabled
            ? readableOn(QColor(200, 30, 30), palette.color(QPalette::Base), 3.2)
            : palette.color(group, QPalette::Text);
        painter.setPen(QPen(red, 3 * u, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(frame.topLeft() + QPointF(5 * u, 4 * u),
                         frame.bottomRight() - QPointF(5 * u, 4 * u));
        painter.drawLine(frame.bottomLeft() + QPointF(5 * u, -4 * u),
                         frame.topRight() + QPointF(-5 * u, 4 * u));
    });
}

enum Fallback : int {
    SignPlus = -1,
    SignMinus = -2,
    NewPage = -3,
    Information = -4,
    Play = -5,
    Busy = -6,
    Undo = -7,
    Redo = -8,
    BrokenPicture = -9
};

struct IconEntry {
    const char *name; // freedesktop icon name
    int fallback; // QStyle::StandardPixmap, or a drawn sign
};

// The small list, by number: page tabs, field captions, tree nodes, menu commands.
const IconEntry SmallIcons[] = {
    {"document-properties", QStyle::SP_FileDialogInfoView}, // 0 page "Параметры"
    {"folder-pictures", QStyle::SP_DirHomeIcon}, // 1 project
    {"folder", QStyle::SP_DirIcon}, // 2 theme
    {"folder-new", QStyle::SP_FileDialogNewFolder}, // 3 add a theme
    {"edit-undo", QStyle::SP_ArrowBack}, // 4 default value
    {"folder-open", QStyle::SP_DirOpenIcon}, // 5 page "Тема"
    {"folder-open", QStyle::SP_DirOpenIcon}, // 6 theme folder
    {"folder-download", QStyle::SP_DirLinkIcon}, // 7 add a folder of files
    {"image-x-generic", QStyle::SP_FileIcon}, // 8 picture
    {"insert-image", QStyle::SP_FileDialogContentsView}, // 9 add a file, link target
    {"view-preview", QStyle::SP_FileDialogContentsView}, // 10
    {"image-x-generic", QStyle::SP_FileIcon}, // 11 page "Картинка"
    {"document-open", QStyle::SP_DialogOpenButton}, // 12 picture file
    {"edit-find", QStyle::SP_FileDialogContentsView}, // 13
    {"drive-harddisk", QStyle::SP_DriveHDIcon}, // 14 output folder
    {"edit-delete", QStyle::SP_TrashIcon}, // 15 delete
    {"zoom-fit-best", QStyle::SP_TitleBarNormalButton}, // 16 picture size
    {"format-justify-fill", QStyle::SP_FileDialogListView}, // 17 columns by rows
    {"text-html", QStyle::SP_FileDialogDetailedView}, // 18 template
    {"text-x-generic", QStyle::SP_FileIcon}, // 19
    {"preferences-system", QStyle::SP_ComputerIcon}, // 20 page "Дополнительно"
    {"go-up", QStyle::SP_ArrowUp}, // 21 back-link level
    {"go-down", QStyle::SP_ArrowDown}, // 22
    {"document-print-preview", QStyle::SP_FileDialogContentsView}, // 23 view
    {"edit-clear", QStyle::SP_LineEditClearButton}, // 24
    {"list-add", SignPlus}, // 25 add a row
    {"list-remove", SignMinus}, // 26 delete the last row
    {"image-missing", BrokenPicture}, // 27 a picture that cannot be shown
};

// The large list: the tool bar and the hint panels.
const IconEntry LargeIcons[] = {
    {"dialog-information", Information}, // 0 hint panel
    {"document-new", NewPage}, // 1 new project
    {"application-exit", QStyle::SP_DialogCloseButton}, // 2 exit
    {"document-open", QStyle::SP_DialogOpenButton}, // 3 open
    {"document-save", QStyle::SP_DialogSaveButton}, // 4 save
    {"view-list-details", QStyle::SP_FileDialogListView}, // 5 tree menu
    {"camera-photo", QStyle::SP_FileDialogContentsView}, // 6 pictures only
    {"media-playback-start", Play}, // 7 run
    {"help-browser", QStyle::SP_DialogHelpButton}, // 8 help
    {"system-run", Busy}, // 9 a task at work
    {"edit-undo", Undo}, // 10 undo
    {"edit-redo", Redo}, // 11 redo
};

template<std::size_t N> std::vector<QIcon> iconsOf(const IconEntry (&entries)[N])
{
    std::vector<QIcon> icons;
    icons.reserve(N);
    QStyle *style = QApplication::style();
    for (const IconEntry &entry : entries) {
        QIcon fallback;
        if (entry.fallback == SignPlus || entry.fallback == SignMinus)
            fallback = drawnSign(entry.fallback == SignPlus);
        else if (entry.fallback == NewPage)
            fallback = drawnNewPage();
        else if (entry.fallback == Information)
            fallback = drawnInformation();
        else if (entry.fallback == Play)
            fallback = drawnPlay();
        else if (entry.fallback == Busy)
            fallback = drawnBusy();
        else if (entry.fallback == Undo || entry.fallback == Redo)
            fallback = drawnTurn(entry.fallback == Undo);
        else if (entry.fallback == BrokenPicture)
            fallback = drawnBrokenPicture();
        else if (style)
            fallback
                = followingPalette(style->standardIcon(QStyle::StandardPixmap(entry.fallback)));
        icons.push_back(themeIcon(QString::fromLatin1(entry.name), fallback));
    }
    return icons;
}

} // namespace

QIcon themeIcon(const QString &name, const QIcon &fallback)
{
    QHash<QString, QIcon> &cache = iconCache();
    static bool cleanupInstalled = false;
    if (!cleanupInstalled) {
        qAddPostRoutine(clearIconCache);
        cleanupInstalled = true;
    }
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return it->isNull() ? fallback : *it;
    const QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
    cache.insert(name, icon);
    return icon.isNull() ? fallback : icon;
}

ImageList::ImageList(int size, std::vector<QIcon> icons, QObject *parent)
    : QObject(parent)
    , m_size(size)
    , m_icons(std::move(icons))
{
}

QIcon ImageList::icon(int index) const
{
    return isValidIndex(index) ? m_icons[std::size_t(index)] : QIcon();
}

QPixmap ImageList::pixmap(int index, bool enabled) const
{
    if (!isValidIndex(index))
        return QPixmap();
    return m_icons[std::size_t(index)].pixmap(size(), enabled ? QIcon::Normal : QIcon::Disabled);
}

void ImageList::draw(QPainter *painter, const QPoint &at, int index, bool enabled) const
{
    if (!isValidIndex(index))
        return;
    m_icons[std::size_t(index)].paint(painter, QRect(at, size()), Qt::AlignCenter,
                                      enabled ? QIcon::Normal : QIcon::Disabled);
}

void ImageList::replace(int index, const QIcon &icon)
{
    if (!isValidIndex(index))
        return;
    m_icons[std::size_t(index)] = icon;
    Q_EMIT changed();
}

ImageList *ImageList::il16()
{
    static QPointer<ImageList> list;
    if (!list)
        list = new ImageList(16, iconsOf(SmallIcons), qApp);
    return list;
}

ImageList *ImageList::il32()
{
    static QPointer<ImageList> list;
    if (!list)
        list = new ImageList(32, iconsOf(LargeIcons), qApp);
    return list;
}

} // namespace fotolist
