/*
 * Drives the add, edit and search screens with one hostile text per run and checks both the page's
 * message and the database afterwards. A run signs in, opens a page, enters the text and takes
 * what the fields then hold as the basis for its expectations, so a text shortened by a field's
 * filter is judged in its shortened form. The expected end is worked out in order: entries
 * refused, then a value that does not fit its column, then success. The runs share one fixture and
 * database, which is why tables are reset before each run and the page closed after it.
 */
#include "infra/change_gate.h"
#include "infra/mysql_service.h"
#include "pages/expenses/expenses.h"
#include "pages/inventory/stock_query.h"
#include "pages/inventory_dental.h"
#include "pages/inventory_frames.h"
#include "pages/inventory_lenses.h"
#include "utils/alert_dialog.h"
#include "utils/data_table.h"
#include "utils/floating_add_button.h"
#include "utils/format.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"

#include "pages/inventory_test.h"
#include "reliability/support/hostile_form.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using Hostile::Entry;
using Hostile::FormField;

namespace {

// At least one digit, then an optional point and up to two decimals. From the start of "12.345" it
// matches "12.34"; "12." matches whole, while ".5" has no match at its start because a digit must
// come first.
const QString kAmount = QStringLiteral("[0-9]+\\.?[0-9]{0,2}");
// Fixed day given to Format in init, so that what Format takes as today does not depend on when
// the tests run.
const QDate kToday(2026, 3, 15);

// Conversion fails for an empty text and for more than 9223372036854775807, so a run of 20 nines
// is refused although it holds nothing but digits. Leading zeros pass: "007" reads as 7.
bool parsesAsQuantity(const QString &digits)
{
    bool ok = false;
    digits.toLongLong(&ok);
    return ok;
}

// The dental dialogs' check: all five entries filled, the quantity a whole
// number, the capital and SRP amounts.
bool dentalEntriesValid(const QMap<QString, QString> &held)
{
    // Walks over whatever the map holds, so the same check serves the edit dialog, whose map has
    // four entries because the item's name is not filled there. The note counts too: an empty note
    // makes the entries invalid.
    for (const QString &value : held)
        if (value.isEmpty())
            return false;
    // The amounts are tested for having been read, not for being above zero, so an amount read as
    // 0 still counts as valid.
    return parsesAsQuantity(held["quantityField"]) && Format::parseMoney(held["capitalField"])
           && Format::parseMoney(held["srpField"]);
}

} // namespace

// Every text of the hostile table typed and pasted into the add dialogs of
// the dental, frame and lens stock and of the expenses, and into the stock
// searches: stored as the field's rule leaves it, or refused with the page's
// message and nothing stored; a search lists only rows of its own branch.
class TestHostileInputStock final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fixture is started once for the whole class and stopped after the last test; what must
    // be fresh for each text is done in init and cleanup.
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup() { m_fx.close(); }

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there. The rows supply the "text" and "entry" values that the tests fetch.
    void dentalItemTexts_data() { Hostile::addTextRows(); }
    void dentalItemTexts() { dentalItem(true); }
    void dentalItemNumbers_data() { Hostile::addTextRows(); }
    void dentalItemNumbers() { dentalItem(false); }
    void dentalSearch_data() { Hostile::addTextRows(); }
    void dentalSearch();
    void dentalEditNote_data() { Hostile::addTextRows(); }
    void dentalEditNote() { dentalEdit(true); }
    void dentalEditNumbers_data() { Hostile::addTextRows(); }
    void dentalEditNumbers() { dentalEdit(false); }
    void frameTexts_data() { Hostile::addTextRows(); }
    void frameTexts() { frame(true); }
    void frameNumbers_data() { Hostile::addTextRows(); }
    void frameNumbers() { frame(false); }
    void lensNumbers_data() { Hostile::addTextRows(); }
    void lensNumbers();
    void frameSearch_data() { Hostile::addTextRows(); }
    void frameSearch() { stockSearch(false); }
    void lensSearch_data() { Hostile::addTextRows(); }
    void lensSearch() { stockSearch(true); }
    void frameQuantityEdit_data() { Hostile::addTextRows(); }
    void frameQuantityEdit();
    void expense_data() { Hostile::addTextRows(); }
    void expense();

private:
    void dentalItem(bool texts);
    void dentalEdit(bool note);
    void frame(bool texts);
    void stockSearch(bool lenses);
    // An empty branch leaves the page's branch choice alone and skips the wait for loading, so
    // such a caller has to wait for the list itself.
    template <class Page>
    Page *openStock(const QString &branch);
    // Waits for `message` and checks the table holds `rows` rows.
    void outcome(const QString &message, const QString &table, int rows);

    // Shared by all the tests; the page, the dialogs and the database are reached through it.
    InventoryFixture m_fx;
};

// Runs before every data row, not once per test function. The row counts passed to outcome (0, 1
// or 2) hold only because each text starts from reset tables.
void TestHostileInputStock::init()
{
    m_fx.reset({"branches", "dentalInventory", "opticalInventoryFrame", "opticalInventoryLens", "expenses"});
    m_fx.db().exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
    Format::setTodayForTests(kToday);
}

// The session is filled before the page is opened, so the page starts with the signed-in user and
// branches. QVERIFY returns without a value on failure and so cannot be used in a function that
// returns a pointer; checks on the page are left to the callers.
template <class Page>
Page *TestHostileInputStock::openStock(const QString &branch)
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Optical"), {"Main"}, {"Main", "North"});
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Rosa Encoder"));
    auto *page = m_fx.open<Page>();
    if (!branch.isEmpty()) {
        // The page's type depends on the template parameter, so the word "template" is needed for
        // the compiler to read findChild's angle brackets as template arguments.
        PageTest::choose(page->template findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
        InventoryFixture::settle([page] { return !page->isLoading(); });
    }
    return page;
}

// The message is awaited before the rows are counted, so the count is taken after the attempt has
// ended. A failed check leaves only this helper: a caller that does not return with it goes on to
// its next line.
void TestHostileInputStock::outcome(const QString &message, const QString &table, int rows)
{
    // On failure the bars that did appear are listed, which tells a wrong message from none at
    // all.
    QVERIFY2(InventoryFixture::settle([&] { return InventoryFixture::shown(message); }),
             qPrintable(message + QStringLiteral(" not shown; shown: ") + MessageLog::instance().barTexts().join('|')));
    QCOMPARE(m_fx.db().count(table), rows);
}

// ---- Dental stock ------------------------------------------------------------------

void TestHostileInputStock::dentalItem(bool texts)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    // Each entry gives the object name, the database column, the rule for what the field keeps,
    // and the ordinary value used when the field is not under test. With the digits rule "1a2" is
    // kept as "12".
    const QList<FormField> fields{
        {"itemField", "Items", Hostile::sentences(), "Gauze"},
        {"noteField", "Note", Hostile::freeText(), "box of 10"},
        {"quantityField", "Quantity", Hostile::keepOnly("[0-9]"), "5"},
        {"capitalField", "Capital", Hostile::leadingMatch(kAmount), "100"},
        {"srpField", "SRP", Hostile::leadingMatch(kAmount), "150.5"},
    };
    // No branch is chosen for the dental stock, so the wait for its first load follows here.
    auto *page = openStock<InventoryDental>({});
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    page->findChild<QWidget *>(QStringLiteral("addButton"))->setFocus();
    qobject_cast<FloatingAddButton *>(page->findChild<QWidget *>(QStringLiteral("addButton")))->click();
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Item")));
    // Maps each object name to what the field holds after entry. Everything expected below is
    // derived from this map, not from the raw text.
    const auto held = Hostile::fillForm(MessageLog::instance().topDialog(), fields,
                                        Hostile::namesOf(fields, texts), text, Entry(entry));
    QVERIFY(!held.isEmpty());
    QVERIFY(InventoryFixture::press(QStringLiteral("SUBMIT")));

    // The order of these cases matters: entries that fail the check are refused with the page's
    // own message before any column limit can play a part.
    const bool valid = dentalEntriesValid(held);
    if (!valid)
        return outcome(QStringLiteral("Please review your entries."), "dentalInventory", 0);
    if (!Hostile::fits(m_fx.db(), "dentalInventory", "Items", held["itemField"]))
        return outcome(QStringLiteral("An error has occurred."), "dentalInventory", 0);
    outcome(QStringLiteral("Added to inventory."), "dentalInventory", 1);
    const auto row = m_fx.db().rows("SELECT Items, Note, Quantity FROM dentalInventory").first();
    QCOMPARE(row.at(0).value_or("NULL"), held["itemField"]);
    QCOMPARE(row.at(1).value_or("NULL"), held["noteField"]);
    // The number is converted and written back before comparing, because the column does not keep
    // leading zeros: "007" in the field is expected as "7" in the row.
    QCOMPARE(row.at(2).value_or("NULL"), QString::number(held["quantityField"].toLongLong()));
}

// The dental list is searched on the page itself, by a plain match of the
// item names (no wildcards): % and _ find only names that hold them.
void TestHostileInputStock::dentalSearch()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    QStringList items{QStringLiteral("Gauze")};
    // Texts over 255 characters are not put in stock but are still searched for. Names differing
    // only in case are both inserted, and both are expected when either is searched.
    for (const Hostile::Text &t : Hostile::texts())
        if (t.text.size() <= 255)
            items << t.text;
    for (const QString &item : items)
        m_fx.db().exec(QStringLiteral("INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) VALUES "
                                      "(%1, 'n', 1, 1, 2)").arg(Hostile::sqlText(item)));
    auto *page = openStock<InventoryDental>({});
    // An empty list would also count as loaded, so the wait asks for rows as well; the search
    // works on what the page already holds.
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->inventory().isEmpty(); }));
    QWidget *search = Hostile::field(page, QStringLiteral("searchField"));
    QVERIFY(search);
    Hostile::enter(search, text, Entry(entry));
    const QString held = Hostile::expected(text, Entry(entry), Hostile::freeText());
    QTest::keyClick(search, Qt::Key_Return);
    // Spaces around the text and its case do not count: " GAUZE " finds "Gauze". A text of nothing
    // but spaces becomes empty, which every name contains, so the whole stock is expected.
    const QString wanted = held.trimmed().toLower();
    QStringList expected;
    for (const QString &item : items)
        if (item.toLower().contains(wanted))
            expected << item;
    QStringList listed;
    // Rows without an ItemID are not stock items and are left out of the comparison.
    for (const auto &row : page->filteredInventory())
        if (row.contains(QStringLiteral("ItemID")) && !row.value(QStringLiteral("ItemID")).isEmpty())
            listed << row.value(QStringLiteral("Items"));
    // Both lists are sorted, so the test checks which names are listed and how often, not the
    // page's order.
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
    if (!wanted.isEmpty() && items.contains(held))
        QVERIFY(listed.contains(held)); // its namesake, whatever LIKE would make of it
}

// The edit dialog of a dental row: the item's name is shown but cannot be
// changed (keys typed into it change nothing); the note is free text, the
// quantity digits only, the capital and SRP a leading amount. Stored on its
// own row, or refused with the page's message and no row changed.
void TestHostileInputStock::dentalEdit(bool note)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    // The ids are set by hand so that the queries can name the rows: 4 is the one edited, 5 the
    // neighbour that must stay as it is.
    m_fx.db().exec("INSERT INTO dentalInventory (ItemID, Items, Note, Quantity, Capital, SRP) VALUES"
                   " (4, 'Gauze', 'box of 10', 5, 100, 150.5), (5, 'Floss', 'mint', 7, 20, 35)");
    // The row is joined into one text, so a single comparison before and after covers all five
    // columns.
    const QString before = m_fx.db().scalar("SELECT CONCAT_WS('|', Items, Note, Quantity, Capital, SRP) "
                                            "FROM dentalInventory WHERE ItemID = 4");
    const QString other = m_fx.db().scalar("SELECT CONCAT_WS('|', Items, Note, Quantity, Capital, SRP) "
                                           "FROM dentalInventory WHERE ItemID = 5");
    auto *page = openStock<InventoryDental>({});
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && page->inventory().size() == 2; }));
    // The page's order is not assumed. Two rows are loaded by now, so if the first is not item 4,
    // the second is.
    const int row = page->filteredInventory().first().value(QStringLiteral("ItemID")) == QLatin1String("4") ? 0 : 1;
    page->table()->tap(row);
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Edit Item")));
    QWidget *dialog = MessageLog::instance().topDialog();
    QWidget *item = Hostile::field(dialog, QStringLiteral("itemField"));
    QVERIFY(item);
    // Tried before the other fields are filled, so the later check of the stored name also covers
    // what this entry might have changed.
    Hostile::enter(item, text, Entry(entry));
    QCOMPARE(Hostile::shown(item), QStringLiteral("Gauze"));
    // The ordinary values differ from the stored ones (quantity 6 against 5, capital 110 against
    // 100), so an edit that reports success but saves nothing is noticed.
    const QList<FormField> fields{
        {"noteField", "Note", Hostile::freeText(), "box of 12"},
        {"quantityField", "Quantity", Hostile::keepOnly("[0-9]"), "6"},
        {"capitalField", "Capital", Hostile::leadingMatch(kAmount), "110"},
        {"srpField", "SRP", Hostile::leadingMatch(kAmount), "160.25"},
    };
    // One group takes the hostile text while the other keeps ordinary values; otherwise a refused
    // number would hide how the note is handled.
    const QStringList hostile = note ? QStringList{"noteField"}
                                     : QStringList{"quantityField", "capitalField", "srpField"};
    const auto held = Hostile::fillForm(dialog, fields, hostile, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    QVERIFY(InventoryFixture::press(QStringLiteral("EDIT")));

    const bool valid = dentalEntriesValid(held);
    const QString now = QStringLiteral("SELECT CONCAT_WS('|', Items, Note, Quantity, Capital, SRP) "
                                       "FROM dentalInventory WHERE ItemID = 4");
    if (!valid) {
        outcome(QStringLiteral("Please review your entries."), "dentalInventory", 2);
        QCOMPARE(m_fx.db().scalar(now), before);
    } else if (!Hostile::fits(m_fx.db(), "dentalInventory", "Note", held["noteField"])) {
        outcome(QStringLiteral("An error has occurred."), "dentalInventory", 2);
        QCOMPARE(m_fx.db().scalar(now), before);
    } else {
        outcome(QStringLiteral("Item updated."), "dentalInventory", 2);
        const auto stored = m_fx.db().rows("SELECT Items, Note, Quantity, Capital, SRP FROM dentalInventory "
                                           "WHERE ItemID = 4").first();
        QCOMPARE(stored.at(0).value_or("NULL"), QStringLiteral("Gauze"));
        QCOMPARE(stored.at(1).value_or("NULL"), held["noteField"]);
        QCOMPARE(stored.at(2).value_or("NULL"), QString::number(held["quantityField"].toLongLong()));
        // Amounts are compared as numbers because the column may write them differently from the
        // field, as with "110" and "110.00". The values can be read out here since
        // dentalEntriesValid has required both.
        QCOMPARE(stored.at(3).value_or("NULL").toDouble(), *Format::parseMoney(held["capitalField"]));
        QCOMPARE(stored.at(4).value_or("NULL").toDouble(), *Format::parseMoney(held["srpField"]));
        // Read back: the reloaded list shows the row as stored.
        QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && page->inventory().size() == 2; }));
        for (const auto &listed : page->inventory())
            if (listed.value(QStringLiteral("ItemID")) == QLatin1String("4"))
                QCOMPARE(listed.value(QStringLiteral("Note")), held["noteField"]);
    }
    // Checked after all three endings, refused, failed or saved: an update must not reach beyond
    // its own row.
    QCOMPARE(m_fx.db().scalar("SELECT CONCAT_WS('|', Items, Note, Quantity, Capital, SRP) "
                              "FROM dentalInventory WHERE ItemID = 5"),
             other);
}

// ---- Frame stock -------------------------------------------------------------------

void TestHostileInputStock::frame(bool texts)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    // No field of the frame dialog filters what is typed.
    const QList<FormField> fields{
        {"frameNumberField", "framenumber", Hostile::sentences(), "F-100"},
        {"brandField", "brand", Hostile::freeText(), "Ray"},
        {"typeField", "type", Hostile::freeText(), "Full rim"},
        {"priceField", "", Hostile::freeText(), "1500"},
        {"quantityField", "", Hostile::freeText(), "3"},
    };
    // The texts and the numbers are tried apart, so that a text refused as a price does not keep
    // the same text from being tried as a brand.
    const QStringList hostile = texts ? QStringList{"frameNumberField", "brandField", "typeField"}
                                      : QStringList{"priceField", "quantityField"};
    auto *page = openStock<InventoryFrames>(QStringLiteral("Main"));
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Frame")));
    const auto held = Hostile::fillForm(MessageLog::instance().topDialog(), fields, hostile, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    QVERIFY(InventoryFixture::press(QStringLiteral("SUBMIT")));

    // The page's own readers decide what counts as a quantity or a price. The test therefore
    // checks that the page obeys them, not what they accept.
    const bool valid = !held["frameNumberField"].isEmpty() && !held["brandField"].isEmpty()
                       && !held["typeField"].isEmpty() && StockQuery::readQuantity(held["quantityField"])
                       && StockQuery::readPrice(held["priceField"]);
    if (!valid)
        return outcome(QStringLiteral("Error, please review your entries."), "opticalInventoryFrame", 0);
    // Price and quantity have an empty column name in the table above and are skipped; one text
    // that does not fit is enough to expect the failed insert.
    bool fit = true;
    for (const FormField &f : fields)
        if (!f.column.isEmpty())
            fit = fit && Hostile::fits(m_fx.db(), "opticalInventoryFrame", f.column, held[f.objectName]);
    if (!fit)
        return outcome(QStringLiteral("An error has occurred."), "opticalInventoryFrame", 0);
    outcome(QStringLiteral("Added to inventory."), "opticalInventoryFrame", 1);
    const auto row = m_fx.db().rows("SELECT framenumber, brand, type, quantity, price, branch "
                                    "FROM opticalInventoryFrame").first();
    QCOMPARE(row.at(0).value_or("NULL"), held["frameNumberField"]);
    QCOMPARE(row.at(1).value_or("NULL"), held["brandField"]);
    QCOMPARE(row.at(2).value_or("NULL"), held["typeField"]);
    QCOMPARE(row.at(3).value_or("NULL").toInt(), *StockQuery::readQuantity(held["quantityField"]));
    QCOMPARE(row.at(4).value_or("NULL").toDouble(), *StockQuery::readPrice(held["priceField"]));
    // The branch is not typed in the dialog; it has to come from the one chosen on the page.
    QCOMPARE(row.at(5).value_or("NULL"), QStringLiteral("Main"));
}

// ---- Lens stock ----------------------------------------------------------------------

void TestHostileInputStock::lensNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    auto *page = openStock<InventoryLenses>(QStringLiteral("Main"));
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Lens")));
    // The lens itself is picked from lists, which leaves price and quantity as the two fields that
    // take free text.
    const std::pair<const char *, const char *> picks[] = {
        {"lensTypePick", "Single Vision"}, {"coatingPick", "Multicoated"}, {"spherePick", "-1.25"},
        {"cylinderPick", "-0.50"}};
    for (const auto &[box, value] : picks)
        PageTest::choose(InventoryFixture::field<QComboBox>(box), QLatin1String(value));
    const QList<FormField> fields{{"priceField", "", Hostile::freeText(), "800"},
                                  {"quantityField", "", Hostile::freeText(), "4"}};
    const auto held = Hostile::fillForm(MessageLog::instance().topDialog(), fields,
                                        {"priceField", "quantityField"}, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    QVERIFY(InventoryFixture::press(QStringLiteral("SUBMIT")));
    // Blanks are looked for before numbers are read, and each case has its own message. Both
    // fields get the same text, so an empty one ends here and "abc" goes on to the next check.
    if (held["priceField"].isEmpty() || held["quantityField"].isEmpty())
        return outcome(QStringLiteral("Please fill up all the blanks."), "opticalInventoryLens", 0);
    if (!StockQuery::readQuantity(held["quantityField"]) || !StockQuery::readPrice(held["priceField"]))
        return outcome(QStringLiteral("Invalid quantity and/or price."), "opticalInventoryLens", 0);
    outcome(QStringLiteral("Added to inventory."), "opticalInventoryLens", 1);
}

// ---- Stock searches --------------------------------------------------------------------

void TestHostileInputStock::stockSearch(bool lenses)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    const QString table = lenses ? QStringLiteral("opticalInventoryLens") : QStringLiteral("opticalInventoryFrame");
    const QString key = lenses ? QStringLiteral("grade") : QStringLiteral("framenumber");
    const QString id = lenses ? QStringLiteral("LensID") : QStringLiteral("frameID");
    // Each branch holds a row keyed by every text and an ordinary one ("null"
    // and "NULL" are one key under the table's collation).
    QStringList keys{QStringLiteral("A-100")};
    for (const Hostile::Text &t : Hostile::texts())
        if (t.text.size() <= 128 && !keys.contains(t.text, Qt::CaseInsensitive))
            keys << t.text;
    // Equal keys in both branches mean that a search ignoring the branch would list foreign rows.
    // Key and branch go into one arg call, which replaces both in a single pass; with two chained
    // calls a key containing "%2" would itself be filled in.
    for (const QString &branch : {QStringLiteral("Main"), QStringLiteral("North")})
        for (const QString &k : keys)
            m_fx.db().exec(lenses ? QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) "
                                                   "VALUES ('Single Vision Multicoated', %1, 1, 100, '%2')")
                                        .arg(Hostile::sqlText(k), branch)
                                  : QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, "
                                                   "price, branch) VALUES ('Ray', %1, 'Full', 1, 100, '%2')")
                                        .arg(Hostile::sqlText(k), branch));
    // Both pages are cast to their common base so that the two choices have one type and the rest
    // of the test can serve either.
    StockPage *page = lenses ? static_cast<StockPage *>(openStock<InventoryLenses>(QStringLiteral("Main")))
                             : static_cast<StockPage *>(openStock<InventoryFrames>(QStringLiteral("Main")));
    // The first load has to be over before the counting below starts, or its answer could be
    // mistaken for that of a search.
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->rows().isEmpty(); }));
    // The search shows no spinner: its answers are counted here. A typed
    // line break is a Return of its own, which searches at once.
    int answered = 0;
    m_fx.recorder().afterEach([&answered](const QString &sql) {
        if (sql.contains(QLatin1String("LIKE")))
            ++answered;
    });
    // Typing "a" and "b" with a line break between them gives 1 + 1 = 2 searches, the last from
    // the Return sent below. A pasted text gives just that one.
    const int searches = Entry(entry) == Entry::Typed ? int(text.count(QLatin1Char('\n'))) + 1 : 1;
    QWidget *search = Hostile::field(page, QStringLiteral("searchField"));
    QVERIFY(search);
    Hostile::enter(search, text, Entry(entry));
    const QString held = Hostile::expected(text, Entry(entry), Hostile::freeText());
    QCOMPARE(Hostile::shown(search), held);
    QTest::keyClick(search, Qt::Key_Return);
    // Waiting for the first answer alone could compare the rows of a search for half the text.
    QVERIFY(InventoryFixture::settle([&] { return answered >= searches && !page->isLoading(); }));
    spinFor(30); // the page takes the answer on the next turn of the loop
    // The hook refers to the local counter, so it is taken away once the answers have been
    // counted.
    m_fx.recorder().clearHooks();
    QList<qint64> listed;
    for (const auto &row : page->rows()) {
        QCOMPARE(row.value(QStringLiteral("branch")), QStringLiteral("Main")); // never another branch's stock
        listed << row.value(id).toLongLong();
    }
    std::sort(listed.begin(), listed.end());
    QList<qint64> wanted;
    // Here the database works out the expected rows, so its wildcards and collation apply, unlike
    // in the dental search: "_" finds every key of at least one character. An empty text gives a
    // pattern that matches all of Main's rows. Ordering by id matches the sorted list above.
    for (const auto &row : m_fx.db().rows(QStringLiteral("SELECT %1 FROM %2 WHERE branch = 'Main' AND %3 LIKE "
                                                         "CONCAT('%', %4, '%') ORDER BY %1")
                                              .arg(id, table, key, Hostile::sqlText(held))))
        wanted << row.first()->toLongLong();
    QCOMPARE(listed, wanted);
}

// The quantity editor of a frame row: no filter; a text that is no whole
// number is refused and no branch's stock changes.
void TestHostileInputStock::frameQuantityEdit()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    // The same frame number stands in both branches with different quantities, so an update by
    // number alone would show in North's row.
    m_fx.db().exec("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch) VALUES"
                   " ('Ray', 'AB-100', 'Full', 5, 100, 'Main'), ('Ray', 'AB-100', 'Full', 6, 100, 'North')");
    auto *page = openStock<InventoryFrames>(QStringLiteral("Main"));
    // Exactly one row must be listed, Main's own, which is why row 0 can be tapped without looking
    // for it.
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && page->rows().size() == 1; }));
    page->table()->tap(0);
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Edit Frame")));
    const auto held = Hostile::fillForm(MessageLog::instance().topDialog(),
                                        {{"editQuantityField", "quantity", Hostile::freeText(), "5"}},
                                        {"editQuantityField"}, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    QVERIFY(InventoryFixture::press(QStringLiteral("SUBMIT")));
    const std::optional<int> quantity = StockQuery::readQuantity(held["editQuantityField"]);
    // The count stays at 2 in both cases, because an edit must neither add a row nor remove one.
    if (quantity) {
        outcome(QStringLiteral("Frame edited."), "opticalInventoryFrame", 2);
        QCOMPARE(m_fx.db().scalar("SELECT quantity FROM opticalInventoryFrame WHERE branch = 'Main'"),
                 QString::number(*quantity));
    } else {
        outcome(QStringLiteral("Error, please review your entries."), "opticalInventoryFrame", 2);
        QCOMPARE(m_fx.db().scalar("SELECT quantity FROM opticalInventoryFrame WHERE branch = 'Main'"),
                 QStringLiteral("5"));
    }
    QCOMPARE(m_fx.db().scalar("SELECT quantity FROM opticalInventoryFrame WHERE branch = 'North'"), QStringLiteral("6"));
}

// ---- Expenses --------------------------------------------------------------------------

void TestHostileInputStock::expense()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"), {"Main"}, {});
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Rosa Encoder"));
    auto *page = m_fx.open<Expenses>();
    // The branch can be chosen only once the list of branches has been loaded.
    PageTest::waitUntil([page] { return !page->isLoadingBranches(); });
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->isLoadingBranches(); }));
    page->findChild<FloatingAddButton *>()->click();
    QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Expenses")));
    // The purpose and the amount each take the text in a cell of their own
    // rows: a purpose with the ordinary amount, then the amount alone.
    const QList<FormField> fields{{"purposeField", "purpose", Hostile::sentences(), "Ink"},
                                  {"amountField", "amount", Hostile::keepOnly("[0-9.]"), "5"}};
    for (const QString &hostileField : {QStringLiteral("purposeField"), QStringLiteral("amountField")}) {
        // Both passes belong to one data row, so init does not run between them. Without clearing,
        // the first pass's row would spoil the count, and its "Recorded" bar could satisfy the
        // second wait before anything was saved.
        m_fx.db().exec("DELETE FROM expenses");
        MessageLog::instance().clear();
        // A refused amount leaves the dialog open and it is used again; after a stored expense it
        // has to be opened anew.
        if (!InventoryFixture::dialogOpen(QStringLiteral("Add Expenses")))
            page->findChild<FloatingAddButton *>()->click();
        const auto held = Hostile::fillForm(MessageLog::instance().topDialog(), fields, {hostileField}, text,
                                            Entry(entry));
        QVERIFY(!held.isEmpty());
        QVERIFY(InventoryFixture::press(QStringLiteral("ADD")));
        // The amount alone decides: with an ordinary amount even an empty purpose is expected to
        // be recorded as it stands.
        const std::optional<double> amount = Format::parseMoney(held["amountField"]);
        if (!amount) {
            // Nothing stored, nothing said; the dialog stays as it was.
            spinFor(100);
            // A refusal gives no sign to wait for, hence the fixed pause before checking that the
            // dialog is still there and the table empty.
            QVERIFY(InventoryFixture::dialogOpen(QStringLiteral("Add Expenses")));
            QCOMPARE(m_fx.db().count("expenses"), 0);
            continue;
        }
        outcome(QStringLiteral("Recorded"), "expenses", 1);
        QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
        const auto row = m_fx.db().rows("SELECT purpose, amount, branch FROM expenses").first();
        QCOMPARE(row.at(0).value_or("NULL"), held["purposeField"]);
        QCOMPARE(row.at(1).value_or("NULL").toDouble(), *amount);
        QCOMPARE(row.at(2).value_or("NULL"), QStringLiteral("Main"));
    }
}

// Supplies the main function that runs the slots. The class is declared in this source file, so
// its moc output has to be included after it.
QTEST_MAIN(TestHostileInputStock)
#include "test_hostile_input_stock.moc"
