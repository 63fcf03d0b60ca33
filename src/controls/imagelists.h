#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QStyle>
#include <vector>

class QPainter;

namespace fotolist {

// An icon of the desktop's theme by its freedesktop name, else the given fallback. Looked up
// once per name: Qt does not remember the names a theme lacks, and the lists ask often.
QIcon themeIcon(const QString &name, const QIcon &fallback);

// A list of same-sized pictures addressed by number, shared by the controls of all windows.
// Controls hold a pointer to a list without owning it and repaint on changed().
class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(int size, std::vector<QIcon> icons, QObject *parent = nullptr);

    int count() const { return int(m_icons.size()); }
    int width() const { return m_size; }
    int height() const { return m_size; }
    QSize size() const { return QSize(m_size, m_size); }
    bool isValidIndex(int index) const { return index >= 0 && index < count(); }

    // A null icon or pixmap for a number outside the list.
    QIcon icon(int index) const;
    QPixmap pixmap(int index, bool enabled = true) const;
    // Top-left corner at the point; greyed when not enabled.
    void draw(QPainter *painter, const QPoint &at, int index, bool enabled = true) const;

    void replace(int index, const QIcon &icon);

    // The small (16 x 16) and large (32 x 32) lists of the program. They live as long as the
    // application object.
    static ImageList *il16();
    static ImageList *il32();

Q_SIGNALS:
    void changed();

private:
    int m_size;
    std::vector<QIcon> m_icons;
};

} // namespace fotolist
