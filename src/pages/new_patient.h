#pragma once

#include <QWidget>

// Not built yet: the page bar alone, reading nothing and offering nothing.
class NewPatient final : public QWidget {
    Q_OBJECT
public:
    explicit NewPatient(QWidget *parent = nullptr);
};
