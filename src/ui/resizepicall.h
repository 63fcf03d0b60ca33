#pragma once

#include "formstorage.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace fotolist {

// The size chooser: one of the picture sizes for all pictures of a theme.
class TfrmResizePicAll : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResizePicAll(QWidget *parent = nullptr);
    ~TfrmResizePicAll() override;

    // Fills the list, selects its first row, shows the window modally; the chosen row of the
    // picture sizes, or -1 when the window was closed in any other way than by OK.
    int ChooseSize();

    // The steps of ChooseSize around the modal run, for callers that drive the window
    // themselves: fill and select the first row; then, after accept() or reject(), the result.
    void prepare();
    int chosenSize() const;

    QListWidget *sizeList() const { return m_lbResize; }

public:
    void setVisible(bool visible) override;

protected:
    void done(int result) override;

private:
    QListWidget *m_lbResize;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    FormStorage m_fpSelf;
};

} // namespace fotolist
