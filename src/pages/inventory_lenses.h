#pragma once

#include "pages/inventory/stock_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class AlertDialog;

// "Lenses": the lens stock of one branch at a time (Type | Grade | Quantity |
// Price), searched by grade. "Add Lens" builds the stock keys from the five
// pick lists; adding a key the branch holds raises its quantity and keeps
// its price.
class InventoryLenses final : public StockPage {
    Q_OBJECT
public:
    // The add dialog's picks and texts: they belong to the page, so a dialog
    // closed by a tap outside opens again as it was.
    struct AddEntry {
        QString lensType = QStringLiteral("Select");
        QString coating = QStringLiteral("Select");
        QString sphere = QStringLiteral("Select");
        QString cylinder = QStringLiteral("Select");
        QString addition = QStringLiteral("Select");
        QString price;
        QString quantity;
    };

    explicit InventoryLenses(QWidget *parent = nullptr);

    const AddEntry &addEntry() const { return m_entry; }
    bool isAdding() const { return m_isAdding; }

protected:
    void showAddDialog() override;

private:
    // SUBMIT: the entry check, then the add.
    void submit(QPointer<AlertDialog> dialog);
    QCoro::Task<void> addLens(QPointer<AlertDialog> dialog);
    void endAdd(const QPointer<AlertDialog> &dialog);
    void setAdding(bool adding);
    void resetEntry() { m_entry = AddEntry{}; }

    AddEntry m_entry;
    // While set a SUBMIT does nothing; it is cleared before the message about
    // an unreadable entry, so a correction can be sent while that shows.
    bool m_isAdding = false;
    // The add dialog open now: one opened while an add runs shows its
    // spinner until that add has ended.
    QPointer<AlertDialog> m_addDialog;
};
