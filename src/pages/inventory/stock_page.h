#pragma once

#include "pages/inventory/stock_query.h"
#include "utils/data_table.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class FloatingAddButton;
class QComboBox;
class QLineEdit;
class QStackedWidget;

// What the lens and the frame stock pages share: the branch list by role and
// department ("Select" first), the header strip with the branch choice and
// the search, the body (nothing, the table, or the spinner while a branch
// loads), the quantity editor on a tap, the delete confirmation on an
// administrator's long press, and the "+" while a branch is chosen. Each page
// adds its own add dialog.
class StockPage : public QWidget {
    Q_OBJECT
public:
    using Row = DataTable::Row; // column name to text; a column without value is absent

    // What one stock page names and says differently.
    struct Kind {
        const StockQuery::Table *table;
        QList<DataTable::Column> columns;
        QString notFound;                          // "No lenses found"
        QString editTitle;                         // "Edit Lens"
        QList<QPair<QString, QString>> editShows;  // label, column shown in the editor
        QString edited;                            // "Lens edited."
        bool reloadAfterFailedEdit = false;
        QString deleteTitle;                       // "CONFIRM LENS DELETE"
        QString deleteQuestion;
        QString deleted;                           // empty: no message after a delete
    };

    ~StockPage() override;

    // Its state, as read when the page was made and as loaded since.
    QString role() const { return m_role; }
    QString department() const { return m_department; }
    bool isAdmin() const { return m_isAdmin; }
    QStringList branchList() const { return m_branchList; }
    QString selectedBranch() const { return m_selectedBranch; }
    const QList<Row> &rows() const { return m_rows; }
    bool isLoading() const { return m_isLoading; }
    DataTable *table() const { return m_table; }

    // A branch picked from the drop-down: empties the search and loads it.
    void chooseBranch(const QString &branch);
    // The search icon or Enter in the search field.
    void searchRows();
    // Loads the chosen branch's rows (also the reload after every change).
    QCoro::Task<void> getRows();

protected:
    StockPage(Kind kind, QWidget *parent);

    virtual void showAddDialog() = 0;
    // An add of stock as one change: `store` under the pass; once stored,
    // `added` runs, "Added to inventory." shows and the branch is read again
    // under the pass. False when the add failed, the pass let go by then.
    // `store` runs also when the page went while the add waited for its
    // turn: it may use only values copied before.
    QCoro::Task<bool> storeAdd(std::function<QCoro::Task<void>()> store, std::function<void()> added);
    // Shows the message of a failed statement.
    void showError();

private:
    QCoro::Task<void> getBranches();
    QCoro::Task<void> runSearch(QString typed);
    void showEditor(int row);
    QCoro::Task<void> editQuantity(QString typed);
    QCoro::Task<void> confirmDelete(int row);
    QCoro::Task<void> deleteRow();
    void redraw();

    const Kind m_kind;

    // State
    QString m_role;
    QString m_department;
    bool m_isAdmin = false;
    QStringList m_branchList;
    QString m_selectedBranch;
    QList<Row> m_rows;
    bool m_isLoading = true;
    // Bumped by every load and search: one that finds a newer number when
    // it returns was overtaken and adds none of its rows.
    quint64 m_generation = 0;
    Row m_editedRow;  // the last tapped row
    Row m_deletedRow; // the last long-pressed row

    // Widgets
    QComboBox *m_branchBox;
    QLineEdit *m_searchField;
    QStackedWidget *m_body;
    DataTable *m_table;
    FloatingAddButton *m_addButton;
};
