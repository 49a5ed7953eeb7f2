/*
 * Describes three changes of the accounts page as Change records of callbacks for the matrix to
 * run. In each, arrange resets the tables to two known accounts and two branches, open brings the
 * page and its filled dialog up to the point of submitting, make presses SUBMIT, and stored reads
 * from the database what came of it. Keeping the submit apart from the preparation lets a fault be
 * aimed at the change alone. The callbacks share the desk, the page pointer and the old password
 * hash through this fixture, which must therefore outlive them.
 */
#include "infra/mysql_service.h"
#include "pages/app_users.h"
#include "pages/app_users/user_row.h"
#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/password_hash.h"
#include "utils/shared_pref/acc_info.h"

#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

using Faults::Change;
using Faults::PageDesk;

// The accounts page under the fault matrix: a new account, a grant and a
// password change, each made in its dialog as an administrator makes it.
class TestFaultMatrixAccounts final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixAccounts() : MatrixTest(QStringLiteral("accounts")) {}

private:
    void prepare() override;
    void finish() override;
    QList<Change> changes() override;
    Change newAccount();
    Change grant();
    Change passwordChange();
    void arrange();
    AppUsers *openPage();
    QToolButton *button(const QString &username, const QString &name) const;

    PageDesk m_desk;
    // Set by openPage() and turns null when the page is destroyed, so button() cannot search a
    // page that is gone.
    QPointer<AppUsers> m_page;
    // The hash both accounts start with. prepare() must have made it before any arrange() runs,
    // and the password change recognises an untouched row by it.
    QString m_oldHash;
};

namespace {

const QString kError = QStringLiteral("An error has occurred");

// Expects the IconField itself or a widget above it, and returns null if neither leads to one.
QLineEdit *fieldEdit(QWidget *in, const QString &name)
{
    // A dialog of one field has that field as its whole content.
    auto *field = in->objectName() == name ? qobject_cast<IconField *>(in) : in->findChild<IconField *>(name);
    return field ? field->lineEdit() : nullptr;
}

} // namespace

void TestFaultMatrixAccounts::arrange()
{
    // All rows go, not just those a change adds, so an account or permission stored by one attempt
    // cannot be counted in the next.
    for (const char *table : {"users", "permissions", "branches"})
        db().exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
    // One arg() call fills both places of %1, giving both accounts the same hash. The role of rec
    // is Receptionist, and rec is the account that the grant and the password change work on; boss
    // is the one signed in.
    db().exec(QStringLiteral("INSERT INTO users (username, name, role, password) VALUES"
                              " ('boss', 'Boss', 'Admin', '%1'), ('rec', 'Rec Name', 'Receptionist', '%1')")
                   .arg(m_oldHash));
}

AppUsers *TestFaultMatrixAccounts::openPage()
{
    // Cleared first so that no key of an earlier session remains, then signed in as boss before
    // the page is created.
    AccInfo::acc->clear();
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
    AccInfo::acc->setString(SessionKeys::username, QStringLiteral("boss"));
    m_page = m_desk.open<AppUsers>();
    AppUsers *page = m_page;
    // The closing row serves as the sign that the list is there; before that, button() could find
    // no row for the account. If the wait runs out, the null result makes the change's open step
    // fail.
    const bool listed = PageTest::waitUntil(
        [page] { return page->findChild<QWidget *>(QStringLiteral("closingRow")) != nullptr; });
    return listed ? page : nullptr;
}

QToolButton *TestFaultMatrixAccounts::button(const QString &username, const QString &name) const
{
    if (!m_page)
        return nullptr;
    // Searches within the row of the given account, since the same button name can occur in every
    // row. Null when the account is not listed or its row lacks that button.
    for (UserRow *row : m_page->findChildren<UserRow *>())
        if (row->username() == username)
            return row->findChild<QToolButton *>(name);
    return nullptr;
}

void TestFaultMatrixAccounts::prepare()
{
    // Hashed once and reused by every arrange(), so m_oldHash stays comparable with the stored
    // text across attempts.
    m_oldHash = PasswordHash::make(QStringLiteral("old-secret"));
}

void TestFaultMatrixAccounts::finish()
{
    m_desk.close();
}

Change TestFaultMatrixAccounts::newAccount()
{
    Change c;
    c.name = QStringLiteral("new account");
    c.tables = {"users", "permissions", "branches"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("New user added.");
    c.arrange = [this] { arrange(); };
    c.open = [this] {
        AppUsers *page = openPage();
        if (!page)
            return false;
        page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"))->click();
        AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("New User"));
        if (!dialog)
            return false;
        // The fields are filled with setText(), without key events, because the form's input rules
        // are not what is tested here.
        QWidget *form = dialog->content();
        fieldEdit(form, QStringLiteral("nameField"))->setText(QStringLiteral("Nina Reyes"));
        fieldEdit(form, QStringLiteral("usernameField"))->setText(QStringLiteral("nina"));
        fieldEdit(form, QStringLiteral("passwordField"))->setText(QStringLiteral("nina-secret"));
        PageTest::choose(form->findChild<QComboBox *>(QStringLiteral("roleChoice")), QStringLiteral("Receptionist"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    // Gives the number of matching rows: 0 when nothing was saved, 1 when the account was saved
    // once, and more if a repeated attempt stored it again.
    c.stored = [this] { return count(QStringLiteral("users"), QStringLiteral("username = 'nina'")); };
    c.close = [this] { m_desk.close(); };
    return c;
}

Change TestFaultMatrixAccounts::grant()
{
    Change c;
    c.name = QStringLiteral("grant");
    c.tables = {"users", "permissions", "branches"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("New permission added");
    c.arrange = [this] { arrange(); };
    c.open = [this] {
        if (!openPage())
            return false;
        QToolButton *grant = button(QStringLiteral("rec"), QStringLiteral("grantButton"));
        if (!grant)
            return false;
        grant->click();
        AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Permissions"));
        if (!dialog)
            return false;
        auto *branch = dialog->content()->findChild<QComboBox *>(QStringLiteral("branchChoice"));
        // The dialog's branches arrive after it opens. Waiting for exactly the two that arrange()
        // inserted ensures that North can be chosen; a different number there means changing this
        // one too.
        if (!PageTest::waitUntil([branch] { return branch->count() == 2; }))
            return false;
        PageTest::choose(dialog->content()->findChild<QComboBox *>(QStringLiteral("departmentChoice")),
                         QStringLiteral("Optical"));
        PageTest::choose(branch, QStringLiteral("North"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    // Matches account, department and branch together, so a grant stored with the wrong choice
    // counts as 0 rather than as saved.
    c.stored = [this] {
        return count(QStringLiteral("permissions"),
                     QStringLiteral("username = 'rec' AND department = 'Optical' AND branch = 'North'"));
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

Change TestFaultMatrixAccounts::passwordChange()
{
    Change c;
    c.name = QStringLiteral("password change");
    c.tables = {"users", "permissions", "branches"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("Password changed");
    c.arrange = [this] { arrange(); };
    c.open = [this] {
        if (!openPage())
            return false;
        QToolButton *edit = button(QStringLiteral("rec"), QStringLiteral("passwordButton"));
        if (!edit)
            return false;
        edit->click();
        AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Edit Password"));
        // A missing dialog and a missing field both end up as null here, so the one check below
        // covers them.
        QLineEdit *field = dialog ? fieldEdit(dialog->content(), QStringLiteral("newPasswordField")) : nullptr;
        if (!field)
            return false;
        field->setText(QStringLiteral("new-secret"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    // Returns 0 while the old hash stands, 1 when the new password verifies against the stored
    // one, and -1 for a state that neither outcome allows.
    c.stored = [this] {
        const QString stored = db().scalar(QStringLiteral("SELECT password FROM users WHERE username = 'rec'"));
        // The password of boss must never move. An update that reached more than the chosen
        // account is reported as -1 even if rec now has the right password.
        if (db().scalar(QStringLiteral("SELECT password FROM users WHERE username = 'boss'")) != m_oldHash)
            return -1;
        // The unchanged case is settled by comparing the hash text; a new hash is not known in
        // advance, so it can only be checked with verify(). A stored value that matches neither
        // password gives -1.
        return stored == m_oldHash ? 0 : PasswordHash::verify(QStringLiteral("new-secret"), stored) ? 1 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

QList<Change> TestFaultMatrixAccounts::changes()
{
    return {newAccount(), grant(), passwordChange()};
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestFaultMatrixAccounts)
#include "test_fault_matrix_accounts.moc"
