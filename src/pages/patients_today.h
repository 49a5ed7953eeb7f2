#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class PatientsToday final : public QWidget {
    Q_OBJECT
public:
    explicit PatientsToday(QWidget *parent = nullptr);
};
