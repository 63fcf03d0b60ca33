#pragma once

#include <QObject>

class QLineEdit;
class QSlider;
class QToolButton;
class QTreeWidget;
class QWidget;
class QGridLayout;

namespace fotolist {

class Dialogs;
class Project;

// The editor of the project's back-link rows: the list lvBack, the level tbBack, the file
// name meBack, and the buttons that add a row and delete the last one.
class BackLinkEditor : public QObject {
    Q_OBJECT
public:
    // Puts its controls into layout from row on, in the page parent.
    BackLinkEditor(Project *project, Dialogs *dialogs, QWidget *window, QWidget *parent,
                   QGridLayout *layout, int row);

    QTreeWidget *list() const { return m_lvBack; }
    QSlider *level() const { return m_tbBack; }
    QLineEdit *fileName() const { return m_meBack; }
    bool syncGuard() const { return m_syncGuard; }

    // The list follows the project's rows.
    void syncRows();

    void ToolButton12Click();
    void ToolButton8Click();
    void tbBackChange();

private:
    void showCurrentRow();

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    QTreeWidget *m_lvBack;
    QSlider *m_tbBack;
    QLineEdit *m_meBack;
    QToolButton *m_add;
    QToolButton *m_delete;
    // Set while the editor shows a row, so that showing it does not write it back.
    bool m_syncGuard = false;
};

} // namespace fotolist
