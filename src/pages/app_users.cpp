/*
 * Builds the accounts page, loads its rows and deletes accounts. The constructor reads the
 * editor's role and user name from the session; these decide which statement getUsers() sends and
 * which buttons makeRow() gives a row. Rows travel from the result set into m_userRows, and
 * showUsers() rebuilds the widgets from that list at each load. A long press leads through a
 * confirmation to deleteUser(), which hands over getUsers() as the step that reloads the list. The
 * coroutines hold a PageGuard because the page may be destroyed while they are suspended.
 */
#include "pages/app_users.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/app_users/user_row.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/divider.h"
#include "utils/floating_add_button.h"
#include "utils/drawn_icons.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"
#include "utils/list_page.h"
#include "utils/title_bar.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


// The lists never read the password column. Every statement that names an
// account compares the user name byte for byte: "Ana" and "ana" are two
// accounts.
const QString kAllUsers = QStringLiteral("SELECT username,name,role FROM users");
const QString kOwnUser = QStringLiteral("SELECT username,name,role FROM users WHERE username = BINARY :usern");
// Grants go first: should the second statement fail, what is left is an
// account without grants, never grants waiting for a later account of the
// same name.
const QString kWithdrawAllGrants = QStringLiteral("DELETE FROM permissions WHERE username = BINARY :uname;");
const QString kDeleteUser = QStringLiteral("DELETE FROM users WHERE username = BINARY :uname;");

// Indexes into the page stack made by makeListPage(); they have to match the order of the pages in
// it.
constexpr int kPageList = 0;
constexpr int kPageLoading = 1;
constexpr int kClosingRowHeight = 70;

// Copies the named columns into a map, so the page's rows don't depend on the result set once it
// is gone.
QMap<QString, QString> textsOf(const ResultRow &row, const QStringList &columns)
{
    QMap<QString, QString> texts;
    for (const QString &column : columns)
        texts.insert(column, row.text(column));
    return texts;
}

} // namespace

AppUsers::AppUsers(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appUsers"));
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    // A session without a role yields the text "null", which then goes through the same role
    // comparisons as any other value.
    m_role = session.getString(SessionKeys::role).value_or(QStringLiteral("null"));
    m_editorUsername = session.getString(SessionKeys::username);
    m_roleChoices = {Roles::doctor, Roles::receptionist, Roles::supervisor};
    // An administrator can hand out five roles, every other editor's list holds three.
    if (isAdmin())
        m_roleChoices << Roles::branchHead << Roles::admin;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TitleBar::forPage(this));

    const ListPage list = makeListPage(this, QStringLiteral("userList"));
    m_pages = list.pages;
    m_list = list.rows;
    column->addWidget(m_pages, 1);

    if (isAdmin()) {
        auto *add = new FloatingAddButton(this);
        add->setObjectName(QStringLiteral("addUserButton"));
        connect(add, &QAbstractButton::clicked, this, &AppUsers::showAlertDialogAddUser);
    }

    // The task starts at once and runs to its first suspension inside this call, and showUsers()
    // is called before that. m_pages and m_list must therefore be set by now.
    getUsers();
}

AppUsers::~AppUsers() = default;

// ---- What the editor may do ------------------------------------------------

bool AppUsers::isAdmin() const
{
    return m_role == Roles::admin;
}

bool AppUsers::seesEveryAccount() const
{
    return m_role == Roles::admin || m_role == Roles::supervisor;
}

// Only a supervisor is held to the own account here. Editors who are neither supervisor nor
// administrator pass for any row, but getUsers() reads just their own account for them. Widening
// that statement would widen this right too.
bool AppUsers::mayChangePassword(const Row &account) const
{
    return m_role != Roles::supervisor || account.value(QStringLiteral("username")) == m_editorUsername;
}

// Both conditions count: the editor must be an administrator or supervisor, and the account must
// not be an administrator's, not even the editor's own.
bool AppUsers::mayEditGrants(const Row &account) const
{
    return seesEveryAccount() && account.value(QStringLiteral("role")) != Roles::admin;
}

// ---- The list ----------------------------------------------------------------

QCoro::Task<void> AppUsers::getUsers()
{
    PageGuard<AppUsers> page(this);
    m_userRows.clear();
    m_usersLoading = true;
    showUsers();

    const bool everyAccount = seesEveryAccount();
    QVariantMap params;
    // Without a user name in the session a NULL is bound. A comparison with NULL is never true in
    // SQL, so the list comes back empty.
    if (!everyAccount)
        params.insert(QStringLiteral("usern"), m_editorUsername ? QVariant(*m_editorUsername) : QVariant());
    bool failed = false;
    try {
        const ResultSet result =
            co_await MySQLService::instance().execute(everyAccount ? kAllUsers : kOwnUser, params);
        if (!page)
            co_return;
        for (const ResultRow &row : result.rows)
            page->m_userRows.append(textsOf(row, {QStringLiteral("username"), QStringLiteral("name"),
                                                  QStringLiteral("role")}));
    } catch (const std::exception &) {
        failed = true;
    }
    // A failed read arrives here from the catch block without having tested the page, so the test
    // is repeated before any member is touched.
    if (!page)
        co_return;
    // Done after success and failure alike, otherwise the spinner would stay up. After a failed
    // query the list is empty, as the rows were cleared at the start.
    page->m_usersLoading = false;
    page->showUsers();
    if (failed)
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
}

void AppUsers::showUsers()
{
    m_pages->setCurrentIndex(m_usersLoading ? kPageLoading : kPageList);
    // The layout's last item stays in place and everything before it goes. Two accounts give row,
    // divider, row, divider and closing row, so the next call removes five items. takeAt() only
    // detaches, hence the widget and its layout item are deleted separately.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (m_usersLoading)
        return;
    QWidget *body = m_list->parentWidget();
    for (const Row &account : std::as_const(m_userRows)) {
        // Position count() - 1 is just before the retained last item, so accounts keep the order
        // of m_userRows.
        m_list->insertWidget(m_list->count() - 1, makeRow(account));
        m_list->insertWidget(m_list->count() - 1, new Divider(body));
    }
    // The empty closing row keeps the last account clear of the add button.
    auto *closing = new QWidget(body);
    closing->setObjectName(QStringLiteral("closingRow"));
    closing->setFixedHeight(kClosingRowHeight);
    m_list->insertWidget(m_list->count() - 1, closing);
}

UserRow *AppUsers::makeRow(const Row &account)
{
    const QString username = account.value(QStringLiteral("username"));
    const QString name = account.value(QStringLiteral("name"));
    auto *row = new UserRow(username, name, account.value(QStringLiteral("role")), m_list->parentWidget());
    row->setButtonBoxWidth(buttonBoxWidth());
    const QColor iconColor = AppColors::grey800;
    if (mayChangePassword(account)) {
        QToolButton *b = row->addButton(QStringLiteral("passwordButton"),
                                        DrawnIcons::icon(DrawnIcons::Glyph::Password, iconColor),
                                        QStringLiteral("Edit Password"));
        // The handlers capture the texts by value, since `account` refers into m_userRows, which
        // the next load clears.
        connect(b, &QToolButton::clicked, this, [this, username] { showAlertDialogEditUserPass(username); });
    }
    if (mayEditGrants(account)) {
        QToolButton *grant = row->addButton(QStringLiteral("grantButton"),
                                            DrawnIcons::icon(DrawnIcons::Glyph::AddModerator, iconColor),
                                            QStringLiteral("Add Permissions"));
        connect(grant, &QToolButton::clicked, this, [this, username] { showAlertDialogAddPermissions(username); });
        QToolButton *list = row->addButton(QStringLiteral("permissionsButton"),
                                           DrawnIcons::icon(DrawnIcons::Glyph::Edit, iconColor),
                                           QStringLiteral("Edit Permissions"));
        connect(list, &QToolButton::clicked, this,
                [this, username, name] { showAlertDialogEditPermissions(username, name); });
    }
    if (isAdmin())
        connect(row, &UserRow::longPressed, this, [this, username] { showAlertDialogConfirmUserDel(username); });
    return row;
}

// Takes 15 percent of the whole window's width, not the page's, and cuts off the fraction: a
// window 1030 wide gives 154.
int AppUsers::buttonBoxWidth() const
{
    return int(window()->width() * 0.15);
}

void AppUsers::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = buttonBoxWidth();
    // makeRow() sets the width only once, so existing rows are adjusted here. The search is
    // recursive, which it must be, because the rows sit inside the list's body and not directly
    // under the page.
    for (UserRow *row : findChildren<UserRow *>())
        row->setButtonBoxWidth(width);
}

// ---- Deleting an account -----------------------------------------------------

QCoro::Task<void> AppUsers::showAlertDialogConfirmUserDel(QString username)
{
    PageGuard<AppUsers> page(this);
    // deleteUser() takes no argument and finds the account here, so this is set before it runs.
    m_selUsername = username;
    // Named, not temporaries: GCC 12 mishandles temporaries of a co_await expression.
    const QString title = QStringLiteral("CONFIRM USER DELETE");
    const QString message = QStringLiteral("Are you sure you want to delete this user?");
    const int choice = co_await AlertDialog::confirmDelete(this, title, message);
    // The page is tested first, since the dialog may be answered or closed after the page has
    // gone. Any answer other than Accept leaves the account alone.
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await page->deleteUser();
}

QCoro::Task<void> AppUsers::deleteUser()
{
    PageGuard<AppUsers> page(this);
    // The name is copied before anything suspends, so a later change of m_selUsername can't
    // redirect the deletion. Both statements take the same :uname.
    const QVariantMap params{{QStringLiteral("uname"), m_selUsername}};
    // The steps are handed to StoredChange::run(). `present` carries its own copy of the guard to
    // report whether the page still exists, and `store` needs only its copy of the values, while
    // `shown` and `reload` work on the page itself.
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [params] { return StoredChange::statements({kWithdrawAllGrants, kDeleteUser}, params); },
        .shown = [this] { SnackBar::show(this, QStringLiteral("User deleted.")); },
        .reload = [this] { return getUsers(); },
    };
    if (co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Failed)
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
}
