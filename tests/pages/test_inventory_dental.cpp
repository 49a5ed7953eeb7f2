/*
 * Drives the page through its fields, buttons and table, then compares three things: what it
 * shows, which statements it sent and what the server's table holds. The shared fixture m_fx opens
 * the pages, runs SQL directly through db() and keeps the page's statements in recorder(). A test
 * that needs rows inserts them before the page opens, so that the first load brings them in. Tests
 * that count statements clear the recorder just before the step they measure. Loads and saves run
 * asynchronously, so a wait on the page's state flags or on a message stands between an action and
 * its checks.
 */
#include "pages/inventory_dental.h"
#include "utils/floating_add_button.h"

#include "inventory_test.h"
#include "support/task_runner.h"

#include <QLabel>
#include <QStackedWidget>

// The dental inventory against the run's test server: the blank last row,
// the in-memory search, the five-entry check and its filters, the add rule,
// NULL columns through an edit, failures, and two loads that overlap.
class TestInventoryDental final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup();

    void emptyAndFailedLoads();
    void searchWorksInMemory_data();
    void searchWorksInMemory();
    void entryCheck_data();
    void entryCheck();
    void addRuleOnTheServer();
    void editKeepsNullColumns();
    void editWritesBackStoredValues_data();
    void editWritesBackStoredValues();
    void failedSaveShowsTheEntriesAgain();
    void blankRowAndDeletes();
    void overlappingLoadsAppendOnce();

private:
    InventoryDental *openAs(const QString &role);
    void addItemRow(const QString &item, const QString &note, qint64 quantity);
    void typeEntries(const QStringList &entries); // item, note, quantity, capital, srp
    QStringList items(InventoryDental *page) const;

    InventoryFixture m_fx;
};

namespace {
const QString kReview = QStringLiteral("Please review your entries.");
const QString kError = QStringLiteral("An error has occurred.");
using Rows = QList<QList<std::optional<QString>>>;
// The order is that of the lists given to typeEntries and to the add helper of addRuleOnTheServer,
// which match names and texts by index.
const char *kEntryNames[] = {"itemField", "noteField", "quantityField", "capitalField", "srpField"};
} // namespace

// QtTest calls this before each test function and before each row of a data-driven one, so no row
// sees what an earlier one stored.
void TestInventoryDental::init()
{
    m_fx.reset({"dentalInventory"});
}

// Runs after a failed test as well, so it has to undo whatever state the test stopped in. IF
// EXISTS lets the same statement serve tests that made no trigger.
void TestInventoryDental::cleanup()
{
    m_fx.close();
    m_fx.db().exec("DROP TRIGGER IF EXISTS dental_refuse");
    // emptyAndFailedLoads leaves the table under the name dental_off. It is renamed back only when
    // it is there, as renaming a missing table is an error; DATABASE() keeps the lookup to the
    // schema in use.
    if (m_fx.db().scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                         "AND TABLE_NAME = 'dental_off'") != QLatin1String("0"))
        m_fx.db().exec("RENAME TABLE dental_off TO dentalInventory");
}

// Signs in before the page is made and waits for its first load, so that callers can go straight
// on to the rows or the messages.
InventoryDental *TestInventoryDental::openAs(const QString &role)
{
    PageTest::signIn(role, QStringLiteral("Dental"));
    auto *page = m_fx.open<InventoryDental>();
    InventoryFixture::settle([page] { return !page->isLoading(); });
    return page;
}

// A null note becomes the SQL word NULL without quotes, while an empty but non-null one would be
// stored as ''. Capital 150 and SRP 200 are fixed, and the expected values of the add and edit
// tests rest on them.
void TestInventoryDental::addItemRow(const QString &item, const QString &note, qint64 quantity)
{
    // The two-argument arg() fills %1 and %2 in one pass, and the next call fills the lowest
    // marker left, %3. The item "100% cotton" comes through unchanged, since a percent sign
    // without a digit after it is no marker.
    m_fx.db().exec(QStringLiteral("INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) "
                                  "VALUES ('%1', %2, %3, 150, 200)")
                       .arg(item, note.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(note))
                       .arg(quantity));
}

// A list shorter than five leaves the remaining fields empty, because value(i) gives an empty
// string past the end. A failed check returns from this helper alone; the calling test runs on,
// already marked as failed.
void TestInventoryDental::typeEntries(const QStringList &entries)
{
    for (int i = 0; i < 5; ++i) {
        QLineEdit *edit = InventoryFixture::entry(kEntryNames[i]);
        QVERIFY2(edit, kEntryNames[i]);
        PageTest::type(edit, entries.value(i));
    }
}

// Keeps the table's order and includes the blank row as an empty string, so a table of three items
// gives four entries.
QStringList TestInventoryDental::items(InventoryDental *page) const
{
    QStringList out;
    for (const auto &row : page->table()->rows())
        out << row.value("Items");
    return out;
}

// ---- Loads and search -------------------------------------------------------------------

void TestInventoryDental::emptyAndFailedLoads()
{
    InventoryDental *page = openAs("Supervisor");
    // An empty table still shows the band and the blank row, and no message.
    QCOMPARE(items(page), QStringList{QString()});
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("searchBand"))->isVisible());
    QVERIFY(MessageLog::instance().barTexts().isEmpty());
    // The first page is closed before the rename, so the error looked for below comes from the
    // second page's load.
    m_fx.close();

    // With the table gone under its usual name the page's read fails, and its contents stay intact
    // for cleanup to bring back.
    m_fx.db().exec("RENAME TABLE dentalInventory TO dental_off");
    page = openAs("Supervisor");
    QVERIFY(InventoryFixture::shown(kError));
    QVERIFY(page->filteredInventory().isEmpty()); // no blank row either
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("noItems"))->isVisible());
}

void TestInventoryDental::searchWorksInMemory_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    // Expected lists end in "" because the blank row survives every search, even one that matches
    // no item.
    QTest::newRow("trimmed, any case") << "  GAUZE " << QStringList{"Sterile gauze pads", ""};
    QTest::newRow("no match") << "zzz" << QStringList{""};
    QTest::newRow("empty") << "" << QStringList{"Sterile gauze pads", "Gloves", "100% cotton", ""};
    QTest::newRow("% is a letter here") << "%" << QStringList{"100% cotton", ""};
}

void TestInventoryDental::searchWorksInMemory()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    addItemRow("Sterile gauze pads", "box", 10);
    addItemRow("Gloves", "M", 20);
    addItemRow("100% cotton", "roll", 5);
    InventoryDental *page = openAs("Supervisor");
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    PageTest::type(field, search);
    // Three stored items and the blank row.
    QCOMPARE(items(page).size(), 4); // typing alone filters nothing
    // Drops the statements of the opening load; whatever is recorded after this would come from
    // the search.
    m_fx.recorder().clear();
    page->searchInventory();
    QCOMPARE(items(page), shown);
    QVERIFY(m_fx.recorder().statements().isEmpty());
}

// ---- The five entries ----------------------------------------------------------------------

void TestInventoryDental::entryCheck_data()
{
    QTest::addColumn<QStringList>("typed");    // item, note, quantity, capital, srp
    QTest::addColumn<QStringList>("entries");  // what the entries hold after the filters
    QTest::addColumn<bool>("stored");
    QTest::newRow("empty item") << QStringList{"", "n", "1", "1", "1"} << QStringList{"", "n", "1", "1", "1"} << false;
    QTest::newRow("empty note") << QStringList{"Gauze", "", "1", "1", "1"}
                                << QStringList{"Gauze", "", "1", "1", "1"} << false;
    QTest::newRow("letters in quantity") << QStringList{"Gauze", "n", "abc", "1", "1"}
                                         << QStringList{"Gauze", "n", "", "1", "1"} << false;
    // Twenty digits pass the key filter, but the largest signed 64-bit number is
    // 9223372036854775807, so the refusal comes at SUBMIT and the entry keeps its text.
    QTest::newRow("quantity beyond 64 bits") << QStringList{"Gauze", "n", "99999999999999999999", "1", "1"}
                                             << QStringList{"Gauze", "n", "99999999999999999999", "1", "1"} << false;
    QTest::newRow("capital of letters") << QStringList{"Gauze", "n", "1", "abc", "1"}
                                        << QStringList{"Gauze", "n", "1", "", "1"} << false;
    // Key by key: the "e" is dropped as it comes, the 5 after it stays.
    QTest::newRow("srp typed 1e5") << QStringList{"Gauze", "n", "1", "1", "1e5"}
                                   << QStringList{"Gauze", "n", "1", "1", "15"} << true;
    // Traced through the filters: "gauze" gets its capital, "1-2a" loses the minus and the letter
    // to become 12, and 1500.505 stops at 1500.50. A trailing point as in "7." is accepted, and a
    // note of one blank counts as filled, unlike the empty note above.
    QTest::newRow("cut to two decimals, blank note")
        << QStringList{"gauze", " ", "1-2a", "1500.505", "7."} << QStringList{"Gauze", " ", "12", "1500.50", "7."}
        << true;
}

void TestInventoryDental::entryCheck()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, entries);
    QFETCH(bool, stored);
    InventoryDental *page = openAs("Supervisor");
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    QVERIFY(InventoryFixture::dialogOpen("Add Item"));
    typeEntries(typed);
    const InventoryDental::Entries &e = page->entries();
    // Compared before SUBMIT, since a stored add empties the entries. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    QCOMPARE((QStringList{e.item, e.note, e.quantity, e.capital, e.srp}), entries);
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    if (!stored) {
        QVERIFY(InventoryFixture::shown(kReview));
        QVERIFY(InventoryFixture::dialogOpen("Add Item"));
        // The condition is never true, so this waits out its 50 ms and gives a statement sent late
        // the chance to be recorded before the check.
        PageTest::waitUntil([] { return false; }, 50);
        QVERIFY(m_fx.recorder().statements().isEmpty());
        return;
    }
    // Both flags are awaited, so that neither the add nor a load belonging to it is still running
    // when the results are read.
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->isAdding(); }));
    QVERIFY(InventoryFixture::shown("Added to inventory."));
    QVERIFY(!InventoryFixture::dialogOpen("Add Item"));
    QVERIFY(page->entries().item.isEmpty());
    QCOMPARE(m_fx.db().count("dentalInventory"), 1);
}

void TestInventoryDental::addRuleOnTheServer()
{
    addItemRow("Gloves", "M", 20);
    addItemRow("Gloves", "L", 3);
    InventoryDental *page = openAs("Supervisor");
    // Runs one whole add. Clearing the message log matters from the second call on: a message left
    // by the earlier add could otherwise satisfy the check that follows this one.
    auto add = [&](const QStringList &typed) {
        page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
        for (int i = 0; i < 5; ++i)
            InventoryFixture::entry(kEntryNames[i])->setText(typed.value(i));
        m_fx.recorder().clear();
        MessageLog::instance().clear();
        QVERIFY(InventoryFixture::press("SUBMIT"));
        QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->isAdding(); }));
    };
    // Two rows share the item, and both rise by 5: 20 becomes 25 and 3 becomes 8. The note,
    // capital and SRP typed here are dropped, so each row keeps its own.
    add({"Gloves", "other note", "5", "1", "2"});
    QVERIFY(InventoryFixture::shown("Updated inventory."));
    // mid(0, 2) looks at the count and the change it led to, leaving any later statement out of
    // the comparison.
    QCOMPARE(m_fx.recorder().statements().mid(0, 2),
             (QStringList{"SELECT COUNT(Items) FROM dentalInventory WHERE Items = 'Gloves';",
                          "UPDATE dentalInventory SET quantity = quantity + 5 WHERE Items = 'Gloves';"}));
    QCOMPARE(m_fx.db().rows("SELECT Note, Quantity, Capital, SRP FROM dentalInventory ORDER BY ItemID"),
             (Rows{{QString("M"), QString("25"), QString("150"), QString("200")},
                   {QString("L"), QString("8"), QString("150"), QString("200")}}));

    // Quotes, a backslash, % and a parameter name go in as typed.
    const QString item = QStringLiteral("O'Neil \"100%\" \\ :branch");
    add({item, "it's", "7", "12.5", "20"});
    QVERIFY(InventoryFixture::shown("Added to inventory."));
    // Single quotes and the backslash go out doubled, and ":branch" stays plain text instead of
    // being taken for a parameter. The amounts are sent as numbers, so 20 appears as 20.0.
    QCOMPARE(m_fx.sent("INSERT"),
             QStringList{"INSERT INTO dentalInventory(Items, Note, Quantity, Capital, SRP) VALUES('O''Neil "
                         "\"100%\" \\\\ :branch', 'it''s', 7, 12.5, 20.0);"});
    QCOMPARE(m_fx.db().rows("SELECT Items, Note FROM dentalInventory WHERE Quantity = 7"),
             (Rows{{item, QString("it's")}}));
    QVERIFY(items(page).contains(item));
}

// An empty note is accepted when the row's Note was NULL, and goes back as NULL and not as ''. The
// same empty field is refused on a row that did have a note, which the second half shows.
void TestInventoryDental::editKeepsNullColumns()
{
    addItemRow("Gauze", QString(), 4); // no note
    InventoryDental *page = openAs("Supervisor");
    QCOMPARE(page->table()->cellText(0, 1), QString()); // never "null"
    page->table()->tap(0);
    QVERIFY(InventoryFixture::dialogOpen("Edit Item"));
    QVERIFY(InventoryFixture::entry("itemField")->isReadOnly());
    QVERIFY(InventoryFixture::entry("noteField")->text().isEmpty());
    PageTest::type(InventoryFixture::entry("quantityField"), "9");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("EDIT"));
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->isEditing(); }));
    QVERIFY(InventoryFixture::shown("Item updated."));
    // The id is read from the server and not assumed, as it is part of the expected statement.
    const QString id = m_fx.db().scalar("SELECT ItemID FROM dentalInventory");
    // All five columns are written although just the quantity was changed, which is why untouched
    // values must survive the trip through the dialog.
    QCOMPARE(m_fx.sent("UPDATE"), QStringList{QStringLiteral("UPDATE dentalInventory SET Items = 'Gauze', Note = NULL, "
                                                             "Quantity = 9, Capital = 150.0, SRP = 200.0 WHERE "
                                                             "ItemID = %1;")
                                                  .arg(id)});
    // std::nullopt stands for SQL NULL, distinct from an empty text.
    QCOMPARE(m_fx.db().rows("SELECT Note, Quantity FROM dentalInventory"), (Rows{{std::nullopt, QString("9")}}));

    // A note the user empties is refused.
    m_fx.db().exec("UPDATE dentalInventory SET Note = 'box'");
    // The note was changed behind the page's back. Without this load the page would still hold the
    // NULL note, and emptying the field would not be refused.
    page->getInventory();
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    page->table()->tap(0);
    PageTest::type(InventoryFixture::entry("noteField"), "");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("EDIT"));
    QVERIFY(InventoryFixture::shown(kReview));
    QVERIFY(InventoryFixture::dialogOpen("Edit Item"));
    QVERIFY(m_fx.recorder().statements().isEmpty());
    // CANCEL empties the entries.
    QVERIFY(InventoryFixture::press("CANCEL"));
    QVERIFY(page->entries().item.isEmpty() && page->entries().quantity.isEmpty());
}

void TestInventoryDental::editWritesBackStoredValues_data()
{
    QTest::addColumn<QStringList>("stored");   // Quantity, Capital, SRP as SQL values
    QTest::addColumn<QString>("typedCapital"); // empty: Capital left as filled
    QTest::addColumn<QString>("capitalAfter"); // as the server reads it after a typed Capital
    // The filter for typed quantities drops a minus, so sending the filled-in text through it
    // would turn -5 into 5.
    QTest::newRow("negative quantity") << QStringList{"-5", "150", "200"} << "" << "";
    // Cut to two decimals as typed text is, these would come back as 12.34 and 0.12.
    QTest::newRow("three decimals") << QStringList{"4", "12.345", "0.125"} << "" << "";
    QTest::newRow("negative amounts") << QStringList{"0", "-150.5", "-0.25"} << "" << "";
    // Dropping the "e" as in a typed 1e5 would make 121 of 1e21.
    QTest::newRow("exponents") << QStringList{"1", "1e21", "2.5e-7"} << "" << "";
    // The largest signed 64-bit value; a detour through a double would round it up by one.
    QTest::newRow("largest quantity") << QStringList{"9223372036854775807", "1", "2"} << "" << "";
    // What the user types is still cut; the fields left alone go back as stored.
    QTest::newRow("capital typed over") << QStringList{"-5", "12.345", "-0.125"} << "99.999" << "99.99";
}

void TestInventoryDental::editWritesBackStoredValues()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, typedCapital);
    QFETCH(QString, capitalAfter);
    m_fx.db().exec(QStringLiteral("INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) "
                                  "VALUES ('Gauze', 'box', %1, %2, %3)")
                       .arg(stored.at(0), stored.at(1), stored.at(2)));
    const auto amounts = [this] { return m_fx.db().rows("SELECT Quantity, Capital, SRP FROM dentalInventory").value(0); };
    // Taken as the server prints the values, not as the data row spells them, so that a different
    // notation for the same number does not fail the comparison.
    const QList<std::optional<QString>> before = amounts();
    InventoryDental *page = openAs("Supervisor");
    page->table()->tap(0);
    QVERIFY(InventoryFixture::dialogOpen("Edit Item"));
    // Shown as the server gave them, uncut.
    const char *fields[] = {"quantityField", "capitalField", "srpField"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(InventoryFixture::entry(fields[i])->text(), before.at(i).value_or(QString()));
    // Changing the note makes this a real edit while the three amounts stay untouched.
    PageTest::type(InventoryFixture::entry("noteField"), "boxes");
    if (!typedCapital.isEmpty())
        PageTest::type(InventoryFixture::entry("capitalField"), typedCapital);
    QVERIFY(InventoryFixture::press("EDIT"));
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading() && !page->isEditing(); }));
    QVERIFY(InventoryFixture::shown("Item updated."));
    QList<std::optional<QString>> expected = before;
    // Index 1 is Capital in the SELECT of amounts; a typed 99.999 is expected back as 99.99.
    if (!typedCapital.isEmpty())
        expected[1] = capitalAfter;
    QCOMPARE(amounts(), expected);
    QCOMPARE(m_fx.db().scalar("SELECT Note FROM dentalInventory"), QString("boxes"));
}

void TestInventoryDental::failedSaveShowsTheEntriesAgain()
{
    // The trigger acts on INSERT alone, so reads still work and the add fails at its last step.
    // SQLSTATE 45000 is the general code for an error raised by the user's own SQL.
    m_fx.db().exec("CREATE TRIGGER dental_refuse BEFORE INSERT ON dentalInventory FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    InventoryDental *page = openAs("Supervisor");
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    typeEntries({"Floss", "mint", "3", "10", "15"});
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    // The message can appear while the add is still finishing, hence this second wait before the
    // dialog's state is checked.
    QVERIFY(InventoryFixture::settle([page] { return !page->isAdding(); }));
    // Still open, its entries as typed, its buttons back.
    QVERIFY(InventoryFixture::dialogOpen("Add Item"));
    QCOMPARE(InventoryFixture::entry("noteField")->text(), QString("mint"));
    QVERIFY(InventoryFixture::entry("noteField")->isVisible());
    QVERIFY(MessageLog::instance().topDialog()->actionButton("SUBMIT")->isVisible());
    QVERIFY(!InventoryFixture::shown("Added to inventory."));
    QCOMPARE(m_fx.db().count("dentalInventory"), 0);
}

void TestInventoryDental::blankRowAndDeletes()
{
    addItemRow("Gloves", "M", 20);
    addItemRow("Floss", "mint", 2);
    InventoryDental *page = openAs("Supervisor");
    DataTable *table = page->table();
    // The blank row comes last, so with two items its index is 2.
    const int blank = int(table->rows().size()) - 1;
    table->tap(blank);
    table->longPress(blank);
    table->longPress(0); // not an administrator
    QVERIFY(!MessageLog::instance().topDialog());
    m_fx.close();

    page = openAs("Admin");
    table = page->table();
    table->longPress(int(table->rows().size()) - 1);
    QVERIFY(!MessageLog::instance().topDialog());
    // This trigger shares its name with the one in failedSaveShowsTheEntriesAgain, so one DROP in
    // cleanup covers both if a test stops early.
    m_fx.db().exec("CREATE TRIGGER dental_refuse BEFORE DELETE ON dentalInventory FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    table->longPress(0);
    QVERIFY(InventoryFixture::dialogOpen("CONFIRM ITEM DELETE"));
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("YES"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    QVERIFY(InventoryFixture::settle([] { return true; }));
    // The one statement is the refused delete; a reload would have added a second.
    QCOMPARE(m_fx.recorder().statements().size(), 1); // no reload
    QVERIFY(!InventoryFixture::shown("Item deleted."));
    m_fx.db().exec("DROP TRIGGER dental_refuse");

    // The name is read from the page, so the check does not depend on the order in which the items
    // are listed.
    const QString first = items(page).first();
    table->longPress(0);
    QVERIFY(InventoryFixture::press("YES"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown("Item deleted."); }));
    // One item left, plus the blank row.
    QCOMPARE(items(page).size(), 2);
    QVERIFY(!items(page).contains(first));
}

void TestInventoryDental::overlappingLoadsAppendOnce()
{
    addItemRow("Gloves", "M", 20);
    addItemRow("Floss", "mint", 2);
    // The first load is held by the server while the second is asked for.
    m_fx.db().exec("LOCK TABLES dentalInventory WRITE");
    PageTest::signIn("Supervisor", "Dental");
    // Opened directly and not through openAs, which would wait for a load that cannot finish while
    // the table is locked.
    InventoryDental *page = m_fx.open<InventoryDental>();
    // Makes sure the first read has been sent before the second is asked for; otherwise the two
    // might not overlap.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent("SELECT ItemID").size() == 1; }));
    page->getInventory();
    m_fx.db().exec("UNLOCK TABLES");
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    // Leaves 100 ms for a late answer to arrive and append its rows a second time.
    PageTest::waitUntil([] { return false; }, 100);
    QStringList shown = items(page);
    // Sorted because the order is not under test; the blank row's empty text comes first.
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QStringList{"", "Floss", "Gloves"}));
}

QTEST_MAIN(TestInventoryDental)
#include "test_inventory_dental.moc"
