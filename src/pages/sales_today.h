#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class SalesToday final : public QWidget {
    Q_OBJECT
public:
    explicit SalesToday(QWidget *parent = nullptr);
};
