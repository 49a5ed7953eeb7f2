/*
 * Lists the patients behind one branch's takings of a day and, for Admins and branch heads, the
 * sum taken in. The constructor reads role, department and branch from the stored session, then
 * starts the first load. A load runs the patient query, then the income query where the income is
 * shown, and a finished load redraws header and rows from the members. After each await inside a
 * load the page guard is checked first, because the page may have closed meanwhile.
 */
#include "pages/sales_today/sales_today_branch.h"

#include "pages/sales_today/sales_query.h"
#include "utils/app_colors.h"
#include "utils/format.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"

#include <QToolButton>

namespace {

PreferencesStore &filterStore()
{
    // Uses the store that is already set up; init() covers a page made before that.
    return BranchFilter::bFilter ? *BranchFilter::bFilter : BranchFilter::init();
}

} // namespace

SalesTodayBranch::SalesTodayBranch(std::optional<QDate> date, QWidget *parent)
    : DayList::Page(QStringLiteral("salesTodayBranch"), QString(), true, parent), m_date(date)
{
    setBusyLook(AppColors::grey900, QStringLiteral("An error has occurred"));
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    m_role = session.getString(SessionKeys::role).value_or(QStringLiteral("null"));
    m_department = session.getString(SessionKeys::department).value_or(QStringLiteral("null"));
    // Read once: the first load removes the key, every reload keeps this.
    m_branch = filterStore().getString(SessionKeys::bFilter).value_or(QStringLiteral("null"));
    connect(backButton(), &QToolButton::clicked, this, &SalesTodayBranch::goBack);
    // Drawn before the load, so that the page has its header and an empty list while the query
    // runs.
    redraw();
    getPatientsToday();
}

SalesTodayBranch::~SalesTodayBranch() = default;

QCoro::Task<void> SalesTodayBranch::getPatientsToday()
{
    PageGuard<SalesTodayBranch> page(this);
    // This empties the list but not the rows already drawn; a tap on one of those before the next
    // redraw ends at openPatient's range check.
    m_patients.clear();
    const bool incomeShown = m_role == Roles::admin || m_role == Roles::branchHead;
    // Without a chosen day the date is worked out at each load, so a reload after midnight asks
    // for the new day.
    const SalesQuery::Window window = SalesQuery::dayWindow(m_date.value_or(Format::now().date()));
    const SalesQuery::Statement patients = SalesQuery::branchPatients(m_department, m_branch, window);
    std::optional<ResultSet> result = co_await load(patients.sql, patients.params);
    if (page && result && incomeShown) {
        QList<DayList::Patient> listed;
        for (const ResultRow &row : result->rows)
            listed << row.toMap();
        const SalesQuery::Statement income = SalesQuery::branchIncome(page->m_department, page->m_branch, window);
        const std::optional<ResultSet> sum = co_await page->load(income.sql, income.params);
        if (!page)
            co_return;
        if (sum) {
            // No row, no value and text that is not a number all leave m_income at 0.0; the text
            // is made from the optional itself.
            const std::optional<QString> value = sum->isEmpty() ? std::nullopt : sum->first().value(QStringLiteral("sum"));
            bool ok = false;
            const double number = value.value_or(QString()).toDouble(&ok);
            page->m_income = ok ? number : 0.0;
            page->m_incomeText = SalesQuery::incomeText(value);
        }
        // A failed income query drops the patient result as well, so that either failure ends in
        // the one branch below.
        result = sum ? std::optional<ResultSet>(*result) : std::nullopt;
        page->m_patients = listed;
    } else if (page && result) {
        for (const ResultRow &row : result->rows)
            page->m_patients << row.toMap();
    }
    if (!page)
        co_return;
    if (!result) {
        // Failed (told by the load) or overtaken; bFilter stays for the next.
        // The income is only ever what a statement returned: blank before
        // the first, the last figure after that.
        if (!page->isBusy()) {
            page->m_patients.clear();
            page->redraw();
        }
        co_return;
    }
    filterStore().remove(SessionKeys::bFilter);
    page->redraw();
    if (page->m_patients.isEmpty())
        DayList::showAlertDialogNone(page.get());
}

QCoro::Task<void> SalesTodayBranch::openPatient(int row)
{
    if (row < 0 || row >= m_patients.size())
        co_return;
    // The same branch and day again: the page holds both itself.
    const QString patientId = valueIn(m_patients.at(row), QStringLiteral("PatientID")).value_or(QStringLiteral("null"));
    const bool shown = co_await openViewer(patientId);
    if (shown)
        getPatientsToday();
}

void SalesTodayBranch::goBack()
{
    Navigator *navigator = Navigator::of(this);
    // Without a navigator the page cannot close, so no date is handed back either.
    if (!navigator)
        return;
    Q_EMIT handedBack(m_date.value_or(QDate()));
    navigator->pop();
}

void SalesTodayBranch::redraw()
{
    const bool incomeShown = m_role == Roles::admin || m_role == Roles::branchHead;
    setHeaderText(incomeShown ? QStringLiteral("Branch income today: ") + m_incomeText : m_branch);
    const bool dental = m_department == QLatin1String("Dental");
    QList<QWidget *> rows;
    for (int i = 0; i < m_patients.size(); ++i) {
        DayList::TapRow *row = DayList::patientRow(rowParent(), m_patients.at(i), dental);
        // The row keeps an index, not the patient; the two match because each redraw rebuilds the
        // rows from m_patients.
        connect(row, &DayList::TapRow::tapped, this, [this, i] { openPatient(i); });
        rows << row;
    }
    showRows(rows);
}
