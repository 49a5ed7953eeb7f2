#pragma once

#include "pages/patients_today/day_list.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;

// The patients behind one branch's sales of a chart day: those with a
// record at the branch on that day in the department chosen here. The page
// keeps its branch itself (the session's bFilter is neither read nor
// written) and opens the record viewer in its own department, leaving the
// session's as it is.
class PatientsFromSales final : public DayList::Page {
    Q_OBJECT
public:
    PatientsFromSales(QString branch, QDateTime date, QWidget *parent = nullptr);

    QString branch() const { return m_branch; }
    QDateTime date() const { return m_date; }
    QString bFilter() const { return m_bFilter; }
    QString selectedDepartment() const { return m_selectedDepartment; }
    const QList<DayList::Patient> &patients() const { return m_patients; }
    QComboBox *departmentBox() const { return m_departmentBox; }

    QCoro::Task<void> getPatients();
    // A choice in the department list, the one shown included.
    void chooseDepartment(const QString &department);
    // The tap on the patient row at `row`.
    QCoro::Task<void> openPatient(int row);

    // Whole calendar years from `birthdate` (its date part) to `today`; 0
    // when it does not read as a date.
    static int calculateAge(const std::optional<QString> &birthdate, const QDate &today);

private:
    void redraw();

    const QString m_branch;
    const QDateTime m_date;
    QString m_bFilter;
    QString m_selectedDepartment;
    const QStringList m_departments{QStringLiteral("Dental"), QStringLiteral("Optical")};
    QList<DayList::Patient> m_patients;
    QComboBox *m_departmentBox;
};
