/*
 * Drives seven kinds of change through the same life: asked for on a page, held back, then run
 * after the page is gone. For each row a HeldChange takes the program's pass, ask() opens the
 * right page and presses the button, and the test pops the page while its change is still waiting.
 * Only then is the pass released and the database read. The order matters: a change that found the
 * pass free would run while its page still stood, and the row would prove nothing.
 */
#include "pages/expenses/expenses.h"
#include "pages/inventory_dental.h"
#include "pages/inventory_frames.h"
#include "pages/inventory_lenses.h"
#include "utils/floating_add_button.h"
#include "utils/format.h"

#include "inventory_test.h"
#include "support/held_change.h"

#include <QComboBox>
#include <QPointer>

// A change asked for on a page while another change holds the program's
// pass, the page then left before its turn came: what was asked for is
// still stored when the turn comes, and nothing is shown for the page.
class TestChangesOutliveTheirPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_fx.start(); }
    void cleanupTestCase() { m_fx.stop(); }
    void init();
    void cleanup() { m_fx.close(); }

    // Qt Test pairs these two by name: the _data slot fills the rows, and the other runs once for
    // each row with init() and cleanup() around it.
    void storedAfterThePageWent_data();
    void storedAfterThePageWent();

private:
    // Opens the page of `write` as its user would, fills its dialog and
    // presses the button that asks for the change. The page, or none.
    QWidget *ask(const QString &write);
    // Gives back the concrete page type, so that ask() can call isLoading() and table() without a
    // cast.
    template <class Page>
    Page *open(const QString &role, const QString &department);
    static void choose(QWidget *page, const QString &branch);
    static void type(const char *field, const QString &text);
    static void pick(const char *box, const QString &value);
    static void clickAdd(QWidget *page);

    InventoryFixture m_fx;
};

void TestChangesOutliveTheirPage::init()
{
    // Runs before each data row, so one row's add or delete can't be seen by the next.
    m_fx.reset({"branches", "expenses", "opticalInventoryLens", "opticalInventoryFrame", "dentalInventory"});
    m_fx.db().exec("INSERT INTO branches (branch) VALUES ('Main'), ('North')");
    // The only expense, so it is row 0 of the table that ask() long-presses. It has today's date
    // to fall in the month the page opens on, branch North because ask() chooses that one, and id
    // 5 because the delete row looks for it.
    m_fx.db().exec(QStringLiteral("INSERT INTO expenses (expenseId, expenseDate, purpose, amount, addedBy, branch) "
                                  "VALUES (5, '%1', 'Rent', 100, 'x', 'North')")
                       .arg(Format::today().toString(QStringLiteral("yyyy-MM-dd"))));
    // Also a lone row: the edit and the delete both work on row 0, and the delete is checked by a
    // count that falls from 1 to 0.
    m_fx.db().exec("INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) VALUES ('Gauze', 'box', 4, 1, 2)");
}

template <class Page>
Page *TestChangesOutliveTheirPage::open(const QString &role, const QString &department)
{
    // North is the dental list and Main the optical one, which is why ask() chooses North for
    // expenses and Main for lenses and frames.
    PageTest::signIn(role, department, {"North"}, {"Main"});
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Rosa Encoder"));
    return m_fx.open<Page>();
}

void TestChangesOutliveTheirPage::choose(QWidget *page, const QString &branch)
{
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchChoice"));
    // The list may still be on its way from the server when the page opens. findText() gives -1
    // until the branch is there.
    QVERIFY(PageTest::waitUntil([box, branch] { return box->findText(branch) >= 0; }));
    PageTest::choose(box, branch);
}

void TestChangesOutliveTheirPage::type(const char *field, const QString &text)
{
    QLineEdit *edit = InventoryFixture::entry(field);
    // A failed check leaves this helper only. ask() goes on with its next step, but the row is
    // already marked as failed.
    QVERIFY2(edit, field);
    PageTest::type(edit, text);
}

void TestChangesOutliveTheirPage::pick(const char *box, const QString &value)
{
    auto *combo = InventoryFixture::field<QComboBox>(box);
    QVERIFY2(combo, box);
    PageTest::choose(combo, value);
}

void TestChangesOutliveTheirPage::clickAdd(QWidget *page)
{
    auto *add = page->findChild<FloatingAddButton *>(QStringLiteral("addButton"));
    // The button can be hidden until the page has what an add needs; Expenses shows it only after
    // a branch is chosen.
    QVERIFY(PageTest::waitUntil([add] { return add->isVisible(); }));
    add->click();
}

QWidget *TestChangesOutliveTheirPage::ask(const QString &write)
{
    // Covers both "expense add" and "expense delete". A name matched by none of the tests below
    // ends in the dental delete at the bottom.
    if (write.startsWith(QLatin1String("expense"))) {
        auto *page = open<Expenses>(QStringLiteral("Admin"), QStringLiteral("Dental"));
        choose(page, QStringLiteral("North"));
        // The long press needs row 0 to be loaded. A timeout returns no page, which the caller's
        // QVERIFY(page) reports.
        if (!PageTest::waitUntil([page] { return !page->isLoading() && !page->isLoadingBranches(); }))
            return nullptr;
        if (write == QLatin1String("expense add")) {
            clickAdd(page);
            type("purposeField", QStringLiteral("Toner"));
            type("amountField", QStringLiteral("12.5"));
            return InventoryFixture::press(QStringLiteral("ADD")) ? page : nullptr;
        }
        // The long press opens the confirmation, and YES there asks for the delete.
        page->table()->longPress(0);
        return InventoryFixture::press(QStringLiteral("YES")) ? page : nullptr;
    }
    if (write == QLatin1String("lens add")) {
        auto *page = open<InventoryLenses>(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
        choose(page, QStringLiteral("Main"));
        clickAdd(page);
        pick("lensTypePick", QStringLiteral("Single Vision"));
        pick("coatingPick", QStringLiteral("Uncoated"));
        pick("spherePick", QStringLiteral("-1.00"));
        pick("cylinderPick", QStringLiteral("-0.25"));
        type("priceField", QStringLiteral("500"));
        type("quantityField", QStringLiteral("3"));
        return InventoryFixture::press(QStringLiteral("SUBMIT")) ? page : nullptr;
    }
    if (write == QLatin1String("frame add")) {
        auto *page = open<InventoryFrames>(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
        choose(page, QStringLiteral("Main"));
        clickAdd(page);
        type("frameNumberField", QStringLiteral("F-1"));
        type("brandField", QStringLiteral("Acme"));
        type("typeField", QStringLiteral("Full rim"));
        type("priceField", QStringLiteral("1200"));
        type("quantityField", QStringLiteral("2"));
        return InventoryFixture::press(QStringLiteral("SUBMIT")) ? page : nullptr;
    }
    // The dental page has no branch to choose, so its load is all there is to wait for.
    auto *page = open<InventoryDental>(QStringLiteral("Admin"), QStringLiteral("Dental"));
    if (!PageTest::waitUntil([page] { return !page->isLoading(); }))
        return nullptr;
    if (write == QLatin1String("dental add")) {
        clickAdd(page);
        type("itemField", QStringLiteral("Gloves"));
        type("noteField", QStringLiteral("M"));
        type("quantityField", QStringLiteral("5"));
        type("capitalField", QStringLiteral("1"));
        type("srpField", QStringLiteral("2"));
        return InventoryFixture::press(QStringLiteral("SUBMIT")) ? page : nullptr;
    }
    if (write == QLatin1String("dental edit")) {
        // A tap opens the entry for editing, where a long press would ask about deleting it. Only
        // the note is changed, from "box" to "boxes".
        page->table()->tap(0);
        type("noteField", QStringLiteral("boxes"));
        return InventoryFixture::press(QStringLiteral("EDIT")) ? page : nullptr;
    }
    page->table()->longPress(0);
    return InventoryFixture::press(QStringLiteral("YES")) ? page : nullptr;
}

void TestChangesOutliveTheirPage::storedAfterThePageWent_data()
{
    // The text that ask() matches to pick the page and the steps. Each read gives another answer
    // before the write than after it, so a change that was lost fails the row.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");     // what the write leaves in the database
    QTest::addColumn<QString>("expected");
    QTest::newRow("expense add") << "expense add" << "SELECT COUNT(*) FROM expenses WHERE purpose = 'Toner'" << "1";
    QTest::newRow("expense delete") << "expense delete" << "SELECT COUNT(*) FROM expenses WHERE expenseId = 5"
                                    << "0";
    // SUM over no rows is NULL, not 0, so an empty table can't pass for a stored lens.
    QTest::newRow("lens add") << "lens add" << "SELECT SUM(quantity) FROM opticalInventoryLens WHERE branch = 'Main'"
                              << "3";
    QTest::newRow("frame add") << "frame add"
                               << "SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'F-1'"
                                  " AND branch = 'Main'"
                               << "2";
    QTest::newRow("dental add") << "dental add" << "SELECT Quantity FROM dentalInventory WHERE Items = 'Gloves'"
                                << "5";
    QTest::newRow("dental edit") << "dental edit" << "SELECT Note FROM dentalInventory WHERE Items = 'Gauze'"
                                 << "boxes";
    QTest::newRow("dental delete") << "dental delete" << "SELECT COUNT(*) FROM dentalInventory" << "0";
}

void TestChangesOutliveTheirPage::storedAfterThePageWent()
{
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(QString, expected);
    // Takes the pass before ask() presses anything, so that the page's change has to queue.
    HeldChange other; // a reload after an earlier change, a slow server
    m_fx.recorder().clear();
    // A QPointer turns null when its widget is destroyed, which is how the test knows below that
    // the page is really gone.
    QPointer<QWidget> page = ask(write);
    QVERIFY(page);
    // The change is in the queue and, as the next check shows, nothing of it has been sent yet.
    QVERIFY(PageTest::waitUntil([] { return ChangeGate::waiting() == 1; }));
    QVERIFY(m_fx.changes().isEmpty());

    // The user leaves the page (another menu entry, the back arrow).
    QVERIFY(Navigator::of(page)->pop());
    // A deferred delete otherwise waits for an event loop. Running it here destroys the page
    // before the pass is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page.isNull());
    // Drops messages shown while the page stood, so the last check counts only what comes after it
    // went.
    MessageLog::instance().clear();

    // Ends the held change, which must itself succeed; the page's change gets its turn after this.
    QCOMPARE(other.release(), StoredChange::Outcome::Stored);
    // No page is left to ask whether it is idle, so the condition is simply true and the wait
    // rests on what settle() itself watches.
    QVERIFY(InventoryFixture::settle([] { return true; }));
    QCOMPARE(m_fx.db().scalar(read), expected);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{}); // nothing is told of a page that went
}

// The class is declared in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestChangesOutliveTheirPage)
#include "test_changes_outlive_their_page.moc"
