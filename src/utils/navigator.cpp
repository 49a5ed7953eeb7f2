/*
 * Keeps a stack of pages with the last one shown, and lets a coroutine wait until the page it
 * pushed has closed. m_pages holds the order and the stacked layout does the showing, so each
 * operation updates both. Waits are tied to a place in the stack, not to a page: after pages have
 * gone, endClosedWaits ends those whose place no longer exists.
 */
#include "utils/navigator.h"

#include "utils/page_guard.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTimer>

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // With no pages left every place counts as closed, so no waiter is left hanging.
    m_pages.clear();
    endClosedWaits();
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

void Navigator::push(QWidget *page)
{
    m_pages.append(page);
    m_stack->addWidget(page);
    bringUp(page, Transition::None);
}

QCoro::Task<QVariant> Navigator::pushUntilClosed(QWidget *page)
{
    // The place is the index the page is about to get, so it must be taken before push.
    Wait wait{int(m_pages.size()), {}};
    m_waits.append(wait);
    push(page);
    co_return co_await wait.closed;
}

bool Navigator::pop(const QVariant &result)
{
    // The bottom page cannot be popped.
    if (m_pages.size() < 2)
        return false;
    QWidget *top = m_pages.takeLast();
    // The page below comes up before the top one leaves, so the layout need not pick a current
    // page itself.
    m_stack->setCurrentWidget(m_pages.last());
    remove(top);
    Q_EMIT currentPageChanged(m_pages.last());
    endClosedWaits(m_pages.size(), result);
    return true;
}

void Navigator::replace(QWidget *page, Transition transition)
{
    // The number of pages stays the same, so a wait on the replaced page passes to its successor
    // and ends when that one closes.
    QWidget *old = m_pages.isEmpty() ? nullptr : m_pages.takeLast();
    m_pages.append(page);
    m_stack->addWidget(page);
    bringUp(page, transition);
    if (old)
        remove(old);
}

void Navigator::replaceAll(QWidget *page, Transition transition)
{
    const QList<QWidget *> old = m_pages;
    m_pages = {page};
    m_stack->addWidget(page);
    bringUp(page, transition);
    for (QWidget *w : old)
        remove(w);
    // One page remains, so waits at place 1 and above end, without a result; one at place 0 goes
    // on.
    endClosedWaits();
}

QWidget *Navigator::currentPage() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last();
}

void Navigator::bringUp(QWidget *page, Transition transition)
{
    m_stack->setCurrentWidget(page);
    if (transition == Transition::Standard) {
        auto *effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", page);
        fade->setDuration(300);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // Clearing the effect also deletes it, so the page paints directly again after the fade.
        connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    Q_EMIT currentPageChanged(page);
}

void Navigator::remove(QWidget *page)
{
    m_stack->removeWidget(page);
    // Leaving the layout does not delete the widget; what becomes of it is left to PageLife.
    PageLife::retire(page);
}

void Navigator::endClosedWaits(qsizetype resultPlace, const QVariant &result)
{
    // Runs backwards because takeAt shifts the later entries. m_pages must already be shortened by
    // the caller.
    for (qsizetype i = m_waits.size() - 1; i >= 0; --i) {
        if (m_waits.at(i).place < m_pages.size())
            continue;
        const Wait wait = m_waits.takeAt(i);
        Async::Shared<QVariant> closed = wait.closed;
        // Only the wait at the popped place gets the result: popping from three pages to two ends
        // place 2 with it.
        const QVariant given = wait.place == resultPlace ? result : QVariant();
        // The waiter resumes from the event loop, never inside the pop.
        if (QCoreApplication::instance() && !QCoreApplication::closingDown())
            QTimer::singleShot(0, QCoreApplication::instance(), [closed, given]() mutable { closed.resolve(given); });
        else
            closed.resolve(given);
    }
}
