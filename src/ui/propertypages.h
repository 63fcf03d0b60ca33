#pragma once

#include "model/project.h"

#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QWidget;

namespace fotolist {

class BackLinkEditor;
class Dialogs;
class PreviewPicture;
class Project;
class TZeZozirev;

// The commands whose buttons sit on the pages.
struct PageActions {
    QAction *acSetPath = nullptr;
    QAction *acChangeFile = nullptr;
    QAction *acViewPic = nullptr;
    // The template fields' buttons: a click chooses a file, the arrow opens the menu.
    QAction *acListThemeHTML = nullptr;
    QMenu *listThemeMenu = nullptr;
    QAction *acThemeGetHTML = nullptr;
    QMenu *themeMenu = nullptr;
    QAction *acPicGetHTML = nullptr;
    QMenu *picMenu = nullptr;
};

// The four property pages of the main window: "Параметры" (the project node), "Тема" (the
// current theme), "Картинка" (the current picture) and "Дополнительно" (cell templates and
// back links). Each change handler compares the control's value with the stored one and
// stores and marks the project only when they differ; that comparison is what ends the
// round trip refresh -> control -> handler, so no flag is needed.
class PropertyPages : public QObject {
    Q_OBJECT
public:
    PropertyPages(Project *project, Dialogs *dialogs, QWidget *window, QTabWidget *pgMain,
                  const PageActions &actions);
    ~PropertyPages() override;

    enum Page { pgParameters, pgTheme, pgPicture, pgAdditional };
    QWidget *page(Page which) const;
    // The page that shows nodes of a kind, or null.
    QWidget *pageOfKind(NodeKind kind) const;

    // Empties the preset lists and fills them from the preset tables.
    void fillPresetLists();
    // The pages from the current nodes: the project, the theme, the picture and its preview.
    void refresh();
    // The preview of the current picture as its file is now: read again when the file was
    // changed, replaced or removed since it was last read, empty when it cannot be shown.
    void refreshPreview();

    const QString &previewFile() const { return m_previewFile; }
    QLineEdit *mePath() const { return m_mePath; }
    QLineEdit *mePicPath() const { return m_mePicPath; }
    QLineEdit *meTemplateMain() const { return m_meTemplateMain; }
    QLineEdit *mePublishTarget() const { return m_mePublishTarget; }
    QLineEdit *meTemplateTheme() const { return m_meTemplateTheme; }
    QLineEdit *meTemplatePic() const { return m_meTemplatePic; }
    QCheckBox *chExecuted() const { return m_chExecuted; }
    PreviewPicture *vPic() const { return m_vPic; }
    BackLinkEditor *backLinks() const { return m_backLinks; }

    void mePicPathChange();
    void cbResizeChange();
    void chExecutedClick();
    void chCoverClick();
    void meCellChange();
    void meCellPicChange();
    void showCellTemplates();

private:
    void buildParameters(const PageActions &actions);
    void buildTheme(const PageActions &actions);
    void buildPicture(const PageActions &actions);
    void buildAdditional();
    void connectFields();

    TZeZozirev *projectObject() const;
    TZeZozirev *themeObject() const;
    TZeZozirev *picObject() const;

    // The fields that only show and store a value of an object: connected once, and shown
    // from the same rows on every refresh.
    using Object = TZeZozirev *(PropertyPages::*)() const;
    struct TextField {
        QLineEdit *edit;
        Object object;
        const QString &(TZeZozirev::*get)() const;
        void (TZeZozirev::*set)(const QString &);
    };
    struct IndexField {
        QComboBox *combo;
        int (TZeZozirev::*get)() const;
        void (TZeZozirev::*set)(int);
    };
    std::vector<TextField> m_textFields;
    std::vector<IndexField> m_indexFields; // the theme's

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    QTabWidget *m_pgMain;
    QWidget *m_pages[4] = {};
    QString m_previewFile;
    // The file as it was when the preview last read it.
    FileStamp m_previewStamp;

    QLineEdit *m_meCaption = nullptr;
    QLineEdit *m_mePath = nullptr;
    QLineEdit *m_meTemplateMain = nullptr;
    QLineEdit *m_mePublishTarget = nullptr;
    QLineEdit *m_meThemeCaption = nullptr;
    QLineEdit *m_meThemePath = nullptr;
    QComboBox *m_cbThemeResize = nullptr;
    QComboBox *m_cbColsRows = nullptr;
    QLineEdit *m_meTemplateTheme = nullptr;
    QComboBox *m_cbTarget = nullptr;
    QLineEdit *m_meTemplatePic = nullptr;
    QLineEdit *m_mePicCaption = nullptr;
    QLineEdit *m_mePicPath = nullptr;
    QComboBox *m_cbResize = nullptr;
    QCheckBox *m_chExecuted = nullptr;
    QCheckBox *m_chCover = nullptr;
    PreviewPicture *m_vPic = nullptr;
    QLineEdit *m_meCell = nullptr;
    QLineEdit *m_meCellPic = nullptr;
    QCheckBox *m_chDownloads = nullptr;
    QComboBox *m_cbAlbums = nullptr; // none, the large copies, full size: Project::AlbumCopies
    BackLinkEditor *m_backLinks = nullptr;
};

} // namespace fotolist
