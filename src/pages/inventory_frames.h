#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class InventoryFrames final : public QWidget {
    Q_OBJECT
public:
    explicit InventoryFrames(QWidget *parent = nullptr);
};
