/*
 * Drives the lens stock page through its own widgets and judges an action by the messages shown,
 * the statements recorded and the rows left in a MySQL database. A test stores its lens rows,
 * signs in and opens the page with openAs, picks a branch, then works in the dialogs that the page
 * opens. The fixture m_fx is shared by all tests and holds the connection, the page and the
 * statement recorder, while the messages sit in the MessageLog singleton. Recorder and log are
 * cleared just before the action under test, so that counts and messages belong to that action
 * alone. Tables are reset before a test, and schema changes are undone after it.
 */
#include "pages/inventory_lenses.h"
#include "pages/view_record/lens_sale_dialog.h"
#include "utils/floating_add_button.h"

#include "inventory_test.h"
#include "support/task_runner.h"

#include <QComboBox>

// The lens stock page against the run's test server: the branch list, the
// entry check of "Add Lens", the add rule as the server sees it, searches,
// overtaken loads, edits and deletes.
class TestInventoryLenses final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this pair once around the whole class, whereas init and cleanup run around each
    // test function and around each data row of it.
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup();

    void branchListByRole_data();
    void branchListByRole();
    void addEntryCheck_data();
    void addEntryCheck();
    void correctionSentWhileTheMessageShows();
    void addRuleOnTheServer();
    void concurrentAddOfANewKey();
    void addDialogKeepsItsEntryUntilCancel();
    void overtakenLoadsNeverShow();
    void searchStaysInItsBranch();
    void editTouchesOnlyItsRow();
    void failedEditIsReportedAndReloads();
    void onlyAnAdminDeletes();

private:
    // Signs in before the page is created, so the page starts with the rights of that role.
    // Callers still have to choose a branch before rows or the add button appear.
    InventoryLenses *openAs(const QString &role, const QString &department = QStringLiteral("Optical"));
    void chooseBranch(InventoryLenses *page, const QString &branch);
    bool openAdd(InventoryLenses *page);
    // A receptionist's add dialog at Main, picked as Single Vision Uncoated
    // -1.00 / -0.25; none when it did not open.
    InventoryLenses *openSingleVisionAdd();
    void pick(const char *box, const QString &value);
    void addLensRow(const QString &type, const QString &grade, int quantity, double price, const QString &branch);
    // The index is a position in the page's current rows, so a reload can make it stale.
    int rowOf(InventoryLenses *page, const QString &grade, const QString &branch) const;
    QStringList grades(InventoryLenses *page) const;

    InventoryFixture m_fx;
};

namespace {
// The entry that stands for "nothing chosen", both in the branch list and in the pickers. A fresh
// or cancelled add entry holds it too, which is why tests compare against it.
const QString kSelect = QStringLiteral("Select");
const QString kError = QStringLiteral("An error has occurred.");
} // namespace

void TestInventoryLenses::init()
{
    // No lens rows are seeded here. A test adds its own before it opens the page or chooses the
    // branch, since the page sees them through a load.
    m_fx.reset({"branches", "opticalInventoryLens"});
    m_fx.db().exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
}

// Runs after a failed test as well. A failed check returns at once and may leave a trigger or a
// renamed table behind, which would break the tests that follow.
void TestInventoryLenses::cleanup()
{
    m_fx.close();
    // IF EXISTS is needed because most tests create no trigger.
    m_fx.db().exec("DROP TRIGGER IF EXISTS lens_refuse_update");
    m_fx.db().exec("DROP TRIGGER IF EXISTS lens_refuse_delete");
    // Puts the table back when searchStaysInItsBranch stopped between its two renames. The rename
    // would fail without a lens_off table, so its presence is asked for first, and the count is
    // compared as text.
    if (m_fx.db().scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                         "AND TABLE_NAME = 'lens_off'") != QLatin1String("0"))
        m_fx.db().exec("RENAME TABLE lens_off TO opticalInventoryLens");
}

// ---- Helpers -----------------------------------------------------------------------

InventoryLenses *TestInventoryLenses::openAs(const QString &role, const QString &department)
{
    // The third argument lists the dental branches and the fourth the optical ones. The department
    // decides which list applies, so a "Dental" user is offered Main alone.
    PageTest::signIn(role, department, {"Main"}, {"Main", "North"});
    auto *page = m_fx.open<InventoryLenses>();
    // An Admin's branches arrive after the page has opened, so wait for all three entries:
    // "Select", "Main" and "North". The other roles are not waited for.
    if (role == QLatin1String("Admin"))
        PageTest::waitUntil([page] { return page->branchList().size() == 3; });
    return page;
}

// Returns once the branch's load has ended, so the caller can read rows() straight away. A failed
// check in here leaves this helper and marks the test as failed, but the caller still runs on.
void TestInventoryLenses::chooseBranch(InventoryLenses *page, const QString &branch)
{
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
}

// Reports failure as a bool instead of checking by itself, so that the caller's QVERIFY ends the
// test. The button is hidden until a branch is chosen, hence the visibility test.
bool TestInventoryLenses::openAdd(InventoryLenses *page)
{
    auto *add = page->findChild<FloatingAddButton *>(QStringLiteral("addButton"));
    if (!add || !add->isVisible())
        return false;
    add->click();
    return InventoryFixture::dialogOpen(QStringLiteral("Add Lens"));
}

// Leaves price and quantity blank for the caller. Once submitted, these picks give the type
// "Single Vision Uncoated" and the grade "-1.00 Dsph = -0.25 Dcyl".
InventoryLenses *TestInventoryLenses::openSingleVisionAdd()
{
    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    if (!openAdd(page))
        return nullptr;
    pick("lensTypePick", "Single Vision");
    pick("coatingPick", "Uncoated");
    pick("spherePick", "-1.00");
    pick("cylinderPick", "-0.25");
    return page;
}

void TestInventoryLenses::pick(const char *box, const QString &value)
{
    auto *combo = InventoryFixture::field<QComboBox>(box);
    // The box name doubles as the failure message, so a missing picker can be told from the
    // output.
    QVERIFY2(combo, box);
    PageTest::choose(combo, value);
}

void TestInventoryLenses::addLensRow(const QString &type, const QString &grade, int quantity, double price,
                                     const QString &branch)
{
    // The two-argument arg() fills %1 and %2 in one pass. Each later call fills the lowest marker
    // still left, so quantity, price and branch must follow in this order.
    m_fx.db().exec(QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) "
                                  "VALUES ('%1', '%2', %3, %4, '%5')")
                       .arg(type, grade)
                       .arg(quantity)
                       .arg(price)
                       .arg(branch));
}

// Ignores the type, so rows that differ in type alone count as the same and the first one wins.
// Returns -1 when there is no match.
int TestInventoryLenses::rowOf(InventoryLenses *page, const QString &grade, const QString &branch) const
{
    for (int i = 0; i < page->rows().size(); ++i)
        if (page->rows().at(i).value("grade") == grade && page->rows().at(i).value("branch") == branch)
            return i;
    return -1;
}

// Sorted, so a comparison doesn't depend on the order in which the server returns rows. The branch
// is appended, as in "-3.00 Dsph = -0.50 Dcyl @North", to expose a row from the wrong branch.
QStringList TestInventoryLenses::grades(InventoryLenses *page) const
{
    QStringList out;
    for (const auto &row : page->rows())
        out << row.value("grade") + QStringLiteral(" @") + row.value("branch");
    out.sort();
    return out;
}

// ---- Branches ---------------------------------------------------------------------------

void TestInventoryLenses::branchListByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("branches");
    // Optical permissions Main, North; dental permissions Main.
    QTest::newRow("Admin: every branch") << "Admin" << "Optical" << QStringList{"Select", "Main", "North"};
    QTest::newRow("optical permissions") << "Receptionist" << "Optical" << QStringList{"Select", "Main", "North"};
    QTest::newRow("dental permissions") << "Branch Head" << "Dental" << QStringList{"Select", "Main"};
    // Without a department the list lacks even "Select", so the test can't go on to choose a
    // branch.
    QTest::newRow("no department") << "Receptionist" << "None" << QStringList{};
}

void TestInventoryLenses::branchListByRole()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QStringList, branches);
    // Stored before the page opens, so that an empty table further down means "not loaded yet" and
    // not "nothing to load".
    addLensRow("Single Vision Uncoated", "-1.00 Dsph = -0.50 Dcyl", 3, 100, "Main");
    InventoryLenses *page = openAs(role, department);
    QStringList listed = page->branchList();
    // "Select" has to stay first, but the order of the branches behind it is left open. The size
    // check keeps begin() + 1 from stepping past the end of an empty list.
    if (listed.size() > 1)
        std::sort(listed.begin() + 1, listed.end());
    QCOMPARE(listed, branches);
    auto *add = page->findChild<FloatingAddButton *>(QStringLiteral("addButton"));
    QVERIFY(!add->isVisible());
    QVERIFY(page->rows().isEmpty());
    if (branches.isEmpty())
        return;
    chooseBranch(page, "Main");
    QCOMPARE(page->rows().size(), 1);
    QVERIFY(add->isVisible());
    // Going back to the placeholder must undo the choice: both the button and the table disappear
    // again.
    chooseBranch(page, kSelect);
    QVERIFY(!add->isVisible());
    QVERIFY(!page->table()->isVisible());
}

// ---- The add dialog's entry check -------------------------------------------------------

void TestInventoryLenses::addEntryCheck_data()
{
    QTest::addColumn<QStringList>("picks"); // type, coating, sphere, cylinder, addition
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("message"); // empty: stored
    QTest::addColumn<QString>("grade");   // the stored grade text

    const QStringList full{"Progressive", "Blue", "-1.25", "-0.50", "1.50"};
    const QString blanks = QStringLiteral("Please fill up all the blanks.");
    const QString invalid = QStringLiteral("Invalid quantity and/or price.");
    // Copies the complete picks and changes a single one, so a row fails for one reason. For
    // example with(4, kSelect) is a full Progressive entry that lacks just its addition.
    auto with = [&](int at, const QString &value) {
        QStringList picks = full;
        picks[at] = value;
        return picks;
    };
    QTest::newRow("no type") << with(0, kSelect) << "10" << "2" << blanks << "";
    QTest::newRow("no coating") << with(1, kSelect) << "10" << "2" << blanks << "";
    QTest::newRow("no sphere") << with(2, kSelect) << "10" << "2" << blanks << "";
    QTest::newRow("no cylinder") << with(3, kSelect) << "10" << "2" << blanks << "";
    QTest::newRow("Progressive without addition") << with(4, kSelect) << "10" << "2" << blanks << "";
    QTest::newRow("no price") << full << "" << "2" << blanks << "";
    QTest::newRow("no quantity") << full << "10" << "" << blanks << "";
    QTest::newRow("quantity 2.5") << full << "10" << "2.5" << invalid << "";
    // 99999999999 is above 2147483647, the largest signed 32-bit value, and must be refused, not
    // cut down to fit.
    QTest::newRow("quantity beyond 32 bits") << full << "10" << "99999999999" << invalid << "";
    // Blanks are not an empty field: the text passes the check for missing entries and then fails
    // as a number, so the second message is expected.
    QTest::newRow("quantity of blanks") << full << "10" << "   " << invalid << "";
    QTest::newRow("price abc") << full << "abc" << "2" << invalid << "";
    QTest::newRow("price inf") << full << "inf" << "2" << invalid << "";
    QTest::newRow("price nan") << full << "nan" << "2" << invalid << "";
    QTest::newRow("price 1e5") << full << "1e5" << "2" << invalid << "";
    QTest::newRow("price 1,000") << full << "1,000" << "2" << invalid << "";
    QTest::newRow("price negative") << full << "-10" << "2" << invalid << "";
    // Blanks around a number are dropped. A negative quantity is stored, although a negative price
    // is refused above.
    QTest::newRow("blanks around numbers") << full << " 10.5 " << " -2 " << "" << "-1.25 Dsph = -0.50 Dcyl Add 1.50";
    // The addition 1.50 is picked under Double Vision before the type changes, yet the stored
    // grade has no "Add" part. The quantity 0 is accepted as well.
    QTest::newRow("Single Vision drops an earlier addition")
        << with(0, "Single Vision") << "10" << "0" << "" << "-1.25 Dsph = -0.50 Dcyl";
}

// Covers three outcomes. A missing entry keeps the dialog open and sends nothing, a bad number
// closes it and reloads the branch, and a good entry is stored and then reloaded.
void TestInventoryLenses::addEntryCheck()
{
    QFETCH(QStringList, picks);
    QFETCH(QString, price);
    QFETCH(QString, quantity);
    QFETCH(QString, message);
    QFETCH(QString, grade);

    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    QVERIFY(openAdd(page));
    // The addition first, while a type that takes one shows its picker.
    pick("lensTypePick", "Double Vision");
    if (picks[4] != kSelect)
        pick("additionPick", picks[4]);
    pick("lensTypePick", picks[0]);
    // Pairs a picker with its position in picks. Type and addition are absent because they were
    // set above in an order that matters.
    const std::pair<const char *, int> others[] = {{"coatingPick", 1}, {"spherePick", 2}, {"cylinderPick", 3}};
    for (const auto &[box, at] : others)
        if (picks[at] != kSelect)
            pick(box, picks[at]);
    InventoryFixture::entry("priceField")->setText(price);
    InventoryFixture::entry("quantityField")->setText(quantity);
    // Cleared after the branch has loaded, since that load would otherwise add to the count of
    // "SELECT LensID" below.
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));

    if (message == QLatin1String("Please fill up all the blanks.")) {
        QVERIFY(InventoryFixture::shown(message));
        QVERIFY(InventoryFixture::dialogOpen("Add Lens")); // open and unchanged
        QCOMPARE(page->addEntry().price, price);
        QCOMPARE(page->addEntry().lensType, picks[0]);
        QVERIFY(m_fx.recorder().statements().isEmpty());
        return;
    }
    // Both conditions are needed: the page is also not loading before the reload has begun, so the
    // closed dialog has to confirm that the add is over.
    QVERIFY(InventoryFixture::settle([&] { return !page->isLoading() && !InventoryFixture::dialogOpen("Add Lens"); }));
    // Whatever the outcome the entry starts afresh and the branch is read again.
    QCOMPARE(page->addEntry().lensType, kSelect);
    QCOMPARE(page->addEntry().addition, kSelect);
    QVERIFY(page->addEntry().price.isEmpty() && page->addEntry().quantity.isEmpty());
    QCOMPARE(m_fx.sent("SELECT LensID").size(), 1);
    if (!message.isEmpty()) {
        QVERIFY(InventoryFixture::shown(message));
        QVERIFY(!InventoryFixture::shown("Added to inventory."));
        QCOMPARE(m_fx.recorder().statements().size(), 1); // the reload alone
        return;
    }
    QVERIFY(InventoryFixture::shown("Added to inventory."));
    QCOMPARE(m_fx.db().scalar("SELECT grade FROM opticalInventoryLens"), grade);
    // The price reads back as plain digits, so " 10.5 " has to be trimmed before it can equal the
    // stored "10.5".
    QCOMPARE(m_fx.db().scalar("SELECT price FROM opticalInventoryLens"), price.trimmed());
}

void TestInventoryLenses::correctionSentWhileTheMessageShows()
{
    InventoryLenses *page = openSingleVisionAdd();
    QVERIFY(page);
    PageTest::type(InventoryFixture::entry("priceField"), "80");
    PageTest::type(InventoryFixture::entry("quantityField"), "2.5");
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(InventoryFixture::shown("Invalid quantity and/or price."));
    // The bar still shows: the buttons are back, and SUBMIT acts on the
    // corrected entry.
    QVERIFY(InventoryFixture::dialogOpen("Add Lens"));
    // The quantity alone is corrected. The picks and the price 80 must survive the refused
    // attempt, which the stored row proves below.
    PageTest::type(InventoryFixture::entry("quantityField"), "2");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(InventoryFixture::settle([&] { return !page->isLoading() && !InventoryFixture::dialogOpen("Add Lens"); }));
    QVERIFY(InventoryFixture::shown("Added to inventory."));
    // Comparing the whole result also shows that the refused 2.5 left no row of its own.
    QCOMPARE(m_fx.db().rows("SELECT type, grade, quantity, price FROM opticalInventoryLens WHERE branch = 'Main'"),
             (QList<QList<std::optional<QString>>>{
                 {QString("Single Vision Uncoated"), QString("-1.00 Dsph = -0.25 Dcyl"), QString("2"), QString("80")}}));
    QCOMPARE(page->addEntry().quantity, QString());
    // Both adds end in a reload; the last one lists the stored row.
    QVERIFY(InventoryFixture::settle([&] { return !page->isLoading() && rowOf(page, "-1.00 Dsph = -0.25 Dcyl", "Main") == 0; }));
}

// ---- The add rule -------------------------------------------------------------------------

void TestInventoryLenses::addRuleOnTheServer()
{
    InventoryLenses *page = openAs("Admin");
    chooseBranch(page, "Main");
    // Submits one fixed key with a varying price and quantity. The message log must be cleared
    // before SUBMIT, or the "Added to inventory." of the previous call would end the wait too
    // early.
    auto add = [&](const QString &priceText, const QString &quantityText) {
        QVERIFY(openAdd(page));
        pick("lensTypePick", "Progressive");
        pick("coatingPick", "Blue, Photochromic");
        pick("spherePick", "+2.00");
        pick("cylinderPick", "-0.00");
        pick("additionPick", "1.50");
        InventoryFixture::entry("priceField")->setText(priceText);
        InventoryFixture::entry("quantityField")->setText(quantityText);
        m_fx.recorder().clear();
        MessageLog::instance().clear();
        QVERIFY(InventoryFixture::press("SUBMIT"));
        QVERIFY(InventoryFixture::settle([&] { return !page->isLoading() && InventoryFixture::shown("Added to inventory."); }));
    };
    const QString type = QStringLiteral("Progressive Blue, Photochromic");
    const QString grade = QStringLiteral("+2.00 Dsph = -0.00 Dcyl Add 1.50");

    add("150", "4"); // a new key
    // The order is the rule: count the key, insert because the count is 0, then reload the branch.
    // The price typed as "150" is sent as 150.0.
    QCOMPARE(m_fx.recorder().statements(),
             (QStringList{"SELECT COUNT(LensID) FROM opticalInventoryLens WHERE type = 'Progressive Blue, "
                          "Photochromic' AND grade = '+2.00 Dsph = -0.00 Dcyl Add 1.50' AND branch = 'Main';",
                          "INSERT INTO opticalInventoryLens(type, grade, quantity, price, branch) "
                          "VALUES('Progressive Blue, Photochromic', '+2.00 Dsph = -0.00 Dcyl Add 1.50', 4, 150.0, "
                          "'Main');",
                          "SELECT LensID, type, grade, quantity, price, branch FROM opticalInventoryLens WHERE "
                          "branch = 'Main'"}));
    QCOMPARE(page->rows().size(), 1);
    QCOMPARE(page->rows().first().value("type"), type);

    add("999", "3"); // the same key at another price: only the quantity rises
    QCOMPARE(m_fx.sent("UPDATE"),
             QStringList{"UPDATE opticalInventoryLens SET quantity = quantity + 3 WHERE type = 'Progressive Blue, "
                         "Photochromic' AND grade = '+2.00 Dsph = -0.00 Dcyl Add 1.50' AND branch = 'Main';"});
    // The stock goes from 4 to 7 with the add of 3, then to 5 with the add of -2. The price stays
    // at 150, as the 999 and the 1 typed later are ignored for a known key.
    add("1", "-2"); // a negative quantity lowers the stock
    QCOMPARE(m_fx.db().rows("SELECT quantity, price FROM opticalInventoryLens WHERE branch = 'Main'"),
             (QList<QList<std::optional<QString>>>{{QString("5"), QString("150")}}));

    chooseBranch(page, "North"); // another branch gets its own row
    // The count includes the branch, so the same type and grade start again from 0 in North and
    // take the insert path with their own price.
    add("120", "1");
    QCOMPARE(m_fx.db().count("opticalInventoryLens"), 2);
    QCOMPARE(m_fx.db().scalar("SELECT price FROM opticalInventoryLens WHERE branch = 'North'"), QString("120"));

    // The viewer's lens sale finds what the stock page stored, with its price.
    const std::optional<LensSaleDialog::LensStock> stock =
        runTask(LensSaleDialog::checkLens({type, grade, QStringLiteral("Main")}));
    // The sale looks the lens up by the texts of type, grade and branch. A change to how the add
    // dialog builds those texts would therefore make the stock impossible to find there.
    QVERIFY(stock.has_value());
    QCOMPARE(stock->price, QString("150"));
    QCOMPARE(stock->quantity, QString("5"));
}

// The page counts 0 rows and goes on to insert, while the recorder's hook has just stored that
// key. The page's INSERT is a plain one, so the test relies on the table itself refusing a second
// row with the same type, grade and branch.
void TestInventoryLenses::concurrentAddOfANewKey()
{
    InventoryLenses *page = openSingleVisionAdd();
    QVERIFY(page);
    InventoryFixture::entry("priceField")->setText("80");
    InventoryFixture::entry("quantityField")->setText("2");
    // Another desk stores the same key between this page's count and its insert.
    m_fx.recorder().before(QStringLiteral("INSERT INTO opticalInventoryLens"), [this] {
        addLensRow("Single Vision Uncoated", "-1.00 Dsph = -0.25 Dcyl", 7, 90, "Main");
    });
    QVERIFY(InventoryFixture::press("SUBMIT"));
    QVERIFY(InventoryFixture::settle([&] { return !page->isLoading() && !InventoryFixture::dialogOpen("Add Lens"); }));
    QVERIFY(InventoryFixture::shown(kError));
    QVERIFY(!InventoryFixture::shown("Added to inventory."));
    // The other desk's row stays as it was: its 7 is not raised to 9, its price remains 90 and no
    // second row appears.
    QCOMPARE(m_fx.db().rows("SELECT quantity, price FROM opticalInventoryLens"),
             (QList<QList<std::optional<QString>>>{{QString("7"), QString("90")}}));
    QCOMPARE(page->addEntry().lensType, kSelect);
    QCOMPARE(page->rows().size(), 1); // reloaded
}

void TestInventoryLenses::addDialogKeepsItsEntryUntilCancel()
{
    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    QVERIFY(openAdd(page));
    pick("lensTypePick", "Double Vision");
    pick("additionPick", "2.00");
    InventoryFixture::entry("priceField")->setText("55");
    // Dismissing keeps the entry, so the reopened dialog shows it again. CANCEL at the end of the
    // test is what clears it.
    MessageLog::instance().topDialog()->done(AlertDialog::Dismissed); // a tap outside
    QVERIFY(PageTest::waitUntil([] { return !InventoryFixture::dialogOpen("Add Lens"); }));
    QVERIFY(openAdd(page));
    QCOMPARE(InventoryFixture::field<QComboBox>("lensTypePick")->currentText(), QString("Double Vision"));
    QCOMPARE(InventoryFixture::field<QComboBox>("additionPick")->currentText(), QString("2.00"));
    QCOMPARE(InventoryFixture::entry("priceField")->text(), QString("55"));
    // Single Vision hides the addition; switching back shows the earlier pick.
    pick("lensTypePick", "Single Vision");
    QVERIFY(!InventoryFixture::field<QComboBox>("additionPick")->isVisible());
    pick("lensTypePick", "Progressive");
    QVERIFY(InventoryFixture::field<QComboBox>("additionPick")->isVisible());
    QCOMPARE(InventoryFixture::field<QComboBox>("additionPick")->currentText(), QString("2.00"));
    QVERIFY(InventoryFixture::press("CANCEL"));
    QCOMPARE(page->addEntry().lensType, kSelect);
    QCOMPARE(page->addEntry().addition, kSelect);
    QVERIFY(page->addEntry().price.isEmpty());
    // Opening, dismissing and cancelling must not write to the database.
    QVERIFY(m_fx.changes().isEmpty());
}

// ---- Loads and searches --------------------------------------------------------------------

void TestInventoryLenses::overtakenLoadsNeverShow()
{
    // Main gets two rows and North one, so any mix of the two answers shows up in the final list.
    addLensRow("Single Vision Uncoated", "-1.00 Dsph = -0.50 Dcyl", 3, 100, "Main");
    addLensRow("Single Vision Blue", "-2.00 Dsph = -0.50 Dcyl", 3, 100, "Main");
    addLensRow("Single Vision Blue", "-3.00 Dsph = -0.50 Dcyl", 4, 100, "North");
    InventoryLenses *page = openAs("Receptionist");
    // The server holds Main's read until North's has been asked for.
    m_fx.db().exec("LOCK TABLES opticalInventoryLens WRITE");
    // Uses the box directly because chooseBranch waits for the load to end, and that can't happen
    // while the table is locked.
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    PageTest::choose(box, "Main");
    QVERIFY(page->isLoading());
    // North may be chosen only after Main's read has gone out. Otherwise there would be no
    // overtaken answer to test.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent("SELECT LensID").size() == 1; }));
    PageTest::choose(box, "North"); // queued behind Main's read
    m_fx.db().exec("UNLOCK TABLES");
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    // The condition is never true, which makes this a plain pause of 100 ms.
    PageTest::waitUntil([] { return false; }, 100); // Main's late answer would land now
    QCOMPARE(grades(page), QStringList{"-3.00 Dsph = -0.50 Dcyl @North"});
}

void TestInventoryLenses::searchStaysInItsBranch()
{
    // Main's first four rows contain 1.25 in different places: sphere with either sign, cylinder
    // and addition. The fifth has none, and North's row would match too if the branch were
    // ignored.
    addLensRow("Single Vision Uncoated", "-1.25 Dsph = -0.50 Dcyl", 3, 100, "Main");
    addLensRow("Single Vision Uncoated", "+1.25 Dsph = -0.25 Dcyl", 3, 100, "Main");
    addLensRow("Progressive Blue", "+1.00 Dsph = -1.25 Dcyl Add 2.00", 3, 100, "Main");
    addLensRow("Progressive Blue", "+1.00 Dsph = -0.00 Dcyl Add 1.25", 3, 100, "Main");
    addLensRow("Single Vision Uncoated", "-2.00 Dsph = -0.50 Dcyl", 3, 100, "Main");
    addLensRow("Single Vision Uncoated", "-1.25 Dsph = -0.50 Dcyl", 3, 100, "North");
    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    auto search = [&](const QString &text) {
        m_fx.recorder().clear();
        field->setText(text);
        page->searchRows();
        // The result is ignored on purpose. An empty text should send nothing, so the wait runs
        // out after 2 seconds, while a real search gets up to 10 seconds to send its statement.
        PageTest::waitUntil([&] { return !m_fx.recorder().statements().isEmpty(); }, text.isEmpty() ? 2000 : 10000);
        PageTest::waitUntil([page] { return !page->isLoading(); });
        PageTest::waitUntil([] { return false; }, 100);
    };
    search("");
    QVERIFY(m_fx.recorder().statements().isEmpty()); // an empty field does nothing
    // Matches anywhere in the grade: "-1.25 Dsph", "+1.25 Dsph", "-1.25 Dcyl" and "Add 1.25" make
    // 4.
    search("1.25");
    QCOMPARE(page->rows().size(), 4);
    search("%");
    QCOMPARE(page->rows().size(), 5); // a wildcard, yet never another branch's rows
    // The underscore stands for one character, here the sign, so "-1.25 Dsph" and "+1.25 Dsph"
    // match. The row with "-1.25 Dcyl" does not.
    search("_1.25 Dsph");
    QCOMPARE(page->rows().size(), 2);

    // A failed search keeps the rows it had.
    m_fx.db().exec("RENAME TABLE opticalInventoryLens TO lens_off");
    // The table is renamed away, so the read fails. A working search for "-2.00" would find one
    // row, so the 2 rows still listed must come from the search before.
    search("-2.00");
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    QCOMPARE(page->rows().size(), 2);
    m_fx.db().exec("RENAME TABLE lens_off TO opticalInventoryLens");

    search("Add 9");
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::dialogOpen(QString()); }));
    QCOMPARE(MessageLog::instance().topDialog()->message(), QString("No lenses found"));
    QVERIFY(page->rows().isEmpty());
    // Confirming the empty result clears the search field and loads the whole branch again, hence
    // 5 rows.
    QVERIFY(InventoryFixture::press("OK"));
    QVERIFY(PageTest::waitUntil([page] { return page->rows().size() == 5; }));
    QVERIFY(field->text().isEmpty());
}

// ---- Edit and delete ---------------------------------------------------------------------------

void TestInventoryLenses::editTouchesOnlyItsRow()
{
    // Type, grade and quantity are the same in both branches, so an update that went by them
    // instead of the row's id would change North too.
    const QString grade = QStringLiteral("-1.25 Dsph = -0.50 Dcyl");
    addLensRow("Single Vision Uncoated", grade, 5, 100, "Main");
    addLensRow("Single Vision Uncoated", grade, 5, 100, "North");
    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    // Expects the field to show 5 on opening, so a call must leave the stored quantity at 5 for
    // the next one. That is why the edit to -3 comes last.
    auto edit = [&](const QString &typed) {
        page->table()->tap(0);
        QVERIFY(InventoryFixture::dialogOpen("Edit Lens"));
        auto *field = InventoryFixture::field<QLineEdit>("editQuantityField");
        QCOMPARE(field->text(), QString("5"));
        field->setText(typed);
        m_fx.recorder().clear();
        MessageLog::instance().clear();
        QVERIFY(InventoryFixture::press("SUBMIT"));
        QVERIFY(!InventoryFixture::dialogOpen("Edit Lens"));
        QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
        // An unchanged edit gives nothing to wait for, so a short pause lets a stray statement or
        // message turn up before the caller checks.
        PageTest::waitUntil([] { return false; }, 50);
    };
    edit("5"); // unchanged: nothing is sent
    QVERIFY(m_fx.recorder().statements().isEmpty());
    QVERIFY(MessageLog::instance().barTexts().isEmpty());

    edit("abc");
    QVERIFY(InventoryFixture::shown("Error, please review your entries."));
    QCOMPARE(m_fx.recorder().statements().size(), 1); // the reload alone

    // The server assigns the id, so it is read back to build the expected statement.
    const QString id = m_fx.db().scalar("SELECT LensID FROM opticalInventoryLens WHERE branch = 'Main'");
    // "05" differs from the shown "5" as text and so counts as a change, yet it is sent as the
    // number 5.
    edit("05");
    QCOMPARE(m_fx.sent("UPDATE"), QStringList{QStringLiteral("UPDATE opticalInventoryLens SET quantity = 5 WHERE "
                                                             "LensID = %1 AND branch = 'Main';")
                                                  .arg(id)});
    QVERIFY(InventoryFixture::shown("Lens edited."));
    edit(" -3 ");
    // Sorted by branch, Main comes first with -3 and North keeps its 5. The blanks around the
    // typed number are dropped.
    QCOMPARE(m_fx.db().rows("SELECT quantity FROM opticalInventoryLens ORDER BY branch"),
             (QList<QList<std::optional<QString>>>{{QString("-3")}, {QString("5")}}));
}

void TestInventoryLenses::failedEditIsReportedAndReloads()
{
    // The trigger lets the update reach the server and fail there, which the page's own entry
    // check could not bring about.
    addLensRow("Single Vision Uncoated", "-1.25 Dsph = -0.50 Dcyl", 5, 100, "Main");
    m_fx.db().exec("CREATE TRIGGER lens_refuse_update BEFORE UPDATE ON opticalInventoryLens FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    InventoryLenses *page = openAs("Receptionist");
    chooseBranch(page, "Main");
    page->table()->tap(0);
    InventoryFixture::field<QLineEdit>("editQuantityField")->setText("9");
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("SUBMIT"));
    // Waits for the reload to be sent before waiting for it to end, because a page that has not
    // started reloading also counts as not loading.
    QVERIFY(PageTest::waitUntil([this] { return m_fx.sent("SELECT LensID").size() == 1; }));
    QVERIFY(InventoryFixture::settle([page] { return !page->isLoading(); }));
    QVERIFY(InventoryFixture::shown(kError));
    QVERIFY(!InventoryFixture::shown("Lens edited."));
    // The reload brings back the stored 5, so the refused 9 does not stay on the screen.
    QCOMPARE(page->rows().first().value("quantity"), QString("5"));
}

void TestInventoryLenses::onlyAnAdminDeletes()
{
    const QString grade = QStringLiteral("-1.25 Dsph = -0.50 Dcyl");
    addLensRow("Single Vision Uncoated", grade, 5, 100, "Main");
    addLensRow("Single Vision Uncoated", grade, 6, 100, "North");
    InventoryLenses *page = openAs("Supervisor");
    chooseBranch(page, "Main");
    page->table()->longPress(0);
    QVERIFY(!MessageLog::instance().topDialog());
    // Closes the Supervisor's page before signing in as Admin, since the role is set before a page
    // opens.
    m_fx.close();

    page = openAs("Admin");
    chooseBranch(page, "Main");
    // A refused delete shows its failure and reads nothing again.
    m_fx.db().exec("CREATE TRIGGER lens_refuse_delete BEFORE DELETE ON opticalInventoryLens FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    page->table()->longPress(0);
    QVERIFY(InventoryFixture::dialogOpen("CONFIRM LENS DELETE"));
    m_fx.recorder().clear();
    QVERIFY(InventoryFixture::press("YES"));
    QVERIFY(PageTest::waitUntil([] { return InventoryFixture::shown(kError); }));
    // Gives a possible further statement time to be recorded, so the count of one below really
    // means the DELETE without a reload.
    QVERIFY(InventoryFixture::settle([] { return true; }));
    QCOMPARE(m_fx.recorder().statements().size(), 1);
    QCOMPARE(page->rows().size(), 1);
    // The same page then tries again, which shows that a refused delete leaves the row in place
    // and still deletable.
    m_fx.db().exec("DROP TRIGGER lens_refuse_delete");

    page->table()->longPress(0);
    QVERIFY(InventoryFixture::press("YES"));
    QVERIFY(PageTest::waitUntil([page] { return page->rows().isEmpty() && !page->isLoading(); }));
    QVERIFY(InventoryFixture::settle([] { return true; }));
    // Both rows share type and grade, so North's survival shows that the delete did not go by
    // those texts.
    QCOMPARE(m_fx.db().scalar("SELECT branch FROM opticalInventoryLens"), QString("North"));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestInventoryLenses)
#include "test_inventory_lenses.moc"
