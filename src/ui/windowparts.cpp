#include "windowparts.h"

#include "imagelists.h"
#include "kplabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <algorithm>

namespace fotolist {

namespace {

// White in a light palette: the background and the text of a text field, so that the text
// reads in any palette, a dark one too.
void makeWhite(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Base);
    widget->setForegroundRole(QPalette::Text);
}

// The narrowest a tab may be: its picture where the style puts it (half the style's room
// beside a tab's contents in from its left edge) and a few pixels after it.
int compactTabWidth(const QTabBar *bar)
{
    return bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2
        + bar->iconSize().width() + 4;
}

class CompactTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    QSize minimumSizeHint() const override
    {
        // Qt asks for 75 pixels beside the scroll buttons; one tab's picture is enough.
        const QSize base = QTabBar::minimumSizeHint();
        if (!usesScrollButtons() || count() == 0)
            return base;
        // The bar lays its two scroll buttons out at this width, whatever they would like.
        const int buttons
            = 2 * style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth, nullptr, this);
        return QSize(std::min(base.width(), buttons + compactTabWidth(this)), base.height());
    }

protected:
    QSize minimumTabSizeHint(int index) const override
    {
        // Qt keeps two letters and the ellipsis of a shortened tab; this one keeps its
        // picture at least, and shortens its text to what room there is.
        const QSize full = tabSizeHint(index);
        return QSize(std::min(full.width(), compactTabWidth(this)), full.height());
    }
};

} // namespace

PageControl::PageControl(QWidget *parent)
    : QTabWidget(parent)
{
    setTabBar(new CompactTabBar(this));
}

QSize PageControl::minimumSizeHint() const
{
    // The pages scroll: at the smallest the tab bar decides, not what the pages hold.
    const QSize base = QTabWidget::minimumSizeHint();
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return QSize(std::min(base.width(), tabBar()->minimumSizeHint().width() + frame),
                 base.height());
}

TKpLabel *createHintPanel(QWidget *parent)
{
    auto *label = new TKpLabel(parent);
    label->setObjectName(QStringLiteral("lblHint"));
    label->setWordWrap(true);
    makeWhite(label);
    label->setContentsMargins(2, 2, 2, 2);
    label->SetImages(ImageList::il32());
    label->SetImageIndex(0);
    return label;
}

QWidget *createExitPanel(QWidget *parent, QPushButton **button)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("exitPanel"));
    panel->setFixedWidth(90);
    makeWhite(panel);
    auto *layout = new QHBoxLayout(panel);
    *button = new QPushButton(QStringLiteral("Выход"), panel);
    (*button)->setObjectName(QStringLiteral("btnExit"));
    layout->addWidget(*button);
    return panel;
}

QWidget *createViewerStrip(QWidget *parent, TKpLabel **hint, QPushButton **exit)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("bottomStrip"));
    strip->setFixedHeight(41);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *hint = createHintPanel(strip);
    // The hint takes all the width that the fixed 90 pixels of the exit panel leave.
    layout->addWidget(*hint, 1);
    layout->addWidget(createExitPanel(strip, exit));
    return strip;
}

} // namespace fotolist
