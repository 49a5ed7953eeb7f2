/*
 * Shows who was treated at one branch today. The branch arrives through the shared filter store:
 * the constructor copies it into a member, and the first successful load removes the key, so later
 * loads depend on the member alone. A load fills the patient list and then rebuilds the rows,
 * which refer to patients by their position in that list. Closing the record viewer may start
 * another load.
 */
#include "pages/patients_today/px_today_branch.h"

#include "pages/patients_today/day_list.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"

#include <QToolButton>

namespace {

PreferencesStore &filterStore()
{
    return BranchFilter::bFilter ? *BranchFilter::bFilter : BranchFilter::init();
}

QString textOf(const PxTodayBranch::Patient &p, const QString &column)
{
    // A column that is absent and one that holds no value both give the text "null".
    return p.value(column).value_or(QStringLiteral("null"));
}

} // namespace

// The header text comes straight from the store, because m_branch is not yet set while the base
// class is being constructed.
PxTodayBranch::PxTodayBranch(QWidget *parent)
    : DayList::Page(QStringLiteral("pxTodayBranch"),
                    filterStore().getString(SessionKeys::bFilter).value_or(QString()), true, parent)
{
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    m_department = session.getString(SessionKeys::department).value_or(QString());
    // Read once: the first load removes the key, every reload keeps this.
    m_branch = filterStore().getString(SessionKeys::bFilter).value_or(QString());
    connect(backButton(), &QToolButton::clicked, this, &PxTodayBranch::goBack);
    getPatientsToday();
}

PxTodayBranch::~PxTodayBranch() = default;

QString PxTodayBranch::statement(const QString &department)
{
    // The day is the server's, as a half-open range on the stored moment, so
    // that the (branch, treatmentdate) index serves it. The branch compared
    // is the record's own, one name.
    const bool dental = department == QLatin1String("Dental");
    // DISTINCT lists a patient once: two records today at the branch join to two equal rows, which
    // become one.
    return QStringLiteral("SELECT DISTINCT a.name, ") + (dental ? QStringLiteral("a.ortho, ") : QString())
        + QStringLiteral("a.sex, a.birthdate, a.branch, a.PatientID FROM ")
        + (dental ? QStringLiteral("patientinfo a JOIN TreatmentRecord b")
                  : QStringLiteral("opticalPatientInfo a JOIN opticalTreatmentRecord b"))
        + QStringLiteral(" ON a.PatientID = b.PatientID WHERE b.branch = :bFilter"
                         " AND b.treatmentdate >= CURDATE() AND b.treatmentdate < CURDATE() + INTERVAL 1 DAY;");
}

int PxTodayBranch::ageOf(const std::optional<QString> &birthdate)
{
    return DayList::ageOf(birthdate);
}

QCoro::Task<void> PxTodayBranch::getPatientsToday()
{
    PageGuard<PxTodayBranch> page(this);
    m_patients.clear();
    QVariantMap params;
    params.insert(QStringLiteral("bFilter"), m_branch);
    // After a failure bFilter stays for the next load that succeeds.
    const std::optional<ResultSet> result = co_await load(statement(m_department), params);
    if (!page || !result)
        co_return;
    for (const ResultRow &row : result->rows) {
        Patient patient = row.toMap();
        // The age is kept as text beside the selected columns; a birthdate that does not read as a
        // date gives "0".
        patient.insert(QStringLiteral("age"), QString::number(ageOf(row.value(QStringLiteral("birthdate")))));
        page->m_patients << patient;
    }
    filterStore().remove(SessionKeys::bFilter);
    page->redraw();
    if (page->m_patients.isEmpty())
        DayList::showAlertDialogNone(page.get());
}

QCoro::Task<void> PxTodayBranch::openPatient(int row)
{
    // The position was fixed when the row was built, but a load empties the list at its start, so
    // it may lie past the end by now.
    if (row < 0 || row >= m_patients.size())
        co_return;
    // Copied out before the wait, since the list may be refilled while the viewer is open.
    const QString patientId = textOf(m_patients.at(row), QStringLiteral("PatientID"));
    const bool shown = co_await openViewer(patientId);
    if (shown)
        getPatientsToday();
}

void PxTodayBranch::goBack()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

void PxTodayBranch::redraw()
{
    const bool dental = m_department == QLatin1String("Dental");
    QList<QWidget *> rows;
    for (int i = 0; i < m_patients.size(); ++i) {
        DayList::TapRow *row = DayList::patientRow(rowParent(), m_patients.at(i), dental);
        // Rows are built in list order, so i is the patient's position until the next load.
        connect(row, &DayList::TapRow::tapped, this, [this, i] { openPatient(i); });
        rows << row;
    }
    showRows(rows);
}
