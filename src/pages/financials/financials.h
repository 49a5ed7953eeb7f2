#pragma once

#include "dto/day_records.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class BLLineChart;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class Spinner;

// "Financials": for one branch and one month, the money taken in each day in
// each department, the expenses and the revenue of each day, as a chart and
// as the month's totals. A tap on a day of the chart lists its patients.
class Financials final : public QWidget {
    Q_OBJECT
public:
    static inline const QString selectBranch = QStringLiteral("Select Branch");

    explicit Financials(QWidget *parent = nullptr);
    ~Financials() override;

    // Its state, as read when the page was made and as loaded since.
    QString role() const { return m_role; }
    QString monthText() const { return m_monthText; }
    QString selectedBranch() const { return m_selectedBranch; }
    QStringList branchList() const { return m_branchList; }
    int lastDay() const { return m_lastDay; }
    double highestSale() const { return m_highestSale; }
    const QList<RawSales> &dentalSales() const { return m_dentalSales; }
    const QList<RawSales> &opticalSales() const { return m_opticalSales; }
    const QList<RawSales> &totalSales() const { return m_totalSales; }
    const QList<RawSales> &revenue() const { return m_revenue; }
    const QList<ExpensesRecords> &expenseRecords() const { return m_expenseRecords; }
    QString dentalSalesString() const { return m_dentalSalesString; }
    QString opticalSalesString() const { return m_opticalSalesString; }
    QString totalSalesString() const { return m_totalSalesString; }
    QString expensesString() const { return m_expensesString; }
    QString revenueString() const { return m_revenueString; }
    bool isLoadingBranches() const { return m_isLoadingBranches; }
    bool isLoading() const { return m_isLoading; }
    // The chart shown in the panel; none while nothing or the spinner shows.
    BLLineChart *chart() const { return m_chart; }

    QCoro::Task<void> getBranches();
    // A choice in the branch drop-down, the one shown included.
    void chooseBranch(const QString &branch);
    // The arrow beside the month: the picker, then the month's figures.
    QCoro::Task<void> chooseMonth();
    // A month as the picker hands it back.
    void showMonth(const QDate &month);
    // The figures of the chosen branch and month.
    QCoro::Task<void> queries();

private:
    void openDay(const QString &branch, const QDateTime &day);
    void redraw();

    // State
    QString m_role;
    QString m_monthText;
    QString m_selectedBranch = selectBranch;
    QStringList m_branchList{selectBranch};
    int m_lastDay = 31;
    double m_highestSale = 0;
    QList<RawSales> m_dentalSales;
    QList<RawSales> m_opticalSales;
    QList<RawSales> m_totalSales;
    QList<RawSales> m_revenue;
    QList<ExpensesRecords> m_expenseRecords;
    QString m_dentalSalesString;
    QString m_opticalSalesString;
    QString m_totalSalesString;
    QString m_expensesString;
    QString m_revenueString;
    bool m_isLoadingBranches = true;
    bool m_isLoading = true;
    bool m_hasFigures = false; // the last load of the figures completed
    // Bumped by every load and every return to no branch: a chain that
    // finds a newer number at an answer was overtaken and stops there.
    quint64 m_generation = 0;

    // Widgets
    QLabel *m_monthLabel;
    QToolButton *m_monthArrow;
    Spinner *m_branchSpinner;
    QComboBox *m_branchBox;
    QLabel *m_dailyTitle;
    QStackedWidget *m_panel;
    QWidget *m_chartHolder;
    BLLineChart *m_chart = nullptr;
    QWidget *m_legend;
    QWidget *m_summary;
    QLabel *m_summaryTitle;
    QList<QLabel *> m_figureLabels; // Revenue, Total Sales, Total Expenses, Dental, Optical
};
