/*
 * Keeps a side menu and one page in a row and swaps the page when an index is picked. The menu's
 * callback enters changePage, which moves the state on and calls rebuild; rebuild compares the key
 * of that state with the shown page's object name and, if they differ, retires the old page and
 * builds the next. The index and the counter together form the key, so both must change before
 * rebuild runs.
 */
#include "pages/main_screen.h"

#include "pages/all_patients.h"
#include "pages/app_users.h"
#include "pages/branches.h"
#include "pages/expenses/expenses.h"
#include "pages/financials/financials.h"
#include "pages/home_page.h"
#include "pages/inventory_dental.h"
#include "pages/inventory_frames.h"
#include "pages/inventory_lenses.h"
#include "pages/login_page.h"
#include "pages/new_patient.h"
#include "pages/patients_today/patients_today.h"
#include "pages/sales_today/sales_today.h"
#include "utils/page_guard.h"
#include "utils/side_menu.h"

#include <QHBoxLayout>

MainScreen::MainScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainScreen"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_menu = new SideMenu(m_selectedIndex, [this](int index) { changePage(index); }, this);
    m_menu->setSignedOutPage([] { return new LoginPage; });
    m_row->addWidget(m_menu);
    // Index and counter are still 0 and there is no page yet, so this first call builds the page
    // named "home_0".
    rebuild();
}

void MainScreen::changePage(int index)
{
    m_selectedIndex = index;
    ++m_pageKeyCounter;
    rebuild();
}

void MainScreen::rebuild()
{
    m_menu->setSelectedIndex(m_selectedIndex);
    if (m_page && m_page->objectName() == pageKey())
        return;
    if (m_page) {
        m_row->removeWidget(m_page);
        // The old page can be the caller: NewPatient's success dialog reaches changePage from its
        // own coroutine, so the page is handed over here and not deleted on the spot.
        PageLife::retire(m_page);
    }
    m_page = buildPage();
    m_row->addWidget(m_page, 1);
    m_page->show();
}

QString MainScreen::keyPrefix(int index)
{
    // The indexes must match the switch in buildPage, or a page would carry another page's prefix.
    switch (index) {
    case 1: return QStringLiteral("allpx_");
    case 2: return QStringLiteral("pxtoday_");
    case 3: return QStringLiteral("newpx_");
    case 4: return QStringLiteral("invD_");
    case 5: return QStringLiteral("frames_");
    case 6: return QStringLiteral("lenses_");
    case 7: return QStringLiteral("branches_");
    case 8: return QStringLiteral("sales_");
    case 9: return QStringLiteral("expenses_");
    case 10: return QStringLiteral("financials_");
    case 11: return QStringLiteral("users_");
    default: return QStringLiteral("home_");
    }
}

QString MainScreen::pageKey() const
{
    return keyPrefix(m_selectedIndex) + QString::number(m_pageKeyCounter);
}

QWidget *MainScreen::buildPage()
{
    // Made inside the screen, so that a page can reach its window (dialogs,
    // bars, the navigator) from its first line.
    QWidget *page = nullptr;
    switch (m_selectedIndex) {
    case 1: page = new AllPatients(this); break;
    case 2: page = new PatientsToday(this); break;
    case 3: page = new NewPatient(this); break;
    case 4: page = new InventoryDental(this); break;
    case 5: page = new InventoryFrames(this); break;
    case 6: page = new InventoryLenses(this); break;
    case 7: page = new Branches(this); break;
    case 8: page = new SalesToday(this); break;
    case 9: page = new Expenses(this); break;
    case 10: page = new Financials(this); break;
    case 11: page = new AppUsers(this); break;
    default: page = new HomePage(this); break;
    }
    // Replaces the name the page's constructor set, such as "newPatient", since rebuild looks for
    // the key there.
    page->setObjectName(pageKey());
    return page;
}
