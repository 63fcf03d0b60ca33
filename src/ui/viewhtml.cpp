#include "viewhtml.h"

#include "dialogs.h"
#include "imagelists.h"
#include "kplabel.h"
#include "pages/templatecheck.h"
#include "text/cp1251.h"
#include "text/textfile.h"
#include "windowparts.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace fotolist {

const QColor TfrmViewHTML::LinkColor(0, 0, 255);
const QColor TfrmViewHTML::TagColor(255, 0, 255);
const QColor TfrmViewHTML::UnknownTagColor(255, 0, 0);

namespace {

} // namespace

// The offsets must come from the text now in the view, as they are used unchecked as document
// positions. The work goes through a separate cursor on the document, so the view's own caret and
// selection are not used; the caller moves the caret with the returned offset.
int applyTemplateMarks(QPlainTextEdit *view, const QList<TemplateMark> &marks)
{
    QTextDocument *document = view->document();
    QTextCursor cursor(document);
    // One edit block makes all the colour changes count as a single edit, so the document is not
    // laid out anew for each mark.
    cursor.beginEditBlock();
    int last = 0;
    for (const TemplateMark &mark : marks) {
        cursor.setPosition(mark.offset);
        // Moving with KeepAnchor selects the range: a mark with offset 10 and length 5 gives
        // anchor 10 and position 15, which covers characters 10 to 14.
        cursor.setPosition(mark.offset + mark.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(mark.kind == TemplateMark::Link ? TfrmViewHTML::LinkColor
                                                             : TfrmViewHTML::TagColor);
        // Merging changes the text colour alone; setting the format would replace the other
        // character properties as well.
        cursor.mergeCharFormat(format);
        last = mark.offset;
    }
    cursor.endEditBlock();
    return last;
}

TfrmViewHTML::TfrmViewHTML(Dialogs *dialogs, const QStringList &backLinkTags, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_backLinkTags(backLinkTags)
    , m_fsMain(this, QStringLiteral("TfrmViewHTML"))
{
    setObjectName(QStringLiteral("frmViewHTML"));
    // The place of the window's own area: the window manager keeps it there, frame or not.
    setGeometry(314, 185, 630, 463);
    setSizeGripEnabled(false);

    m_reView = new QPlainTextEdit(this);
    m_reView->setObjectName(QStringLiteral("reView"));
    m_reView->setReadOnly(true);
    m_reView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_reView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_reView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_reView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_reView->document()->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Courier New"), font.family()});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    m_reView->setFont(font);
    // The marks' colours are made for a white page: the page is white and its text black in
    // every palette. The selection stays visible when the view loses the focus.
    QPalette palette = m_reView->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_reView->setPalette(palette);

    m_pmRE = new QMenu(this);
    m_pmRE->setObjectName(QStringLiteral("pmRE"));
    auto *miRECopy = m_pmRE->addAction(QStringLiteral("Копировать"));
    miRECopy->setObjectName(QStringLiteral("miRECopy"));
    miRECopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    auto *miREFind = m_pmRE->addAction(QStringLiteral("Найти..."));
    miREFind->setObjectName(QStringLiteral("miREFind"));
    miREFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(miREFind, &QAction::triggered, this, &TfrmViewHTML::miREFindClick);
    addAction(miREFind);
    m_pmRE->addSeparator();
    auto *n1 = m_pmRE->addAction(QStringLiteral("Выделить все"));
    n1->setObjectName(QStringLiteral("N1"));
    n1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction *action : {miRECopy, n1}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        m_reView->addAction(action);
    }
    connect(miRECopy, &QAction::triggered, this, &TfrmViewHTML::miRECopyClick);
    connect(n1, &QAction::triggered, this, &TfrmViewHTML::N1Click);
    m_reView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_reView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_pmRE->popup(m_reView->viewport()->mapToGlobal(pos)); });

    // The search line under the text: Ctrl+F opens it, Enter finds the next place (from the
    // start again after the last), Escape closes it.
    m_meFind = new QLineEdit(this);
    m_meFind->setObjectName(QStringLiteral("meFind"));
    m_meFind->setPlaceholderText(QStringLiteral("Найти..."));
    m_meFind->setClearButtonEnabled(true);
    m_meFind->setVisible(false);
    m_meFind->installEventFilter(this);

    QWidget *strip = createViewerStrip(this, &m_lblHint, &m_exit);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_reView, 1);
    layout->addWidget(m_meFind);
    layout->addWidget(strip);

    connect(m_reView, &QPlainTextEdit::cursorPositionChanged, this,
            &TfrmViewHTML::reViewSelectionChange);
    connect(m_reView, &QPlainTextEdit::selectionChanged, this,
            &TfrmViewHTML::reViewSelectionChange);

    // FormCreate
    setWindowIcon(ImageList::il32()->icon(6));
    m_fsMain.setIniFileName(SettingsFile());
    m_fsMain.setActive(true);
}

TfrmViewHTML::~TfrmViewHTML() = default;

void TfrmViewHTML::miREFindClick()
{
    m_meFind->setVisible(true);
    m_meFind->setFocus(Qt::ShortcutFocusReason);
    m_meFind->selectAll();
}

bool TfrmViewHTML::findNext()
{
    const QString wanted = m_meFind->text();
    if (wanted.isEmpty())
        return false;
    if (m_reView->find(wanted))
        return true;
    // From the start again; the caret stays where it was when the text is nowhere.
    const QTextCursor before = m_reView->textCursor();
    m_reView->moveCursor(QTextCursor::Start);
    if (m_reView->find(wanted))
        return true;
    m_reView->setTextCursor(before);
    m_lblHint->setText(QStringLiteral("Не найдено: %1").arg(wanted));
    return false;
}

bool TfrmViewHTML::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the search line finds, rather than pressing the window's "Выход".
    if (watched == m_meFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            findNext();
            return true;
        }
    }
    // Escape in the search line closes the line, not the window.
    if (watched == m_meFind
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Taken before the window's cancel button can take it as its shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_meFind->setVisible(false);
        m_reView->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Showing and hiding a dialog both come through this virtual method, exec included, so one
// override serves them all; hiding skips the restore.
void TfrmViewHTML::setVisible(bool visible)
{
    // Placed before the dialog centres itself and before it is on the screen, so that the
    // window manager puts it where it was.
    if (visible)
        m_fsMain.restoreOnFirstShow();
    QDialog::setVisible(visible);
}

// The exit button, Escape and closing the window all end in reject, which calls this. The
// placement is saved first, as QDialog::done hides the window.
void TfrmViewHTML::done(int result)
{
    m_fsMain.saveIfRead();
    QDialog::done(result);
}

void TfrmViewHTML::ShowTemplate(const QString &fileName)
{
    if (LoadTemplate(fileName))
        m_dialogs->execModal(this);
}

// An empty name skips the reading and counts as success: the text already in the view stays and is
// marked again. After a failed read the view is empty, and the method returns before the title and
// the marks are touched.
bool TfrmViewHTML::LoadTemplate(const QString &fileName)
{
    m_templateFile = fileName;
    if (!m_templateFile.isEmpty()) {
        // Clearing and filling the view move the caret; the flag keeps those moves out of the
        // position line.
        m_marking = true;
        m_reView->clear();
        QByteArray bytes;
        QString error;
        const bool loaded = textfile::readFile(m_templateFile, &bytes, &error);
        // UTF-8 templates show as UTF-8, every other one as code page 1251.
        if (loaded)
            m_reView->setPlainText(textfile::decodeAs(bytes, textfile::templateEncoding(bytes)));
        m_reView->document()->setModified(false);
        m_marking = false;
        if (!loaded) {
            m_dialogs->warningYesNo(
                this, QStringLiteral("Ошибка"),
                QStringLiteral("Не могу открыть файл: '%1'.").arg(m_templateFile));
            return false;
        }
    }
    setWindowTitle(m_templateFile);
    MarkTags();
    return true;
}

// The order matters: the known marks and the caret come first, then the position line, and the
// unknown tags last, because their list replaces the position in the same label.
void TfrmViewHTML::MarkTags()
{
    // The view's own text, with its own line breaks (one character each), is what is
    // searched, so every position found is a position of the view.
    const QString text = m_reView->document()->toPlainText();
    const QList<TemplateMark> marks = templateMarks(text, m_backLinkTags);
    // Silences the signals from placing the caret, so the position is written at most once, by the
    // direct call below.
    m_marking = true;
    const int caret = applyTemplateMarks(m_reView, marks);
    QTextCursor cursor = m_reView->textCursor();
    cursor.setPosition(caret);
    m_reView->setTextCursor(cursor);
    // The caret may lie far down or right; the text is shown from its beginning.
    m_reView->horizontalScrollBar()->setValue(0);
    m_reView->verticalScrollBar()->setValue(0);
    m_marking = false;
    // The marking moved the caret: its place shows, unless nothing was marked.
    if (!marks.isEmpty())
        reViewSelectionChange();
    markUnknownTags(text);
}

void TfrmViewHTML::markUnknownTags(const QString &text)
{
    // Text between tildes that looks like a tag but is none stays in the pages as it is:
    // red, and listed in the position line, under the caret's place once it moves.
    QStringList found;
    QTextCursor cursor(m_reView->document());
    m_marking = true;
    cursor.beginEditBlock();
    for (const TemplateProblem &problem : checkTemplate(text, m_backLinkTags)) {
        if (problem.kind != TemplateProblem::UnknownTag)
            continue;
        cursor.setPosition(problem.offset);
        cursor.setPosition(problem.offset + problem.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(UnknownTagColor);
        cursor.mergeCharFormat(format);
        found << QStringLiteral("%1 (строка %2)").arg(problem.text).arg(problem.line);
    }
    cursor.endEditBlock();
    m_marking = false;
    m_unknownTags = found;
    if (!found.isEmpty())
        m_lblHint->setText(unknownTagsLine());
}

QString TfrmViewHTML::unknownTagsLine() const
{
    return QStringLiteral("Неизвестные теги: ") + m_unknownTags.join(QStringLiteral(", "));
}

std::pair<int, int> TfrmViewHTML::GetRichEditCaret(const QPlainTextEdit *view)
{
    const int start = view->textCursor().selectionStart();
    const QTextBlock block = view->document()->findBlock(start);
    return {block.blockNumber(), start - block.position()};
}

void TfrmViewHTML::reViewSelectionChange()
{
    if (m_marking)
        return;
    const auto [line, column] = GetRichEditCaret(m_reView);
    QString shown = QStringLiteral("Строка: %1 Колонка: %2").arg(line + 1).arg(column + 1);
    // The check stays in sight: the viewer never changes the text it was made for.
    if (!m_unknownTags.isEmpty())
        shown += QLatin1Char('\n') + unknownTagsLine();
    m_lblHint->setText(shown);
}

void TfrmViewHTML::miRECopyClick()
{
    m_reView->copy();
}

void TfrmViewHTML::N1Click()
{
    m_reView->selectAll();
}

} // namespace fotolist
