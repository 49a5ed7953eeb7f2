// The grant dialogs of the users page: "Edit Permissions  |  " with the
// grants of one account and their withdrawal, and "Add Permissions".
#include "pages/app_users.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/app_users/grant_form.h"
#include "pages/app_users/permission_list.h"
#include "utils/alert_dialog.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"

namespace {

// The grants are matched on the exact bytes of the username, so accounts that differ only in
// letter case keep separate lists.
const QString kGrantsOf =
    QStringLiteral("SELECT permissionID,department,branch FROM permissions WHERE username = BINARY :uname");
const QString kWithdrawGrant = QStringLiteral("DELETE FROM permissions WHERE permissionID = :permissionID;");
const QString kBranches = QStringLiteral("SELECT branch FROM branches");
const QString kError = QStringLiteral("An error has occurred");
const QString kGrant = QStringLiteral(
    "INSERT INTO permissions (department, branch, username) VALUES (:dept, :branch, :username);");

} // namespace

// ---- Edit Permissions ------------------------------------------------------

void AppUsers::showAlertDialogEditPermissions(QString username, QString name)
{
    m_selUsername = username;

    auto *list = new PermissionList;
    connect(list, &PermissionList::withdrawRequested, this, [this](int id) { deletePermission(id); });
    // Kept so that redrawPermissions can reach the list from the coroutines; a new opening
    // replaces it.
    m_permissionView = list;
    auto *dialog = AlertDialog::makeList(this, QStringLiteral("Edit Permissions  |  ") + name, list);
    dialog->open();
    // Read once per opening, and again after each withdrawal.
    getPermissions();
}

// Loads the grants of m_selUsername and shows them, with the spinner up until the last redraw.
// Runs can overlap, as each opening and each finished withdrawal starts one, so
// m_permissionsRequest decides whose answer counts.
QCoro::Task<void> AppUsers::getPermissions()
{
    PageGuard<AppUsers> page(this);
    // Each load or withdrawal takes the next number. If account A reads as 4 and account B is
    // opened before the answer, B takes 5; A then finds 4 != 5 and leaves without touching the
    // rows or the spinner.
    const int request = ++m_permissionsRequest;
    m_permissionsLoading = true;
    m_permissionRows.clear();
    redrawPermissions();

    const QVariantMap account{{QStringLiteral("uname"), m_selUsername}};
    QList<Row> rows;
    bool failed = false;
    try {
        const ResultSet result = co_await MySQLService::instance().execute(kGrantsOf, account);
        for (const ResultRow &row : result.rows) {
            rows.append({{QStringLiteral("permissionID"), row.text(QStringLiteral("permissionID"))},
                         {QStringLiteral("department"), row.text(QStringLiteral("department"))},
                         {QStringLiteral("branch"), row.text(QStringLiteral("branch"))}});
        }
    } catch (const std::exception &) {
        failed = true;
    }
    // A newer load (another account's list, a withdrawal) owns the list now.
    if (!page || request != page->m_permissionsRequest)
        co_return;
    page->m_permissionRows = rows;
    if (failed) {
        // m_permissionsLoading is still true, so the spinner stays until the bar is done. Another
        // load can start during that wait, which is why the number is compared again afterwards.
        co_await OverlayBar::show(page.get(), kError);
        if (!page || request != page->m_permissionsRequest)
            co_return;
    }
    page->m_permissionsLoading = false;
    page->redrawPermissions();
}

QCoro::Task<void> AppUsers::deletePermission(int permissionID)
{
    PageGuard<AppUsers> page(this);
    // Taking a number also retires a read still under way, whose rows could include the grant
    // being deleted.
    const int request = ++m_permissionsRequest;
    m_permissionsLoading = true;
    // The rows are kept, unlike in getPermissions, since a failed withdrawal shows them again; the
    // spinner covers the withdraw buttons meanwhile.
    redrawPermissions();
    const QVariantMap grant{{QStringLiteral("permissionID"), permissionID}};
    // The list is read again after the pass has gone: its read waits for the
    // bar of a failure before it shows the list.
    StoredChange::Steps steps{.store = [grant] { return StoredChange::statement(kWithdrawGrant, grant); }};
    const bool failed = co_await StoredChange::run(std::move(steps)) != StoredChange::Outcome::Stored;
    if (!page || request != page->m_permissionsRequest)
        co_return;
    if (failed) {
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
        page->m_permissionsLoading = false;
        page->redrawPermissions(); // the list as it was
        co_return;
    }
    // getPermissions takes a number of its own and clears the loading flag, so nothing is reset
    // here.
    co_await page->getPermissions();
}

void AppUsers::redrawPermissions()
{
    if (!m_permissionView)
        return;
    if (m_permissionsLoading)
        m_permissionView->showLoading();
    else
        m_permissionView->showGrants(m_permissionRows);
}

// ---- Add Permissions -------------------------------------------------------

void AppUsers::showAlertDialogAddPermissions(QString username)
{
    m_selUsername = username;

    auto *form = new GrantForm;
    connect(form, &GrantForm::departmentChosen, this, [this](const QString &d) { m_grantDepartment = d; });
    connect(form, &GrantForm::branchChosen, this, [this](const QString &b) { m_grantBranch = b; });
    m_grantForm = form;

    auto *dialog = AlertDialog::makeInput(this, QStringLiteral("Add Permissions"), form);
    QPointer<AlertDialog> guard(dialog);
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        if (action == AlertDialog::Cancel) {
            // CANCEL forgets the choices; a click outside keeps them.
            m_grantDepartment.reset();
            m_grantBranch.reset();
        } else if (action == AlertDialog::Accept) {
            addPermission(guard);
        }
    });
    redrawGrantForm();
    dialog->open();
    getBranches();
}

QCoro::Task<void> AppUsers::getBranches()
{
    PageGuard<AppUsers> page(this);
    m_branchesLoading = true;
    m_branchChoices.clear();
    redrawGrantForm();
    QStringList branches;
    bool failed = false;
    try {
        const ResultSet result = co_await MySQLService::instance().execute(kBranches);
        branches = result.texts(QStringLiteral("branch"));
    } catch (const std::exception &) {
        failed = true;
    }
    if (!page)
        co_return;
    // After a failed read branches is empty, so the form gets no branch to choose and a kept
    // choice is dropped below.
    page->m_branchChoices = branches;
    // A kept choice of a branch that is gone is no choice.
    if (page->m_grantBranch && !branches.contains(*page->m_grantBranch))
        page->m_grantBranch.reset();
    page->m_branchesLoading = false;
    page->redrawGrantForm();
    if (failed)
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
}

// Stores one grant for m_selUsername from the two choices. The form learns of m_grantBusy only
// through redrawGrantForm, so a change of the flag that the open form must show is followed by a
// redraw.
QCoro::Task<void> AppUsers::addPermission(QPointer<AlertDialog> dialog)
{
    if (m_grantBusy)
        co_return;
    PageGuard<AppUsers> page(this);
    m_grantBusy = true;
    redrawGrantForm();
    if (!m_grantDepartment || !m_grantBranch) {
        // The flag was set before the fields were tested, so it has to be taken back here, or each
        // later submit would stop at the first test.
        m_grantBusy = false;
        redrawGrantForm();
        OverlayBar::show(this, QStringLiteral("Fill up all fields"));
        co_return;
    }
    // Both optionals hold a value here, and these copies stay the same if the choices or
    // m_selUsername change during the store.
    const QVariantMap grant{{QStringLiteral("dept"), *m_grantDepartment},
                            {QStringLiteral("branch"), *m_grantBranch},
                            {QStringLiteral("username"), m_selUsername}};
    StoredChange::Steps steps{.store = [grant] { return StoredChange::statement(kGrant, grant); }};
    const bool failed = co_await StoredChange::run(std::move(steps)) != StoredChange::Outcome::Stored;
    if (!page)
        co_return;
    page->m_grantBusy = false;
    if (failed) {
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
        page->redrawGrantForm(); // open, with its choices
        co_return;
    }
    // The failure above returns first and keeps the pair for another try; after a stored grant the
    // next opening starts with nothing chosen.
    page->m_grantDepartment.reset();
    page->m_grantBranch.reset();
    if (dialog)
        dialog->done(AlertDialog::Accept);
    SnackBar::show(page.get(), QStringLiteral("New permission added"));
}

// Copies the page's state into the form, if there is one. An empty string stands for no choice,
// both for the department and for the branch.
void AppUsers::redrawGrantForm()
{
    if (!m_grantForm)
        return;
    m_grantForm->setBusy(m_grantBusy);
    m_grantForm->setBranchesLoading(m_branchesLoading);
    m_grantForm->setDepartment(m_grantDepartment.value_or(QString()));
    m_grantForm->setBranches(m_branchChoices, m_grantBranch.value_or(QString()));
}
