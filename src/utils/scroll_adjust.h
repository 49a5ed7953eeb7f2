#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

// Makes long lists quicker to travel: every wheel notch the user turns moves
// the list by the toolkit's own amount and then `step` pixels further in the
// same direction, never beyond either end. Programmatic moves (a reload, a
// jump to the top) are left alone. Attach one controller to one list.
class AdjustableScrollController final : public QObject {
    Q_OBJECT
public:
    explicit AdjustableScrollController(int step, QObject *parent = nullptr);

    // Follows the vertical scroll bar of `area` (a list, table or scroll area).
    void attach(QAbstractScrollArea *area);
    int step() const { return m_step; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onValueChanged(int value);

    int m_step;
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QScrollBar> m_bar;
    // Set while a wheel turn is being handled, with the offset before it.
    bool m_userScrolling = false;
    int m_valueBefore = 0;
    bool m_dispatching = false;
};
