/*
 * Shows how far a gallery run has come, takes the user's wish to stop, and at the end can turn
 * into a small window with buttons. Start resets and shows it; SetProgress, fileProgress and
 * keepAlive then handle pending events, which is how a click on the close button reaches
 * closeEvent while the run works on the same thread. A run ends either with Finish, which hides
 * the window, or with showFinished, which keeps it open. m_finished separates the two lives of the
 * window: it decides what closing, keys, showing and hiding do. m_cursorPushes counts the busy
 * cursors set here, so that just those are taken back.
 */
#include "progressform.h"

#include "appsetup.h"
#include "dialogs.h"
#include "imagelists.h"
#include "kpstatusbar.h"
#include "taskbarprogress.h"
#include "text/names.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace fotolist {

namespace {

constexpr int FormWidth = 422;
// Also the window's height without the status line, and the top of the button row at the run's
// end.
constexpr int StatusTop = 33;
constexpr int StatusHeight = 19;
constexpr int ButtonGap = 6;

// Message boxes of a run show the ordinary pointer over the busy one.
class ArrowCursor {
public:
    // Override cursors form a stack: this one goes on top, and the destructor takes it off again,
    // which brings the busy one back however the dialog ends.
    ArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TProgressForm::TProgressForm(Dialogs *dialogs, QWidget *owner)
    : QWidget(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Загрузка"));
    setCursor(Qt::WaitCursor);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image"));
    m_image->setGeometry(2, 0, 32, 32);
    m_image->setScaledContents(true);
    m_image->setPixmap(ImageList::il32()->pixmap(9));

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setGeometry(40, 8, 371, 16);
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setCursor(Qt::WaitCursor);

    m_statusBar = new TKpStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setGeometry(0, StatusTop, FormWidth, StatusHeight);
    m_statusBar->SetSimplePanel(true);
    m_statusBar->SetDistanceImageText(2);
    TKpStatusPanel *panel = m_statusBar->Panels()->Add();
    panel->SetStyle(psImageView);
    panel->SetWidth(50);
    m_statusBar->setVisible(false);

    // FormCreate
    m_savedTitle = applicationTitle();
    m_statusShown = false;
    // No events are handled here, as the buttons do not exist yet.
    setStatusText(QString(), false);
    setFixedSize(FormWidth, StatusTop);

    // The buttons of the run's end, hidden while it works.
    m_openGallery = new QPushButton(QStringLiteral("Открыть галерею"), this);
    m_openGallery->setObjectName(QStringLiteral("btnOpenGallery"));
    m_close = new QPushButton(QStringLiteral("Закрыть"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_publish = new QPushButton(QStringLiteral("Опубликовать"), this);
    m_publish->setObjectName(QStringLiteral("btnPublish"));
    for (QPushButton *button : {m_openGallery, m_close, m_publish}) {
        button->setCursor(Qt::ArrowCursor);
        button->setVisible(false);
    }
    connect(m_openGallery, &QPushButton::clicked, this, &TProgressForm::openGallery);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_publish, &QPushButton::clicked, this, [this] {
        if (!m_finished)
            return;
        // Closing deletes the window, but only later from the event loop, so the signal can still
        // be sent after it.
        close();
        Q_EMIT publishRequested();
    });
}

// hide() must be called here: in the base class destructor the event would no longer reach this
// class's hideEvent.
TProgressForm::~TProgressForm()
{
    // Released while shown: hidden first, so cursor, title and beep come as on any hiding.
    if (isVisible())
        hide();
    // Takes back cursors FormShow pushed while the window was not visible; after FormHide the
    // count is zero already.
    while (m_cursorPushes > 0) {
        QApplication::restoreOverrideCursor();
        --m_cursorPushes;
    }
}

// The window is 33 pixels high without the line and 52 with it.
void TProgressForm::ShowStatusLine(bool value)
{
    m_statusShown = value;
    m_statusBar->setVisible(value);
    setFixedSize(FormWidth, value ? StatusTop + StatusHeight : StatusTop);
}

// A text of spaces alone counts as empty and hides the line. handleEvents is false where the
// caller handles events itself afterwards or must not be re-entered, as while hiding.
void TProgressForm::setStatusText(const QString &s, bool handleEvents)
{
    QString withoutSpaces = s;
    withoutSpaces.remove(QLatin1Char(' '));
    if (!withoutSpaces.isEmpty()) {
        m_statusText = s;
        ShowStatusLine(true);
    } else {
        m_statusText.clear();
        ShowStatusLine(false);
    }
    m_statusBar->SetSimpleText(m_statusText);
    if (handleEvents)
        QCoreApplication::processEvents();
}

void TProgressForm::SetStatus(const QString &s)
{
    setStatusText(s, true);
}

void TProgressForm::SetCaptionText(const QString &s)
{
    m_captionText = s;
    setWindowTitle(s);
}

// Can be called again while the window is visible: the bar, the caption and an earlier stop
// request start afresh, and the window stays where it is.
void TProgressForm::Start(const QString &caption, int max)
{
    m_extraCount = 0;
    m_stopRequested = false;
    SetCaptionText(caption);
    // A maximum of 0 gives the range 0 to 0, which QProgressBar draws as a busy indicator;
    // SetProgress then reports 0%.
    m_progressBar->setMaximum(qMax(0, max));
    m_progressBar->setValue(0);
    if (!isVisible()) {
        if (const QScreen *screen
            = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        show();
    }
    // Showing the window has done this already; the call matters when it was visible before, and
    // it adds no second cursor.
    FormShow();
}

void TProgressForm::SetProgress(int value)
{
    // Removes only a line left by fileProgress; a text given through SetStatus stays.
    if (m_fileShown) {
        m_fileShown = false;
        setStatusText(QString(), false);
    }
    m_progressBar->setValue(value);
    const int max = m_progressBar->maximum();
    // Widened so that value * 100 cannot overflow. The result is rounded down: 3 of 7 gives 42,
    // and the titles end in " - 42%", or " - 42% [5]" with an extra count of 5.
    const int percent = max > 0 ? int(qint64(value) * 100 / max) : 0;
    QString suffix = QStringLiteral(" - %1%").arg(percent);
    if (m_extraCount > 0)
        suffix += QStringLiteral(" [%1]").arg(m_extraCount);
    // Built from the title saved at construction, not from the current one, so the suffixes do not
    // pile up.
    setApplicationTitle(m_savedTitle + suffix);
    setWindowTitle(m_captionText + suffix);
    if (m_taskbar && max > 0)
        m_taskbar->setProgress(double(value) / max);
    FormShow();
    Q_EMIT progressShown(value);
    // Last, when the display is up to date: a click on the close button is handled in here and
    // sets m_stopRequested.
    QCoreApplication::processEvents();
}

// Only asks and returns the answer; m_stopRequested is not changed here.
bool TProgressForm::confirmStop()
{
    ArrowCursor arrow;
    return m_dialogs->question(this, QStringLiteral("Подтверждение"),
                               QStringLiteral("Остановить процесс?"));
}

QString TProgressForm::openFailedText(const RunError &error)
{
    // The message says only that some field is wrong; below it, which one, as the pages
    // caption it, and what is wrong with its file.
    QString where;
    switch (error.source) {
    case RunError::ThemeTemplate:
        where = QStringLiteral("Тема «%1», «Шаблон темы:»").arg(error.theme);
        break;
    case RunError::PictureTemplate:
        where = QStringLiteral("Тема «%1», «Шаблон картинки:»").arg(error.theme);
        break;
    case RunError::ListTemplate:
        where = QStringLiteral("Проект, «Шаблон списка тем:»");
        break;
    case RunError::Picture:
        where = QStringLiteral("Тема «%1», картинка").arg(error.theme);
        break;
    }
    // An empty file name is tested first, as it means no template was chosen. With a name, the
    // detail is preferred and the bare name stands in when there is none.
    const QString what = error.fileName.isEmpty() ? QStringLiteral("шаблон не задан.")
        : error.detail.isEmpty()                  ? error.fileName
                                                  : error.detail;
    return error.message + QLatin1String("\r\n\r\n") + where + QLatin1String(": ") + what;
}

// Only a file that could not be opened gets the longer text and the title of its own; other errors
// show their message as it is.
void TProgressForm::reportError(const RunError &error)
{
    ArrowCursor arrow;
    if (error.kind == RunError::OpenFailed)
        m_dialogs->error(this, QStringLiteral("Ошибка"), openFailedText(error));
    else
        m_dialogs->error(this, ProgramTitle, error.message);
}

void TProgressForm::keepAlive()
{
    QCoreApplication::processEvents();
}

// done is a fraction, held within 0 to 1: 0.456 shows as 45%. At 100% the text is empty, which
// hides the line.
void TProgressForm::fileProgress(LongFile what, const QString &fileName, double done)
{
    const int percent = int(std::clamp(done, 0.0, 1.0) * 100);
    const QString text = percent >= 100
        ? QString()
        : QStringLiteral("%1 %2: %3%")
              .arg(what == LongFile::Album ? QStringLiteral("Альбом") : QStringLiteral("Видео"),
                   QFileInfo(fileName).fileName(), QString::number(percent));
    // Calls that do not change the whole percent leave the line alone, so frequent reports cost
    // little more than the event handling below.
    if (text != m_statusText) {
        m_fileShown = !text.isEmpty();
        setStatusText(text, false);
    }
    QCoreApplication::processEvents();
}

// Kept until runEnded, which shows them together in one box instead of stopping the run for each.
void TProgressForm::reportWarning(const QString &text)
{
    m_warnings.append(text);
}

// The rest follows from hideEvent, which calls FormHide for the cursor, the titles and the
// taskbar.
void TProgressForm::Finish()
{
    hide();
}

void TProgressForm::runEnded(RunOutcome outcome)
{
    // The text below says the gallery has been written, which holds only for a finished run;
    // otherwise the warnings are dropped.
    if (outcome != RunOutcome::Finished)
        m_warnings.clear();
    if (!m_warnings.isEmpty()) {
        const QString text
            = QStringLiteral("Галерея записана, но некоторые файлы записаны поверх друг друга:\n\n")
            + m_warnings.join(QLatin1Char('\n'));
        m_warnings.clear();
        // The box belongs to the owner where there is one, since this window may be hidden by now.
        m_dialogs->warning(parentWidget() ? parentWidget() : this, ProgramTitle, text);
    }
}

void TProgressForm::showFinished(const QString &listPage, bool canPublish)
{
    // Busy no longer: what hiding puts back comes now, and the beep, unless the run's
    // Finish hid the window already.
    if (isVisible())
        FormHide();
    // From here on closeEvent lets the window go, and showing or hiding it no longer touches the
    // cursor, the title or the beep. It must be set before show() below, or the busy cursor would
    // come back.
    m_finished = true;
    m_listPage = listPage;
    setWindowTitle(m_captionText);
    setCursor(Qt::ArrowCursor);
    m_progressBar->setCursor(Qt::ArrowCursor);
    m_progressBar->setValue(m_progressBar->maximum());

    // A pictures-only run, or a project without a list template, leaves no page to open.
    m_openGallery->setEnabled(!listPage.isEmpty() && QFileInfo(listPage).isFile());
    const int buttonHeight = qMax(m_openGallery->sizeHint().height(), m_close->sizeHint().height());
    const int closeWidth = m_close->sizeHint().width();
    const int openWidth = m_openGallery->sizeHint().width();
    const int top = StatusTop;
    const int right = 40 + 371; // the right edge of the progress bar
    // Laid out from the right edge, 411, to the left. With widths of 80, 130 and 110 the close
    // button starts at 331, the gallery button at 195 and the publish button at 79.
    m_close->setGeometry(right - closeWidth, top, closeWidth, buttonHeight);
    m_openGallery->setGeometry(right - closeWidth - ButtonGap - openWidth, top, openWidth,
                               buttonHeight);
    const int publishWidth = m_publish->sizeHint().width();
    m_publish->setGeometry(right - closeWidth - openWidth - 2 * ButtonGap - publishWidth, top,
                           publishWidth, buttonHeight);
    m_publish->setVisible(canPublish);
    m_openGallery->setVisible(true);
    m_close->setVisible(true);
    // The buttons take the place of the status line, which FormHide has hidden. Buttons 25 high
    // make the window 33 + 25 + 6 = 64.
    setFixedSize(FormWidth, top + buttonHeight + ButtonGap);
    // Set only now, as the run needs the window until its end. After this a plain pointer to it
    // can go stale at any closing.
    setAttribute(Qt::WA_DeleteOnClose);
    if (!isVisible())
        show();
    (m_openGallery->isEnabled() ? m_openGallery : m_close)->setFocus();
    if (QApplication::activeWindow() && !isActiveWindow())
        activateWindow();
}

void TProgressForm::openGallery()
{
    if (!m_finished || !m_openGallery->isEnabled())
        return;
    // The window closes only when the page was opened; after a failure it stays, so the user can
    // try again.
    if (m_dialogs->openUrl(this, QUrl::fromLocalFile(m_listPage))) {
        close();
        return;
    }
    m_dialogs->error(this, ProgramTitle,
                     QStringLiteral("Не удалось открыть галерею в браузере:\r\n%1")
                         .arg(QDir::toNativeSeparators(m_listPage)));
}

// Called at every step of the progress, so it pushes a cursor only when the top one is not the
// busy one already. Each push is counted for FormHide.
void TProgressForm::FormShow()
{
    const QCursor *current = QApplication::overrideCursor();
    if (!current || current->shape() != Qt::WaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_cursorPushes;
    }
    // Without an active window the user is in another program, and the run does not take the focus
    // from it.
    if (QApplication::activeWindow() && !isActiveWindow())
        activateWindow();
}

// Undoes what the run changed outside this window. Only the counted cursors are popped, so those
// pushed elsewhere keep their place on the stack.
void TProgressForm::FormHide()
{
    while (m_cursorPushes > 0) {
        QApplication::restoreOverrideCursor();
        --m_cursorPushes;
    }
    setApplicationTitle(m_savedTitle);
    setStatusText(QString(), false);
    if (m_taskbar)
        m_taskbar->clear();
    QApplication::beep();
}

void TProgressForm::closeEvent(QCloseEvent *event)
{
    // The window never closes by the user while the run works: the run reads the request
    // before the next picture. At the end it closes as any window.
    if (m_finished) {
        event->accept();
        return;
    }
    // Only notes the wish; the window stays open and the question is asked by confirmStop.
    m_stopRequested = true;
    event->ignore();
}

void TProgressForm::keyPressEvent(QKeyEvent *event)
{
    if (m_finished) {
        switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Outside a QDialog a push button does not answer Enter by itself, so the focused one
            // is clicked here; showFinished gives the focus to a button that is enabled.
            if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
                button->click();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TProgressForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as on minimising and restoring, and do not
    // begin or end a run; reacting to them in hideEvent would beep and reset the title in the
    // middle of one.
    if (!event->spontaneous() && !m_finished)
        FormShow();
}

void TProgressForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // At the end of a run the hiding steps came already: the title may be another project's.
    if (!event->spontaneous() && !m_finished)
        FormHide();
}

bool TProgressForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_image->update();
    return QWidget::event(event);
}

} // namespace fotolist
