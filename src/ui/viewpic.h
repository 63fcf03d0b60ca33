#pragma once

#include "formstorage.h"

#include <QDialog>
#include <QImage>

class QPushButton;

namespace fotolist {

class Dialogs;
class PreviewPicture;
class TKpLabel;

// The picture viewer: a copy of a decoded picture, scaled to fit its area and centred,
// growing with the window, with the picture's own size in a line below. Modal.
class TfrmViewPic : public QDialog {
    Q_OBJECT
public:
    explicit TfrmViewPic(Dialogs *dialogs, QWidget *parent = nullptr);
    ~TfrmViewPic() override;

    // Shows a copy of the picture with the caption and its size, modally.
    void ShowPicture(const QString &caption, const QImage &picture);
    // Shows what a preview shows, modally: its file decoded again at a scale for this screen
    // (the preview's own picture is only as large as the preview), or, when the file cannot be
    // read now, the preview's picture; the size is the picture's own either way.
    void ShowPreview(const QString &caption, const PreviewPicture &preview);

    PreviewPicture *vPic() const { return m_vPic; }
    TKpLabel *lblHint() const { return m_lblHint; }

    void done(int result) override;

public:
    void setVisible(bool visible) override;

private:
    void showModal(const QString &caption);

    Dialogs *m_dialogs;
    PreviewPicture *m_vPic;
    TKpLabel *m_lblHint;
    QPushButton *m_exit;
    FormStorage m_fsMain;
};

} // namespace fotolist
