#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class InventoryLenses final : public QWidget {
    Q_OBJECT
public:
    explicit InventoryLenses(QWidget *parent = nullptr);
};
