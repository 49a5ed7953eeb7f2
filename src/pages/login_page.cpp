#include "pages/login_page.h"

#include "infra/mysql_service.h"
#include "infra/off_loop.h"
#include "infra/stored_change.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/app_settings.h"
#include "utils/connectivity_probe.h"
#include "utils/fonts.h"
#include "utils/drawn_icons.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/password_hash.h"
#include "utils/product_name.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"
#include "utils/title_bar.h"
#include "utils/update_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

const QString kProductName = QStringLiteral("Brindell");
constexpr int kFieldWidth = 500;

const QString kReleaseSql = QStringLiteral(
    "SELECT version, download_url FROM app_versions WHERE platform = :platform "
    "ORDER BY id DESC LIMIT 1;");
// The user name is matched byte for byte: case and trailing blanks count.
const QString kAccountSql = QStringLiteral(
    "SELECT name, role, password FROM users WHERE BINARY username = BINARY :usern;");
// An account from before hashing gets the hash of the password that just
// matched it; only that row, not another account of the same name. The row
// is named by a digest of its old password under a fresh salt, so the
// password itself never travels in a statement (nor lands in a server log).
const QString kRehashSql = QStringLiteral(
    "UPDATE users SET password = :hash "
    "WHERE BINARY username = BINARY :usern AND SHA2(CONCAT(:salt, password), 256) = :digest;");
// Byte for byte too: "ana" never receives the grants of "Ana".
const QString kGrantsSql = QStringLiteral(
    "SELECT department, branch FROM permissions WHERE BINARY username = BINARY :usern;");

// What the server computes as SHA2(CONCAT(salt, password), 256): lower-case
// hex of the SHA-256 of the UTF-8 bytes.
QString saltedDigest(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The password field's eye: open while the text is hidden, crossed out while
// it shows.
QIcon eyeIcon(bool crossed)
{
    constexpr int size = 48; // drawn large, shown at the field's icon size
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    const QColor ink = AppColors::grey800;
    p.setPen(QPen(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
    if (crossed) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 3), QPointF(20, 21));
    }
    return QIcon(pixmap);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLineEdit *makeField(const QString &name, const QString &hint, DrawnIcons::Glyph icon, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setFixedSize(kFieldWidth, 48);
    field->setFont(Fonts::poppins(15));
    field->addAction(DrawnIcons::icon(icon, AppColors::grey800), QLineEdit::LeadingPosition);
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255, 255, 255, 150); color: %1; border: 1px solid %2;"
        " border-radius: 8px; padding: 0 8px; }"
        "QLineEdit:focus { border: 2px solid %1; }")
                             .arg(AppColors::css(AppColors::grey900), AppColors::css(AppColors::grey800)));
    return field;
}

// One labelled field, centred in `form`: the label above, the field below.
// The field is made in its box: a styled widget that moves to another parent
// is styled all over again.
QLineEdit *addLabelledField(QBoxLayout *form, const QString &label, const QString &name, const QString &hint,
                            DrawnIcons::Glyph icon)
{
    auto *box = new QWidget(form->parentWidget());
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeLabel(label, Fonts::poppins(14), AppColors::grey900, box));
    QLineEdit *field = makeField(name, hint, icon, box);
    column->addWidget(field);
    form->addWidget(box, 0, Qt::AlignHCenter);
    return field;
}

// Two rows may carry the same name; the first whose password matches is the
// account. Hashes are checked off the loop: each check is deliberately slow.
QCoro::Task<std::optional<qsizetype>> firstMatchingAccount(QString typed, ResultSet accounts)
{
    QList<std::optional<QString>> stored;
    for (const ResultRow &row : accounts.rows)
        stored << row.value(QStringLiteral("password"));
    auto find = [typed, stored]() -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (stored[i] && PasswordHash::verify(typed, *stored[i]))
                return i;
        return std::nullopt;
    };
    const bool anyHash = std::any_of(stored.cbegin(), stored.cend(),
                                     [](const std::optional<QString> &s) { return s && PasswordHash::isHash(*s); });
    if (!anyHash)
        co_return find();
    const std::optional<qsizetype> found = co_await Async::offLoop<std::optional<qsizetype>>(find);
    co_return found;
}

} // namespace

LoginPage::LoginPage(QWidget *parent) : GradientBackground(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TitleBar(this, TitleBar::loginHeight, AppColors::loginTitleBG);
    auto *brand = new ProductName(Fonts::lora(27), AppColors::grey600, AppColors::orange800);
    brand->setObjectName(QStringLiteral("productName"));
    brand->setContentsMargins(7, 0, 0, 0);
    bar->setLeftContent(brand);
    column->addWidget(bar);

    m_body = new QStackedWidget(this);
    auto *waiting = new QWidget(m_body);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *spinner = new Spinner(waiting, AppColors::grey900);
    spinner->setObjectName(QStringLiteral("loginSpinner"));
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(waiting);
    m_body->addWidget(buildForm());
    column->addWidget(m_body, 1);
    setLoading(true);

    // Neither waits for the other; both run once the page is in its window.
    QTimer::singleShot(0, this, &LoginPage::initView);
    QTimer::singleShot(0, this, &LoginPage::getAppVersion);
}

QWidget *LoginPage::buildForm()
{
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("loginForm"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);

    // The gradient shows through: neither the area nor the form paints a
    // background. (A style sheet on the area did the same, and styled every
    // widget of the form once more.)
    auto *form = new QWidget;
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addStretch(1);

    column->addWidget(makeLabel(QStringLiteral("LOGIN"), Fonts::poppins(45), AppColors::grey900, form), 0,
                      Qt::AlignHCenter);

    m_username = addLabelledField(column, QStringLiteral("Username"), QStringLiteral("usernameField"),
                                  QStringLiteral("Enter username"), DrawnIcons::Glyph::Person);
    m_password = addLabelledField(column, QStringLiteral("Password"), QStringLiteral("passwordField"),
                                  QStringLiteral("Enter password"), DrawnIcons::Glyph::Lock);
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("passwordVisibility"));
    setPasswordHidden(true);

    m_signIn = new QPushButton(QStringLiteral("Sign In"), form);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setFixedSize(200, 50);
    m_signIn->setCursor(Qt::PointingHandCursor);
    m_signIn->setFont(Fonts::montserrat(16, QFont::Black));
    m_signIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 10px; }"
                                           "QPushButton:pressed { background: %2; }")
                                .arg(AppColors::css(AppColors::grey900), AppColors::css(AppColors::grey800)));
    column->addSpacing(10);
    column->addWidget(m_signIn, 0, Qt::AlignHCenter);

    m_version = makeLabel(QString(), Fonts::poppins(14), AppColors::grey900, form);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_username, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::signInPressed);
    connect(m_signIn, &QPushButton::clicked, this, &LoginPage::signInPressed);
    connect(m_eye, &QAction::triggered, this, [this] { setPasswordHidden(!m_passwordHidden); });
    return scroll;
}

QString LoginPage::runningVersion()
{
    // main() records the build's version as the application's; on Windows
    // the toolkit falls back to the executable's version resource.
    const QString version = QCoreApplication::applicationVersion();
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    return plus < 0 ? version : version.left(plus);
}

void LoginPage::initView()
{
    QWidget *frame = window();
    frame->setMinimumSize(750, 650);
    frame->setWindowTitle(kProductName);
}

void LoginPage::getAppVersion()
{
    m_appVersion = runningVersion();
    m_version->setText(QStringLiteral("Version ") + m_appVersion);
    setLoading(false);
}

void LoginPage::signInPressed()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    internetLogin();
}

QCoro::Task<void> LoginPage::internetLogin()
{
    if (m_isLoading)
        co_return;
    setLoading(true);
    PageGuard<LoginPage> page(this);
    const QString probeHost = AppSettings::current().probeHost;
    const bool online = co_await ConnectivityProbe::resolves(probeHost);
    if (!page)
        co_return;
    if (!online) {
        page->setLoading(false);
        SnackBar::show(page.get(), QStringLiteral("No internet connection."));
        co_return;
    }
    page->login(); // runs on its own
}

QCoro::Task<void> LoginPage::login()
{
    PageGuard<LoginPage> page(this);
    // As typed: no trimming, empty texts go as empty texts.
    const QString usern = m_username->text();
    const QString passw = m_password->text();
    const QString appVersion = m_appVersion;
    MySQLService &db = MySQLService::instance();

    bool failed = false;
    try {
        QVariantMap releaseParams;
        releaseParams.insert(QStringLiteral("platform"), QStringLiteral("windows"));
        const ResultSet release = co_await db.execute(kReleaseSql, releaseParams);
        if (release.isEmpty()) {
            if (page) {
                page->setLoading(false);
                page->clearFields();
                SnackBar::show(page.get(), QStringLiteral("Unknown device."));
            }
            co_return;
        }
        // Any difference at all forces the update: newer, older or written otherwise.
        if (release.first().text(QStringLiteral("version")) != appVersion) {
            if (page) {
                page->setLoading(false);
                page->showUpdateDialog(release.first().text(QStringLiteral("download_url")));
                page->clearFields();
            }
            co_return;
        }

        QVariantMap byName;
        byName.insert(QStringLiteral("usern"), usern);
        const ResultSet accounts = co_await db.execute(kAccountSql, byName);
        // When every account of this name is hashed and needs its permission
        // rows, those rows are asked for while the slow hash check runs: the
        // check's time then hides behind the read's round trips. A wrong
        // password drops them unread.
        const bool readGrantsEarly = !accounts.rows.isEmpty()
            && std::all_of(accounts.rows.cbegin(), accounts.rows.cend(), [](const ResultRow &row) {
                   const std::optional<QString> stored = row.value(QStringLiteral("password"));
                   return stored && PasswordHash::isHash(*stored) && row.text(QStringLiteral("role")) != Roles::admin;
               });
        std::optional<QCoro::Task<ResultSet>> earlyGrants;
        if (readGrantsEarly)
            earlyGrants.emplace(db.execute(kGrantsSql, byName));
        const std::optional<qsizetype> matched = co_await firstMatchingAccount(passw, accounts);
        if (!matched) {
            if (page) {
                page->setLoading(false);
                page->showAlertDialogInvalid();
                page->clearFields();
            }
            co_return;
        }
        const ResultRow &account = accounts.rows.at(*matched);
        if (!PasswordHash::isHash(*account.value(QStringLiteral("password")))) {
            QVariantMap rehash = byName;
            const QString salt = QString::number(QRandomGenerator::system()->generate64(), 16);
            rehash.insert(QStringLiteral("hash"), PasswordHash::make(passw));
            rehash.insert(QStringLiteral("salt"), salt);
            rehash.insert(QStringLiteral("digest"), saltedDigest(salt, passw));
            // A change of stored data like any other: it takes its turn.
            StoredChange::Steps steps{.store = [rehash] { return StoredChange::statement(kRehashSql, rehash); }};
            if (co_await StoredChange::run(std::move(steps)) != StoredChange::Outcome::Stored)
                throw std::runtime_error("the password could not be stored as a hash");
        }

        const QString name = account.text(QStringLiteral("name"));
        const QString role = account.text(QStringLiteral("role"));
        QStringList dental;
        QStringList optical;
        const bool isAdmin = role == Roles::admin;
        if (!isAdmin) {
            ResultSet grants;
            if (earlyGrants)
                grants = co_await std::move(*earlyGrants);
            else
                grants = co_await db.execute(kGrantsSql, byName);
            for (const ResultRow &grant : grants.rows) {
                const QString department = grant.text(QStringLiteral("department"));
                if (department == QLatin1String("Dental"))
                    dental << grant.text(QStringLiteral("branch"));
                else if (department == QLatin1String("Optical"))
                    optical << grant.text(QStringLiteral("branch"));
            }
        }

        PreferencesStore &store = *AccInfo::acc;
        if (!isAdmin) {
            store.setStringList(SessionKeys::dentalPermissions, dental);
            store.setStringList(SessionKeys::opticalPermissions, optical);
        }
        QString department = QStringLiteral("None");
        if (isAdmin || !dental.isEmpty())
            department = QStringLiteral("Dental");
        else if (!optical.isEmpty())
            department = QStringLiteral("Optical");
        store.setString(SessionKeys::role, role);
        store.setString(SessionKeys::department, department);
        store.setString(SessionKeys::name, name);
        store.setString(SessionKeys::username, usern);
    } catch (const std::exception &) {
        failed = true;
    }

    if (!page)
        co_return;
    if (failed) {
        page->setLoading(false);
        SnackBar::show(page.get(), QStringLiteral("An error has occurred"));
        co_return;
    }
    // The spinner stays: this page is on its way out.
    if (Navigator *navigator = Navigator::of(page.get()))
        navigator->replace(new MainScreen);
}

void LoginPage::showUpdateDialog(const QString &downloadUrl)
{
    UpdateDialog::open(this, downloadUrl);
}

void LoginPage::showAlertDialogInvalid()
{
    AlertDialog::notice(this, QStringLiteral("Try Again"), QStringLiteral("Incorrect username or password"));
}

void LoginPage::setLoading(bool loading)
{
    m_isLoading = loading;
    m_body->setCurrentIndex(loading ? 0 : 1);
}

void LoginPage::clearFields()
{
    m_username->clear();
    m_password->clear();
}

void LoginPage::setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye offers to show the text, a crossed one to hide it again.
    m_eye->setIcon(eyeIcon(!hidden));
    m_eye->setToolTip(hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}
