#pragma once

#include <QObject>
#include <QString>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace fotolist {

class Dialogs;
class Project;
class PropertyPages;

// The commands of the three template fields: choose a file for a field, show the file's
// text with its tags marked, and, for the list page and the picture pages, use no template.
// The fields are read-only; a command sets a field's text and the field's change handler
// stores it. The three choose commands share one file dialog and its starting folder.
class TemplateCommands : public QObject {
    Q_OBJECT
public:
    // programFolder: where the theme template's first dialog opens.
    TemplateCommands(Dialogs *dialogs, Project *project, QWidget *window,
                     const QString &programFolder);

    // The fields the commands work on; set once the pages exist.
    void setPages(PropertyPages *pages) { m_pages = pages; }

    // The starting folder of the template dialog, kept between runs.
    const QString &odHtmlInitialDir() const { return m_initialDir; }
    void setOdHtmlInitialDir(const QString &dir) { m_initialDir = dir; }

    QAction *acListThemeHTML() const { return m_acListThemeHTML; }
    QAction *acListThemeView() const { return m_acListThemeView; }
    QAction *acListThemeClearHTML() const { return m_acListThemeClearHTML; }
    QAction *acThemeGetHTML() const { return m_acThemeGetHTML; }
    QAction *acThemeViewHTML() const { return m_acThemeViewHTML; }
    QAction *acPicGetHTML() const { return m_acPicGetHTML; }
    QAction *acPicViewHTML() const { return m_acPicViewHTML; }
    QAction *acPicClearHTML() const { return m_acPicClearHTML; }
    // The menus of the buttons' arrows.
    QMenu *listThemeMenu() const { return m_listThemeMenu; }
    QMenu *themeMenu() const { return m_themeMenu; }
    QMenu *picMenu() const { return m_picMenu; }

    void acListThemeHTMLExecute();
    void acThemeGetHTMLExecute();
    void acPicGetHTMLExecute();
    void acListThemeViewExecute();
    void acThemeViewHTMLExecute();
    void acPicViewHTMLExecute();
    void acListThemeClearHTMLExecute();
    void acPicClearHTMLExecute();

private:
    void chooseTemplate(QLineEdit *field);
    void viewTemplate(const QLineEdit *field);
    QLineEdit *field(const char *name) const;

    Dialogs *m_dialogs;
    Project *m_project;
    QWidget *m_window;
    QString m_programFolder;
    PropertyPages *m_pages = nullptr;
    QString m_initialDir;

    QAction *m_acListThemeHTML;
    QAction *m_acListThemeView;
    QAction *m_acListThemeClearHTML;
    QAction *m_acThemeGetHTML;
    QAction *m_acThemeViewHTML;
    QAction *m_acPicGetHTML;
    QAction *m_acPicViewHTML;
    QAction *m_acPicClearHTML;
    QMenu *m_listThemeMenu;
    QMenu *m_themeMenu;
    QMenu *m_picMenu;
};

} // namespace fotolist
