#pragma once

#include <QObject>

class QWidget;

// Keeps a floating widget (an add button, a speed dial) at the bottom-right
// corner of its page, `margin` pixels in, as the page changes its size.
// While a snack bar shows over the page's bottom the widget stands `margin`
// above it, so a quick second tap meant for the button never lands on the
// bar, and it comes back down once the bar has gone. Overlay bars are laid
// over the page on purpose and leave it where it is.
class FloatingCorner final : public QObject {
    Q_OBJECT
public:
    FloatingCorner(QWidget *floating, int margin);

    // Places the widget again; for a widget that changed its own size.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_floating;
    int m_margin;
};
