#pragma once

#include "pages/patients_today/day_list.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// "Patients Today": the branches the user may look at. A tap on one stores
// it under bFilter and opens that branch's patients of the day on top; the
// list reads afresh when that page closes.
class PatientsToday final : public DayList::Page {
    Q_OBJECT
public:
    explicit PatientsToday(QWidget *parent = nullptr);
    ~PatientsToday() override;

    // Its state, as read when the page was made and as loaded since.
    QString role() const { return m_role; }
    QString department() const { return m_department; }
    QStringList branches() const { return m_branches; }

    // The branch rows: every branch of the chain, for all but an Admin only
    // those of the department's permission list.
    QCoro::Task<void> getBranches();
    // The tap on a branch row.
    QCoro::Task<void> chooseBranch(QString branch);

private:
    void redraw();

    QString m_role;
    QString m_department;
    QStringList m_branches;
};
