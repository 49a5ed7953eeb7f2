#pragma once

#include "pages/patients_today/day_list.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QToolButton;

// "Sales": every branch with the money taken in on one day in the session's
// department. An Admin also sees the day's total over every record of the
// day and may choose another day; a branch head sees the branches of their
// own permissions. A tap on a branch stores it under bFilter and opens its
// patients of the same day.
class SalesToday final : public DayList::Page {
    Q_OBJECT
public:
    using BranchTotal = QMap<QString, QString>; // "branch", "total"

    explicit SalesToday(QWidget *parent = nullptr);
    ~SalesToday() override;

    // Its state, as read when the page was made and as loaded since.
    QString role() const { return m_role; }
    QString department() const { return m_department; }
    const QList<BranchTotal> &branchTotals() const { return m_branchTotals; }
    double income() const { return m_income; }
    QString incomeText() const { return m_incomeText; }
    QString dateText() const { return m_dateText; }
    std::optional<QDate> selectedDate() const { return m_selectedDate; }
    QStringList permittedBranches() const { return m_permittedBranches; }

    // The rows of the day of `date`, none: today's.
    QCoro::Task<void> getBranches(std::optional<QDate> date = std::nullopt);
    // The date arrow (Admin): the picker, then that day's rows.
    QCoro::Task<void> chooseDay();
    // A day as the picker hands it back.
    void showDay(const QDate &day);
    // The tap on a branch row.
    QCoro::Task<void> openBranch(QString branch);

private:
    void redraw();

    QString m_role;
    QString m_department;
    QList<BranchTotal> m_branchTotals;
    double m_income = 0;
    QString m_incomeText;
    QString m_dateText;
    std::optional<QDate> m_selectedDate;
    QStringList m_permittedBranches;

    QLabel *m_dateLabel = nullptr;
    QToolButton *m_dateArrow = nullptr;
};
