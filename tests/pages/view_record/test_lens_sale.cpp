/*
 * Drives the "Add Lens" dialog through its widgets, then compares the statements sent, the rows
 * left behind and the viewer's state with what a case expects. init puts six lens rows into a
 * freshly reset fixture; openDialog then sets m_viewer and m_dialog, which the finders, pick,
 * search and choices read, so it has to come first. A test picks a lens, may search, types
 * quantity and amount, submits and waits. The statement and message logs are shared and grow with
 * each action, so tests clear them just before the step whose traces they compare.
 */
#include "infra/change_gate.h"
#include "pages/view_record/lens_sale_dialog.h"
#include "pages/view_record/records_table.h"
#include "utils/stock_keys.h"

#include "sale_fixture.h"

#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

using SaleTest::Fixture;

// The lens sale of the record viewer against the real server: the stock keys
// it builds from its pick lists, what it sends for a sale, what it refuses and
// in which order, and that a race or a fault inside its transaction leaves
// stock, records and balance as they were.
class TestLensSale final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void sale_data();
    void sale();
    void refusals_data();
    void refusals();
    void blanksStartNothing_data();
    void blanksStartNothing();
    void searchShowsTheStock();
    void refusalShowsTheSubmitsSearch();
    void pickVoidsTheSearch();
    void dialEntryKeepsCancelResets();
    void concurrentSaleRollsBack();
    void searchOvertakenByAPickSellsNothing();
    void faultInTheTransaction_data();
    void faultInTheTransaction();

private:
    // Opens "Add Lens" on a fresh viewer and picks the branch and lens given.
    // `lens`: type, coating, sphere, cylinder and, when wanted, addition.
    bool openDialog(const QString &role, const QString &branch, const QStringList &lens);
    void pick(const QStringList &lens);
    // Widgets are found by object name, so renaming one in the dialog turns the result into a null
    // pointer here. m_dialog is dereferenced without a check: openDialog must have returned true
    // before.
    QComboBox *box(const char *name) const { return m_dialog->findChild<QComboBox *>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) const { return m_dialog->findChild<QLineEdit *>(QLatin1String(name)); }
    QLabel *line(const char *name) const { return m_dialog->findChild<QLabel *>(QLatin1String(name)); }
    bool search();
    ViewRecordState *state() const { return m_viewer->state(); }
    // The order is type, coating, sphere, cylinder, addition, the same as in the lens lists and in
    // kAllSelect, so that whole lists can be compared.
    QStringList choices() const
    {
        const ViewRecordState *s = state();
        return {s->lensTypeChoice, s->coatingChoice, s->sphereChoice, s->cylinderChoice, s->additionChoice};
    }

    Fixture m_f;
    // Belongs to the page opened by the last openDialog; state() reads through it, so it is
    // unusable before that call.
    ViewRecord *m_viewer = nullptr;
    // A QPointer, so it turns null when the dialog is destroyed. That lets a test ask after a
    // submit whether the dialog still exists.
    QPointer<AlertDialog> m_dialog;
};

// Matches stock row 21 in Main and row 26 in North. Four entries are enough, because a Single
// Vision lens has no addition. Type and coating join to "Single Vision Uncoated", sphere and
// cylinder to "-1.25 Dsph = -0.50 Dcyl".
const QStringList kSingleUncoated{"Single Vision", "Uncoated", "-1.25", "-0.50"};
// Matches stock row 22. The fifth entry is the addition, which lengthens the grade to "+2.00 Dsph
// = -0.00 Dcyl Add 1.50".
const QStringList kProgressive{"Progressive", "Blue, Photochromic", "+2.00", "-0.00", "1.50"};
// What choices() returns once the dialog's picks have been reset.
const QStringList kAllSelect{"Select", "Select", "Select", "Select", "Select"};

void TestLensSale::init()
{
    // The name of the data row decides the starting point: a tag containing "later" asks the
    // fixture for a patient with earlier records. Renaming a row can therefore change its set-up,
    // and in sale_data the tag has to agree with the withRecords column. Tests without data rows
    // have no tag and start without records.
    m_f.reset(QByteArray(QTest::currentDataTag()).contains("later"));
    // Rows 21 and 26 are the same lens in two branches at different prices, which shows up any
    // look-up or update that ignores the branch. Row 23 has stock 0 and row 24 stock -1 for the
    // "Not enough" cases; row 25 exists in North alone.
    m_f.db->exec(QStringLiteral(
        "INSERT INTO opticalInventoryLens (LensID, type, grade, quantity, price, branch) VALUES"
        " (21, 'Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 10, 800, 'Main'),"
        " (22, 'Progressive Blue, Photochromic', '+2.00 Dsph = -0.00 Dcyl Add 1.50', 4, 3500, 'Main'),"
        " (23, 'Double Vision Multicoated', '-0.00 Dsph = -0.00 Dcyl Add 2.00', 0, 2000, 'Main'),"
        " (24, 'Single Vision Blue', '-2.00 Dsph = -1.00 Dcyl', -1, 900, 'Main'),"
        " (25, 'Single Vision Photochromic', '+1.00 Dsph = -0.25 Dcyl', 6, 1200, 'North'),"
        " (26, 'Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 3, 850, 'North')"));
}

bool TestLensSale::openDialog(const QString &role, const QString &branch, const QStringList &lens)
{
    m_viewer = m_f.openViewer(role);
    m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Lens"));
    // Without the dialog the finders would dereference a null pointer, so nothing is picked and
    // the caller's QVERIFY reports it.
    if (!m_dialog)
        return false;
    // An empty branch leaves the branch list as it stands, which is how the "no branch" case is
    // made.
    if (!branch.isEmpty())
        PageTest::choose(box("branchChoice"), branch);
    pick(lens);
    return true;
}

// Entry i goes to the i-th list, so a shorter list leaves the later choices alone: two entries
// touch type and coating and keep sphere, cylinder and addition. More than five entries would run
// past the end of names.
void TestLensSale::pick(const QStringList &lens)
{
    const char *names[] = {"lensType", "coating", "sphere", "cylinder", "addition"};
    for (int i = 0; i < lens.size(); ++i)
        PageTest::choose(box(names[i]), lens.at(i));
}

bool TestLensSale::search()
{
    // The shared look-up is told which flag belongs to the lens dialog, since the fixture itself
    // is not tied to one kind of stock.
    return Fixture::lookUp(m_dialog, state(), &ViewRecordState::lensSearched);
}

// ---------------------------------------------------------------------------

void TestLensSale::sale_data()
{
    // One row describes a whole sale: what the user does in the first columns, then the stock row
    // hit and the results. The balance of a "later" row includes the 42.25 which the patient
    // already owes before the sale.
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("withRecords");
    QTest::addColumn<QStringList>("searched"); // the lens searched first; empty: no search
    QTest::addColumn<QStringList>("lens");     // the lens picked at submit
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("typedAmount");
    QTest::addColumn<int>("lensID");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("amountSent");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<int>("stockLeft");
    // 2 x 800 gives 1600 and 10 - 2 leaves 8. The statement carries the amount as "1600.0", while
    // the balance reads back from the database as "1600".
    QTest::newRow("first sale, never searched: quantity x price")
        << "Receptionist" << false << QStringList() << kSingleUncoated << "2" << "" << 21 << "Single Vision Uncoated"
        << "-1.25 Dsph = -0.50 Dcyl" << "1600.0" << "1600" << 8;
    // 4 x 3500 = 14000, added to 42.25 gives 14042.25. Selling 4 of 4 leaves 0, so a quantity
    // equal to the stock must still pass.
    QTest::newRow("later sale of the whole stock, amount filled in by the search")
        << "Receptionist" << true << kProgressive << kProgressive << "4" << "" << 22
        << "Progressive Blue, Photochromic" << "+2.00 Dsph = -0.00 Dcyl Add 1.50" << "14000.0" << "14042.25" << 0;
    // The typed 750.5 replaces 1 x 800, so the balance becomes 42.25 + 750.5 = 792.75.
    QTest::newRow("later sale, typed amount overrides") << "Doctor" << true << kSingleUncoated << kSingleUncoated
                                                         << "1" << "750.5" << 21 << "Single Vision Uncoated"
                                                         << "-1.25 Dsph = -0.50 Dcyl" << "750.5" << "792.75" << 9;
    // The pick changed after the search: the stock at submit decides, at its
    // own price.
    QTest::newRow("first sale, another lens picked after the search")
        << "Receptionist" << false << kSingleUncoated << kProgressive << "1" << "" << 22
        << "Progressive Blue, Photochromic" << "+2.00 Dsph = -0.00 Dcyl Add 1.50" << "3500.0" << "3500" << 3;
    // An Admin may enter a negative amount, which lowers the balance: 42.25 - 100 = -57.75. The
    // stock still falls by 3. The same sign from a Receptionist is refused in refusals_data.
    QTest::newRow("later sale, Admin's negative amount") << "Admin" << true << kSingleUncoated << kSingleUncoated
                                                          << "3" << "-100" << 21 << "Single Vision Uncoated"
                                                          << "-1.25 Dsph = -0.50 Dcyl" << "-100.0" << "-57.75" << 7;
}

void TestLensSale::sale()
{
    QFETCH(QString, role);
    QFETCH(bool, withRecords);
    QFETCH(QStringList, searched);
    QFETCH(QStringList, lens);
    QFETCH(QString, quantity);
    QFETCH(QString, typedAmount);
    QFETCH(int, lensID);
    QFETCH(QString, type);
    QFETCH(QString, grade);
    QFETCH(QString, amountSent);
    QFETCH(QString, balance);
    QFETCH(int, stockLeft);

    // With a search planned, the dialog starts on the searched lens and the lens to be sold is
    // picked later; otherwise the sold lens is picked at once.
    QVERIFY(openDialog(role, QStringLiteral("Main"), searched.isEmpty() ? lens : searched));
    QCOMPARE(m_dialog->title(), QStringLiteral("Add Lens"));
    if (!searched.isEmpty()) {
        QVERIFY(search());
        QVERIFY(state()->lensFound);
        PageTest::type(edit("lensQuantity"), quantity);
        // The search fills in the amount from quantity and price. It equals the amount sent only
        // when the lens stays the same and no amount is typed over it.
        if (searched == lens && typedAmount.isEmpty())
            QCOMPARE(edit("lensAmount")->text(), amountSent);
        if (searched != lens)
            pick(lens);
    }
    // Typed here even if it was typed before, because picking another lens empties the quantity.
    // The amount has to follow it, since entering a quantity after a search fills in the amount
    // and would replace a typed one.
    PageTest::type(edit("lensQuantity"), quantity);
    if (!typedAmount.isEmpty())
        PageTest::type(edit("lensAmount"), typedAmount);

    // Drops the statement of the dialog's own search, so that the list compared below starts with
    // the look-up made by the submit.
    m_f.clearStatements();
    QVERIFY(Fixture::submitAndWait(state()));

    const QString procedure = StockKeys::lensSaleText(quantity.toInt(), grade, type);
    // Spells the text out once as a literal. The expected statements below use the program's own
    // lensSaleText, so a change of format would otherwise go unseen, although stored records
    // depend on it.
    QCOMPARE(procedure, QStringLiteral("Buy lens: %1, Grade: %2 Type: %3").arg(quantity, grade, type));
    const QString day = QStringLiteral("2025-03-10");
    // Compares the complete sequence, so a missing, additional or reordered statement fails. The
    // first arg fills both places of %1: for 2 of lens 21 the update reads "quantity - 2 WHERE
    // LensID = 21 AND branch = 'Main' AND quantity >= 2". That last condition keeps a sale from
    // taking more than is left at that moment.
    QCOMPARE(m_f.statements(),
             SaleTest::saleStatements(
                 QStringLiteral("SELECT * FROM opticalInventoryLens WHERE type = '%1' AND grade = '%2' AND branch = 'Main';")
                     .arg(type, grade),
                 QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity - %1 WHERE LensID = %2"
                                " AND branch = 'Main' AND quantity >= %1;")
                     .arg(quantity)
                     .arg(lensID),
                 withRecords, day, procedure, amountSent));

    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = %1").arg(lensID)),
             QString::number(stockLeft));
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 26")),
             QStringLiteral("3")); // the same lens in North
    // The list holds exactly one entry, so a sale recorded twice fails as well.
    QCOMPARE(m_f.soldRecords(QStringLiteral("Buy lens:%")),
             QList<QList<std::optional<QString>>>{SaleTest::soldRecord(day, procedure, amountSent)});
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7")), balance);

    // The record delete reads the stock keys back out of the text.
    const std::optional<StockKeys::LensSale> back = StockKeys::parseLensSale(procedure);
    // Has to be checked before the two lines below dereference it.
    QVERIFY(back);
    QCOMPARE(back->typeText, type);
    QCOMPARE(back->gradeText, grade);

    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
    ViewRecordState *s = state();
    QCOMPARE(s->balanceText, balance);
    // The new record is expected in the top row, also where the patient already has earlier ones.
    QCOMPARE(m_viewer->recordsTable()->cellText(0, 1), procedure);
    QCOMPARE(choices(), kAllSelect);
    // A completed sale sets the branch back to its "Branch" entry too; after a refusal or CANCEL
    // it stays as picked.
    QCOMPARE(s->recordBranch, QStringLiteral("Branch"));
    QVERIFY(s->lensPrice.isEmpty());
    QVERIFY(s->lensQuantityText.isEmpty());
    QVERIFY(s->lensAmountText.isEmpty());
    QVERIFY(!s->lensSearched);
    QVERIFY(!s->lensFound);
    QVERIFY(!s->isSellingLens);
}

void TestLensSale::refusals_data()
{
    // Several rows are wrong in two ways at once. The message they expect fixes the order of the
    // checks: lens found, quantity valid, stock sufficient, amount valid.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("lens");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("typedAmount"); // typed after a search
    QTest::addColumn<QString>("message");
    const QString notFound = QStringLiteral("Lens not found.");
    const QString badQuantity = QStringLiteral("Invalid quantity.");
    const QString notEnough = QStringLiteral("Not enough lenses.");
    const QString badAmount = QStringLiteral("Invalid amount charged.");
    // Stock row 23, whose quantity is 0.
    const QStringList doubleZero{"Double Vision", "Multicoated", "-0.00", "-0.00", "2.00"};
    // Stock row 24, whose quantity is -1.
    const QStringList blueMinusOne{"Single Vision", "Blue", "-2.00", "-1.00"};
    QTest::newRow("not in stock") << "Receptionist" << QStringList{"Single Vision", "Multicoated", "-1.25", "-0.50"}
                                  << "1" << "" << notFound;
    QTest::newRow("in stock in another branch only")
        << "Receptionist" << QStringList{"Single Vision", "Photochromic", "+1.00", "-0.25"} << "1" << "" << notFound;
    QTest::newRow("not found comes before the quantity")
        << "Receptionist" << QStringList{"Progressive", "Uncoated", "+5.00", "-2.00", "3.00"} << "x" << "" << notFound;
    QTest::newRow("quantity with a fraction") << "Receptionist" << kSingleUncoated << "1.5" << "" << badQuantity;
    QTest::newRow("quantity 0") << "Receptionist" << kSingleUncoated << "0" << "" << badQuantity;
    // Run as Admin: the right to a negative amount does not extend to the quantity.
    QTest::newRow("quantity -1") << "Admin" << kSingleUncoated << "-1" << "" << badQuantity;
    QTest::newRow("the quantity comes before the stock") << "Receptionist" << doubleZero << "x" << "" << badQuantity;
    // One more than the 10 in stock, the smallest quantity that must fail.
    QTest::newRow("more than the stock") << "Receptionist" << kSingleUncoated << "11" << "" << notEnough;
    QTest::newRow("stock 0") << "Receptionist" << doubleZero << "1" << "" << notEnough;
    QTest::newRow("stock -1") << "Receptionist" << blueMinusOne << "1" << "" << notEnough;
    QTest::newRow("the stock comes before the amount") << "Receptionist" << kSingleUncoated << "11" << "NaN"
                                                        << notEnough;
    QTest::newRow("amount NaN") << "Receptionist" << kSingleUncoated << "1" << "NaN" << badAmount;
    QTest::newRow("amount Infinity") << "Admin" << kSingleUncoated << "1" << "Infinity" << badAmount;
    QTest::newRow("amount with an exponent") << "Receptionist" << kSingleUncoated << "1" << "1e5" << badAmount;
    QTest::newRow("amount in hex") << "Receptionist" << kSingleUncoated << "1" << "0x1A" << badAmount;
    QTest::newRow("amount with a comma") << "Receptionist" << kSingleUncoated << "1" << "1,500" << badAmount;
    QTest::newRow("negative amount, not an Admin") << "Receptionist" << kSingleUncoated << "1" << "-5" << badAmount;
}

void TestLensSale::refusals()
{
    QFETCH(QString, role);
    QFETCH(QStringList, lens);
    QFETCH(QString, quantity);
    QFETCH(QString, typedAmount);
    QFETCH(QString, message);

    QVERIFY(openDialog(role, QStringLiteral("Main"), lens));
    // The amount field is shown only after a search has found the lens, so rows that type an
    // amount have to search first. The others reach the submit without any search.
    if (!typedAmount.isEmpty()) {
        QVERIFY(search());
        QVERIFY(edit("lensAmount")->isVisible());
    }
    PageTest::type(edit("lensQuantity"), quantity);
    if (!typedAmount.isEmpty())
        PageTest::type(edit("lensAmount"), typedAmount);
    const QString before = m_f.snapshot();
    m_f.clearStatements();
    MessageLog::instance().clear();

    // Returns while the bar is still on screen, which the checks of the attempt's state below rely
    // on.
    QVERIFY(Fixture::submitUntilBar());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{message});
    QVERIFY(!state()->isSellingLens);
    // The attempt lasts until its bar has closed, without the program's pass.
    QVERIFY(state()->isChanging());
    // Were the gate still taken here, changes on other pages would have to wait for as long as the
    // message is shown.
    QVERIFY(!ChangeGate::busy());
    QVERIFY(PageTest::waitPastOverlayBar([this] { return !state()->isChanging(); }));

    QCOMPARE(m_f.snapshot(), before);
    QCOMPARE(m_f.statements().size(), 1); // the look-up at submit, nothing more
    QVERIFY(m_f.statements().first().startsWith(QStringLiteral("SELECT * FROM opticalInventoryLens")));
    // Every choice goes back to "Select"; the branch stays, the dialog too.
    QVERIFY(m_dialog && m_dialog->isOpen());
    QCOMPARE(choices(), kAllSelect);
    // The state was compared above; the boxes are read as well, since the reset has to reach the
    // widgets.
    QCOMPARE(box("lensType")->currentText(), QStringLiteral("Select"));
    QCOMPARE(box("sphere")->currentText(), QStringLiteral("Select"));
    QVERIFY(state()->lensQuantityText.isEmpty());
    QVERIFY(state()->lensAmountText.isEmpty());
    QVERIFY(!state()->lensSearched);
    QCOMPARE(state()->recordBranch, QStringLiteral("Main"));
    // The user can try again in the same dialog without reopening it.
    QVERIFY(m_dialog->actionButton(QStringLiteral("SUBMIT"))->isEnabled());
}

void TestLensSale::blanksStartNothing_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QStringList>("lens");
    QTest::addColumn<QString>("quantity");
    // The empty text makes openDialog skip the branch list, so it keeps its unpicked entry.
    QTest::newRow("no branch") << "" << kSingleUncoated << "1";
    QTest::newRow("no coating") << "Main" << QStringList{"Single Vision", "Select", "-1.25", "-0.50"} << "1";
    // Three entries end before the cylinder, so that list is never touched.
    QTest::newRow("no cylinder") << "Main" << QStringList{"Single Vision", "Uncoated", "-1.25"} << "1";
    QTest::newRow("Progressive without its addition") << "Main" << kProgressive.mid(0, 4) << "1";
    QTest::newRow("no quantity") << "Main" << kSingleUncoated << "";
}

void TestLensSale::blanksStartNothing()
{
    QFETCH(QString, branch);
    QFETCH(QStringList, lens);
    QFETCH(QString, quantity);
    QVERIFY(openDialog(QStringLiteral("Receptionist"), branch, lens));
    PageTest::type(edit("lensQuantity"), quantity);
    // Taken after the picks, since a blank must leave them in place, unlike the refusals, which
    // reset them.
    const QStringList picked = choices();
    m_f.clearStatements();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().barTexts(),
                              QStringList{QStringLiteral("Please fill up all the blanks.")}, 10000);
    QVERIFY(m_f.statements().isEmpty());
    // The blanks are checked before an attempt begins, so there is no change to wait for and no
    // reset at its end.
    QVERIFY(!state()->isChanging());
    QCOMPARE(choices(), picked); // nothing reset
    QCOMPARE(state()->lensQuantityText.text(), quantity);
}

void TestLensSale::searchShowsTheStock()
{
    // Progressive without its addition: the search does nothing.
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kProgressive.mid(0, 4)));
    QVERIFY(box("addition")->isVisible());
    m_f.clearStatements();
    Fixture::tapLookUp(m_dialog);
    // A search that does nothing gives no sign to wait for. The event loop runs for 100 ms, so
    // that a statement sent by mistake would be in the log.
    spinFor(100);
    QVERIFY(m_f.statements().isEmpty());
    QVERIFY(!state()->lensSearched);

    // Single Vision takes no addition, even one picked before.
    PageTest::choose(box("addition"), QStringLiteral("2.00"));
    PageTest::choose(box("lensType"), QStringLiteral("Single Vision"));
    PageTest::choose(box("coating"), QStringLiteral("Uncoated"));
    PageTest::choose(box("sphere"), QStringLiteral("-1.25"));
    PageTest::choose(box("cylinder"), QStringLiteral("-0.50"));
    // The addition picked above is still in the past of this dialog, but the hidden list must not
    // add " Add 2.00" to the grade looked up below.
    QVERIFY(!box("addition")->isVisible());
    QVERIFY(search());
    QCOMPARE(m_f.statements().last(),
             QStringLiteral("SELECT * FROM opticalInventoryLens WHERE type = 'Single Vision Uncoated'"
                            " AND grade = '-1.25 Dsph = -0.50 Dcyl' AND branch = 'Main';"));
    QVERIFY(state()->lensFound);
    QCOMPARE(state()->lensID, 21);
    QCOMPARE(line("lensPrice")->text(), QStringLiteral("Price: 800"));
    QCOMPARE(line("lensAvailable")->text(), QStringLiteral("Available: 10"));
    QVERIFY(!line("lensNotFound")->isVisible());
    QVERIFY(edit("lensAmount")->isVisible());
    PageTest::type(edit("lensQuantity"), QStringLiteral("3"));
    // 3 x 800, worked out as soon as the quantity is typed because the price is known from the
    // search.
    QCOMPARE(edit("lensAmount")->text(), QStringLiteral("2400.0"));

    // A miss: "Lens not found", its colour flipping with each miss.
    PageTest::choose(box("coating"), QStringLiteral("Photochromic"));
    PageTest::choose(box("sphere"), QStringLiteral("+1.00"));
    PageTest::choose(box("cylinder"), QStringLiteral("-0.25"));
    QVERIFY(search()); // in North only
    QVERIFY(!state()->lensFound);
    QVERIFY(line("lensNotFound")->isVisible());
    QCOMPARE(line("lensNotFound")->text(), QStringLiteral("Lens not found"));
    // The first miss gives this colour and the second, below, white, so that a repeated miss is
    // visible although the text stays the same.
    QCOMPARE(state()->lensNotFoundColor, AppColors::mainColorFix);
    QVERIFY(search());
    QCOMPARE(state()->lensNotFoundColor, AppColors::white);
    // Without a price there is nothing to base an amount on, so the field stays hidden after a
    // miss.
    QVERIFY(!edit("lensAmount")->isVisible());
    // The same lens in North.
    PageTest::choose(box("branchChoice"), QStringLiteral("North"));
    QVERIFY(search());
    QCOMPARE(line("lensPrice")->text(), QStringLiteral("Price: 1200"));
    QCOMPARE(line("lensAvailable")->text(), QStringLiteral("Available: 6"));
}

// While the refusal's bar shows, the result lines tell what the submit's own
// look-up found, not what the dialog's earlier search did.
void TestLensSale::refusalShowsTheSubmitsSearch()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    QVERIFY(search());
    QCOMPARE(line("lensPrice")->text(), QStringLiteral("Price: 800"));
    PageTest::type(edit("lensQuantity"), QStringLiteral("4"));
    // Takes effect right before the submit's own look-up is sent, so that look-up already reads
    // 820 and 3. The quantity 4 would have fitted the 10 which the dialog's search saw.
    m_f.anotherDesk(QStringLiteral("SELECT * FROM opticalInventoryLens"),
                    QStringLiteral("UPDATE opticalInventoryLens SET price = 820, quantity = 3 WHERE LensID = 21"));
    QVERIFY(Fixture::submitUntilBar());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Not enough lenses.")});
    QVERIFY(line("lensPrice")->isVisible());
    QCOMPARE(line("lensPrice")->text(), QStringLiteral("Price: 820"));
    QCOMPARE(line("lensAvailable")->text(), QStringLiteral("Available: 3"));
    // The bar closes and the attempt's reset hides them.
    QVERIFY(PageTest::waitPastOverlayBar([this] { return !state()->isChanging(); }));
    QVERIFY(!line("lensPrice")->isVisible());
}

void TestLensSale::pickVoidsTheSearch()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    ViewRecordState *s = state();
    QVERIFY(search());
    PageTest::type(edit("lensQuantity"), QStringLiteral("2"));
    // 2 x 800 at Main's price. It must not survive the switch to another lens or branch.
    QCOMPARE(s->lensAmountText.text(), QStringLiteral("1600.0"));
    // Another pick: quantity, amount and the search result are gone.
    PageTest::choose(box("sphere"), QStringLiteral("-1.50"));
    QVERIFY(s->lensQuantityText.isEmpty());
    QVERIFY(s->lensAmountText.isEmpty());
    QVERIFY(!s->lensSearched);
    QVERIFY(!line("lensPrice")->isVisible());
    QVERIFY(!edit("lensAmount")->isVisible());
    // Another branch: the result and the amount go, the quantity stays.
    PageTest::choose(box("sphere"), QStringLiteral("-1.25"));
    // Going back to the first sphere does not revive the old result; the lens has to be searched
    // again.
    QVERIFY(search());
    PageTest::type(edit("lensQuantity"), QStringLiteral("2"));
    PageTest::choose(box("branchChoice"), QStringLiteral("North"));
    QVERIFY(!s->lensSearched);
    QVERIFY(s->lensAmountText.isEmpty());
    QCOMPARE(s->lensQuantityText.text(), QStringLiteral("2"));
    // Sold without a new search: North's row at North's price.
    QVERIFY(Fixture::submitAndWait(s));
    // 2 x 850, the price of row 26. Main's price would have given 1600.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT CONCAT(amountcharged, ' ', branch) FROM opticalTreatmentRecord")),
             QStringLiteral("1700 North"));
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 26")),
             QStringLiteral("1"));
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 21")),
             QStringLiteral("10"));
}

void TestLensSale::dialEntryKeepsCancelResets()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    PageTest::type(edit("lensQuantity"), QStringLiteral("2"));
    // A tap outside closes the dialog and keeps everything.
    QTest::mouseClick(m_dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
    // A new dialog on the same viewer. The picks are held by the viewer's state, not by the
    // dialog, so they reappear.
    m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Lens"));
    QVERIFY(m_dialog);
    QCOMPARE(box("lensType")->currentText(), QStringLiteral("Single Vision"));
    QCOMPARE(box("cylinder")->currentText(), QStringLiteral("-0.50"));
    QCOMPARE(edit("lensQuantity")->text(), QStringLiteral("2"));
    QCOMPARE(box("branchChoice")->currentText(), QStringLiteral("Main"));
    // CANCEL resets every choice; the branch stays.
    QVERIFY(MessageLog::instance().press(QStringLiteral("CANCEL")));
    QTRY_COMPARE_WITH_TIMEOUT(choices(), kAllSelect, 10000);
    QVERIFY(state()->lensQuantityText.isEmpty());
    QCOMPARE(state()->recordBranch, QStringLiteral("Main"));
}

void TestLensSale::concurrentSaleRollsBack()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    // 4 of 10 passes the stock check at submit.
    PageTest::type(edit("lensQuantity"), QStringLiteral("4"));
    // Another desk sells 7 of the 10 between this sale's check and its update.
    m_f.anotherDesk(QStringLiteral("UPDATE opticalInventoryLens"),
                    QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity - 7 WHERE LensID = 21"));
    // By the time of the update 3 are left, so its condition "quantity >= 4" matches no row and
    // the sale must be undone instead of driving the stock to -1.
    QVERIFY(Fixture::submitAndWait(state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Not enough lenses.")});
    QVERIFY(m_f.rolledBackAtStock(QStringLiteral("UPDATE opticalInventoryLens")));
    // 10 - 7: the other desk's sale stands, this one took nothing.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 21")),
             QStringLiteral("3"));
    QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
    QCOMPARE(m_f.db->count(QStringLiteral("opticalPatientBalances")), 0);
    QCOMPARE(choices(), kAllSelect);
}

void TestLensSale::searchOvertakenByAPickSellsNothing()
{
    // A slow link: the search for the lens in stock is still on its way when
    // the pick changes to a lens that Main does not hold, and SUBMIT follows.
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    TestDatabase *db = m_f.db.get();
    // Releases the table also when a check below returns early; otherwise the program's waiting
    // query would stay blocked. Unlocking a second time does no harm.
    const auto unlock = qScopeGuard([db] { db->exec(QStringLiteral("UNLOCK TABLES")); });
    db->exec(QStringLiteral("LOCK TABLES opticalInventoryLens WRITE"));
    m_f.clearStatements();
    MessageLog::instance().clear();
    Fixture::tapLookUp(m_dialog);
    // Waits for the search to be sent before anything is changed. Picking earlier would merely
    // search for the other lens and miss the race.
    QVERIFY(PageTest::waitUntil([this] { return !m_f.statements().isEmpty(); })); // held by the lock
    // The type is picked as it was and the coating changes; sphere and cylinder stay. Main has no
    // Multicoated lens of this grade.
    pick({"Single Vision", "Multicoated"});
    PageTest::type(edit("lensQuantity"), QStringLiteral("2"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    // Gives the submit time to get going while the search is still held, so both are under way
    // when the lock goes.
    spinFor(100);
    db->exec(QStringLiteral("UNLOCK TABLES"));

    QVERIFY(PageTest::waitUntil([this] { return !state()->isChanging(); }));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Lens not found.")});
    // A late answer for lens 21 taken as the submit's own would have started a sale of the wrong
    // lens.
    QVERIFY(m_f.transactionStatements().isEmpty());
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 21")),
             QStringLiteral("10"));
    QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
    // The overtaken search left nothing behind for the next sale to use.
    QVERIFY(!state()->lensSearched);
    QVERIFY(state()->lensPrice.isEmpty());
}

void TestLensSale::faultInTheTransaction_data()
{
    // The transaction is the frame sale's; its every step is tried there.
    // Here the lens's own stock statement and two others.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("killAt");
    QTest::newRow("stock update refused") << "opticalInventoryLens" << "UPDATE" << "";
    // "later" in the tag makes init give the patient earlier records.
    QTest::newRow("later: record refused") << "opticalTreatmentRecord" << "INSERT" << "";
    QTest::newRow("killed at the stock update") << "" << "" << "UPDATE opticalInventoryLens";
    QTest::newRow("killed at the commit") << "" << "" << "COMMIT;";
}

void TestLensSale::faultInTheTransaction()
{
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, killAt);
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("Main"), kSingleUncoated));
    PageTest::type(edit("lensQuantity"), QStringLiteral("2"));
    // Taken before the fault is set up, so the comparison below covers stock, records and balance
    // together.
    const QString before = m_f.snapshot();
    m_f.injectFault(table, event, killAt);
    QVERIFY(Fixture::submitAndWait(state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Database error. Transaction rolled back.")});
    QCOMPARE(m_f.snapshot(), before);
    // The rollback can be sent only while the connection lives. When it has been killed, the
    // server undoes the open transaction by itself and no statement is expected.
    if (!table.isEmpty())
        QCOMPARE(m_f.transactionStatements().last(), QStringLiteral("ROLLBACK;"));
    QVERIFY(m_dialog->isOpen());
    QVERIFY(!state()->isSellingLens);
    QCOMPARE(choices(), kAllSelect);
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code is included after
// it.
QTEST_MAIN(TestLensSale)
#include "test_lens_sale.moc"
