#pragma once

#include "publisher.h"
#include "publishtext.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace fotolist {

// The small window of a publish: what is being done, a bar of the bytes sent, the files and
// bytes, the rate and the time left; "Остановить" while it works (closing it asks the same),
// then the summary or the error and "Закрыть".
class PublishForm : public QWidget {
    Q_OBJECT
public:
    PublishForm(const QString &host, QWidget *owner);

    void showStage(const QString &text);
    void startTransfer(int files, qint64 bytes);
    void showFile(const QString &path);
    void showProgress(int files, qint64 bytes);
    void showEnded(const PublishResult &result, const QStringList &warnings = {});

    bool stopRequested() const { return m_stopRequested; }
    bool isEnded() const { return m_ended; }
    QLabel *stageLabel() const { return m_stage; }
    QLabel *figuresLabel() const { return m_figures; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void stopAsked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void askStop();
    void showFigures();

    QLabel *m_stage;
    QLabel *m_figures;
    QProgressBar *m_bar;
    QPushButton *m_stop;
    QPushButton *m_close;
    bool m_stopRequested = false;
    bool m_ended = false;
    int m_files = 0;
    qint64 m_bytes = 0;
    int m_filesDone = 0;
    qint64 m_bytesDone = 0;
    TransferRate m_rate;
    QElapsedTimer m_clock;
};

} // namespace fotolist
