#pragma once

#include "pages/patients_today/day_list.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The patients behind one branch's sales of a day: those of the session's
// department with a record at the branch on that day. The branch comes from
// bFilter, read once when the page is made and kept for every reload; the
// key is removed once a load has succeeded. Admins and branch heads see the
// branch's income of the day, the others the branch's name. Back hands the
// day it was given back to "Sales".
class SalesTodayBranch final : public DayList::Page {
    Q_OBJECT
public:
    // `date`: the day chosen on "Sales"; none for today.
    explicit SalesTodayBranch(std::optional<QDate> date = std::nullopt, QWidget *parent = nullptr);
    ~SalesTodayBranch() override;

    std::optional<QDate> date() const { return m_date; }
    QString role() const { return m_role; }
    QString department() const { return m_department; }
    QString branch() const { return m_branch; }
    const QList<DayList::Patient> &patients() const { return m_patients; }
    double income() const { return m_income; }
    QString incomeText() const { return m_incomeText; }

    QCoro::Task<void> getPatientsToday();
    // The tap on the patient row at `row`.
    QCoro::Task<void> openPatient(int row);
    // The back arrow.
    void goBack();

Q_SIGNALS:
    // Emitted by the back arrow, right before the page closes; an invalid
    // date when none was chosen.
    void handedBack(QDate date);

private:
    void redraw();

    const std::optional<QDate> m_date;
    QString m_role;
    QString m_department;
    QString m_branch;
    QList<DayList::Patient> m_patients;
    double m_income = 0;
    QString m_incomeText;
};
