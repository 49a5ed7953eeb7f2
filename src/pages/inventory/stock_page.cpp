/*
 * Runs a stock page from the branch choice to the changes of single rows. Choices, searches and
 * taps start coroutines that send StockQuery statements, store the answer in the page's state and
 * call redraw(), which derives the visible widgets from that state. Loads and searches share one
 * generation counter, so only the latest of them may fill the table. Edits, deletes and adds go
 * through StoredChange::run with getRows() as their reload step. The page can be destroyed during
 * a wait, so code after a co_await asks its PageGuard before touching members.
 */
#include "pages/inventory/stock_page.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/drop_down.h"
#include "utils/floating_add_button.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kSelect = QStringLiteral("Select");
const QString kError = QStringLiteral("An error has occurred.");
const QString kReviewEntries = QStringLiteral("Error, please review your entries.");

// The values are the indices of the pages in m_body, so they must follow the order in which the
// constructor adds them.
enum BodyPage { Nothing = 0, Table = 1, Loading = 2 };

PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

QLabel *panelText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::montserrat(15, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

// Widgets come first because redraw() uses the branch box, the table, the body and the button. The
// branch list is still empty at that first redraw; getBranches() fills it and draws again.
StockPage::StockPage(Kind kind, QWidget *parent) : QWidget(parent), m_kind(std::move(kind))
{
    PreferencesStore &store = session();
    m_role = store.getString(SessionKeys::role).value_or(QStringLiteral("null"));
    m_department = store.getString(SessionKeys::department).value_or(QStringLiteral("null"));
    m_selectedBranch = kSelect;

    QVBoxLayout *column = whitePageColumn(this);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("headerStrip"));
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, AppColors::grey300);
    strip->setPalette(stripPalette);
    auto *controls = new QHBoxLayout(strip);
    controls->setContentsMargins(16, 10, 16, 10);
    controls->setSpacing(10);
    auto *branchLabel = new QLabel(QStringLiteral("Branch: "), strip);
    branchLabel->setFont(Fonts::montserrat(15, QFont::Bold));
    controls->addWidget(branchLabel);
    m_branchBox = new QComboBox(strip);
    m_branchBox->setObjectName(QStringLiteral("branchChoice"));
    m_branchBox->setFont(Fonts::poppins(15));
    m_branchBox->setMinimumWidth(160);
    m_branchBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DropDown::fit(m_branchBox);
    // `activated` reports choices of the user only, so the refilling of the box in redraw() starts
    // no load. It also fires when the current entry is picked again, which then reloads the
    // branch.
    connect(m_branchBox, &QComboBox::activated, this,
            [this](int index) { chooseBranch(m_branchBox->itemText(index)); });
    controls->addWidget(m_branchBox);
    m_searchField = new QLineEdit(strip);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setFont(Fonts::poppins(15));
    m_searchField->setMinimumHeight(40);
    QAction *searchButton = m_searchField->addAction(QIcon(Assets::path(QStringLiteral("images/search_icon.svg"))),
                                                     QLineEdit::TrailingPosition);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    connect(searchButton, &QAction::triggered, this, &StockPage::searchRows);
    connect(m_searchField, &QLineEdit::returnPressed, this, &StockPage::searchRows);
    controls->addWidget(m_searchField, 1);
    column->addWidget(strip);

    m_body = new QStackedWidget(this);
    // The empty widget is page Nothing; the table and the spinner follow as pages 1 and 2.
    m_body->addWidget(new QWidget(m_body));
    m_table = new DataTable(m_kind.columns, DataTable::Width::Fill, 48, m_body);
    m_table->setObjectName(QStringLiteral("stockTable"));
    connect(m_table, &DataTable::tapped, this, &StockPage::showEditor);
    // The administrator check for deleting sits here; confirmDelete() itself does not repeat it.
    connect(m_table, &DataTable::longPressed, this, [this](int row) {
        if (m_isAdmin)
            confirmDelete(row);
    });
    m_body->addWidget(m_table);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    column->addWidget(m_body, 1);

    m_addButton = new FloatingAddButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    // The lambda calls the virtual method at the click, when the derived page is complete; the
    // constructor itself must not call it, as it is still pure here.
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { showAddDialog(); });

    m_isAdmin = m_role == Roles::admin;
    redraw();
    // The task is not awaited. Without the administrator role it meets no co_await, so the list is
    // filled before the constructor returns; an administrator's list arrives later from the
    // database.
    getBranches();
}

StockPage::~StockPage() = default;

void StockPage::showError()
{
    OverlayBar::show(this, kError);
}

// Wraps the caller's two callbacks into the steps of one stored change. Only the outcome Failed
// gives false. The page is not touched after the wait, so no guard check follows it; the guard
// serves the `present` step.
QCoro::Task<bool> StockPage::storeAdd(std::function<QCoro::Task<void>()> store, std::function<void()> added)
{
    PageGuard<StockPage> page(this);
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = std::move(store),
        .shown =
            [this, added = std::move(added)] {
                added();
                SnackBar::show(this, QStringLiteral("Added to inventory."));
            },
        .reload = [this] { return getRows(); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    co_return outcome != StoredChange::Outcome::Failed;
}

// ---- Branches, loads and searches ---------------------------------------------

QCoro::Task<void> StockPage::getBranches()
{
    // An administrator gets the branches table; others get the permission list stored in the
    // session for their department, matched by its exact name.
    if (m_role != Roles::admin) {
        QStringList branches;
        if (m_department == QLatin1String("Dental"))
            branches = session().getStringList(SessionKeys::dentalPermissions).value_or(QStringList());
        else if (m_department == QLatin1String("Optical"))
            branches = session().getStringList(SessionKeys::opticalPermissions).value_or(QStringList());
        else
            co_return; // no department: nothing to choose
        m_branchList = QStringList{kSelect} + branches;
        redraw();
        co_return;
    }
    PageGuard<StockPage> page(this);
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(QStringLiteral("SELECT * FROM branches;"));
    } catch (const std::exception &) {
        // A failure is only noted here as an empty result and handled below, once it is known that
        // the page still exists.
        result.reset();
    }
    if (!page)
        co_return;
    if (!result) {
        page->showError();
        co_return;
    }
    // "Select" stays the first entry, as redraw() and the searches treat that text as no choice. A
    // row without a branch value adds an empty entry.
    QStringList branches{kSelect};
    for (const ResultRow &row : result->rows)
        branches << row.value(QStringLiteral("branch")).value_or(QString());
    page->m_branchList = branches;
    page->redraw();
}

// The search text is cleared for every choice, so it never carries over from one branch to the
// next.
void StockPage::chooseBranch(const QString &branch)
{
    m_selectedBranch = branch;
    m_searchField->clear();
    if (branch == kSelect) {
        ++m_generation; // a load still on its way shows nothing
        m_rows.clear();
        m_isLoading = false;
        redraw();
        return;
    }
    getRows();
}

// Empties the table, shows the spinner and asks for the selected branch. The statement is built
// before the wait, so a later choice cannot change what this call asked for; it can only make the
// answer stale.
QCoro::Task<void> StockPage::getRows()
{
    PageGuard<StockPage> page(this);
    // Example: branch A loads as number 5, then B is chosen and loads as 6. When A's answer
    // arrives it holds 5 against 6 and is dropped, whichever answer comes first.
    const quint64 generation = ++m_generation;
    m_isLoading = true;
    // The rows must go before redraw(), which prefers the table to the spinner as long as there
    // are rows.
    m_rows.clear();
    redraw();
    const StockQuery::Statement statement = StockQuery::list(*m_kind.table, m_selectedBranch);
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        result.reset();
    }
    if (!page || page->m_generation != generation)
        co_return; // gone, or overtaken by a newer choice, search or reload
    page->m_isLoading = false;
    if (result)
        page->m_rows = DataTable::rowsOf(*result);
    // Drawing comes before the error message, so a failed load has already ended its spinner when
    // the message shows.
    page->redraw();
    if (!result)
        page->showError();
}

// An empty field does nothing and does not bring back the full list. The text is not trimmed, so
// blanks count as part of the search.
void StockPage::searchRows()
{
    const QString typed = m_searchField->text();
    if (typed.isEmpty() || m_selectedBranch == kSelect)
        return;
    runSearch(typed);
}

// Takes the text by value, since the coroutine may outlive the caller's string. Unlike getRows()
// it neither clears the rows nor sets m_isLoading, so the table stays in view until the answer is
// there.
QCoro::Task<void> StockPage::runSearch(QString typed)
{
    PageGuard<StockPage> page(this);
    const quint64 generation = ++m_generation;
    const StockQuery::Statement statement = StockQuery::search(*m_kind.table, m_selectedBranch, typed);
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        result.reset();
    }
    if (!page || page->m_generation != generation)
        co_return;
    // A search that overtook a load ends its spinner too.
    page->m_isLoading = false;
    if (!result) {
        page->redraw(); // the rows shown stay
        page->showError();
        co_return;
    }
    page->m_rows = DataTable::rowsOf(*result);
    page->m_searchField->clearFocus();
    page->redraw();
    if (!page->m_rows.isEmpty())
        co_return;
    const QString title;
    const QString message = page->m_kind.notFound;
    // The title and message are locals of the coroutine, so they live across the wait whatever
    // happens to the page. Only choice 0 goes on to the full list.
    const int choice = co_await AlertDialog::notice(page.get(), title, message);
    if (!page || choice != 0)
        co_return;
    // getRows() builds its statement from the branch alone, so the search text may be cleared
    // after it has started.
    page->getRows();
    page->m_searchField->clear();
}

// ---- Quantity editor ---------------------------------------------------------------

void StockPage::showEditor(int row)
{
    // The row number comes from the table widget, so it is checked against the rows held now.
    if (row < 0 || row >= m_rows.size())
        return;
    // A copy, not an index: a reload while the editor is open may replace or reorder m_rows.
    m_editedRow = m_rows.at(row);

    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    int line = 0;
    for (const auto &[label, key] : m_kind.editShows) {
        grid->addWidget(panelText(label, content), line, 0);
        QLabel *value = panelText(m_editedRow.value(key), content);
        value->setObjectName(key + QStringLiteral("Shown"));
        // Stored text is shown letter for letter; a value that looks like markup would otherwise
        // be rendered as such.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(value, line++, 1);
    }
    grid->addWidget(panelText(QStringLiteral("Quantity: "), content), line, 0);
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("editQuantityField"));
    field->setPlaceholderText(QStringLiteral("Quantity"));
    field->setFont(Fonts::poppins(15));
    field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none;"
                                        " border-bottom: 1px solid %1; }")
                             .arg(AppColors::css(AppColors::mainColorFix)));
    field->setText(m_editedRow.value(QStringLiteral("quantity")));
    grid->addWidget(field, line, 1);

    AlertDialog *dialog = AlertDialog::makeInput(this, m_kind.editTitle, content);
    QPointer<AlertDialog> guard(dialog);
    QPointer<QLineEdit> entry(field);
    // The answer comes by signal, after this method has returned, so the dialog and the field are
    // held by QPointer and checked. The text is read before the dialog closes.
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard, entry](int action) {
        if (action != AlertDialog::Accept || !guard || !entry)
            return;
        const QString typed = entry->text();
        guard->done(AlertDialog::Accept);
        // Compared as text: an untouched "5" sends nothing, while "05" differs and is sent as 5.
        if (typed != m_editedRow.value(QStringLiteral("quantity")))
            editQuantity(typed);
    });
    dialog->open();
    field->setFocus();
}

// Text that is no whole number shows a message, waits for it and then reloads the branch without
// sending a change. A readable number goes out as an update of the tapped row.
QCoro::Task<void> StockPage::editQuantity(QString typed)
{
    PageGuard<StockPage> page(this);
    const std::optional<int> quantity = StockQuery::readQuantity(typed);
    if (!quantity) {
        const QString why = kReviewEntries;
        co_await OverlayBar::show(this, why);
        if (page)
            co_await page->getRows();
        co_return;
    }
    // Copied before the wait, because another tap overwrites m_editedRow.
    const Row edited = m_editedRow;
    // The id and the branch both come from the row itself, not from the current choice. The store
    // step captures the finished statement by value and needs nothing of the page.
    const StockQuery::Statement statement =
        StockQuery::setQuantity(*m_kind.table, edited.value(m_kind.table->idColumn).toLongLong(),
                                edited.value(QStringLiteral("branch")), *quantity);
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [statement] { return StockQuery::send(statement); },
        .reload = [this] { return getRows(); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    if (!page)
        co_return;
    if (outcome == StoredChange::Outcome::Failed) {
        page->showError();
        // Whether the rows are read again after a failure depends on the kind of page; otherwise
        // the table keeps the rows it has.
        if (page->m_kind.reloadAfterFailedEdit)
            co_await page->getRows();
        co_return;
    }
    SnackBar::show(page.get(), page->m_kind.edited);
}

// ---- Delete -------------------------------------------------------------------------

QCoro::Task<void> StockPage::confirmDelete(int row)
{
    if (row < 0 || row >= m_rows.size())
        co_return;
    PageGuard<StockPage> page(this);
    // Kept before the question is asked, so the answer applies to the pressed row even if the rows
    // change meanwhile.
    m_deletedRow = m_rows.at(row);
    const QString title = m_kind.deleteTitle;
    const QString question = m_kind.deleteQuestion;
    const int choice = co_await AlertDialog::confirmDelete(this, title, question);
    // Any answer other than Accept ends here with nothing sent.
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await page->deleteRow();
}

QCoro::Task<void> StockPage::deleteRow()
{
    PageGuard<StockPage> page(this);
    // A local copy, as a further long press replaces m_deletedRow while this delete is under way.
    const Row deleted = m_deletedRow;
    const StockQuery::Statement statement =
        StockQuery::remove(*m_kind.table, deleted.value(m_kind.table->idColumn).toLongLong(),
                           deleted.value(QStringLiteral("branch")));
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [statement] { return StockQuery::send(statement); },
        .reload = [this] { return getRows(); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    if (!page)
        co_return;
    if (outcome == StoredChange::Outcome::Failed) {
        page->showError(); // the table stays as it is
        co_return;
    }
    // An empty text means that this kind of page reports no successful delete.
    if (!page->m_kind.deleted.isEmpty())
        SnackBar::show(page.get(), page->m_kind.deleted);
}

// ---- Drawing --------------------------------------------------------------------------

void StockPage::redraw()
{
    // Brings the widgets in line with the state; call it after changing the branch list, the
    // selected branch, the rows or the loading flag.
    DropDown::setChoices(m_branchBox, m_branchList, m_selectedBranch);
    const bool chosen = m_selectedBranch != kSelect;
    // Equal rows are not set again, which spares the table a needless refill.
    if (m_table->rows() != m_rows)
        m_table->setRows(m_rows);
    // The order of the tests matters. Without a branch the body is empty even though m_isLoading
    // starts as true; rows win over the spinner; no rows gives the spinner during a load and an
    // empty body after it.
    if (!chosen)
        m_body->setCurrentIndex(Nothing);
    else if (!m_rows.isEmpty())
        m_body->setCurrentIndex(Table);
    else
        m_body->setCurrentIndex(m_isLoading ? Loading : Nothing);
    m_addButton->setVisible(chosen);
}
