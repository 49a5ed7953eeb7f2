/*
 * Takes the frame page through adding, searching, editing and deleting, and checks each step in
 * the page, in the recorded statements and in the server's table. Every test starts from an empty
 * frame table and two branches, Main and North, and opens the page as one role. Choosing a branch
 * starts a load, so chooseBranch waits for it before rows are used. The add tests go through fill
 * and mostly through submit, which also waits until the dialog has closed. Table locks and a hook
 * that runs just before a statement set up the overlaps that timing alone would not give reliably.
 */
#include "pages/inventory_frames.h"
#include "pages/view_record/frame_sale_dialog.h"
#include "utils/floating_add_button.h"

#include "inventory_test.h"
#include "support/held_change.h"
#include "support/task_runner.h"

#include <QComboBox>
#include <QLabel>

// The frame stock page against the run's test server: the entry check of
// "Add Frame", the add rule as the server sees it (texts stored byte for
// byte), a concurrent add, searches and overtaken loads, edits and deletes.
class TestInventoryFrames final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup();

    void addEntryCheck_data();
    void addEntryCheck();
    void addRuleOnTheServer();
    void concurrentAddOfANewKey();
    void failedAddHoldsNoPassWhileItsBarShows();
    void addDialogKeepsItsFieldsUntilCancel();
    void dialogOpenedDuringAnAddWaitsForIt();
    void searchAndOvertakenLoads();
    void editsAndDeletesTouchOnlyTheirBranch();
    void failedEditAndDeleteLeaveThePage();

private:
    InventoryFrames *openAs(const QString &role);
    void chooseBranch(InventoryFrames *page, const QString &branch);
    void fill(const QStringList &fields); // number, brand, type, price, quantity
    void submit(InventoryFrames *page);
    void addFrameRow(const QString &number, int quantity, const QString &branch);

    InventoryFixture m_fx;
};

namespace {
const QString kError = QStringLiteral("An error has occurred.");
const QString kReview = QStringLiteral("Error, please review your entries.");
const QString kAdded = QStringLiteral("Added to inventory.");
using Rows = QList<QList<std::optional<QString>>>;
} // namespace

// Rows in branches are needed besides the empty frame table, since the tests choose Main and North
// by name.
void TestInventoryFrames::init()
{
    m_fx.reset({"branches", "opticalInventoryFrame"});
    m_fx.db().exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
}

// The page is closed before the triggers go. Both drops run after every test, whether or not it
// made a trigger or got to its end.
void TestInventoryFrames::cleanup()
{
    m_fx.close();
    m_fx.db().exec("DROP TRIGGER IF EXISTS frame_refuse_update");
    m_fx.db().exec("DROP TRIGGER IF EXISTS frame_refuse_delete");
}

// ---- Helpers -----------------------------------------------------------------------

InventoryFrames *TestInventoryFrames::openAs(const QString &role)
{
    // Both branches are handed over at sign-in, whatever the role.
    PageTest::signIn(role, QStringLiteral("Optical"), {}, {"Main", "North"});
    auto *page = m_fx.open<InventoryFrames>();
    // An administrator's page is given time to have three entries in its branch list, one more
    // than the two stored branches, before a test chooses from it.
    if (role == QLatin1String("Admin"))
        PageTest::waitUntil([page] { return page->branchList().size() == 3; });
    return page;
}

// The choice itself sends the read, so returning before it ends would let a test look at the
// previous branch's rows.
void TestInventoryFrames::chooseBranch(InventoryFrames *page, const QString &branch)
{
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
}

// The frame number comes first here, while the table's columns and the expected INSERT begin with
// the brand. setText replaces what a field held, and a missing list entry empties it.
void TestInventoryFrames::fill(const QStringList &fields)
{
    const char *names[] = {"frameNumberField", "brandField", "typeField", "priceField", "quantityField"};
    for (int i = 0; i < 5; ++i) {
        QLineEdit *edit = InventoryFixture::entry(names[i]);
        QVERIFY2(edit, names[i]);
        edit->setText(fields.value(i));
    }
}

// For the add dialog alone. Recorder and message log are cleared before the press, so that what a
// test finds afterwards belongs to this submission. The wait asks for the dialog to be gone too,
// because after a failure it stays open for as long as the error bar shows.
void TestInventoryFrames::submit(InventoryFrames *page)
{
    m_fx.recorder().clear();
    MessageLog::instance().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(InventoryFixture::settle(
        [page] { return !page->isAdding() && !page->isLoading() && !InventoryFixture::dialogOpen("Add Frame"); }));
}

// Brand, type and price are fixed. The price of 1200 tells such a row apart from one added through
// the dialog, as concurrentAddOfANewKey does.
void TestInventoryFrames::addFrameRow(const QString &number, int quantity, const QString &branch)
{
    m_fx.db().exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, "
                                  "branch) VALUES ('Acme', '%1', 'Full rim', %2, 1200, '%3')")
                       .arg(number)
                       .arg(quantity)
                       .arg(branch));
}

// ---- The add dialog's entry check -------------------------------------------------------

void TestInventoryFrames::addEntryCheck_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("stored");
    QTest::newRow("empty frame number") << QStringList{"", "Acme", "Full", "10", "1"} << false;
    QTest::newRow("empty brand") << QStringList{"F1", "", "Full", "10", "1"} << false;
    QTest::newRow("empty type") << QStringList{"F1", "Acme", "", "10", "1"} << false;
    QTest::newRow("empty price") << QStringList{"F1", "Acme", "Full", "", "1"} << false;
    QTest::newRow("empty quantity") << QStringList{"F1", "Acme", "Full", "10", ""} << false;
    QTest::newRow("quantity 2.5") << QStringList{"F1", "Acme", "Full", "10", "2.5"} << false;
    // 99999999999 would fit in 64 bits, but the largest signed 32-bit number is 2147483647.
    QTest::newRow("quantity beyond 32 bits") << QStringList{"F1", "Acme", "Full", "10", "99999999999"} << false;
    QTest::newRow("quantity of blanks") << QStringList{"F1", "Acme", "Full", "10", "  "} << false;
    QTest::newRow("price abc") << QStringList{"F1", "Acme", "Full", "abc", "1"} << false;
    QTest::newRow("price inf") << QStringList{"F1", "Acme", "Full", "inf", "1"} << false;
    QTest::newRow("price nan") << QStringList{"F1", "Acme", "Full", "nan", "1"} << false;
    // Exponents are refused here, where the dental entries drop the "e" while it is typed.
    QTest::newRow("price 1e5") << QStringList{"F1", "Acme", "Full", "1e5", "1"} << false;
    QTest::newRow("price 1,000") << QStringList{"F1", "Acme", "Full", "1,000", "1"} << false;
    // Four hundred nines are far beyond the largest double, about 1.8e308.
    QTest::newRow("price beyond a double") << QStringList{"F1", "Acme", "Full", QString(400, '9'), "1"} << false;
    // A single blank passes as number, brand and type, whereas the two blanks given as a quantity
    // above do not. " 10 " and " -1 " are read without their blanks, and a negative quantity is
    // taken.
    QTest::newRow("blanks count as text, blanks around numbers")
        << QStringList{" ", " ", " ", " 10 ", " -1 "} << true;
}

void TestInventoryFrames::addEntryCheck()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, stored);
    InventoryFrames *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    QVERIFY(InventoryFixture::dialogOpen("Add Frame"));
    fill(fields);
    submit(page);
    // Whatever the outcome the dialog has closed, its fields are empty and
    // the branch was read again.
    QVERIFY(page->addEntry().frameNumber.isEmpty() && page->addEntry().price.isEmpty());
    // submit cleared the recorder, so this one read came after the press and not from choosing the
    // branch.
    QCOMPARE(m_fx.sent("SELECT frameID").size(), 1);
    QCOMPARE(InventoryFixture::shown(kReview), !stored);
    QCOMPARE(InventoryFixture::shown(kAdded), stored);
    // A refused entry has to stop before any change is sent; the row count on the server confirms
    // it independently.
    QCOMPARE(m_fx.changes().size(), stored ? 1 : 0);
    QCOMPARE(m_fx.db().count("opticalInventoryFrame"), stored ? 1 : 0);
}

// ---- The add rule -------------------------------------------------------------------------

void TestInventoryFrames::addRuleOnTheServer()
{
    InventoryFrames *page = openAs("Admin");
    chooseBranch(page, "Main");
    // One add from the button to the confirmation. Since submit empties the message log first, the
    // confirmation found is the one for this call.
    auto add = [&](const QStringList &fields) {
        page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
        fill(fields);
        submit(page);
        QVERIFY(InventoryFixture::shown(kAdded));
    };
    // Quotes, a backslash and a parameter name are stored as typed.
    const QString number = QStringLiteral("FR\"1 :branch");
    add({number, "O'Neil", "Half \\ rim", "1500.5", "3"});
    // The count decides between the two changes: no row with this number in this branch gives an
    // INSERT, otherwise the UPDATE checked further down. The number contains ":branch" while the
    // statement has a branch value of its own, so filling in values one after another could put
    // Main inside the number. The backslash goes out doubled and the double quote as it is.
    QCOMPARE(m_fx.recorder().statements().mid(0, 2),
             (QStringList{"SELECT COUNT(framenumber) FROM opticalInventoryFrame WHERE framenumber = 'FR\"1 :branch' "
                          "AND branch = 'Main';",
                          "INSERT INTO opticalInventoryFrame(brand, framenumber, type, quantity, price, branch) "
                          "VALUES('O''Neil', 'FR\"1 :branch', 'Half \\\\ rim', 3, 1500.5, 'Main');"}));
    QCOMPARE(m_fx.db().rows("SELECT brand, framenumber, type, quantity, price, branch FROM opticalInventoryFrame"),
             (Rows{{QString("O'Neil"), number, QString("Half \\ rim"), QString("3"), QString("1500.5"),
                    QString("Main")}}));
    // The number has to come back from the server unchanged, as the page uses it to find the row
    // again.
    QCOMPARE(page->rows().first().value("framenumber"), number);
    QCOMPARE(page->table()->cellText(0, 0), QString("O'Neil"));

    // The same number with another brand, type and price: only the quantity rises.
    add({number, "Other", "Rimless", "1", "2"});
    // 3 and 2 make 5, and the Other, Rimless and 1 typed with it are ignored.
    QCOMPARE(m_fx.sent("UPDATE"), QStringList{"UPDATE opticalInventoryFrame SET quantity = quantity + 2 WHERE "
                                              "framenumber = 'FR\"1 :branch' AND branch = 'Main';"});
    QCOMPARE(m_fx.db().rows("SELECT brand, type, quantity, price FROM opticalInventoryFrame"),
             (Rows{{QString("O'Neil"), QString("Half \\ rim"), QString("5"), QString("1500.5")}}));

    // Inner blanks are kept, and the same text added again raises its row.
    add({"AB  12 x", "Acme", "Full", "900", "1"});
    // 1 and 4 make 5. Had the two inner blanks been merged into one, the lookup below would find
    // no row.
    add({"AB  12 x", "Acme", "Full", "900", "4"});
    QCOMPARE(m_fx.db().scalar("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'AB  12 x'"),
             QString("5"));

    chooseBranch(page, "North"); // another branch gets its own row
    add({number, "O'Neil", "Half \\ rim", "1700", "1"});
    // A row is identified by number and branch together, so North's add makes a second row where
    // Main's repeated add did not.
    QCOMPARE(m_fx.db().count("opticalInventoryFrame", "framenumber = 'FR\"1 :branch'"), 2);

    // The viewer's frame sale finds what the stock page stored, with its price.
    const std::optional<FrameSaleDialog::FrameStock> stock =
        runTask(FrameSaleDialog::checkFrame({number, QStringLiteral("Main")}));
    QVERIFY(stock.has_value());
    // Main's price and quantity, not the 1700 and 1 just stored for North under the same number.
    QCOMPARE(stock->price, 1500.5);
    QCOMPARE(stock->quantity, std::optional<int>(5));
}

// The page's count finds no row and so leads to an INSERT, but by then another row has the same
// key. The insert has to fail: the other row keeps its 9 and its price of 1200, with no second row
// and no rise to 11.
void TestInventoryFrames::concurrentAddOfANewKey()
{
    InventoryFrames *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    fill({"F-77", "Acme", "Full", "1000", "2"});
    // Another desk stores the same number between this page's count and its insert.
    m_fx.recorder().before(QStringLiteral("INSERT INTO opticalInventoryFrame"),
                           [this] { addFrameRow("F-77", 9, "Main"); });
    // submit clears the recorder after the hook was registered, so the test relies on clear()
    // dropping the recorded statements and keeping the hook.
    submit(page);
    QVERIFY(InventoryFixture::shown(kError));
    QVERIFY(!InventoryFixture::shown(kAdded));
    QCOMPARE(m_fx.db().rows("SELECT quantity, price FROM opticalInventoryFrame"),
             (Rows{{QString("9"), QString("1200")}}));
    QVERIFY(page->addEntry().frameNumber.isEmpty());
    // The page was read again after the failure and shows the other desk's row.
    QCOMPARE(page->rows().size(), 1);
}

// The failure's bar stands for its 3 seconds with the dialog still busy; the
// program's other changes go on meanwhile, and the list is read again after it.
void TestInventoryFrames::failedAddHoldsNoPassWhileItsBarShows()
{
    InventoryFrames *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
    fill({"F-78", "Acme", "Full", "1000", "2"});
    m_fx.recorder().before(QStringLiteral("INSERT INTO opticalInventoryFrame"),
                           [this] { addFrameRow("F-78", 9, "Main"); });
    // Done by hand because submit would return after the dialog had closed, past the moment this
    // test looks at.
    m_fx.recorder().clear();
    MessageLog::instance().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    QVERIFY(page->isAdding());
    QVERIFY(InventoryFixture::dialogOpen("Add Frame"));
    // The add is over as far as the server is concerned, so it must not keep other changes waiting
    // while its message is on screen.
    QVERIFY(!ChangeGate::busy());
    // A second change is made and completed while the bar still shows; the outcome Stored proves
    // it was let through.
    HeldChange other;
    QCOMPARE(other.release(), StoredChange::Outcome::Stored);

    QVERIFY(InventoryFixture::settle(
        [page] { return !page->isAdding() && !page->isLoading() && !InventoryFixture::dialogOpen("Add Frame"); }));
    // The list is read after the failed insert, so that the page catches up with the row that
    // caused the failure.
    QVERIFY(m_fx.recorder().statements().last().startsWith(QStringLiteral("SELECT frameID")));
}

void TestInventoryFrames::addDialogKeepsItsFieldsUntilCancel()
{
    InventoryFrames *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    auto *add = page->findChild<FloatingAddButton *>(QStringLiteral("addButton"));
    add->click();
    // The frame number starts its sentences with a capital letter.
    PageTest::type(InventoryFixture::entry("frameNumberField"), "ab 1");
    InventoryFixture::entry("brandField")->setText("Acme");
    // The page's own entry already holds the text while the dialog is open, which is how it can
    // outlive the dialog.
    QCOMPARE(page->addEntry().frameNumber, QString("Ab 1"));
    // Closes the dialog without CANCEL. The two ways out differ: dismissing keeps the entries for
    // the next opening, CANCEL empties them.
    MessageLog::instance().topDialog()->done(AlertDialog::Dismissed);
    // The old dialog has to be gone before the next click, otherwise the fields read below could
    // still be its own.
    QVERIFY(PageTest::waitUntil([] { return !InventoryFixture::dialogOpen("Add Frame"); }));
    add->click();
    QCOMPARE(InventoryFixture::entry("frameNumberField")->text(), QString("Ab 1"));
    QCOMPARE(InventoryFixture::entry("brandField")->text(), QString("Acme"));
    QVERIFY(InventoryFixture::press("CANCEL"));
    QVERIFY(page->addEntry().frameNumber.isEmpty() && page->addEntry().brand.isEmpty());
    // Neither way out may send a change.
    QVERIFY(m_fx.changes().isEmpty());
}

void TestInventoryFrames::dialogOpenedDuringAnAddWaitsForIt()
{
    InventoryFrames *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    auto *add = page->findChild<FloatingAddButton *>(QStringLiteral("addButton"));
    add->click();
    fill({"F-1", "Acme", "Full", "10", "1"});
    m_fx.db().exec("LOCK TABLES opticalInventoryFrame WRITE"); // the count waits on the server
    QVERIFY(InventoryFixture::press("SUBMIT"));
    // The count is on its way and held by the lock, so the add is certainly running when its
    // dialog is dismissed.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent("SELECT COUNT").size() == 1; }));
    MessageLog::instance().topDialog()->done(AlertDialog::Dismissed); // a tap outside
    QVERIFY(PageTest::waitUntil([] { return !MessageLog::instance().topDialog(); }));
    add->click();
    // Kept as a pointer so that the check after the add can tell this very dialog from another
    // with the same title.
    AlertDialog *second = PageTest::dialogTitled("Add Frame");
    QVERIFY(second);
    QVERIFY(!second->actionButton("SUBMIT")->isVisible()); // the running add's spinner
    m_fx.db().exec("UNLOCK TABLES");
    // submit is no help here: it waits for "Add Frame" to close, and the second dialog is meant to
    // stay open.
    QVERIFY(InventoryFixture::settle([page] { return !page->isAdding() && !page->isLoading(); }));
    // The add closed only its own dialog; the second one stays, usable again.
    QCOMPARE(PageTest::dialogTitled("Add Frame"), second);
    QVERIFY(second->actionButton("SUBMIT")->isVisible());
    // Dismissing the first dialog did not cancel the add; its row was stored once.
    QCOMPARE(m_fx.db().count("opticalInventoryFrame"), 1);
}

// ---- Loads and searches --------------------------------------------------------------------

void TestInventoryFrames::searchAndOvertakenLoads()
{
    // Main gets three rows and North one, with AB-100 in both, so a row count is enough to tell
    // which branch was read.
    addFrameRow("AB-100", 1, "Main");
    addFrameRow("AB-200", 1, "Main");
    addFrameRow("CD_300", 1, "Main");
    addFrameRow("AB-100", 1, "North");
    InventoryFrames *page = openAs("Receptionist");

    // Main's read is held by the server until North's has been asked for.
    m_fx.db().exec("LOCK TABLES opticalInventoryFrame WRITE");
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    PageTest::choose(box, "Main");
    // Main's read must have been sent before North is chosen, or there would be no load to
    // overtake.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent("SELECT frameID").size() == 1; }));
    PageTest::choose(box, "North");
    m_fx.db().exec("UNLOCK TABLES");
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    // Gives Main's late answer 100 ms to arrive; if it were still used, its three rows would
    // replace or join North's one.
    PageTest::waitUntil([] { return false; }, 100);
    QCOMPARE(page->rows().size(), 1);
    QCOMPARE(page->rows().first().value("branch"), QString("North"));

    chooseBranch(page, "Main");
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    // Searches and waits until the row count is the expected one; the searched text becomes the
    // failure message.
    auto search = [&](const QString &text, int rows) {
        m_fx.recorder().clear();
        field->setText(text);
        page->searchRows();
        QVERIFY2(PageTest::waitUntil([&] { return page->rows().size() == rows; }), qPrintable(text));
    };
    // AB-100 and AB-200 of Main; North's AB-100 must not make it three.
    search("AB", 2);
    search("_", 3);          // a wildcard: every Main row, never North's
    // The C++ literal stands for D\_3, where the backslash makes the underscore an ordinary
    // character, so CD_300 is the one match.
    search("D\\_3", 1);      // an escaped underscore as typed
    // The text may stand in the middle of a number: B-1 is found in AB-100.
    search("B-1", 1);
    search("zz", 0);
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::dialogOpen(QString()); }));
    QCOMPARE(MessageLog::instance().topDialog()->message(), QString("No frames found"));
    QVERIFY(InventoryFixture::press("OK"));
    // Closing the box also undoes the search: the field is emptied and all three Main rows return.
    QVERIFY(PageTest::waitUntil([page] { return page->rows().size() == 3; }));
    QVERIFY(field->text().isEmpty());
}

// ---- Edit and delete ---------------------------------------------------------------------------

void TestInventoryFrames::editsAndDeletesTouchOnlyTheirBranch()
{
    // The same number in both branches with different quantities, so a change that left out the
    // branch would show up in North's 6.
    addFrameRow("AB-100", 5, "Main");
    addFrameRow("AB-100", 6, "North");
    InventoryFrames *page = openAs("Admin");
    chooseBranch(page, "Main");

    page->table()->tap(0);
    QVERIFY(InventoryFixture::dialogOpen("Edit Frame"));
    auto *shown = MessageLog::instance().topDialog()->content()->findChild<QLabel *>("brandShown");
    QCOMPARE(shown->text(), QString("Acme"));
    QVERIFY(!MessageLog::instance().topDialog()->content()->findChild<QLabel *>("framenumberShown"));
    // The same text as the stored quantity, which must close without a statement.
    InventoryFixture::field<QLineEdit>("editQuantityField")->setText("5");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    PageTest::waitUntil([] { return false; }, 50);
    QVERIFY(m_fx.recorder().statements().isEmpty()); // unchanged: nothing sent

    page->table()->tap(0);
    // "05" is the same number as "5" but another text, and it is saved: the comparison is made on
    // the text.
    InventoryFixture::field<QLineEdit>("editQuantityField")->setText("05");
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown("Frame edited."); }));
    page->table()->tap(0);
    // Zero is a valid quantity and leaves the row in the table.
    InventoryFixture::field<QLineEdit>("editQuantityField")->setText("0");
    QVERIFY(InventoryFixture::press("SUBMIT"));
    // value(0) gives an empty row if the list has none at the moment, so the condition can be
    // asked at any point of the reload.
    QVERIFY(InventoryFixture::settle([page] { return page->rows().value(0).value("quantity") == "0"; }));
    // Ordered by branch, Main's new 0 comes before North's untouched 6.
    QCOMPARE(m_fx.db().rows("SELECT quantity FROM opticalInventoryFrame ORDER BY branch"),
             (Rows{{QString("0")}, {QString("6")}}));

    page->table()->longPress(0);
    QVERIFY(InventoryFixture::dialogOpen("CONFIRM FRAME DELETE"));
    QVERIFY(InventoryFixture::press("YES"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown("Frame deleted."); }));
    QVERIFY(page->rows().isEmpty());
    // With Main's row deleted, the remaining one has to be North's.
    QCOMPARE(m_fx.db().scalar("SELECT branch FROM opticalInventoryFrame"), QString("North"));
    m_fx.close();

    // Nobody else deletes.
    page = openAs("Branch Head");
    chooseBranch(page, "North");
    page->table()->longPress(0);
    QVERIFY(!MessageLog::instance().topDialog());
}

void TestInventoryFrames::failedEditAndDeleteLeaveThePage()
{
    addFrameRow("AB-100", 5, "Main");
    InventoryFrames *page = openAs("Admin");
    chooseBranch(page, "Main");
    // Both triggers are set after the rows are in and the page has loaded, so the edit and the
    // delete are the first actions they refuse.
    m_fx.db().exec("CREATE TRIGGER frame_refuse_update BEFORE UPDATE ON opticalInventoryFrame FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    m_fx.db().exec("CREATE TRIGGER frame_refuse_delete BEFORE DELETE ON opticalInventoryFrame FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    page->table()->tap(0);
    InventoryFixture::field<QLineEdit>("editQuantityField")->setText("9");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    page->table()->longPress(0);
    QVERIFY(InventoryFixture::press("YES"));
    // The edit already left one error bar, so the delete's failure shows as a second one and the
    // bars have to be counted.
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().barTexts().count(kError) == 2; }));
    QVERIFY(InventoryFixture::settle([] { return true; }));
    // Neither is followed by a reload or a confirmation.
    QCOMPARE(m_fx.recorder().statements().size(), 2);
    QVERIFY(!InventoryFixture::shown("Frame edited.") && !InventoryFixture::shown("Frame deleted."));
    QCOMPARE(page->rows().size(), 1);
}

QTEST_MAIN(TestInventoryFrames)
#include "test_inventory_frames.moc"
