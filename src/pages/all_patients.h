#pragma once

#include <QWidget>

// Placeholder until its own page is built: the title bar alone.
class AllPatients final : public QWidget {
    Q_OBJECT
public:
    explicit AllPatients(QWidget *parent = nullptr);
};
