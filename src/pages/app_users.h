#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class AlertDialog;
class GrantForm;
class IconField;
class PermissionList;
class QStackedWidget;
class QVBoxLayout;
class UserRow;

// The accounts page: the accounts the signed-in user may see and, by that
// user's role (the editor's role), new accounts, deletions, password changes
// and the branch grants of every account that is not an administrator's.
// Passwords are stored as hashes only and never read into the page.
class AppUsers final : public QWidget {
    Q_OBJECT
public:
    explicit AppUsers(QWidget *parent = nullptr);
    ~AppUsers() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    using Row = QMap<QString, QString>; // column name to text

    // The list.
    QCoro::Task<void> getUsers();
    void showUsers();
    UserRow *makeRow(const Row &account);
    int buttonBoxWidth() const;

    // What the editor may do with an account.
    bool isAdmin() const;
    bool seesEveryAccount() const;
    bool mayChangePassword(const Row &account) const;
    bool mayEditGrants(const Row &account) const;

    // New account (app_users/new_user_dialog.cpp).
    void showAlertDialogAddUser();
    QCoro::Task<void> addNewUser(QPointer<AlertDialog> dialog);

    // Deleting an account.
    QCoro::Task<void> showAlertDialogConfirmUserDel(QString username);
    QCoro::Task<void> deleteUser();

    // Grants (app_users/permission_dialogs.cpp).
    void showAlertDialogEditPermissions(QString username, QString name);
    QCoro::Task<void> getPermissions();
    QCoro::Task<void> deletePermission(int permissionID);
    void redrawPermissions();
    void showAlertDialogAddPermissions(QString username);
    QCoro::Task<void> getBranches();
    QCoro::Task<void> addPermission(QPointer<AlertDialog> dialog);
    void redrawGrantForm();

    // Password (app_users/password_dialog.cpp).
    void showAlertDialogEditUserPass(QString username);
    // `edited`: the field was typed in since the dialog opened.
    QCoro::Task<void> editUserPass(QPointer<AlertDialog> dialog, QPointer<IconField> field, bool edited);

    // The editor, read from the session when the page is made.
    QString m_role;
    std::optional<QString> m_editorUsername;

    QList<Row> m_userRows;
    bool m_usersLoading = false;
    QStringList m_roleChoices;
    QStringList m_branchChoices;
    QList<Row> m_permissionRows;
    QString m_selUsername;

    // The new-account entries, kept between openings of its dialog.
    QString m_newName;
    QString m_newUsername;
    QString m_newPassword;
    std::optional<QString> m_newUserRole;
    bool m_addingUser = false;

    std::optional<QString> m_grantDepartment;
    std::optional<QString> m_grantBranch;

    // The grant list and the branch choices are read at each opening of
    // their dialogs.
    bool m_permissionsLoading = false;
    int m_permissionsRequest = 0; // the newest load; older answers are dropped
    bool m_branchesLoading = false;
    bool m_grantBusy = false;
    bool m_changingPassword = false;

    QStackedWidget *m_pages;
    QVBoxLayout *m_list;
    QPointer<PermissionList> m_permissionView;
    QPointer<GrantForm> m_grantForm;
};
