#include "utils/scroll_adjust.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

AdjustableScrollController::AdjustableScrollController(int step, QObject *parent)
    : QObject(parent), m_step(step)
{
}

void AdjustableScrollController::attach(QAbstractScrollArea *area)
{
    m_area = area;
    m_bar = area->verticalScrollBar();
    area->viewport()->installEventFilter(this);
    m_bar->installEventFilter(this);
    connect(m_bar, &QScrollBar::valueChanged, this, &AdjustableScrollController::onValueChanged);
}

bool AdjustableScrollController::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel turn is dispatched here once more, inside a marked window, so
    // that the list knows the user is scrolling while the toolkit moves it
    // and forgets it right after, whether the list moved or not.
    if (event->type() != QEvent::Wheel || m_dispatching || !m_bar)
        return false;
    m_userScrolling = true;
    m_valueBefore = m_bar->value();
    m_dispatching = true;
    QCoreApplication::sendEvent(watched, event);
    m_dispatching = false;
    m_userScrolling = false;
    return true;
}

void AdjustableScrollController::onValueChanged(int value)
{
    if (!m_userScrolling)
        return;
    // The direction is the one the toolkit moved the list in (natural
    // scrolling and inverted wheels included).
    const int direction = value > m_valueBefore ? 1 : -1;
    const int target = std::clamp(value + direction * m_step, m_bar->minimum(), m_bar->maximum());
    // The jump below calls us again: by then the user is no longer scrolling.
    m_userScrolling = false;
    if (target != value)
        m_bar->setValue(target);
}
