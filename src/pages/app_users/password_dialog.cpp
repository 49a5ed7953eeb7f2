// The password dialog of the users page ("Edit Password") and its submit.
#include "pages/app_users.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/login_page.h"
#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/password_hash.h"

#include <QLineEdit>

#include <memory>
#include <stdexcept>

namespace {

// Only to tell whether the typed text is the password already set; the
// stored value never leaves this check.
const QString kStoredPassword = QStringLiteral("SELECT password FROM users WHERE username = BINARY :uname");
const QString kSetPassword = QStringLiteral("UPDATE users SET password = :newPass WHERE username = BINARY :uname;");

enum class Outcome { Unchanged, Changed, Failed };

// The typed password is stored unless it is the one stored already; no row
// changed means the account is gone and nothing was set (the store fails).
QCoro::Task<void> storePassword(QString typed, QString username, Outcome *outcome)
{
    const QVariantMap account{{QStringLiteral("uname"), username}};
    const ResultSet stored = co_await MySQLService::instance().execute(kStoredPassword, account);
    const std::optional<QString> current =
        stored.isEmpty() ? std::nullopt : stored.first().value(QStringLiteral("password"));
    if (current && PasswordHash::verify(typed, *current)) {
        *outcome = Outcome::Unchanged;
        co_return;
    }
    const QVariantMap change{{QStringLiteral("newPass"), PasswordHash::make(typed)},
                             {QStringLiteral("uname"), username}};
    const ResultSet updated = co_await MySQLService::instance().execute(kSetPassword, change);
    if (updated.affectedRows == 0)
        throw std::runtime_error("the account is gone");
    *outcome = Outcome::Changed;
}

} // namespace

void AppUsers::showAlertDialogEditUserPass(QString username)
{
    m_selUsername = username;
    auto *field = new IconField(DrawnIcons::Glyph::Lock, QString());
    field->setObjectName(QStringLiteral("newPasswordField"));
    field->setObscured(true);

    auto *dialog = AlertDialog::makeInput(this, QStringLiteral("Edit Password"), field);
    QPointer<AlertDialog> guard(dialog);
    QPointer<IconField> fieldGuard(field);
    // The field opens empty, as the password cannot be read back: an
    // untouched field is the password left as it was, not an empty one.
    auto edited = std::make_shared<bool>(false);
    connect(field->lineEdit(), &QLineEdit::textChanged, dialog, [edited] { *edited = true; });
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard, fieldGuard, edited](int action) {
        if (action == AlertDialog::Cancel && fieldGuard)
            fieldGuard->lineEdit()->clear();
        else if (action == AlertDialog::Accept)
            editUserPass(guard, fieldGuard, *edited);
    });
    dialog->open();
    field->lineEdit()->setFocus();
}

QCoro::Task<void> AppUsers::editUserPass(QPointer<AlertDialog> dialog, QPointer<IconField> field, bool edited)
{
    if (m_changingPassword || !field)
        co_return;
    if (!edited) {
        if (dialog)
            dialog->done(AlertDialog::Accept);
        SnackBar::show(this, QStringLiteral("No changes were made."));
        co_return;
    }
    PageGuard<AppUsers> page(this);
    const QString typed = field->text();
    const QString username = m_selUsername;
    m_changingPassword = true;
    if (dialog)
        dialog->setBusy(true);

    Outcome outcome = Outcome::Failed;
    StoredChange::Steps steps{.store = [typed, username, &outcome] { return storePassword(typed, username, &outcome); }};
    co_await StoredChange::run(std::move(steps));
    if (!page)
        co_return;
    page->m_changingPassword = false;
    if (dialog)
        dialog->setBusy(false);

    if (outcome == Outcome::Failed) {
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
        co_return;
    }
    if (dialog)
        dialog->done(AlertDialog::Accept);
    if (outcome == Outcome::Unchanged) {
        SnackBar::show(page.get(), QStringLiteral("No changes were made."));
        co_return;
    }
    const QString changed = QStringLiteral("Password changed");
    if (page->seesEveryAccount()) {
        SnackBar::show(page.get(), changed);
        page->getUsers();
        co_return;
    }
    // Everyone else signs in again with the new password; the session
    // values stay until that sign-in writes over them. The bar goes on the
    // navigator after the switch, so it belongs to the login page and is
    // read there instead of ending with this page.
    Navigator *navigator = Navigator::of(page.get());
    if (!navigator) {
        SnackBar::show(page.get(), changed);
        co_return;
    }
    navigator->replaceAll(new LoginPage, Navigator::Transition::None);
    SnackBar::show(navigator, changed);
}
