#pragma once

#include "pages/inventory/stock_query.h"
#include "utils/data_table.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QHash>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AlertDialog;
class FloatingAddButton;
class QLabel;
class QLineEdit;
class QStackedWidget;

// The statements of the dental inventory, in one place for the page and its tests.
namespace DentalInventoryQuery {

using Statement = StockQuery::Statement;

// The five entries as the add and the edit send them; none is NULL.
struct Entry {
    std::optional<QString> item;
    std::optional<QString> note;
    std::optional<qint64> quantity;
    std::optional<double> capital;
    std::optional<double> srp;
};

Statement load();
Statement count(const QString &item);
Statement addToItem(const QString &item, qint64 quantity);
Statement insert(const Entry &entry);
Statement edit(qint64 itemId, const Entry &entry);
Statement remove(qint64 itemId);

} // namespace DentalInventoryQuery

// The dental inventory: one list for the whole chain, searched in memory,
// items added (a name already stored only gets the quantity added), edited,
// and deleted by an administrator. The table always ends in a blank row.
class InventoryDental final : public QWidget {
    Q_OBJECT
public:
    using Row = DataTable::Row; // column name to text; a column without value is absent

    // The five entries, shared by the add and the edit dialog; they belong
    // to the page, so a dialog closed by a tap outside keeps them.
    struct Entries {
        QString item;
        QString note;
        QString quantity;
        QString capital;
        QString srp;
    };

    explicit InventoryDental(QWidget *parent = nullptr);
    ~InventoryDental() override;

    bool isAdmin() const { return m_isAdmin; }
    bool isLoading() const { return m_isLoading; }
    bool isAdding() const { return m_isAdding; }
    bool isEditing() const { return m_isEditing; }
    const QList<Row> &inventory() const { return m_inventory; }
    const QList<Row> &filteredInventory() const { return m_filteredInventory; }
    const Entries &entries() const { return m_entries; }
    DataTable *table() const { return m_table; }

    QCoro::Task<void> getInventory();
    void searchInventory();

private:
    enum class Mode { Add, Edit };

    void showItemDialog(Mode mode, QString itemId);
    // SUBMIT or EDIT: the five-entry check, then the save.
    void save(Mode mode, QString itemId, QPointer<AlertDialog> dialog);
    QCoro::Task<void> addItem(DentalInventoryQuery::Entry entry, QPointer<AlertDialog> dialog);
    QCoro::Task<void> editItem(qint64 itemId, DentalInventoryQuery::Entry entry, QPointer<AlertDialog> dialog);
    // Stored: the dialog closes, the message shows, the entries empty.
    void saved(const QPointer<AlertDialog> &dialog, const QString &message);
    void saveFailed();
    void fillEntries(const Row &row);
    void clearEntries();
    QCoro::Task<void> showAlertDialogDelItem(QString itemId);
    QCoro::Task<void> deleteItem(qint64 itemId);
    void redraw();
    // The item dialog open now shows its spinner while its flag is set.
    void showDialogBusy();

    // State
    QList<Row> m_inventory;
    QList<Row> m_filteredInventory;
    bool m_isLoading = false;
    bool m_isAdding = false;
    bool m_isEditing = false;
    bool m_isAdmin = false;
    Entries m_entries;
    // Entries filled from the tapped row and not edited since, with the
    // stored text (none for a column without value): the edit writes them
    // back as stored, the filters having cut nothing of them.
    QHash<QString, std::optional<QString>> m_untouched;
    QPointer<AlertDialog> m_itemDialog;
    bool m_itemDialogAdds = false;
    // Bumped by every load: only the newest one fills the lists.
    quint64 m_loads = 0;

    // Widgets
    QStackedWidget *m_body;
    QLabel *m_empty;
    QLineEdit *m_searchField;
    DataTable *m_table;
    FloatingAddButton *m_addButton;
};
