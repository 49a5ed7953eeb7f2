#pragma once

#include "utils/data_table.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class AlertDialog;
class FloatingAddButton;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class Spinner;

// "Expenses": what one branch spent. An Admin sees every expense of a chosen
// month and may choose the month, give a new expense another day and delete
// expenses; every other role sees today's only. Admins and branch heads also
// see the sum of today's expenses of the branch.
class Expenses final : public QWidget {
    Q_OBJECT
public:
    static inline const QString selectBranch = QStringLiteral("Select Branch");

    explicit Expenses(QWidget *parent = nullptr);
    ~Expenses() override;

    // Its state, as read when the page was made and as loaded since.
    QString role() const { return m_role; }
    QString department() const { return m_department; }
    QStringList branchList() const { return m_branchList; }
    QString selectedBranch() const { return m_selectedBranch; }
    QString monthText() const;
    const QList<DataTable::Row> &expenseRows() const { return m_expenseRows; }
    double todayTotal() const { return m_todayTotal; }
    bool isLoadingBranches() const { return m_isLoadingBranches; }
    bool isLoading() const { return m_isLoading; }
    bool showAddButton() const { return m_showAddButton; }
    DataTable *table() const { return m_table; }

    QCoro::Task<void> getBranches();
    // A choice in the branch drop-down.
    void chooseBranch(const QString &branch);
    // The month arrow (Admin only): the picker, then the month's rows.
    QCoro::Task<void> chooseMonth();
    // A month as the picker hands it back.
    void showMonth(const QDate &month);
    QCoro::Task<void> getExpenses();

    AlertDialog *showAlertDialogAddExpenses();
    QCoro::Task<void> addExpenses(QString branch, QString date, QString purpose, double amount);
    QCoro::Task<void> showAlertDialogDelExpenses(qint64 expenseId);
    QCoro::Task<void> deleteExpenses(qint64 expenseId);

private:
    // A change of the stored expenses, its message, and the reload after it.
    QCoro::Task<void> change(QString sql, QVariantMap params, QString done);
    QCoro::Task<void> pickDay(QPointer<AlertDialog> dialog);
    void submitAdd(AlertDialog *dialog);
    void redraw();

    // State
    QString m_selectedBranch = selectBranch;
    QStringList m_branchList{selectBranch};
    QDate m_month; // the first day of the month shown
    QList<DataTable::Row> m_expenseRows;
    double m_todayTotal = 0;
    QString m_role;
    QString m_department;
    bool m_isLoadingBranches = true;
    bool m_isLoading = false;
    bool m_showAddButton = false;
    // Bumped by every load and every return to no branch: a load that finds
    // a newer number when it returns was overtaken and shows nothing.
    quint64 m_generation = 0;

    // Widgets
    QLabel *m_monthLabel;
    QToolButton *m_monthArrow;
    Spinner *m_branchSpinner;
    QComboBox *m_branchBox;
    QLabel *m_branchArrow;
    QLabel *m_todayLabel;
    QStackedWidget *m_body;
    DataTable *m_table;
    FloatingAddButton *m_addButton;
};
