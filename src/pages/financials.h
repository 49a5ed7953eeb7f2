#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class Financials final : public QWidget {
    Q_OBJECT
public:
    explicit Financials(QWidget *parent = nullptr);
};
