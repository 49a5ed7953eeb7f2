#pragma once

// What the matrices of the single-statement writes share: a page shown on a
// navigator of its own as the main screen would show it, the dialog on top
// and its fields, and the short limits every matrix runs with.

#include "infra/db_settings.h"

#include <QString>

#include <memory>

class AlertDialog;
class Navigator;
class QLineEdit;
class QWidget;

namespace Faults {

// The service's limits shortened in their own order (ping, statement,
// connect), so that a held statement takes seconds.
TimeLimits shortLimits();

class PageDesk {
public:
    PageDesk();
    ~PageDesk();
    template <class Page>
    Page *open()
    {
        auto *page = new Page;
        show(page);
        return page;
    }
    void show(QWidget *page);
    void close();

    // A line edit of the dialog on top by object name (a kit field's entry too).
    static QLineEdit *entry(const char *name);
    static bool press(const QString &label);
    // Ends the overlay bars on screen at once, so a page waiting for one goes on.
    static void endBars();

private:
    std::unique_ptr<Navigator> m_nav;
};

} // namespace Faults
