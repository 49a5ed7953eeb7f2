#pragma once

#include <QPointer>
#include <QWidget>

// A page's asynchronous work may resume after the page is gone: the user
// navigated away, the page was popped or replaced, the window closed. Such
// work stores what it read where it belongs but touches no widget. Hold a
// guard taken before the first co_await and ask it after every one:
//
//     QCoro::Task<void> AllPatients::loadPatients()
//     {
//         PageGuard<AllPatients> page(this);
//         ResultSet rows = co_await MySQLService::instance().execute(sql, params);
//         if (!page)
//             co_return;          // gone: nothing on screen to update
//         page->showRows(rows);
//     }
//
// A page counts as gone as soon as it is retired (popped or replaced: it is
// deleted a moment later, on the event loop), not only once deleted.
namespace PageLife {

// Marks `page` as gone and deletes it later. Whoever removes a page (the
// navigator, the main screen switching pages) calls this.
void retire(QWidget *page);
// Whether `widget` or a page holding it was retired.
bool isRetired(const QWidget *widget);

} // namespace PageLife

// The guard of a page. A state object that draws on its page holds one
// (empty until it is given its page) and asks it the same way; a coroutine
// that outlives such a state object checks the object with a QPointer.
template <class Page>
class PageGuard {
public:
    PageGuard() = default;
    explicit PageGuard(Page *page) : m_page(page) {}

    // True while the page exists and has not been retired.
    bool isShown() const { return m_page && !PageLife::isRetired(m_page.data()); }
    explicit operator bool() const { return isShown(); }
    // True until the page is deleted, retired or not: for work that keeps
    // what it read in the page's own members after the page was popped.
    bool exists() const { return !m_page.isNull(); }

    Page *get() const { return isShown() ? m_page.data() : nullptr; }
    Page *operator->() const { return m_page.data(); }

private:
    QPointer<Page> m_page;
};
