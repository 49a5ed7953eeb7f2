/*
 * Lists the branches and lets an administrator add or delete them. The constructor reads the role,
 * builds the page and starts getBranches, which fills m_branchRows and has showBranches rebuild
 * the rows. Adding and deleting each go from a dialog to a coroutine that hands its steps to
 * StoredChange::run, with getBranches as the reload, so a stored change ends in the same code as
 * the first load. m_adding and m_deleting bar a second change of the same kind while one runs, and
 * getBranches clears both.
 */
#include "pages/branches.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/divider.h"
#include "utils/floating_add_button.h"
#include "utils/fonts.h"
#include "utils/icon_field.h"
#include "utils/drawn_icons.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"
#include "utils/list_page.h"
#include "utils/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kBranches = QStringLiteral("SELECT branch FROM branches");
// Compared under the collation of the column, which decides whether names that differ only in
// letter case count as the same.
const QString kBranchExists = QStringLiteral("SELECT COUNT(*) FROM branches WHERE branch = :newBranch");
const QString kAddBranch = QStringLiteral("INSERT INTO branches (branch) VALUES (:newBranch)");
// Grants go first: should the second statement fail, the branch is left
// without grants, never grants waiting for a later branch of the same name.
const QString kWithdrawBranchGrants = QStringLiteral("DELETE FROM permissions WHERE branch = :selBranch");
const QString kDeleteBranch = QStringLiteral("DELETE FROM branches WHERE branch = :selBranch");

// A patient's branches are stored joined by "/", so a name holding one
// would read as two branches there.
const QChar kBranchListSeparator = QLatin1Char('/');

// Must match the page order that makeListPage gives the stack.
constexpr int kPageList = 0;
constexpr int kPageLoading = 1;

} // namespace

Branches::Branches(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("branches"));
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    // Read once, as the page is built: the add button and the delete button of every row follow
    // from this value.
    m_role = session.getString(SessionKeys::role).value_or(QStringLiteral("null"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TitleBar::forPage(this));

    const ListPage list = makeListPage(this, QStringLiteral("branchList"));
    m_pages = list.pages;
    m_list = list.rows;
    column->addWidget(m_pages, 1);

    if (isAdmin()) {
        auto *add = new FloatingAddButton(this);
        add->setObjectName(QStringLiteral("addBranchButton"));
        connect(add, &QAbstractButton::clicked, this, &Branches::showAlertDialogAddBranch);
    }

    // Shows the page in its starting state at once; the read redraws it when the answer comes.
    showBranches();
    getBranches();
}

Branches::~Branches() = default;

bool Branches::isAdmin() const
{
    return m_role == Roles::admin;
}

// ---- The list ----------------------------------------------------------------

QCoro::Task<void> Branches::getBranches()
{
    PageGuard<Branches> page(this);
    QList<Row> rows;
    bool failed = false;
    try {
        const ResultSet result = co_await MySQLService::instance().execute(kBranches);
        for (const ResultRow &row : result.rows)
            rows.append({{QStringLiteral("branch"), row.text(QStringLiteral("branch"))}});
    } catch (const std::exception &) {
        failed = true;
    }
    if (!page)
        co_return;
    // A failed read keeps the list it had.
    if (!failed)
        page->m_branchRows = rows;
    // The flags are cleared here because this is also the reload of a change: addBranch returns
    // after a stored add without touching m_adding. They are cleared on a failed read too, or the
    // page would stay on its spinner and refuse further changes.
    page->m_loading = false;
    page->m_adding = false;
    page->setDeleting(false);
    page->showBranches();
    if (failed)
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
}

void Branches::showBranches()
{
    m_pages->setCurrentIndex(m_loading ? kPageLoading : kPageList);
    // The last item of the layout is kept and the rows go in before it: two branches give row,
    // divider, row, divider and then that item.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const Row &row : std::as_const(m_branchRows)) {
        m_list->insertWidget(m_list->count() - 1, makeRow(row.value(QStringLiteral("branch"))));
        m_list->insertWidget(m_list->count() - 1, new Divider(m_list->parentWidget()));
    }
}

QWidget *Branches::makeRow(const QString &branch)
{
    auto *row = new QWidget(m_list->parentWidget());
    row->setObjectName(QStringLiteral("branchRow"));
    row->setProperty("branch", branch);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(16);
    auto *icon = new QLabel(row);
    icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Home, AppColors::grey600, 28, devicePixelRatioF()));
    line->addWidget(icon);
    auto *name = new QLabel(branch, row);
    name->setObjectName(QStringLiteral("branchName"));
    name->setFont(Fonts::poppins(20, QFont::Medium));
    line->addWidget(name, 1);
    if (isAdmin()) {
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteBranchButton"));
        remove->setIcon(DrawnIcons::icon(DrawnIcons::Glyph::Delete, AppColors::grey600));
        remove->setIconSize(QSize(24, 24));
        remove->setFixedSize(40, 40);
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        // The name is passed on by value: the confirmation can still be open when a reload deletes
        // this row and its button.
        connect(remove, &QToolButton::clicked, this, [this, branch] { showAlertDialogConfirmBranchDel(branch); });
        line->addWidget(remove);
    }
    return row;
}

// ---- Adding ------------------------------------------------------------------

void Branches::showAlertDialogAddBranch()
{
    auto *field = new IconField(DrawnIcons::Glyph::Home, QStringLiteral("Branch Name/Location"));
    field->setObjectName(QStringLiteral("branchNameField"));
    field->setCapitalise(IconField::Capitalise::Sentences);
    // The text is kept in the page, so a dialog closed by a click outside opens with it again;
    // CANCEL clears it.
    field->setText(m_newBranch);
    connect(field->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) { m_newBranch = text; });

    auto *dialog = AlertDialog::makeInput(this, QStringLiteral("Add Branch"), field);
    dialog->setTitle(QStringLiteral("Add Branch"), AppColors::mainColor);
    // A dialog opened while an earlier add still runs starts busy, in step with addBranch, which
    // would turn its submit away.
    dialog->setBusy(m_adding);
    QPointer<AlertDialog> guard(dialog);
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        if (action == AlertDialog::Cancel)
            m_newBranch.clear();
        else if (action == AlertDialog::Accept)
            addBranch(guard);
    });
    dialog->open();
    field->lineEdit()->setFocus();
}

QCoro::Task<void> Branches::addBranch(QPointer<AlertDialog> dialog)
{
    if (m_adding)
        co_return;
    PageGuard<Branches> page(this);
    m_adding = true;
    if (dialog)
        dialog->setBusy(true);
    // The trimmed name is what gets checked and stored: "  North " becomes "North", and spaces
    // alone become empty and are refused. m_newBranch keeps the text as typed.
    const QString name = m_newBranch.trimmed();
    if (name.isEmpty()) {
        refuseAdd(dialog, QStringLiteral("Please enter a branch name."));
        co_return;
    }
    if (name.contains(kBranchListSeparator)) {
        refuseAdd(dialog, QStringLiteral("Branch name cannot contain /."));
        co_return;
    }

    // The check and the insert run as one change, to the end of the reload.
    const QVariantMap params{{QStringLiteral("newBranch"), name}};
    StoredChange::NameCheck check;
    // The store fills check, which stays in this frame until run has ended. present holds its own
    // guard, by which run can tell whether the page is still there; shown and reload use this
    // directly and depend on it.
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [params, &check] { return StoredChange::insertUnlessTaken(kBranchExists, params, kAddBranch, params, &check); },
        .shown =
            [this, dialog] {
                m_newBranch.clear();
                if (dialog)
                    dialog->done(AlertDialog::Accept);
            },
        .reload = [this] { return getBranches(); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    if (!page)
        co_return;
    // Nothing is cleared here: shown emptied the text and closed the dialog, and the reload
    // cleared m_adding.
    if (outcome != StoredChange::Outcome::Failed) {
        SnackBar::show(page.get(), QStringLiteral("New branch added."));
        co_return;
    }
    if (!check.counted || check.taken) {
        // The dialog stays open with the text.
        page->refuseAdd(dialog, check.taken ? QStringLiteral("Branch already exists.")
                                       : QStringLiteral("An error has occurred"));
        co_return;
    }
    // Reached when the name was free and the change still failed: counted is true and taken is
    // false. The text goes and the dialog closes, and m_adding is cleared by hand because this
    // path does not rely on the reload to do it.
    page->m_newBranch.clear();
    page->m_adding = false;
    if (dialog)
        dialog->done(AlertDialog::Dismissed);
    OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
}

// Ends an add that stored nothing and leaves the dialog open for another try; m_newBranch is
// untouched.
void Branches::refuseAdd(QPointer<AlertDialog> dialog, const QString &why)
{
    m_adding = false;
    if (dialog)
        dialog->setBusy(false);
    OverlayBar::show(this, why);
}

// ---- Deleting ----------------------------------------------------------------

QCoro::Task<void> Branches::showAlertDialogConfirmBranchDel(QString branch)
{
    PageGuard<Branches> page(this);
    // deleteBranch takes the name from this member, so it must be set before the dialog is
    // answered.
    m_selBranch = branch;
    // Named, not temporaries: GCC 12 mishandles temporaries of a co_await expression.
    const QString title = QStringLiteral("CONFIRM BRANCH DELETE");
    const QString message = QStringLiteral("Are you sure you want to delete this branch?");
    // Opened while a deletion runs, it shows the spinner in place of CANCEL
    // and YES until that deletion has ended.
    AlertDialog *dialog = AlertDialog::makeConfirmDelete(this, title, message);
    // Lets setDeleting reach the open dialog, so that its spinner ends with the running deletion.
    m_confirmation = dialog;
    dialog->setBusy(m_deleting);
    const int choice = co_await dialog->open();
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await page->deleteBranch();
}

void Branches::setDeleting(bool deleting)
{
    m_deleting = deleting;
    if (m_confirmation)
        m_confirmation->setBusy(deleting);
}

QCoro::Task<void> Branches::deleteBranch()
{
    if (m_deleting)
        co_return; // unreachable from the screen: YES is hidden meanwhile
    PageGuard<Branches> page(this);
    setDeleting(true);
    // Both statements bind the same name, copied now: opening the confirmation for another branch
    // changes m_selBranch while this deletion runs.
    const QVariantMap params{{QStringLiteral("selBranch"), m_selBranch}};
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [params] { return StoredChange::statements({kWithdrawBranchGrants, kDeleteBranch}, params); },
        .shown = [this] { SnackBar::show(this, QStringLiteral("Branch deleted.")); },
        .reload = [this] { return getBranches(); },
    };
    if (co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Failed) {
        page->setDeleting(false);
        OverlayBar::show(page.get(), QStringLiteral("An error has occurred"));
    }
}
