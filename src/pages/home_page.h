#pragma once

#include "utils/page_background.h"

#include <QString>

class QLabel;

// Page 0 of the main screen: greets the signed-in user and names the session
// department. Reads no table, offers no action.
class HomePage final : public GradientBackground {
    Q_OBJECT
public:
    static constexpr int pictureRadius = 45;

    explicit HomePage(QWidget *parent = nullptr);

    QString rawname() const { return m_rawname; }
    QString rawdept() const { return m_rawdept; }
    QString dept() const { return m_dept; }

private:
    QString m_rawname;
    QString m_rawdept;
    QString m_dept;
};
