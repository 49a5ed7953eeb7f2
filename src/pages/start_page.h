#pragma once

#include <QWidget>

// A blank page under the ordinary title bar: what the window shows first
// until the sign-in page takes its place.
class StartPage final : public QWidget {
    Q_OBJECT
public:
    explicit StartPage(QWidget *parent = nullptr);
};
