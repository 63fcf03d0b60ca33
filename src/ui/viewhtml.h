#pragma once

#include "formstorage.h"
#include "pages/templatemarks.h"

#include <QDialog>
#include <QStringList>
#include <utility>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace fotolist {

class Dialogs;
class TKpLabel;

// Colours the ranges of a template's text in a text view whose text the marks were found in.
// Returns the start of the last range (0 when there is none): where the caret is left.
int applyTemplateMarks(QPlainTextEdit *view, const QList<TemplateMark> &marks);

// The template text viewer: a template file as plain text in code page 1251, read-only,
// with its link elements in blue and its template and back-link tags in magenta, and the
// caret's line and column under the text. Shown modally for one file and released.
class TfrmViewHTML : public QDialog {
    Q_OBJECT
public:
    // backLinkTags: the tags of the main window's back-link rows, in their order.
    TfrmViewHTML(Dialogs *dialogs, const QStringList &backLinkTags, QWidget *parent = nullptr);
    ~TfrmViewHTML() override;

    static const QColor LinkColor;
    static const QColor TagColor;
    static const QColor UnknownTagColor;
    // The unknown tags of the template shown, as listed in the position line.
    const QStringList &unknownTags() const { return m_unknownTags; }

    const QString &TemplateFile() const { return m_templateFile; }

    // Loads the file and, when that worked, shows the window modally.
    void ShowTemplate(const QString &fileName);
    // False after the failure has been reported.
    bool LoadTemplate(const QString &fileName);
    void MarkTags();

    // Zero-based line and column of the start of the view's selection.
    static std::pair<int, int> GetRichEditCaret(const QPlainTextEdit *view);

    QPlainTextEdit *reView() const { return m_reView; }
    TKpLabel *lblHint() const { return m_lblHint; }
    QMenu *pmRE() const { return m_pmRE; }

    void reViewSelectionChange();
    void miRECopyClick();
    void N1Click();
    // Ctrl+F: the search line under the text.
    void miREFindClick();
    // Selects the next place of the search line's text, from the start again after the last;
    // false when the text is nowhere.
    bool findNext();
    QLineEdit *meFind() const { return m_meFind; }

    void done(int result) override;

public:
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Dialogs *m_dialogs;
    QString unknownTagsLine() const;
    void markUnknownTags(const QString &text);

    QStringList m_backLinkTags;
    QStringList m_unknownTags;
    QString m_templateFile;
    bool m_marking = false;
    QPlainTextEdit *m_reView;
    TKpLabel *m_lblHint;
    QPushButton *m_exit;
    QMenu *m_pmRE;
    QLineEdit *m_meFind;
    FormStorage m_fsMain;
};

} // namespace fotolist
