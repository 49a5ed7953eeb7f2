/*
 * Runs the expenses page from the choice of a branch to the rows on screen. The constructor reads
 * the role and department from the session, builds the widgets and starts the branch load.
 * Choosing a branch, or a month once a branch is chosen, leads to getExpenses, while adding and
 * deleting go through change, which hands over the same method as its reload. The members hold the
 * state and redraw copies them to the widgets, so a method that alters them calls redraw
 * afterwards. Coroutines that use the page after an await hold a PageGuard, because the page can
 * be destroyed meanwhile.
 */
#include "pages/expenses/expenses.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/expenses/expense_query.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/day_picker.h"
#include "utils/drop_down.h"
#include "utils/floating_add_button.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/money_text.h"
#include "utils/month_picker.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kError = QStringLiteral("An error has occurred");
const QString kMonthPattern = QStringLiteral("MMMM yyyy");

// The values are indexes into m_body, so they must match the order in which the constructor adds
// its pages.
enum BodyPage { Nothing = 0, Loading = 1, Table = 2 };

PreferencesStore &session()
{
    // AccInfo::acc can still be null here; init then supplies the store.
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// Keeps the first of equal names and their order: A, B, A becomes A, B. The placeholder that
// getBranches puts in front therefore stays first.
QStringList withoutRepeats(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names)
        if (!kept.contains(name))
            kept << name;
    return kept;
}

QLabel *headerText(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Fonts::poppins(20, QFont::Light));
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

// The month picker: on the current month, whichever month is shown, with
// January 2018 to the month a year from now.
MonthPicker::Range monthsOffered()
{
    const QDateTime now = Format::now();
    // The last day is 365 days ahead, which falls one day short of the same date when a 29
    // February lies between: noon on 2024-01-10 gives 2025-01-09.
    return {now.date(), QDate(2018, 1, 1), now.addSecs(365 * 86400).date()};
}

} // namespace

Expenses::Expenses(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("expenses"));
    // A missing key becomes the text "null" rather than an empty string. For a role other than
    // Admin, a department of "null" matches neither name in getBranches and yields no branches.
    m_role = session().getString(SessionKeys::role).value_or(QStringLiteral("null"));
    m_department = session().getString(SessionKeys::department).value_or(QStringLiteral("null"));
    const QDate today = Format::today();
    m_month = QDate(today.year(), today.month(), 1);

    QVBoxLayout *column = whitePageColumn(this);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("expensesHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(0);
    m_monthLabel = headerText(header, QStringLiteral("monthText"));
    row->addWidget(m_monthLabel);
    m_monthArrow = MonthPicker::dropArrowButton(header, AppColors::calendarButton);
    m_monthArrow->setObjectName(QStringLiteral("monthArrow"));
    // The returned task is not kept: a QCoro task starts at once and runs on by itself, so the
    // coroutine has to check for the page after waiting.
    connect(m_monthArrow, &QToolButton::clicked, this, [this] { chooseMonth(); });
    row->addWidget(m_monthArrow);
    row->addSpacing(20);
    m_branchSpinner = new Spinner(header, AppColors::mainColor, 24);
    m_branchSpinner->setObjectName(QStringLiteral("branchSpinner"));
    row->addWidget(m_branchSpinner);
    m_branchBox = new QComboBox(header);
    m_branchBox->setObjectName(QStringLiteral("branchChoice"));
    m_branchBox->setFont(Fonts::poppins(18, QFont::Light));
    m_branchBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_branchBox->setStyleSheet(
        QStringLiteral("QComboBox { color: black; background: transparent; border: none; padding-right: 24px; }"
                       "QComboBox::drop-down { border: none; width: 24px; }"
                       "QComboBox QAbstractItemView { background: %1; color: black; }")
            .arg(AppColors::css(AppColors::grey300)));
    DropDown::fit(m_branchBox);
    // activated is emitted for a choice by the user, not when redraw sets the index, so drawing
    // never starts a load. It also comes when the same branch is picked again, which reloads it.
    connect(m_branchBox, &QComboBox::activated, this,
            [this](int index) { chooseBranch(m_branchBox->itemText(index)); });
    row->addWidget(m_branchBox);
    // The box's own arrow, drawn beside it: it goes with the box while the
    // spinner stands in for both.
    m_branchArrow = new QLabel(header);
    m_branchArrow->setObjectName(QStringLiteral("branchArrow"));
    m_branchArrow->setPixmap(MonthPicker::dropArrowIcon(AppColors::mainColor, 24).pixmap(24, 24));
    m_branchArrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_branchArrow);
    row->addStretch(1);
    m_todayLabel = headerText(header, QStringLiteral("todayTotal"));
    row->addWidget(m_todayLabel);
    column->addWidget(header);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("expensesDivider"));
    divider->setFixedHeight(2);
    divider->setAttribute(Qt::WA_StyledBackground);
    QColor line = AppColors::mainColor;
    line.setAlphaF(0.25);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(line)));
    column->addWidget(divider);

    m_body = new QStackedWidget(this);
    // The blank page for Nothing, shown until a branch is chosen.
    m_body->addWidget(new QWidget(m_body));
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading, AppColors::mainColor), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    // dateShown is no column of the table in the database; redraw derives it from expenseDate for
    // each row.
    m_table = new DataTable({{QStringLiteral("dateShown"), QStringLiteral("Date")},
                             {QStringLiteral("purpose"), QStringLiteral("Purpose"), Qt::AlignCenter, 13},
                             {QStringLiteral("amount"), QStringLiteral("Amount"), Qt::AlignCenter, 13},
                             {QStringLiteral("addedBy"), QStringLiteral("Encoder")},
                             {QStringLiteral("branch"), QStringLiteral("Branch")}},
                            DataTable::Width::AtLeastView, 80, m_body);
    m_table->setObjectName(QStringLiteral("expensesTable"));
    connect(m_table, &DataTable::longPressed, this, [this](int row) {
        // redraw hands the table its rows in the order of m_expenseRows, so the row number fits
        // both. The bounds test matters because getExpenses empties the list before it waits, and
        // at() needs a valid index.
        if (m_role != Roles::admin || row < 0 || row >= m_expenseRows.size())
            return;
        showAlertDialogDelExpenses(m_expenseRows.at(row).value(QStringLiteral("expenseId")).toLongLong());
    });
    m_body->addWidget(m_table);
    column->addWidget(m_body, 1);

    m_addButton = new FloatingAddButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { showAlertDialogAddExpenses(); });

    // The first redraw puts the widgets in their loading state. getBranches then runs up to its
    // first wait, and for a role other than Admin it finishes before the constructor returns.
    redraw();
    getBranches();
}

Expenses::~Expenses() = default;

QString Expenses::monthText() const
{
    return Format::date(m_month, kMonthPattern);
}

// ---- Branches and months ---------------------------------------------------------

QCoro::Task<void> Expenses::getBranches()
{
    PageGuard<Expenses> page(this);
    m_branchList.clear();
    // Other roles take their branches from the permissions in the session. This path has no await,
    // so it may use the members directly. A department other than these two ends with an empty
    // list.
    if (m_role != Roles::admin) {
        QStringList names;
        if (m_department == QLatin1String("Dental"))
            names = QStringList{selectBranch}
                    + session().getStringList(SessionKeys::dentalPermissions).value_or(QStringList());
        else if (m_department == QLatin1String("Optical"))
            names = QStringList{selectBranch}
                    + session().getStringList(SessionKeys::opticalPermissions).value_or(QStringList());
        m_branchList = withoutRepeats(names);
        m_isLoadingBranches = false;
        redraw();
        co_return;
    }
    const ExpenseQuery::Statement statement = ExpenseQuery::branches();
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        // A failure is carried on as an empty result, so that the loading flag is cleared and the
        // page redrawn in both cases before the error is shown.
        result.reset();
    }
    if (!page)
        co_return;
    page->m_isLoadingBranches = false;
    if (result) {
        page->m_branchList = QStringList{selectBranch} + result->texts(QStringLiteral("branch")); // repeats kept
    }
    page->redraw();
    if (!result)
        SnackBar::show(page.get(), kError);
}

// Going back to the placeholder ends any load in progress; any other choice starts one. The branch
// is stored first because getExpenses reads it from the member.
void Expenses::chooseBranch(const QString &branch)
{
    m_selectedBranch = branch;
    if (branch == selectBranch) {
        ++m_generation; // a load still on its way shows nothing
        // An overtaken load returns without touching this flag, so it would stay true if it were
        // not cleared here.
        m_isLoading = false;
        m_showAddButton = false;
        redraw();
        return;
    }
    getExpenses();
}

QCoro::Task<void> Expenses::chooseMonth()
{
    // redraw hides the arrow from other roles, but this method is public, so the role is checked
    // here as well.
    if (m_role != Roles::admin)
        co_return;
    PageGuard<Expenses> page(this);
    const std::optional<QDate> month = co_await MonthPicker::pick(this, monthsOffered());
    // Closing the picker without a choice gives no month, and the page stays as it is.
    if (page && month)
        page->showMonth(*month);
}

void Expenses::showMonth(const QDate &month)
{
    m_month = QDate(month.year(), month.month(), 1);
    // Without a branch only the month label changes; the stored month is used as soon as a branch
    // is chosen.
    if (m_selectedBranch == selectBranch)
        redraw();
    else
        getExpenses();
}

// ---- The rows --------------------------------------------------------------------

QCoro::Task<void> Expenses::getExpenses()
{
    // A reload after a change can arrive here when the user has meanwhile gone back to the
    // placeholder; there is nothing to load then.
    if (m_selectedBranch == selectBranch)
        co_return;
    PageGuard<Expenses> page(this);
    // Say branch A starts load 1 and branch B then starts load 2. When load 1 returns it finds 2
    // in the member and leaves, so A's rows cannot appear under B, whichever answer comes first.
    const quint64 generation = ++m_generation;
    m_isLoading = true;
    m_showAddButton = false;
    // The old rows and sum go before the wait, so a failed load leaves an empty table instead of
    // the expenses of the former branch or month.
    m_expenseRows.clear();
    m_todayTotal = 0;
    redraw();
    // The branch and month are copied into the statement before the wait, so a later choice cannot
    // alter this query.
    const ExpenseQuery::Statement statement = ExpenseQuery::load(m_selectedBranch, m_month);
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        result.reset();
    }
    // The page must be tested first, since the number of a destroyed page cannot be read.
    if (!page || page->m_generation != generation)
        co_return; // gone, or overtaken by a newer branch or month
    if (result) {
        // Today is read after the wait, so a load that crosses midnight counts the new day. The
        // sum comes from the loaded rows alone: with a month other than the current one, none is
        // dated today and it is 0.
        const ExpenseQuery::Shown shown =
            ExpenseQuery::shown(DataTable::rowsOf(*result), Format::today(), page->m_role == Roles::admin);
        page->m_expenseRows = shown.rows;
        page->m_todayTotal = shown.todayTotal;
    }
    page->m_isLoading = false;
    // The button returns after a failed load too, so an expense can still be entered.
    page->m_showAddButton = true;
    // Focus is taken only from a widget inside this page; one elsewhere in the application keeps
    // it.
    if (QWidget *focused = QApplication::focusWidget(); focused && page->isAncestorOf(focused))
        focused->clearFocus();
    page->redraw();
    if (!result)
        SnackBar::show(page.get(), kError);
}

// ---- Adding ----------------------------------------------------------------------

AlertDialog *Expenses::showAlertDialogAddExpenses()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The object names are how submitAdd and pickDay find these fields again. A name changed here
    // alone would make submitAdd read an empty text.
    auto field = [content, column](const char *name, DrawnIcons::Glyph glyph, const QString &label) {
        auto *entry = new IconField(glyph, label, content);
        entry->setObjectName(QLatin1String(name));
        column->addWidget(entry);
        return entry;
    };
    IconField *date = field("dateField", DrawnIcons::Glyph::Numbers, QStringLiteral("Date"));
    // Written with the same pattern that submitAdd parses; the two must stay alike or the date
    // would not read back.
    date->setText(Format::date(Format::today(), Format::shortDatePattern()));
    date->lineEdit()->setReadOnly(true);
    IconField *purpose = field("purposeField", DrawnIcons::Glyph::Letters, QStringLiteral("Purpose"));
    purpose->setCapitalise(IconField::Capitalise::Sentences);
    IconField *amount = field("amountField", DrawnIcons::Glyph::Money, QStringLiteral("Amount"));
    MoneyText::keepDigitsAndPoints(amount->lineEdit());
    IconField *branch = field("branchField", DrawnIcons::Glyph::Home, QStringLiteral("Branch"));
    // The branch is fixed when the dialog opens, and submitAdd takes it from this field, so the
    // expense goes to the branch the user saw here.
    branch->setText(m_selectedBranch);
    branch->lineEdit()->setReadOnly(true);
    purpose->setNextField(amount->lineEdit());

    AlertDialog *dialog = AlertDialog::makeInput(this, QStringLiteral("Add Expenses"), content, QStringLiteral("ADD"));
    dialog->setTitle(QStringLiteral("Add Expenses"), AppColors::mainColor);
    // The lambdas below hold this QPointer, which becomes null when the dialog is destroyed,
    // instead of a raw pointer that would dangle.
    QPointer<AlertDialog> guard(dialog);
    // The date field is read-only for every role; the arrow is the way to another day, and other
    // roles keep today's date.
    if (m_role == Roles::admin) {
        QAction *arrow = date->lineEdit()->addAction(MonthPicker::dropArrowIcon(AppColors::white, 24),
                                                     QLineEdit::TrailingPosition);
        arrow->setObjectName(QStringLiteral("datePickerArrow"));
        connect(arrow, &QAction::triggered, this, [this, guard] { pickDay(guard); });
    }
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        if (action == AlertDialog::Accept && guard)
            submitAdd(guard);
    });
    dialog->open();
    return dialog;
}

QCoro::Task<void> Expenses::pickDay(QPointer<AlertDialog> dialog)
{
    if (!dialog)
        co_return;
    auto *picker = new DayPicker(this, DayPicker::Look::Light, Format::today());
    picker->setCovered(dialog->panel());
    const std::optional<QDate> day = co_await picker->open();
    // The dialog may be gone by the time the picker ends, and a cancelled picker gives no day;
    // either way the date is left alone.
    if (!dialog || !day)
        co_return;
    // After the wait only the dialog is used, not the page, so its own pointer is guard enough.
    if (auto *date = dialog->content()->findChild<IconField *>(QStringLiteral("dateField")))
        date->setText(Format::date(*day, Format::shortDatePattern()));
}

// Reads the fields by name, checks date and amount, and only then closes the dialog and starts the
// insert. A purpose left empty does not stop it.
void Expenses::submitAdd(AlertDialog *dialog)
{
    QWidget *content = dialog->content();
    auto text = [content](const char *name) {
        const auto *entry = content->findChild<IconField *>(QLatin1String(name));
        return entry ? entry->text() : QString();
    };
    const std::optional<QDate> day = Format::parseDate(text("dateField"), Format::shortDatePattern());
    const std::optional<double> amount = Format::parseMoney(text("amountField"));
    if (!day || !amount)
        return; // nothing stored, nothing said; the dialog stays as it is
    // The remaining texts are copied out before done ends the dialog that holds the fields.
    const QString branch = text("branchField");
    const QString purpose = text("purposeField");
    dialog->done(AlertDialog::Accept);
    // The date travels as yyyy-MM-dd whatever the display pattern, the form of the bounds that the
    // month query compares with.
    addExpenses(branch, day->toString(QStringLiteral("yyyy-MM-dd")), purpose, *amount);
}

// The strings are taken by value so that they live in the coroutine's frame: submitAdd returns,
// and its locals go, while the insert may still be waiting.
QCoro::Task<void> Expenses::addExpenses(QString branch, QString date, QString purpose, double amount)
{
    // The name is read from the session when the expense is stored, not when the page is made; a
    // missing one is stored as the text "null".
    const QString addedBy = session().getString(SessionKeys::name).value_or(QStringLiteral("null"));
    const ExpenseQuery::Statement statement = ExpenseQuery::add(date, purpose, amount, addedBy, branch);
    co_await change(statement.sql, statement.params, QStringLiteral("Recorded"));
}

// ---- Deleting --------------------------------------------------------------------

QCoro::Task<void> Expenses::showAlertDialogDelExpenses(qint64 expenseId)
{
    PageGuard<Expenses> page(this);
    const QString title = QStringLiteral("CONFIRM RECORD DELETE");
    const QString question = QStringLiteral("Are you sure you want to delete this record?");
    const int choice = co_await AlertDialog::confirmDelete(this, title, question);
    // The id was taken from the row when it was pressed, so a reload while the question is open
    // cannot move the delete to another expense.
    if (page && choice == AlertDialog::Accept)
        co_await page->deleteExpenses(expenseId);
}

QCoro::Task<void> Expenses::deleteExpenses(qint64 expenseId)
{
    const ExpenseQuery::Statement statement = ExpenseQuery::remove(expenseId);
    co_await change(statement.sql, statement.params, QStringLiteral("Record deleted"));
}

// The common path of adding and deleting. It marks the page busy, gives StoredChange::run the
// steps, and reports the outcome with the text in done or the error message. The arguments are
// values, so they outlast the caller's statement during the wait.
QCoro::Task<void> Expenses::change(QString sql, QVariantMap params, QString done)
{
    PageGuard<Expenses> page(this);
    // Busy from the press on, while the change may still wait for its turn;
    // the statement itself is sent whether or not the page is still there.
    m_isLoading = true;
    redraw();
    // store works on copies of the text and parameters and needs no page. reload uses the raw this
    // pointer, so it may be called only while present returns true.
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [sql, params] { return StoredChange::statement(sql, params); },
        .reload = [this] { return getExpenses(); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    // The change may have outlived the page, which leaves nobody to show a message to.
    if (!page)
        co_return;
    if (outcome == StoredChange::Outcome::Failed) {
        SnackBar::show(page.get(), kError);
        // The busy flag set above is still to be cleared after a failure; loading again does that
        // and shows the rows as they are stored now.
        co_await page->getExpenses();
        co_return;
    }
    SnackBar::show(page.get(), done);
}

// ---- Drawing ---------------------------------------------------------------------

void Expenses::redraw()
{
    m_monthLabel->setText(monthText());
    m_monthArrow->setVisible(m_role == Roles::admin);
    m_branchSpinner->setVisible(m_isLoadingBranches);
    m_branchBox->setVisible(!m_isLoadingBranches);
    m_branchArrow->setVisible(!m_isLoadingBranches);
    {
        // Refilling the box moves its current index; with signals blocked, nobody connected to the
        // box takes that for a choice.
        const QSignalBlocker block(m_branchBox);
        QStringList items;
        for (int i = 0; i < m_branchBox->count(); ++i)
            items << m_branchBox->itemText(i);
        // The items are rebuilt only when they differ, so an ordinary redraw does not empty and
        // refill the box.
        if (items != m_branchList) {
            m_branchBox->clear();
            m_branchBox->addItems(m_branchList);
        }
        // indexOf gives -1 for a branch that is not in the list, which leaves the box without a
        // current item; among repeated names the first is taken.
        m_branchBox->setCurrentIndex(int(m_branchList.indexOf(m_selectedBranch)));
    }
    const bool chosen = m_selectedBranch != selectBranch;
    m_todayLabel->setText(ExpenseQuery::todayText(m_todayTotal));
    // getExpenses sets the sum to 0 before it waits, so the label stays hidden while loading
    // rather than showing a false "Today: 0.00".
    m_todayLabel->setVisible(chosen && !m_isLoading && (m_role == Roles::admin || m_role == Roles::branchHead));
    // The display date goes into a copy, so m_expenseRows keeps the rows as loaded.
    QList<DataTable::Row> shown = m_expenseRows;
    for (DataTable::Row &row : shown) {
        const QDate day = QDate::fromString(row.value(QStringLiteral("expenseDate")).left(10), Qt::ISODate);
        // "2024-03-05" is shown as "March 5"; a date that does not read is shown just as it was
        // stored.
        row.insert(QStringLiteral("dateShown"),
                   day.isValid() ? Format::date(day, QStringLiteral("MMMM d")) : row.value(QStringLiteral("expenseDate")));
    }
    // Unchanged rows are not set again, so a redraw for another reason leaves the table as it is.
    if (m_table->rows() != shown)
        m_table->setRows(shown);
    // No branch comes before loading, and loading before the table, so rows still held from an
    // earlier load stay out of sight in both states.
    m_body->setCurrentIndex(!chosen ? Nothing : m_isLoading ? Loading : Table);
    m_addButton->setVisible(m_showAddButton);
}
