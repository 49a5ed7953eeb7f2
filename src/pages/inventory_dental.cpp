/*
 * Builds the SQL for the dentalInventory table and drives the page that lists, searches, adds,
 * edits and deletes its rows. A load fills m_inventory, a search derives m_filteredInventory from
 * it in memory, and redraw() hands that second list to the table, so a row number told by the
 * table indexes m_filteredInventory. Dialog fields write into m_entries, save() turns that text
 * into a typed Entry, and addItem() or editItem() passes it to StoredChange together with a reload
 * step. m_isAdding and m_isEditing bar a second save of the same kind meanwhile. The page's
 * coroutines hold a PageGuard because the page can be destroyed while they wait.
 */
#include "pages/inventory_dental.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/inventory/stock_query.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/floating_add_button.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/money_text.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

// ---------------------------------------------------------------------------
// Statements

namespace DentalInventoryQuery {

namespace {

// An empty optional becomes an invalid QVariant, which stands for NULL in the parameters. An empty
// string is still a value: QString() inside the optional does not turn into NULL here.
QVariant valueOrNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
QVariant valueOrNull(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant();
}
QVariant valueOrNull(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant();
}

// The keys must match the placeholders in insert() and edit(), which share this map. edit() adds
// itemID to its own copy.
QVariantMap entryParams(const Entry &entry)
{
    return {{QStringLiteral("item"), valueOrNull(entry.item)},
            {QStringLiteral("note"), valueOrNull(entry.note)},
            {QStringLiteral("quantity"), valueOrNull(entry.quantity)},
            {QStringLiteral("capital"), valueOrNull(entry.capital)},
            {QStringLiteral("srp"), valueOrNull(entry.srp)}};
}

} // namespace

// The selected names come back as the keys of each row, so they have to stay equal to kItems,
// kNote, kQuantity, kCapital, kSrp and the "ItemID" looked up by the tap handlers. Without ORDER
// BY the server is free to choose the order of the rows.
Statement load()
{
    return {QStringLiteral("SELECT ItemID, Items, Note, Quantity, Capital, SRP FROM dentalInventory"), {}};
}

// Yields one row even when nothing matches; the count is then 0.
Statement count(const QString &item)
{
    return {QStringLiteral("SELECT COUNT(Items) FROM dentalInventory WHERE Items = :item;"),
            {{QStringLiteral("item"), item}}};
}

// The sum is made by the server, not from a quantity read earlier, so two adds at once both count:
// 5 stored, then +3 and +2, gives 10. Note, Capital and SRP of the stored item keep their values,
// whatever the add dialog held for them.
Statement addToItem(const QString &item, qint64 quantity)
{
    return {QStringLiteral("UPDATE dentalInventory SET quantity = quantity + :quantity WHERE Items = :item;"),
            {{QStringLiteral("quantity"), quantity}, {QStringLiteral("item"), item}}};
}

Statement insert(const Entry &entry)
{
    return {QStringLiteral("INSERT INTO dentalInventory(Items, Note, Quantity, Capital, SRP) VALUES(:item, :note, "
                           ":quantity, :capital, :srp);"),
            entryParams(entry)};
}

// Writes all five columns each time. An entry left without value overwrites its column with NULL,
// so the caller has to pass back the values that were not changed.
Statement edit(qint64 itemId, const Entry &entry)
{
    QVariantMap params = entryParams(entry);
    params.insert(QStringLiteral("itemID"), itemId);
    return {QStringLiteral("UPDATE dentalInventory SET Items = :item, Note = :note, Quantity = :quantity, Capital = "
                           ":capital, SRP = :srp WHERE ItemID = :itemID;"),
            params};
}

// Goes by ItemID, not by name. An id that is already gone matches no row, which is not an SQL
// error.
Statement remove(qint64 itemId)
{
    return {QStringLiteral("DELETE FROM dentalInventory WHERE ItemID = :itemID;"),
            {{QStringLiteral("itemID"), itemId}}};
}

} // namespace DentalInventoryQuery

namespace {

// The add rule for an item name; `raised` tells whether the name was stored
// before.
QCoro::Task<void> storeItem(DentalInventoryQuery::Entry entry, bool *raised)
{
    // The dereferences need an item and a quantity. save() ensures both for an add: keptNull() is
    // false in that mode, so each entry is either read or the save is refused.
    StockQuery::AddRule rule{DentalInventoryQuery::count(*entry.item),
                             DentalInventoryQuery::addToItem(*entry.item, *entry.quantity),
                             DentalInventoryQuery::insert(entry)};
    co_await StockQuery::applyAddRule(std::move(rule), raised);
}

// The parameters are taken by value so that the coroutine owns them while it is suspended; the
// statement lives in its frame for the same reason.
QCoro::Task<void> storeEdit(qint64 itemId, DentalInventoryQuery::Entry entry)
{
    const DentalInventoryQuery::Statement statement = DentalInventoryQuery::edit(itemId, entry);
    try {
        co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const DbError &error) {
        std::fprintf(stdout, "%s\n", error.text().toLocal8Bit().constData());
        std::fflush(stdout);
        // Rethrown after the log line, so the caller still learns that the edit failed.
        throw;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Page

namespace {

// These five serve as row keys, table column keys and keys of m_untouched, so a change to one has
// to follow the column names in the SELECT. Apart from kItems they are the dialog labels too.
const QString kItems = QStringLiteral("Items");
const QString kNote = QStringLiteral("Note");
const QString kQuantity = QStringLiteral("Quantity");
const QString kCapital = QStringLiteral("Capital");
const QString kSrp = QStringLiteral("SRP");
const QString kReviewEntries = QStringLiteral("Please review your entries.");
const QString kError = QStringLiteral("An error has occurred.");

// The values are the indexes in m_body, so they must follow the order of its addWidget() calls in
// the constructor.
enum BodyPage { Loading = 0, Empty = 1, Listed = 2 };

const QColor kGrey700 = QColor::fromRgba(0xFF616161u);

// The spacer row that ends the table.
DataTable::Row blankRow()
{
    // Has the five shown columns with empty text but no ItemID, so there is no stored item behind
    // it.
    return {{kItems, QString()}, {kNote, QString()}, {kQuantity, QString()}, {kCapital, QString()}, {kSrp, QString()}};
}

std::optional<qint64> readQuantity(const QString &digits)
{
    // Text that is no whole number or does not fit 64 bits gives no value: "12" reads as 12, while
    // "12.5" and "99999999999999999999" are refused.
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok && !digits.isEmpty() ? std::optional<qint64>(value) : std::nullopt;
}

// An amount as the database rendered it: a sign or an exponent may stand in it.
std::optional<double> readStoredAmount(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

// The widgets come first, since redraw() uses m_table and m_body. getInventory() is the last call:
// it runs up to its first wait before returning, so the page leaves the constructor showing the
// spinner.
InventoryDental::InventoryDental(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inventoryDental"));
    PreferencesStore &session = AccInfo::acc ? *AccInfo::acc : AccInfo::init();
    // A session without a role compares as the text "null". The role is read once, so a later
    // change of it does not reach this page.
    m_isAdmin = session.getString(SessionKeys::role).value_or(QStringLiteral("null")) == Roles::admin;

    QVBoxLayout *column = whitePageColumn(this);

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    (new QVBoxLayout(loading))->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_empty = new QLabel(QStringLiteral("No items yet"), m_body);
    m_empty->setObjectName(QStringLiteral("noItems"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Fonts::poppins(16));
    m_body->addWidget(m_empty);

    auto *listed = new QWidget(m_body);
    auto *listedColumn = new QVBoxLayout(listed);
    listedColumn->setContentsMargins(0, 0, 0, 0);
    listedColumn->setSpacing(0);
    auto *band = new QWidget(listed);
    band->setObjectName(QStringLiteral("searchBand"));
    band->setFixedHeight(75);
    band->setStyleSheet(QStringLiteral("#searchBand { background: %1; }").arg(AppColors::css(kGrey700)));
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(16, 12, 16, 12);
    m_searchField = new QLineEdit(band);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setFont(Fonts::montserrat(15, QFont::Black));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none;"
                                                " border-bottom: 1px solid white; }"));
    QAction *searchButton = m_searchField->addAction(QIcon(Assets::path(QStringLiteral("images/search_icon.svg"))),
                                                     QLineEdit::TrailingPosition);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    connect(searchButton, &QAction::triggered, this, &InventoryDental::searchInventory);
    connect(m_searchField, &QLineEdit::returnPressed, this, &InventoryDental::searchInventory);
    bandLayout->addWidget(m_searchField);
    listedColumn->addWidget(band);

    m_table = new DataTable({{kItems, QStringLiteral("Items"), Qt::AlignLeft},
                             {kNote, QStringLiteral("Note")},
                             {kQuantity, QStringLiteral("Quantity"), Qt::AlignCenter, 13},
                             {kCapital, QStringLiteral("Capital"), Qt::AlignCenter, 13},
                             {kSrp, QStringLiteral("SRP"), Qt::AlignCenter, 13}},
                            DataTable::Width::AtLeastView, 70, listed);
    m_table->setObjectName(QStringLiteral("dentalTable"));
    // The last row is the one from blankRow() and has no item to open or delete.
    m_table->setInertLastRow(true);
    connect(m_table, &DataTable::tapped, this, [this](int row) {
        // value() returns an empty Row for an index outside the list, where operator[] would be
        // out of bounds.
        const Row tapped = m_filteredInventory.value(row);
        // Has to run before the dialog is built, because showItemDialog() copies m_entries into
        // the fields.
        fillEntries(tapped);
        showItemDialog(Mode::Edit, tapped.value(QStringLiteral("ItemID")));
    });
    connect(m_table, &DataTable::longPressed, this, [this](int row) {
        if (m_isAdmin)
            showAlertDialogDelItem(m_filteredInventory.value(row).value(QStringLiteral("ItemID")));
    });
    listedColumn->addWidget(m_table, 1);
    m_body->addWidget(listed);
    column->addWidget(m_body, 1);

    m_addButton = new FloatingAddButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    // Nothing is cleared here: the add dialog opens with whatever m_entries still holds.
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { showItemDialog(Mode::Add, QString()); });

    redraw();
    getInventory();
}

InventoryDental::~InventoryDental() = default;

// ---- Load and search ------------------------------------------------------------

QCoro::Task<void> InventoryDental::getInventory()
{
    PageGuard<InventoryDental> page(this);
    // Only the newest load fills the lists: two loads never both append.
    const quint64 load = ++m_loads;
    m_isLoading = true;
    m_inventory.clear();
    m_filteredInventory.clear();
    redraw();
    const DentalInventoryQuery::Statement statement = DentalInventoryQuery::load();
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        result.reset();
    }
    // The page is tested first, since m_loads is a member and may not be read once the page is
    // gone.
    if (!page || m_loads != load)
        co_return;
    // A successful save leaves its flag set, and it is cleared here, even if the load failed.
    // Until then a further save of that kind is refused. showDialogBusy() follows the flags
    // because it reads them.
    m_isLoading = false;
    m_isAdding = false;
    m_isEditing = false;
    showDialogBusy();
    if (result) {
        m_inventory = DataTable::rowsOf(*result);
        // The blank row goes into the filtered list alone, so m_inventory holds stored items and
        // nothing else.
        m_filteredInventory = m_inventory;
        m_filteredInventory.append(blankRow());
    }
    redraw();
    if (!result)
        OverlayBar::show(this, kError);
}

// Matches the item name alone, ignoring case and outer blanks: " Floss " finds "Dental floss". An
// item without a name reads as empty text and drops out of any search that has a word in it.
// m_inventory stays whole, so clearing the field and searching again restores the full list.
void InventoryDental::searchInventory()
{
    const QString wanted = m_searchField->text().trimmed().toLower();
    if (wanted.isEmpty()) {
        m_filteredInventory = m_inventory;
    } else {
        m_filteredInventory.clear();
        for (const Row &row : std::as_const(m_inventory))
            if (row.value(kItems).toLower().contains(wanted))
                m_filteredInventory.append(row);
    }
    m_filteredInventory.append(blankRow());
    m_searchField->clearFocus();
    redraw();
}

// ---- The item dialogs ---------------------------------------------------------------

void InventoryDental::fillEntries(const Row &row)
{
    // A column without value becomes empty text here, just like a stored empty string. m_untouched
    // keeps the two apart: no value for the first, "" for the second.
    m_entries = {row.value(kItems), row.value(kNote), row.value(kQuantity), row.value(kCapital), row.value(kSrp)};
    m_untouched.clear();
    for (const QString &key : {kItems, kNote, kQuantity, kCapital, kSrp})
        m_untouched.insert(key, row.contains(key) ? std::optional<QString>(row.value(key)) : std::nullopt);
}

// Both go together, since m_untouched describes the text in m_entries.
void InventoryDental::clearEntries()
{
    m_entries = Entries{};
    m_untouched.clear();
}

// Builds a fresh dialog for either mode, with the fields on page 0 of its content and the spinner
// on page 1, the indexes showDialogBusy() switches between. The typed text goes to m_entries at
// each change, so it survives the dialog.
void InventoryDental::showItemDialog(Mode mode, QString itemId)
{
    const bool adding = mode == Mode::Add;
    auto *content = new QStackedWidget;
    content->setFixedHeight(390);
    auto *fields = new QWidget(content);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    struct FieldLayout {
        const char *name;
        DrawnIcons::Glyph glyph;
        QString key;
        // Ties a field to its member of Entries, which lets one loop build all five fields.
        QString Entries::*text;
    };
    const FieldLayout layouts[] = {
        {"itemField", DrawnIcons::Glyph::Letters, kItems, &Entries::item},
        {"noteField", DrawnIcons::Glyph::Edit, kNote, &Entries::note},
        {"quantityField", DrawnIcons::Glyph::Numbers, kQuantity, &Entries::quantity},
        {"capitalField", DrawnIcons::Glyph::Money, kCapital, &Entries::capital},
        {"srpField", DrawnIcons::Glyph::Money, kSrp, &Entries::srp},
    };
    IconField *previous = nullptr;
    for (const FieldLayout &layout : layouts) {
        const QString label = layout.key == kItems ? QStringLiteral("Item") : layout.key;
        auto *field = new IconField(layout.glyph, label, fields);
        field->setObjectName(QLatin1String(layout.name));
        QLineEdit *edit = field->lineEdit();
        if (layout.key == kItems) {
            field->setCapitalise(IconField::Capitalise::Sentences);
            // An edit cannot rename an item. The name therefore stays in m_untouched and is
            // written back as it was stored.
            edit->setReadOnly(!adding);
        } else if (layout.key == kQuantity) {
            MoneyText::cutTypedToDigits(edit);
        } else if (layout.key == kCapital || layout.key == kSrp) {
            MoneyText::cutTypedToLeadingAmount(edit);
        }
        // Set before the signals are connected, so filling the field does not write back into
        // m_entries.
        field->setText(m_entries.*layout.text);
        // Copied out of the layout because the lambdas outlive the array and this loop.
        QString Entries::*text = layout.text;
        const QString key = layout.key;
        // Read back from the field: its filter may cut the text while this
        // change is still being told.
        connect(edit, &QLineEdit::textChanged, this, [this, text, edit] { m_entries.*text = edit->text(); });
        // textEdited comes from the user's typing and not from setText(), so filling a field does
        // not mark it as changed. Once removed, a key stays out even if the old text is typed
        // again.
        connect(edit, &QLineEdit::textEdited, this, [this, key] { m_untouched.remove(key); });
        if (previous)
            previous->setNextField(edit);
        previous = field;
        column->addWidget(field);
    }
    column->addStretch(1);
    content->addWidget(fields);
    auto *busy = new QWidget(content);
    (new QVBoxLayout(busy))->addWidget(new Spinner(busy), 0, Qt::AlignCenter);
    content->addWidget(busy);

    AlertDialog *dialog = AlertDialog::makeInput(this, adding ? QStringLiteral("Add Item") : QStringLiteral("Edit Item"),
                                                 content, adding ? QStringLiteral("SUBMIT") : QStringLiteral("EDIT"));
    // The dialog can be closed and destroyed while a save is running, so the handler keeps a
    // pointer that turns null instead of a raw one.
    QPointer<AlertDialog> guard(dialog);
    // Both members must be set before showDialogBusy(), which reads them. A dialog opened while a
    // save of its kind is still running starts with the spinner.
    m_itemDialog = dialog;
    m_itemDialogAdds = adding;
    showDialogBusy();
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard, mode, itemId](int action) {
        // Cancel is the one way of closing that drops the entries. Accept leaves the dialog open;
        // saved() closes it once the change is stored.
        if (action == AlertDialog::Cancel)
            clearEntries();
        else if (action == AlertDialog::Accept)
            save(mode, itemId, guard);
    });
    dialog->open();
}

void InventoryDental::showDialogBusy()
{
    AlertDialog *dialog = m_itemDialog.data();
    if (!dialog)
        return;
    // The flag has to fit the kind of dialog: a running edit does not put an open add dialog into
    // its busy state.
    const bool busy = m_itemDialogAdds ? m_isAdding : m_isEditing;
    // While saving, the content is the spinner and nothing else.
    if (auto *content = qobject_cast<QStackedWidget *>(dialog->content()))
        content->setCurrentIndex(busy ? 1 : 0);
    for (const QString &label : dialog->actionLabels())
        if (QAbstractButton *button = dialog->actionButton(label))
            button->setVisible(!busy);
}

// Checks and converts all five entries before anything is sent. Take a Note that is NULL: left
// alone, it passes the check and entry.note stays without value, so NULL is written again. Typed
// into and then emptied, its key is gone from m_untouched, the text counts as missing and the save
// is refused.
void InventoryDental::save(Mode mode, QString itemId, QPointer<AlertDialog> dialog)
{
    const bool adding = mode == Mode::Add;
    // In the edit, an entry filled from the row and left as it was goes back
    // as stored: NULL for a column without value, a stored amount read as
    // the database wrote it. The add never writes NULL.
    auto untouched = [&](const QString &key) { return !adding && m_untouched.contains(key); };
    auto keptNull = [&](const QString &key) { return untouched(key) && !m_untouched.value(key); };
    auto filled = [&](const QString &key, const QString &text) { return !text.isEmpty() || keptNull(key); };
    // The two readers differ on purpose: text from the database may be "-2.5" or "1e3", while
    // typed text goes through the money parser.
    auto amount = [&](const QString &key, const QString &text) {
        return untouched(key) ? readStoredAmount(text) : Format::parseMoney(text);
    };
    const Entries &e = m_entries;
    // A save already running fails this test too and gives the same message as a missing entry.
    bool ok = !(adding ? m_isAdding : m_isEditing) && filled(kItems, e.item) && filled(kNote, e.note)
              && filled(kQuantity, e.quantity) && filled(kCapital, e.capital) && filled(kSrp, e.srp);
    DentalInventoryQuery::Entry entry;
    if (ok) {
        if (!keptNull(kItems))
            entry.item = e.item;
        if (!keptNull(kNote))
            entry.note = e.note;
        // The assignment sits inside the condition, so an entry that cannot be read clears ok.
        // After that the && skips the remaining conversions, and the half-filled entry is dropped
        // below.
        if (!keptNull(kQuantity))
            ok = ok && (entry.quantity = readQuantity(e.quantity)).has_value();
        if (!keptNull(kCapital))
            ok = ok && (entry.capital = amount(kCapital, e.capital)).has_value();
        if (!keptNull(kSrp))
            ok = ok && (entry.srp = amount(kSrp, e.srp)).has_value();
    }
    if (!ok) {
        OverlayBar::show(this, kReviewEntries);
        return;
    }
    if (adding)
        addItem(entry, dialog);
    else
        editItem(itemId.toLongLong(), entry, dialog);
}

// m_entries and m_untouched are left alone, so another try sends the same values.
void InventoryDental::saveFailed()
{
    // The dialog, still open, shows the entries again as they were typed.
    m_isAdding = false;
    m_isEditing = false;
    // Comes after both flags are down; otherwise the spinner would stay and the buttons would
    // remain hidden.
    showDialogBusy();
    OverlayBar::show(this, kError);
}

QCoro::Task<void> InventoryDental::addItem(DentalInventoryQuery::Entry entry, QPointer<AlertDialog> dialog)
{
    PageGuard<InventoryDental> page(this);
    // Set before the first wait, so a second SUBMIT already finds it and is refused by save().
    m_isAdding = true;
    showDialogBusy();
    // Whether the name was stored before (its stock raised).
    bool raised = false;
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [entry, &raised] { return storeItem(entry, &raised); },
        .shown =
            [this, dialog, &raised] {
                saved(dialog, raised ? QStringLiteral("Updated inventory.") : QStringLiteral("Added to inventory."));
            },
        .reload = [this] { return getInventory(); },
    };
    // With outcome Gone the page no longer exists, so nothing is done and no member is touched.
    if (co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Failed)
        saveFailed();
}

// Works like addItem() with m_isEditing as its flag. The row is found by itemId, and the steps
// hold their own copies of the id and the entry.
QCoro::Task<void> InventoryDental::editItem(qint64 itemId, DentalInventoryQuery::Entry entry,
                                            QPointer<AlertDialog> dialog)
{
    PageGuard<InventoryDental> page(this);
    m_isEditing = true;
    showDialogBusy();
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [itemId, entry] { return storeEdit(itemId, entry); },
        .shown = [this, dialog] { saved(dialog, QStringLiteral("Item updated.")); },
        .reload = [this] { return getInventory(); },
    };
    if (co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Failed)
        saveFailed();
}

// Leaves the saving flag set; the reload that follows clears it.
void InventoryDental::saved(const QPointer<AlertDialog> &dialog, const QString &message)
{
    // The user may have closed the dialog during the save, and it may be destroyed by now.
    if (dialog && dialog->isOpen())
        dialog->done(AlertDialog::Accept);
    SnackBar::show(this, message);
    clearEntries();
}

// ---- Delete -----------------------------------------------------------------------

QCoro::Task<void> InventoryDental::showAlertDialogDelItem(QString itemId)
{
    // itemId is taken by value, since the caller's row lookup is a temporary that ends long before
    // the question is answered.
    PageGuard<InventoryDental> page(this);
    const QString title = QStringLiteral("CONFIRM ITEM DELETE");
    const QString question = QStringLiteral("Are you sure you want to delete this item?");
    const int choice = co_await AlertDialog::confirmDelete(this, title, question);
    // Any answer but Accept leaves the item alone. The page may have gone while the question was
    // open.
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await deleteItem(itemId.toLongLong());
}

QCoro::Task<void> InventoryDental::deleteItem(qint64 itemId)
{
    PageGuard<InventoryDental> page(this);
    // Copied into the store step below, so the step does not depend on this local.
    StockQuery::Statement statement = DentalInventoryQuery::remove(itemId);
    StoredChange::Steps steps{
        .present = [page] { return bool(page); },
        .store = [statement] { return StockQuery::send(statement); },
        .reload = [this] { return getInventory(); },
    };
    // Gone has to be told apart from success: the message bar needs this page as its parent, and
    // it no longer exists then.
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    if (outcome == StoredChange::Outcome::Failed)
        OverlayBar::show(this, kError); // no reload, no confirmation
    else if (outcome != StoredChange::Outcome::Gone)
        SnackBar::show(this, QStringLiteral("Item deleted."));
}

// ---- Drawing ---------------------------------------------------------------------

void InventoryDental::redraw()
{
    // Rows that are the same are not set again, which spares the table a needless refill.
    if (m_table->rows() != m_filteredInventory)
        m_table->setRows(m_filteredInventory);
    // Both lists have to be empty. A search without a hit still holds the blank row, so the list
    // page stays up and its search field remains within reach.
    if (m_inventory.isEmpty() && m_filteredInventory.isEmpty())
        m_body->setCurrentIndex(m_isLoading ? Loading : Empty);
    else
        m_body->setCurrentIndex(Listed);
}
