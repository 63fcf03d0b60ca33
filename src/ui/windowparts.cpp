#include "windowparts.h"

#include "imagelists.h"
#include "kplabel.h"

#include <QHBoxLayout>
#include <QPushButton>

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

} // namespace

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
    layout->addWidget(*hint, 1);
    layout->addWidget(createExitPanel(strip, exit));
    return strip;
}

} // namespace fotolist
