#pragma once

#include "run/galleryrun.h"
#include "run/runprogress.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace fotolist {

class Dialogs;
class TKpStatusBar;
class TaskbarProgress;

// The small window a run shows while it works: the progress bar, the percentage in the
// caption and in the application title, the busy cursor, and a close button that only asks
// the run to stop. Its hiding (also when it is released while shown) puts the cursor and the
// title back and beeps, which is how the user hears that a run has ended.
class TProgressForm : public QWidget, public RunProgress {
    Q_OBJECT
public:
    // Questions and errors of the run go through dialogs.
    TProgressForm(Dialogs *dialogs, QWidget *owner);
    ~TProgressForm() override;

    bool StatusShown() const { return m_statusShown; }
    const QString &StatusText() const { return m_statusText; }
    const QString &SavedTitle() const { return m_savedTitle; }
    const QString &CaptionText() const { return m_captionText; }
    int ExtraCount() const { return m_extraCount; }
    void SetExtraCount(int count) { m_extraCount = count; }

    void ShowStatusLine(bool value);
    void SetStatus(const QString &s);
    void SetCaptionText(const QString &s);

    // RunProgress
    void Start(const QString &caption, int max) override;
    void SetProgress(int value) override;
    bool StopRequested() const override { return m_stopRequested; }
    bool confirmStop() override;
    void clearStopRequest() override { m_stopRequested = false; }
    void reportError(const RunError &error) override;
    // The text of the box for a template or picture that cannot be opened: the message,
    // then the field (and its theme) and what is wrong with its file.
    static QString openFailedText(const RunError &error);
    // Collected, and shown in one message by runEnded when the run wrote its gallery.
    void reportWarning(const QString &text) override;
    void keepAlive() override;
    // A long file (a video's copy, an album) with its share on the status line ("Видео
    // IMG_0002.MOV: 45%", "Альбом leto.zip: 45%"), until its end or the next picture.
    void fileProgress(LongFile what, const QString &fileName, double done) override;
    void Finish() override;
    // After Finish, with how the run ended: the warnings are shown only after a run that
    // finished. A failed or stopped run has its own message, and its warnings (files written
    // twice) speak of a gallery it never wrote.
    void runEnded(RunOutcome outcome);

    // The taskbar entry that shows the progress too; none by default. Not owned.
    void setTaskbar(TaskbarProgress *taskbar) { m_taskbar = taskbar; }

    // The end of a run that wrote its gallery: the window stays, no longer busy, with
    // "Открыть галерею" (the list page in the user's browser; only when it is on disk)
    // and "Закрыть". The steps of hiding (cursor, title, beep) come now; closing it then
    // only closes it, and it deletes itself.
    // canPublish adds "Опубликовать" (the project has a target, the run wrote its pages).
    void showFinished(const QString &listPage, bool canPublish = false);
    bool isFinished() const { return m_finished; }
    const QString &listPage() const { return m_listPage; }
    QPushButton *openGalleryButton() const { return m_openGallery; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *publishButton() const { return m_publish; }
    // What "Открыть галерею" does: the list page to the browser; the window closes when it
    // went, and says so when the desktop could not open it.
    void openGallery();

    QProgressBar *ProgressBar() const { return m_progressBar; }
    TKpStatusBar *StatusBar() const { return m_statusBar; }
    QLabel *Image() const { return m_image; }

Q_SIGNALS:
    // After SetProgress has shown a value, before the interface handles pending events.
    void progressShown(int value);
    // "Опубликовать" at the run's end: the window closes, the publish is the main window's.
    void publishRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void FormHide();
    void setStatusText(const QString &s, bool handleEvents);

    Dialogs *m_dialogs;
    QLabel *m_image;
    QProgressBar *m_progressBar;
    TKpStatusBar *m_statusBar;

    bool m_statusShown = false;
    QString m_statusText;
    QString m_savedTitle;
    QString m_captionText;
    int m_extraCount = 0;
    bool m_stopRequested = false;
    bool m_fileShown = false; // the status line shows a long file's share
    int m_cursorPushes = 0;
    QStringList m_warnings;
    TaskbarProgress *m_taskbar = nullptr;
    bool m_finished = false;
    QString m_listPage;
    QPushButton *m_openGallery = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_publish = nullptr;
};

} // namespace fotolist
