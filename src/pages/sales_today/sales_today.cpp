/*
 * Shows the day's income per branch, with the total of all branches for an Admin. The session's
 * role decides what is seen: an Admin gets the day picker and the grand total, a branch head gets
 * totals for permitted branches only, and other roles get the branch names alone. The constructor,
 * a picked day and a day handed back by the branch page all go through the same load, which
 * publishes its results and rebuilds the rows only when its reads have succeeded.
 */
#include "pages/sales_today/sales_today.h"

#include "pages/sales_today/sales_query.h"
#include "pages/sales_today/sales_today_branch.h"
#include "utils/app_colors.h"
#include "utils/day_picker.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/month_picker.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <memory>

namespace {

PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// The sum of an income statement's one row, none when it holds no value.
std::optional<QString> sumOf(const ResultSet &result)
{
    // The emptiness check comes first, as first() needs a row to return.
    return result.isEmpty() ? std::nullopt : result.first().value(QStringLiteral("sum"));
}

// No value reads as empty text, which is not a number, so it counts as 0 just like unreadable
// text.
double numberOf(const std::optional<QString> &sum)
{
    bool ok = false;
    const double value = sum.value_or(QString()).toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

SalesToday::SalesToday(QWidget *parent)
    : DayList::Page(QStringLiteral("salesToday"), QString(), false, parent)
{
    // Set before the load at the end of the constructor, so that the first spinner and a first
    // failure already use them.
    setBusyLook(AppColors::grey900, QStringLiteral("An error has occurred"));
    m_role = session().getString(SessionKeys::role).value_or(QStringLiteral("null"));
    m_department = session().getString(SessionKeys::department).value_or(QStringLiteral("null"));
    m_dateText = Format::date(Format::today(), QStringLiteral("MMMM d, yyyy"));
    if (m_role == Roles::admin) {
        m_dateLabel = new QLabel(m_dateText);
        m_dateLabel->setObjectName(QStringLiteral("dateText"));
        m_dateLabel->setFont(Fonts::poppins(19, QFont::Light));
        headerRow()->addWidget(m_dateLabel);
        m_dateArrow = MonthPicker::dropArrowButton(nullptr, AppColors::calendarButton);
        m_dateArrow->setObjectName(QStringLiteral("dateArrow"));
        connect(m_dateArrow, &QToolButton::clicked, this, [this] { chooseDay(); });
        headerRow()->addWidget(m_dateArrow);
    }
    // Before the first load: its rows are filtered by this list.
    if (m_role == Roles::branchHead)
        m_permittedBranches = SalesQuery::branchHeadBranches(
            session().getStringList(SessionKeys::dentalPermissions).value_or(QStringList()),
            session().getStringList(SessionKeys::opticalPermissions).value_or(QStringList()));
    getBranches();
}

SalesToday::~SalesToday() = default;

// Loads the totals of `date`, or of today when none is given. For an Admin a second read follows
// for the sum of the day. Either read may end with the page gone or overtaken, so the guard is
// checked after each wait and members are reached through it from then on.
QCoro::Task<void> SalesToday::getBranches(std::optional<QDate> date)
{
    PageGuard<SalesToday> page(this);
    m_branchTotals.clear();
    const SalesQuery::Window window = SalesQuery::dayWindow(date.value_or(Format::now().date()));
    const SalesQuery::Statement rows = SalesQuery::branchTotals(m_department, window);
    const std::optional<ResultSet> result = co_await load(rows.sql, rows.params);
    if (!page || !result)
        co_return; // gone, overtaken, or failed (told by the load)
    // Collected in a local list: if the Admin's second read gives nothing, the page does not end
    // up with rows beside a stale total.
    QList<BranchTotal> totals;
    for (const ResultRow &row : result->rows) {
        const QString branch = row.text(QStringLiteral("branch"));
        // Only a branch head's rows are filtered; the other roles keep every branch.
        if (page->m_role != Roles::branchHead || page->m_permittedBranches.contains(branch))
            totals << BranchTotal{{QStringLiteral("branch"), branch}, {QStringLiteral("total"), row.text(QStringLiteral("total"))}};
    }
    if (page->m_role == Roles::admin) {
        // The same window as for the rows, so both describe one day. The sum can still exceed the
        // rows added up, because it includes deleted branches.
        const SalesQuery::Statement total = SalesQuery::dayTotal(page->m_department, window);
        const std::optional<ResultSet> sum = co_await page->load(total.sql, total.params);
        if (!page || !sum)
            co_return;
        page->m_income = numberOf(sumOf(*sum));
        page->m_incomeText = SalesQuery::incomeText(sumOf(*sum));
    }
    page->m_branchTotals = totals;
    page->redraw();
    if (totals.isEmpty())
        DayList::showAlertDialogNone(page.get());
}

QCoro::Task<void> SalesToday::chooseDay()
{
    // Ignored during a load, so the picker is not opened over a list that is still being read.
    if (m_role != Roles::admin || isBusy())
        co_return;
    PageGuard<SalesToday> page(this);
    // Opens on today, whichever day was picked before.
    auto *picker = new DayPicker(this, DayPicker::Look::Light, Format::today());
    const std::optional<QDate> day = co_await picker->open();
    // Closing the picker without a day leaves the list as it is.
    if (page && day)
        page->showDay(*day);
}

void SalesToday::showDay(const QDate &day)
{
    m_selectedDate = day;
    // Not awaited: the date text below changes at once, without waiting for the new totals.
    getBranches(day);
    m_dateText = Format::date(day, Format::shortDatePattern());
    if (m_dateLabel)
        m_dateLabel->setText(m_dateText);
}

QCoro::Task<void> SalesToday::openBranch(QString branch)
{
    Navigator *navigator = Navigator::of(this);
    if (isBusy() || !navigator)
        co_return;
    PreferencesStore &filter = BranchFilter::bFilter ? *BranchFilter::bFilter : BranchFilter::init();
    // Stored before the branch page is made, so the tapped branch is in place when that page
    // starts.
    filter.setString(SessionKeys::bFilter, branch);
    PageGuard<SalesToday> page(this);
    auto *branchPage = new SalesTodayBranch(m_selectedDate);
    // Shared between this coroutine and the slot, so the date stays valid whichever of them ends
    // first. It starts as a null date, which is not valid.
    auto handedBack = std::make_shared<QDate>();
    connect(branchPage, &SalesTodayBranch::handedBack, branchPage, [handedBack](QDate day) { *handedBack = day; });
    co_await navigator->pushUntilClosed(branchPage);
    // Reloads only when the branch page handed back a day; otherwise the rows stay as they were.
    if (page && handedBack->isValid())
        page->getBranches(*handedBack);
}

void SalesToday::redraw()
{
    const bool admin = m_role == Roles::admin;
    // For roles other than Admin the header text is empty.
    setHeaderText(admin ? QStringLiteral("Total income this day: ") + m_incomeText : QString());
    const bool totalsShown = admin || m_role == Roles::branchHead;
    QList<QWidget *> rows;
    for (const BranchTotal &total : std::as_const(m_branchTotals)) {
        const QString branch = total.value(QStringLiteral("branch"));
        // Roles without totals pass an empty trailing text, so the row carries the branch name
        // alone.
        DayList::TapRow *row = DayList::branchRow(
            rowParent(), branch, totalsShown ? SalesQuery::totalText(total.value(QStringLiteral("total"))) : QString());
        // The name is captured by value, since the loop's copy is gone by the time of a tap.
        connect(row, &DayList::TapRow::tapped, this, [this, branch] { openBranch(branch); });
        rows << row;
    }
    showRows(rows);
}
