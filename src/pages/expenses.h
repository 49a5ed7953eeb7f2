#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class Expenses final : public QWidget {
    Q_OBJECT
public:
    explicit Expenses(QWidget *parent = nullptr);
};
