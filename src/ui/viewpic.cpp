/*
 * Shows one picture in a resizable modal window with its dimensions below. ShowPicture takes a
 * decoded image, while ShowPreview prefers to decode the preview's file again, larger; both fill
 * m_vPic first and then call showModal, which reads the size back from it. The window's placement
 * is restored in setVisible and saved in done.
 */
#include "viewpic.h"

#include "dialogs.h"
#include "imagelists.h"
#include "kplabel.h"
#include "previewpicture.h"
#include "windowparts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace fotolist {

TfrmViewPic::TfrmViewPic(Dialogs *dialogs, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_fsMain(this, QStringLiteral("TfrmViewPic"))
{
    setObjectName(QStringLiteral("frmViewPic"));
    setWindowTitle(QStringLiteral("Картинка"));
    // The place of the window's own area: the window manager keeps it there, frame or not.
    setGeometry(362, 218, 459, 364);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);

    // The preview's picture area, free to grow with the window.
    m_vPic = new PreviewPicture(this);
    m_vPic->setObjectName(QStringLiteral("vPic"));
    m_vPic->setFrameShape(QFrame::NoFrame);
    // The tiny minimum lets the user shrink the window, and QWIDGETSIZE_MAX is Qt's value for no
    // upper limit.
    m_vPic->setMinimumSize(1, 1);
    m_vPic->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_vPic->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A child widget paints its palette's Window colour only with this set; otherwise the dialog's
    // background would show around the picture.
    m_vPic->setAutoFillBackground(true);
    m_vPic->setPalette(white);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    QWidget *strip = createViewerStrip(this, &m_lblHint, &m_exit);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_vPic, 1);
    layout->addWidget(line);
    layout->addWidget(strip);

    // FormCreate
    setWindowIcon(ImageList::il32()->icon(6));
    m_fsMain.setIniFileName(SettingsFile());
    m_fsMain.setActive(true);
}

TfrmViewPic::~TfrmViewPic() = default;

void TfrmViewPic::ShowPicture(const QString &caption, const QImage &picture)
{
    m_vPic->setImage(picture.copy());
    showModal(caption);
}

void TfrmViewPic::ShowPreview(const QString &caption, const PreviewPicture &preview)
{
    const QScreen *shown = screen();
    // The available size is in logical pixels, so the ratio turns it into physical ones: 1920 x
    // 1040 at ratio 2 gives 3840 x 2080, and the decoding bound below is 3840. Without a screen
    // the bound is 1920.
    const QSize area
        = shown ? shown->availableSize() * shown->devicePixelRatio() : QSize(1920, 1080);
    QString ignored;
    // An empty name goes straight to the fallback. The size is passed along there because the
    // preview's image may be smaller than the picture it stands for.
    if (preview.fileName().isEmpty()
        || !m_vPic->loadFile(preview.fileName(), &ignored, std::max(area.width(), area.height())))
        m_vPic->setImage(preview.image().copy(), preview.pictureSize());
    showModal(caption);
}

void TfrmViewPic::showModal(const QString &caption)
{
    setWindowTitle(caption);
    m_lblHint->setText(QStringLiteral("Ширина: %1, Высота: %2")
                           .arg(m_vPic->pictureSize().width())
                           .arg(m_vPic->pictureSize().height()));
    m_dialogs->execModal(this);
}

void TfrmViewPic::setVisible(bool visible)
{
    // Placed before the dialog centres itself and before it is on the screen, so that the
    // window manager puts it where it was.
    if (visible)
        m_fsMain.restoreOnFirstShow();
    QDialog::setVisible(visible);
}

void TfrmViewPic::done(int result)
{
    // Saved before QDialog::done hides the window.
    m_fsMain.saveIfRead();
    QDialog::done(result);
}

} // namespace fotolist
