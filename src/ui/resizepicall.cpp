/*
 * Offers the picture sizes as a list and gives back the chosen row. ChooseSize runs prepare, exec
 * and chosenSize in that order, and a caller driving the window itself must keep to it, since
 * chosenSize reads the dialog's result and the list's current row. The window's place is restored
 * when it is shown and saved in done, which accept and reject both go through.
 */
#include "resizepicall.h"

#include "pages/presets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace fotolist {

TfrmResizePicAll::TfrmResizePicAll(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_lbResize(new QListWidget(this))
    , m_ok(new QPushButton(QStringLiteral("OK"), this))
    , m_cancel(new QPushButton(QStringLiteral("Выход"), this))
    , m_fpSelf(this, QStringLiteral("TfrmResizePicAll"))
{
    setObjectName(QStringLiteral("frmResizePicAll"));
    setWindowTitle(QStringLiteral("Выбрать"));
    m_lbResize->setObjectName(QStringLiteral("lbResize"));
    m_lbResize->setFrameShape(QFrame::NoFrame);
    m_lbResize->setFixedWidth(198);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_cancel->setObjectName(QStringLiteral("btnExit"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    // Without this the exit button would become the default on getting the focus, and Enter would
    // then reject.
    m_cancel->setAutoDefault(false);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->addWidget(m_lbResize);
    layout->addLayout(buttons);
    setFixedSize(277, 91);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click on a size is a choice.
    connect(m_lbResize, &QListWidget::itemActivated, this, &QDialog::accept);

    m_fpSelf.setIniFileName(SettingsFile());
    m_fpSelf.setActive(true);
}

TfrmResizePicAll::~TfrmResizePicAll()
{
    // Catches a window destroyed without passing through done after its settings were read. The
    // error text is dropped.
    if (m_fpSelf.wasRead() && !m_fpSelf.isSaved()) {
        QString ignored;
        m_fpSelf.save(&ignored);
    }
}

void TfrmResizePicAll::prepare()
{
    m_lbResize->clear();
    // Rows follow the order of PicSizes, so a row number is also an index into that table; sorting
    // the list would break this.
    for (const TPicSize &size : PicSizes)
        m_lbResize->addItem(size.Text);
    m_lbResize->setCurrentRow(0);
}

int TfrmResizePicAll::chosenSize() const
{
    // Row 0 is a real choice, so a rejected dialog needs the separate value -1.
    return result() == QDialog::Accepted ? m_lbResize->currentRow() : -1;
}

int TfrmResizePicAll::ChooseSize()
{
    prepare();
    exec();
    return chosenSize();
}

void TfrmResizePicAll::setVisible(bool visible)
{
    // Placed before the dialog centres itself and before it is on the screen, so that the
    // window manager puts it where it was.
    if (visible)
        m_fpSelf.restoreOnFirstShow();
    QDialog::setVisible(visible);
}

void TfrmResizePicAll::done(int result)
{
    // Saved before QDialog::done hides the window, while it still stands where the user left it.
    m_fpSelf.saveIfRead();
    QDialog::done(result);
}

} // namespace fotolist
