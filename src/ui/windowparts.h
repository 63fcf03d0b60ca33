#pragma once

#include <QTabWidget>

class QPushButton;
class QWidget;

namespace fotolist {

class TKpLabel;

// The white hint panel with the large list's image 0, as the main window and the viewers
// have it.
TKpLabel *createHintPanel(QWidget *parent);

// A white strip with the exit button ("Выход") at its right, as all viewers have.
QWidget *createExitPanel(QWidget *parent, QPushButton **button);

// A viewer's bottom strip: the hint panel, then the exit panel.
QWidget *createViewerStrip(QWidget *parent, TKpLabel **hint, QPushButton **exit);

// The main window's page control. Where the window is narrow, a tab gives up its text down to
// its picture, so that at the window's smallest size, beside the whole tree, one whole tab
// and the scroll buttons that bring in the others still fit.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
};

} // namespace fotolist
