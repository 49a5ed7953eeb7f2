#pragma once

#include "pages/patients_today/day_list.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The patients of one branch today: those of the session's department with
// at least one record at that branch dated on the database server's current
// day. The branch comes from bFilter, read once when the page is made and
// kept for every reload. A tap on a patient stores its id under pxID and
// opens the record viewer on top; the list reads afresh when it closes.
class PxTodayBranch final : public DayList::Page {
    Q_OBJECT
public:
    // One patient as listed: the selected columns (none for no value) and
    // the computed "age".
    using Patient = DayList::Patient;

    explicit PxTodayBranch(QWidget *parent = nullptr);
    ~PxTodayBranch() override;

    // The statement of a department ("Dental", else the optical tables).
    static QString statement(const QString &department);
    // Whole years as the viewer counts them; 0 for a birthdate that does not
    // read as a date.
    static int ageOf(const std::optional<QString> &birthdate);

    QString department() const { return m_department; }
    QString branch() const { return m_branch; }
    const QList<Patient> &patients() const { return m_patients; }

    QCoro::Task<void> getPatientsToday();
    // The tap on the patient row at `row`.
    QCoro::Task<void> openPatient(int row);
    // The back arrow: the branch list shows again.
    void goBack();

private:
    void redraw();

    QString m_department;
    QString m_branch;
    QList<Patient> m_patients;
};
