#include "utils/floating_corner.h"

#include "utils/snack_bar_place.h"

#include <QEvent>
#include <QWidget>

FloatingCorner::FloatingCorner(QWidget *floating, int margin)
    : QObject(floating), m_floating(floating), m_margin(margin)
{
    if (QWidget *page = floating->parentWidget())
        page->installEventFilter(this);
    // Queued: a bar may hide while its window or page is being torn down,
    // and the widget is placed once that is over (or not at all, when it
    // went too).
    connect(&SnackBarPlace::instance(), &SnackBarPlace::moved, this, &FloatingCorner::place,
            Qt::QueuedConnection);
    place();
}

void FloatingCorner::place()
{
    const QWidget *page = m_floating->parentWidget();
    if (!page)
        return;
    const QSize size = m_floating->size();
    const int left = page->width() - size.width() - m_margin;
    int bottom = page->height() - m_margin;
    const QWidget *window = page->window();
    const QRect bar = SnackBarPlace::in(window);
    if (!bar.isEmpty()) {
        const QRect barOnPage(page->mapFrom(window, bar.topLeft()), bar.size());
        if (barOnPage.left() < left + size.width() && barOnPage.right() >= left)
            bottom = qMin(bottom, barOnPage.top() - m_margin);
    }
    m_floating->move(left, bottom - size.height());
}

bool FloatingCorner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_floating->parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            place();
            break;
        case QEvent::Show:
            // Shown on a navigator or beside a menu: its place in the window,
            // and a snack bar already there, are known only now.
            place();
            m_floating->raise();
            break;
        default:
            break;
        }
    }
    return false;
}
