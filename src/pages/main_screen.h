#pragma once

#include <QWidget>

// Placeholder until its own page is built: the title bar alone.
class MainScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(QWidget *parent = nullptr);
};
