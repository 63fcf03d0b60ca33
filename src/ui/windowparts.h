#pragma once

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

} // namespace fotolist
