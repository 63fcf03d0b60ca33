#pragma once

#include <QToolButton>

namespace fotolist {

// A flat tool button that shows where the keyboard's focus is. A flat button looks raised
// only under the pointer, and the style draws no focus frame for it: reached by Tab, it
// would look as if nothing had the focus.
class FocusToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit FocusToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace fotolist
