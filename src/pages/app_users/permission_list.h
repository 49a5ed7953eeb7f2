#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

// The content of "Edit Permissions": a spinner while the grants load, then
// one row per grant (branch, department below it, a red withdraw button), or
// "No permissions yet".
class PermissionList final : public QWidget {
    Q_OBJECT
public:
    using Grant = QMap<QString, QString>; // permissionID, department, branch

    explicit PermissionList(QWidget *parent = nullptr);

    void showLoading();
    void showGrants(const QList<Grant> &grants);
    // Wide enough for a branch name and its withdraw button, however the
    // list is filled when the dialog sizes itself.
    QSize sizeHint() const override { return {400, 300}; }

Q_SIGNALS:
    void withdrawRequested(int permissionID);

private:
    QWidget *makeRow(const Grant &grant);

    QStackedWidget *m_pages;
    QWidget *m_listPage;
    QVBoxLayout *m_rows;
};
