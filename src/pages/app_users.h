#pragma once

#include <QWidget>

// Placeholder until its own page is built: the title bar alone.
class AppUsers final : public QWidget {
    Q_OBJECT
public:
    explicit AppUsers(QWidget *parent = nullptr);
};
