#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class InventoryDental final : public QWidget {
    Q_OBJECT
public:
    explicit InventoryDental(QWidget *parent = nullptr);
};
