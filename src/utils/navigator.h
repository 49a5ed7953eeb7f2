#pragma once

#include "infra/async.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QWidget>

class QStackedLayout;

// The window's stack of pages. A page is a QWidget; the navigator owns it.
// push() lays a page over the current one, which stays alive underneath with
// its state; pop() and replace() retire the page they remove (see
// page_guard.h), which is deleted on the event loop.
class Navigator final : public QWidget {
    Q_OBJECT
public:
    enum class Transition {
        None,     // pages opened on top appear at once
        Standard, // a short fade-in, for the return to the login page
    };

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator holding `widget` (a page or anything inside one).
    static Navigator *of(const QWidget *widget);

    void push(QWidget *page);
    // Pushes `page` and ends once it has closed: popped, or gone with every
    // page (logout, the window closing). A page that takes its place
    // (replace) closes in its stead. The page that pushed reloads then:
    //     co_await navigator->pushUntilClosed(new ViewRecord);
    //     if (!self) co_return;  // it may have closed meanwhile as well
    // The task gives what the page was popped with; nothing (an invalid
    // QVariant) when it was popped without a result or went with every page.
    QCoro::Task<QVariant> pushUntilClosed(QWidget *page);
    // Removes the current page and shows the one below, handing `result` to
    // whoever waits for that page. The last page stays: there is nothing to
    // return to. Returns whether a page was removed.
    bool pop(const QVariant &result = {});
    // Puts `page` in the current page's place.
    void replace(QWidget *page, Transition transition = Transition::None);
    // Removes every page and shows `page` alone (logout).
    void replaceAll(QWidget *page, Transition transition = Transition::None);

    QWidget *currentPage() const;
    int depth() const { return int(m_pages.size()); }
    QList<QWidget *> pages() const { return m_pages; }

Q_SIGNALS:
    void currentPageChanged(QWidget *page);

private:
    void bringUp(QWidget *page, Transition transition);
    void remove(QWidget *page);
    // Ends the waits of the places above the stack's current depth; the wait
    // of `resultPlace` gets `result`, the others nothing.
    void endClosedWaits(qsizetype resultPlace = -1, const QVariant &result = {});

    QStackedLayout *m_stack;
    QList<QWidget *> m_pages;
    struct Wait {
        int place; // index in m_pages of the page waited for
        Async::Shared<QVariant> closed;
    };
    QList<Wait> m_waits;
};
