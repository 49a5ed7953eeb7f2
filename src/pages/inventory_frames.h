#pragma once

#include "pages/inventory/stock_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class AlertDialog;

// "Frames": the frame stock of one branch at a time (Brand | No. | Type |
// Quantity | Price), searched by frame number. "Add Frame" takes five typed
// fields; adding a frame number the branch holds raises its quantity and
// keeps its brand, type and price.
class InventoryFrames final : public StockPage {
    Q_OBJECT
public:
    // The add dialog's fields: they belong to the page, so a dialog closed by
    // a tap outside opens again with them.
    struct AddEntry {
        QString frameNumber;
        QString brand;
        QString type;
        QString price;
        QString quantity;
    };

    explicit InventoryFrames(QWidget *parent = nullptr);

    const AddEntry &addEntry() const { return m_entry; }
    bool isAdding() const { return m_isAdding; }

protected:
    void showAddDialog() override;

private:
    QCoro::Task<void> addFrame(QPointer<AlertDialog> dialog);
    // Whatever the outcome: not busy, the dialog closed, the entry afresh.
    void endAdd(const QPointer<AlertDialog> &dialog);

    AddEntry m_entry;
    bool m_isAdding = false;
    // The add dialog open now: one opened while an add runs shows its
    // spinner until that add has ended.
    QPointer<AlertDialog> m_addDialog;
};
