#pragma once

#include <QWidget>

// Placeholder until its own page is built: the title bar alone.
class Branches final : public QWidget {
    Q_OBJECT
public:
    explicit Branches(QWidget *parent = nullptr);
};
