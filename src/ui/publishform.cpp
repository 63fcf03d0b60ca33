/*
 * Shows one publish from start to end in a small window and passes the user's wish to stop back to
 * whoever runs the work. startTransfer fixes the totals and starts the clock, showProgress moves
 * the bar and the figures towards those totals, and showEnded puts up the result and swaps the
 * stop button for the close button. The stop button and the window frame's close button both lead
 * to askStop, which asks through stopAsked and ends nothing itself. Until showEnded has been
 * called the window refuses to close.
 */
#include "publishform.h"

#include "imagelists.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace fotolist {

namespace {
// The bar counts thousandths of the whole, not bytes: QProgressBar works in int, which a qint64
// byte total above 2 GiB would overflow.
constexpr int BarSteps = 1000;
}

PublishForm::PublishForm(const QString &host, QWidget *owner)
    : QWidget(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PublishForm"));
    setWindowTitle(QStringLiteral("Публикация: %1").arg(host));
    setWindowIcon(ImageList::il32()->icon(7));
    m_stage = new QLabel(this);
    m_stage->setObjectName(QStringLiteral("lblStage"));
    m_stage->setWordWrap(true);
    m_stage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("pbPublish"));
    m_bar->setRange(0, 0); // busy until the bytes are known
    m_bar->setTextVisible(false);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("lblFigures"));
    m_stop = new QPushButton(QStringLiteral("Остановить"), this);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_close = new QPushButton(QStringLiteral("Закрыть"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setVisible(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stage);
    layout->addWidget(m_bar);
    layout->addWidget(m_figures);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_stop, &QPushButton::clicked, this, &PublishForm::askStop);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // Centred by hand on the owner's screen, or on the primary one without an owner. adjustSize
    // comes first because the offset is taken from the window's width and height.
    if (const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        adjustSize();
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void PublishForm::showStage(const QString &text)
{
    m_stage->setText(text);
}

void PublishForm::startTransfer(int files, qint64 bytes)
{
    m_files = files;
    m_bytes = bytes;
    // A real range ends the busy look that the constructor's range of 0 to 0 gives.
    m_bar->setRange(0, BarSteps);
    m_bar->setValue(0);
    m_rate.start(bytes);
    m_clock.start();
    if (files == 0)
        m_stage->setText(QStringLiteral("Всё уже на сервере."));
    showFigures();
}

void PublishForm::showFile(const QString &path)
{
    m_stage->setText(QStringLiteral("Отправляется %1").arg(path));
}

void PublishForm::showProgress(int files, qint64 bytes)
{
    m_filesDone = files;
    m_bytesDone = bytes;
    m_rate.update(bytes);
    // With 5000 of 20000 bytes sent the bar stands at 5000 * 1000 / 20000 = 250. The product is a
    // qint64 and is narrowed to int only after the division. A total of zero bytes shows a full
    // bar instead of dividing by zero.
    m_bar->setValue(m_bytes > 0 ? int(bytes * BarSteps / m_bytes) : BarSteps);
    showFigures();
}

void PublishForm::showFigures()
{
    QString text = QStringLiteral("Файлы: %1 из %2, %3 из %4")
                       .arg(m_filesDone)
                       .arg(m_files)
                       .arg(sizeText(m_bytesDone), sizeText(m_bytes));
    const QString rate = m_rate.text();
    if (!rate.isEmpty())
        text += QStringLiteral(", ") + rate;
    m_figures->setText(text);
}

void PublishForm::showEnded(const PublishResult &result, const QStringList &warnings)
{
    // From here on closeEvent accepts and askStop does nothing.
    m_ended = true;
    // Set again because a publish can end before startTransfer, while the bar is still in its busy
    // range.
    m_bar->setRange(0, BarSteps);
    QString text;
    switch (result.outcome) {
    case PublishOutcome::Done:
        text = QStringLiteral("Опубликовано. %1.").arg(publishSummary(result.stats));
        m_bar->setValue(BarSteps);
        break;
    case PublishOutcome::LeftAlone:
        text = QStringLiteral("Опубликовано, кроме файлов, под именами которых на сервере лежит "
                              "чужое (оставлено как есть):\n%1\n%2.")
                   .arg(result.leftAlone.mid(0, 10).join(QLatin1Char('\n')),
                        publishSummary(result.stats));
        m_bar->setValue(BarSteps);
        break;
    case PublishOutcome::Stopped:
        text = QStringLiteral("Публикация остановлена; следующая её доделает.");
        break;
    default:
        text = QStringLiteral("Публикация не удалась: %1").arg(result.error);
        break;
    }
    if (result.outcome == PublishOutcome::Done || result.outcome == PublishOutcome::LeftAlone) {
        // The end's own figures: what went, in how long, at what rate on the whole.
        const qint64 ms = m_clock.isValid() ? qMax<qint64>(1, m_clock.elapsed()) : 1;
        // ms is at least 1, so the division is defined even when the clock was never started. For
        // 3000000 bytes in 2400 ms the time shown is (2400 + 500) / 1000 = 2 seconds and the rate
        // 3000000 * 1000 / 2400 = 1250000 bytes a second.
        m_figures->setText(result.stats.sent == 0
                               ? QStringLiteral("Отправлять было нечего.")
                               : QStringLiteral("Файлы: %1, %2 за %3 (%4/с)")
                                     .arg(result.stats.sent)
                                     .arg(sizeText(result.stats.sentBytes),
                                          durationText((ms + 500) / 1000),
                                          sizeText(result.stats.sentBytes * 1000 / ms)));
    }
    // Ten lines at most, as with the paths left alone, which bounds the height the label asks for.
    if (!warnings.isEmpty())
        text += QStringLiteral("\n\n") + warnings.mid(0, 10).join(QLatin1Char('\n'));
    m_stage->setText(text);
    const bool published
        = result.outcome == PublishOutcome::Done || result.outcome == PublishOutcome::LeftAlone;
    m_figures->setVisible(published);
    m_bar->setVisible(published);
    m_stop->setVisible(false);
    m_close->setVisible(true);
    m_close->setFocus();
    // Set only at the end: from now on closing deletes the window, so a pointer kept to it must
    // notice that, as the QPointer in PublishCommand does.
    setAttribute(Qt::WA_DeleteOnClose);
    adjustSize();
    QApplication::beep();
}

void PublishForm::askStop()
{
    if (m_ended)
        return;
    // The flag is set before the signal goes out, so a directly connected slot already sees
    // stopRequested() as true. Closing the window again while it stops comes through here once
    // more, so receivers must bear a repeated stopAsked.
    m_stopRequested = true;
    m_stop->setEnabled(false);
    m_stage->setText(QStringLiteral("Останавливается..."));
    Q_EMIT stopAsked();
}

void PublishForm::closeEvent(QCloseEvent *event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    // While it works, closing asks it to stop; it closes once it has.
    askStop();
    event->ignore();
}

} // namespace fotolist
