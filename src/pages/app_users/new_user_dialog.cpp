// The new-account dialog of the users page ("New User") and its submit.
#include "pages/app_users.h"

#include "infra/stored_change.h"
#include "pages/app_users/dialog_style.h"
#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/password_hash.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// BINARY makes MySQL compare byte for byte, so letter case counts: with "ana" stored, "Ana" gives
// a count of 0 and is free, while "ana" gives 1.
const QString kUsernameTaken = QStringLiteral("SELECT COUNT(*) FROM users WHERE username = BINARY :usern;");
const QString kInsertUser = QStringLiteral(
    "INSERT INTO users (role, name, username, password) VALUES (:role, :name, :username, :password);");

// The password is hashed as the first step of the store, so a hash that
// fails (libsodium cannot start, no memory) ends as a failed store does,
// before anything is sent.
QCoro::Task<void> storeAccount(QVariantMap named, QVariantMap account, QString password,
                               StoredChange::NameCheck *check)
{
    // account arrives without a password entry and gets the hash here, so the plain text is never
    // bound to the insert. The parameters are taken by value because the coroutine keeps them
    // across the await; check points into the frame of addNewUser, which waits until the store has
    // ended.
    account.insert(QStringLiteral("password"), PasswordHash::make(password));
    co_await StoredChange::insertUnlessTaken(kUsernameTaken, named, kInsertUser, account, check);
}

} // namespace

// Builds the form, fills it from the m_new... members and m_newUserRole and writes each edit back
// to them, so the submit reads those members and not the widgets. Accepting the dialog only starts
// addNewUser, which decides whether it closes.
void AppUsers::showAlertDialogAddUser()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("newUserForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *name = new IconField(DrawnIcons::Glyph::Person, QStringLiteral("Name"), form);
    name->setObjectName(QStringLiteral("nameField"));
    name->setCapitalise(IconField::Capitalise::Words);
    auto *username = new IconField(DrawnIcons::Glyph::AccountCircle, QStringLiteral("Username"), form);
    username->setObjectName(QStringLiteral("usernameField"));
    auto *password = new IconField(DrawnIcons::Glyph::Lock, QStringLiteral("Password"), form);
    password->setObjectName(QStringLiteral("passwordField"));
    password->setObscured(true);
    column->addWidget(name);
    column->addWidget(username);
    column->addWidget(password);

    auto *roleRow = new QHBoxLayout;
    roleRow->setContentsMargins(0, 10, 0, 0);
    roleRow->addWidget(UserDialogStyle::whiteLabel(QStringLiteral("User Type: "), 15));
    auto *role = new ChoiceBox(form);
    role->setObjectName(QStringLiteral("roleChoice"));
    role->addItems(m_roleChoices);
    UserDialogStyle::styleComboBox(role, QString());
    roleRow->addWidget(role, 1);
    column->addLayout(roleRow);

    name->setNextField(username);
    username->setNextField(password);
    password->setNextField(role);

    // The entries live in the page, so CANCEL or a click outside keeps them
    // for the next opening.
    name->setText(m_newName);
    username->setText(m_newUsername);
    password->setText(m_newPassword);
    // With no role kept, choose() is skipped. As activated comes only from a choice by the user, a
    // role that the box merely shows does not count until it is picked.
    if (m_newUserRole)
        UserDialogStyle::choose(role, *m_newUserRole);
    connect(name->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) { m_newName = t; });
    connect(username->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) { m_newUsername = t; });
    connect(password->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) { m_newPassword = t; });
    connect(role, &QComboBox::activated, this, [this, role](int index) { m_newUserRole = role->itemText(index); });

    auto *dialog = AlertDialog::makeInput(this, QStringLiteral("New User"), form);
    dialog->setTitle(QStringLiteral("New User"), AppColors::mainColor);
    // The guard turns null once the dialog is deleted. A submit can outlast its dialog, so each
    // later use tests it first.
    QPointer<AlertDialog> guard(dialog);
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        if (action == AlertDialog::Accept)
            addNewUser(guard);
    });
    dialog->open();
    name->lineEdit()->setFocus();
}

QCoro::Task<void> AppUsers::addNewUser(QPointer<AlertDialog> dialog)
{
    // A second SUBMIT while the first runs would pass the same duplicate
    // check and store the account twice.
    if (m_addingUser)
        co_return;
    PageGuard<AppUsers> page(this);
    // Copied before the first await, since the members can change through typing or a new opening
    // while the store runs.
    const QString name = m_newName;
    const QString username = m_newUsername;
    const QString password = m_newPassword;
    const std::optional<QString> role = m_newUserRole;
    if (name.isEmpty() || username.isEmpty() || password.isEmpty() || !role) {
        OverlayBar::show(this, QStringLiteral("Please fill in all the blanks."));
        co_return;
    }

    // Nothing suspends between the test of this flag and this line, so two submits on the GUI
    // thread cannot both get past it. The refusal above comes earlier and has no flag to take
    // back.
    m_addingUser = true;
    if (dialog)
        dialog->setBusy(true);
    const QVariantMap named{{QStringLiteral("usern"), username}};
    const QVariantMap account{{QStringLiteral("role"), *role},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("username"), username}};
    StoredChange::NameCheck check;
    StoredChange::Steps steps{
        .store = [named, account, password, &check] { return storeAccount(named, account, password, &check); }};
    const bool added = co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Stored;
    const bool checked = check.counted;
    const bool taken = check.taken;
    if (!page)
        co_return;
    // Cleared ahead of the returns below; one that left it set would make every later submit on
    // this page return at once.
    page->m_addingUser = false;
    if (dialog)
        dialog->setBusy(false);

    if (!checked || taken) {
        // The dialog stays open with its entries.
        OverlayBar::show(page.get(), taken ? QStringLiteral("Username is already taken.")
                                           : QStringLiteral("An error has occurred"));
        co_return;
    }
    // From here the name was free, so the entries go and the dialog closes even when the insert
    // failed. With a count of 0 and a failing insert, checked is true, taken and added are false,
    // and the error bar appears with the form already gone.
    page->m_newName.clear();
    page->m_newUsername.clear();
    page->m_newPassword.clear();
    page->m_newUserRole.reset();
    if (dialog)
        dialog->done(AlertDialog::Accept);
    if (!added) {
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
        co_return;
    }
    page->getUsers();
    SnackBar::show(page.get(), QStringLiteral("New user added."));
}
