/*
 * Lists the branches a user may open and leads on to a branch's patients of the day. The
 * constructor takes role and department from the session and starts the first load, which keeps
 * the permitted names and rebuilds the rows. A tap writes the branch to the shared filter store,
 * where the page pushed on top picks it up, and the list loads again once that page closes.
 */
#include "pages/patients_today/patients_today.h"

#include "pages/patients_today/px_today_branch.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"


namespace {

const QString kBranches = QStringLiteral("SELECT DISTINCT branch FROM branches;");

PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

} // namespace

PatientsToday::PatientsToday(QWidget *parent)
    : DayList::Page(QStringLiteral("patientsToday"), QStringLiteral("Select a branch:"), false, parent)
{
    m_role = session().getString(SessionKeys::role).value_or(QString());
    m_department = session().getString(SessionKeys::department).value_or(QString());
    getBranches();
}

PatientsToday::~PatientsToday() = default;

QCoro::Task<void> PatientsToday::getBranches()
{
    PageGuard<PatientsToday> page(this);
    m_branches.clear();
    const std::optional<ResultSet> result = co_await load(kBranches);
    // None also stands for a load overtaken by a newer one, so two overlapping loads cannot both
    // append their branches.
    if (!page || !result)
        co_return;
    const bool admin = page->m_role == Roles::admin;
    // A department other than Dental, an unset one included, takes the optical list; for an Admin
    // neither list matters.
    const QString key = page->m_department == QLatin1String("Dental") ? SessionKeys::dentalPermissions
                                                                       : SessionKeys::opticalPermissions;
    const QStringList permitted = session().getStringList(key).value_or(QStringList());
    for (const ResultRow &row : result->rows) {
        const QString branch = row.text(QStringLiteral("branch"));
        if (admin || permitted.contains(branch))
            page->m_branches << branch;
    }
    page->redraw();
    // No branch in scope: whether any had patients today is not asked.
    if (page->m_branches.isEmpty())
        DayList::showAlertDialogNone(page.get());
}

QCoro::Task<void> PatientsToday::chooseBranch(QString branch)
{
    Navigator *navigator = Navigator::of(this);
    if (isBusy() || !navigator)
        co_return;
    PreferencesStore &filter = BranchFilter::bFilter ? *BranchFilter::bFilter : BranchFilter::init();
    // Must be stored before the page below is made, as PxTodayBranch reads the key in its
    // constructor.
    filter.setString(SessionKeys::bFilter, branch);
    PageGuard<PatientsToday> page(this);
    co_await navigator->pushUntilClosed(new PxTodayBranch);
    if (page)
        page->getBranches();
}

void PatientsToday::redraw()
{
    QList<QWidget *> rows;
    for (const QString &branch : std::as_const(m_branches)) {
        DayList::TapRow *row = DayList::branchRow(rowParent(), branch);
        connect(row, &DayList::TapRow::tapped, this, [this, branch] { chooseBranch(branch); });
        rows << row;
    }
    showRows(rows);
}
