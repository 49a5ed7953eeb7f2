#pragma once

#include <QWidget>

// Placeholder until its own page is built: the title bar alone.
class LoginPage final : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
};
