#pragma once

#include <QWidget>

class QComboBox;
class QStackedWidget;

// The content of "Add Permissions": a department drop-down and below it a
// branch drop-down (a small spinner while the branches load), or one spinner
// in place of both while a grant is being stored.
class GrantForm final : public QWidget {
    Q_OBJECT
public:
    explicit GrantForm(QWidget *parent = nullptr);

    QComboBox *departmentBox() const { return m_department; }
    QComboBox *branchBox() const { return m_branch; }

    void setDepartment(const QString &department); // empty: none chosen
    void setBranches(const QStringList &branches, const QString &chosen);
    void setBranchesLoading(bool loading);
    void setBusy(bool busy);

Q_SIGNALS:
    // The user's choices (not the ones set from the page's state).
    void departmentChosen(const QString &department);
    void branchChosen(const QString &branch);

private:
    QStackedWidget *m_pages;
    QComboBox *m_department;
    QStackedWidget *m_branchSlot;
    QComboBox *m_branch;
};
