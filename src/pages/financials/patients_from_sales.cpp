/*
 * Lists the patients of one branch on one day, for one department at a time. The base page gives
 * the header, the loading and the row area; this class chooses the statement, keeps the answered
 * rows in m_patients and turns them into tappable rows. Choosing a department loads again, and so
 * does a patient's viewer that reports back true.
 */
#include "pages/financials/patients_from_sales.h"

#include "pages/financials/choice_box.h"
#include "pages/sales_today/sales_query.h"
#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/format.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/acc_info.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

// The base is set up before the members, so the title is made from `date` before it is moved into
// m_date.
PatientsFromSales::PatientsFromSales(QString branch, QDateTime date, QWidget *parent)
    : DayList::Page(QStringLiteral("patientsFromSales"), Format::dateTime(date, QStringLiteral("MMMM dd, yyyy")), true,
                    parent),
      m_branch(std::move(branch)), m_date(std::move(date))
{
    setBusyLook(AppColors::mainColor, QStringLiteral("An error has occurred"));
    m_bFilter = m_branch;
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    m_selectedDepartment = session.getString(SessionKeys::department).value_or(QStringLiteral("null"));
    m_departmentBox = addChoiceBox(this, headerRow(), QStringLiteral("departmentChoice"));
    connect(m_departmentBox, &QComboBox::activated, this,
            [this](int index) { chooseDepartment(m_departmentBox->itemText(index)); });
    connect(backButton(), &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    redraw();
    getPatients();
}

QCoro::Task<void> PatientsFromSales::getPatients()
{
    PageGuard<PatientsFromSales> page(this);
    // Emptied before the wait, so a failed load leaves an empty list, not the patients of the
    // department shown before.
    m_patients.clear();
    const SalesQuery::Statement statement =
        SalesQuery::branchPatients(m_selectedDepartment, m_bFilter, SalesQuery::dayWindow(m_date.date()));
    const std::optional<ResultSet> result = co_await load(statement.sql, statement.params);
    if (!page || page->isBusy())
        co_return; // gone, or a newer load runs
    // Rows are stored only after the test above, so an answer to an older choice cannot add its
    // patients to a newer list.
    if (result)
        for (const ResultRow &row : result->rows)
            page->m_patients << row.toMap();
    page->redraw();
}

void PatientsFromSales::chooseDepartment(const QString &department)
{
    m_selectedDepartment = department;
    getPatients();
}

QCoro::Task<void> PatientsFromSales::openPatient(int row)
{
    // Rows on screen hold an index, while m_patients is emptied as soon as a load starts. A tap in
    // between would point past the end.
    if (row < 0 || row >= m_patients.size())
        co_return;
    const QString patientId = valueIn(m_patients.at(row), QStringLiteral("PatientID")).value_or(QStringLiteral("null"));
    if (co_await openViewer(patientId, m_selectedDepartment))
        getPatients();
}

// Counts full years: born 2000-06-15, the age is 24 on 2025-06-14 and 25 a day later. The first
// ten characters are the date, so a time behind it does no harm. A missing or unreadable birthdate
// gives 0.
int PatientsFromSales::calculateAge(const std::optional<QString> &birthdate, const QDate &today)
{
    const QDate born = birthdate ? QDate::fromString(birthdate->left(10), Qt::ISODate) : QDate();
    if (!born.isValid())
        return 0;
    int age = today.year() - born.year();
    if (today.month() < born.month() || (today.month() == born.month() && today.day() < born.day()))
        --age;
    return age;
}

void PatientsFromSales::redraw()
{
    DropDown::setChoices(m_departmentBox, m_departments, m_selectedDepartment);
    // Any text but "Dental" counts as not dental, including the "null" that stands in for a
    // session without a department.
    const bool dental = m_selectedDepartment == QLatin1String("Dental");
    const QDate today = Format::today();
    QList<QWidget *> rows;
    for (int i = 0; i < m_patients.size(); ++i) {
        const int age = calculateAge(valueIn(m_patients.at(i), QStringLiteral("birthdate")), today);
        DayList::TapRow *row = DayList::patientRow(rowParent(), m_patients.at(i), dental, age);
        // The index is captured by value and stays right because the rows are made again whenever
        // a finished load has refilled m_patients.
        connect(row, &DayList::TapRow::tapped, this, [this, i] { openPatient(i); });
        rows << row;
    }
    showRows(rows);
}
