/*
 * Drives the frame sale dialog through its widgets and checks the SQL it sends, the rows left in
 * the database, the message bar and the viewer's state. init() seeds the stock before each test
 * row; openDialog() then sets m_viewer and m_dialog, which the other helpers read, so it has to
 * succeed before they are used. The quantity is typed after the look-up and an own amount after
 * the quantity, because a changed frame number empties both fields and a typed quantity fills in
 * the amount. Most failure tests take a snapshot or clear the statement log just before SUBMIT, so
 * that what they compare belongs to the submit alone.
 */
#include "infra/change_gate.h"
#include "infra/sql_params.h"
#include "pages/view_record/frame_sale_dialog.h"
#include "pages/view_record/record_date.h"
#include "support/held_change.h"
#include "pages/view_record/records_table.h"
#include "utils/amount_filter.h"

#include "sale_fixture.h"

#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

using SaleTest::Fixture;

// The frame sale of the record viewer against the real server: what it sends
// for a sale, what it refuses and in which order, and that a race or a fault
// at any step of its transaction leaves stock, records and balance as they
// were.
class TestFrameSale final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    // Qt Test runs this after each row. faultAtEachStep() also calls the fixture's cleanup in
    // mid-test, so it has to bear being run twice for one row.
    void cleanup() { m_f.cleanup(); }

    void sale_data();
    void sale();
    void refusals_data();
    void refusals();
    void blanksStartNothing_data();
    void blanksStartNothing();
    void amountFilter_data();
    void amountFilter();
    void lookupShowsTheStock();
    void refusalShowsTheSubmitsLookUp();
    void newKeyVoidsTheLookup();
    void cancelAndDialEntryReset();
    void anotherChangeHoldsSubmit();
    void viewerLeftWhileWaitingSellsNothing();
    void concurrentSaleRollsBack();
    void lookupOvertakenByANewNumberSellsNothing();
    void faultAtEachStep_data();
    void faultAtEachStep();
    void failedStoreHoldsNoPassWhileItsBarShows();

private:
    // Opens "Add Frame" on a fresh viewer; fills number and branch when given.
    AlertDialog *openDialog(const QString &role, const QString &number = {}, const QString &branch = {});
    // Finds the field by object name below the dialog and gives null when there is none. m_dialog
    // itself is not checked, so a test verifies openDialog() first.
    QLineEdit *edit(const char *name) const { return m_dialog->findChild<QLineEdit *>(QLatin1String(name)); }
    QLabel *line(const char *name) const { return m_dialog->findChild<QLabel *>(QLatin1String(name)); }
    bool lookUp();
    // The state belongs to the viewer of the last openDialog() call; a pointer kept from before
    // another such call refers to the earlier viewer's state.
    ViewRecordState *state() const { return m_viewer->state(); }

    Fixture m_f;
    // A plain pointer that is not cleared when the viewer is destroyed. The test that leaves the
    // page copies it into a QPointer first to see the viewer go.
    ViewRecord *m_viewer = nullptr;
    // Turns null by itself when the dialog is deleted, so a test can tell a dialog that is gone
    // from one that is still open.
    QPointer<AlertDialog> m_dialog;
};

// Runs before each row, so no sale carries over into the next one. The choice between a patient
// with and without records is read from the row's tag, as init() is not handed the row's columns
// by name. A test without data has no tag; the byte array is then empty and the patient starts
// without records.
void TestFrameSale::init()
{
    const bool withRecords = QByteArray(QTest::currentDataTag()).contains("later");
    m_f.reset(withRecords);
    // FR 1001 stands in two branches with different quantities and prices, so reading or updating
    // the wrong branch shows up in the numbers. The rows with 0 and -1 are found by a look-up but
    // cannot be sold, and FR-4004 is missing from Main.
    m_f.db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                " VALUES ('Ray', 'FR 1001', 'Plastic', 5, 1500, 'Main'),"
                                " ('Ray', 'FR 1001', 'Plastic', 7, 1600, 'North'),"
                                " ('Oak', 'FR-2002', 'Metal', 0, 2000, 'Main'),"
                                " ('Oak', 'FR-3003', 'Metal', -1, 900, 'Main'),"
                                " ('Tio', 'FR-4004', 'Titanium', 3, 2500, 'North')"));
}

// Opens a new viewer on each call and stores it with its dialog in the members. Returns null when
// the dial gave no dialog, which the callers' QVERIFY turns into a failure.
AlertDialog *TestFrameSale::openDialog(const QString &role, const QString &number, const QString &branch)
{
    m_viewer = m_f.openViewer(role);
    m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Frame"));
    if (!m_dialog)
        return nullptr;
    // An empty number or branch leaves its field untouched instead of typing nothing into it; the
    // tests for blanks rely on that.
    if (!number.isEmpty())
        PageTest::type(edit("frameNumber"), number);
    if (!branch.isEmpty())
        PageTest::choose(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), branch);
    return m_dialog;
}

// Passes the frame's own flag as a member pointer, which lets the fixture's look-up helper work on
// the state without knowing that it is a frame.
bool TestFrameSale::lookUp()
{
    return Fixture::lookUp(m_dialog, state(), &ViewRecordState::frameSearched);
}

// ---------------------------------------------------------------------------

void TestFrameSale::sale_data()
{
    QTest::addColumn<QString>("role");
    // Has to agree with the tag: true just for the rows whose tag contains "later", since init()
    // seeds by the tag while sale() expects statements by this column.
    QTest::addColumn<bool>("withRecords");
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("typedAmount"); // empty: left as filled in
    QTest::addColumn<QDate>("pickedDay");     // invalid: the Date field as opened
    // The amount as written into the statement, with its decimal, while the balance is the text
    // read back from the database: 3000.0 is sent and 3000 comes back.
    QTest::addColumn<QString>("amountSent");
    // In the "later" rows the balance ends 42.25 above the amount, which is what the patient owed
    // before: 3000 + 42.25 = 3042.25.
    QTest::addColumn<QString>("balance");
    QTest::addColumn<int>("stockLeft");
    // The tag decides whether the patient already has a record ("later").
    QTest::newRow("first sale, no look-up: quantity x price") << "Receptionist" << false << false << "2" << ""
                                                               << QDate() << "3000.0" << "3000" << 3;
    QTest::newRow("later sale, amount filled in by the look-up") << "Receptionist" << true << true << "2" << ""
                                                                  << QDate() << "3000.0" << "3042.25" << 3;
    // The look-up fills in 2 x 1500 = 3000.0 and the typed 2500.5 replaces it, so the balance
    // becomes 2500.5 + 42.25 = 2542.75.
    QTest::newRow("later sale, typed amount overrides") << "Branch Head" << true << true << "2" << "2500.5"
                                                         << QDate() << "2500.5" << "2542.75" << 3;
    // The limit of the stock check: 5 of 5 passes "quantity >= 5" and leaves 0.
    QTest::newRow("first sale of the whole stock") << "Receptionist" << false << true << "5" << "" << QDate()
                                                   << "7500.0" << "7500" << 0;
    // A minus is kept in the amount field for Admin but not for Receptionist. The negative amount
    // lowers the balance: -100 + 42.25 = -57.75, while the stock still falls by the quantity, 5 -
    // 1 = 4.
    QTest::newRow("later sale, Admin: picked day, negative amount")
        << "Admin" << true << true << "1" << "-100" << QDate(2024, 12, 24) << "-100.0" << "-57.75" << 4;
}

void TestFrameSale::sale()
{
    QFETCH(QString, role);
    QFETCH(bool, withRecords);
    QFETCH(bool, lookup);
    QFETCH(QString, quantity);
    QFETCH(QString, typedAmount);
    QFETCH(QDate, pickedDay);
    QFETCH(QString, amountSent);
    QFETCH(QString, balance);
    QFETCH(int, stockLeft);

    QVERIFY(openDialog(role, QStringLiteral("FR 1001"), QStringLiteral("Main")));
    QCOMPARE(m_dialog->title(), QStringLiteral("Add Frame"));
    // Rows without a picked day depend on this date: the day expected in the record further down
    // is the same one in ISO form.
    QCOMPARE(edit("dateField")->text(), QStringLiteral("Mar 10, 2025"));
    if (lookup)
        QVERIFY(lookUp());
    PageTest::type(edit("frameQuantity"), quantity);
    // The amount follows the quantity because a look-up result is present: 2 x 1500.0 gives
    // "3000.0". Without a look-up the field stays empty and the submit works the amount out.
    if (lookup) // quantity x price, written as a real number
        QCOMPARE(edit("frameAmount")->text(), SqlParams::realText(quantity.toInt() * 1500.0));
    // Typed after the quantity, since typing the quantity would overwrite it.
    if (!typedAmount.isEmpty())
        PageTest::type(edit("frameAmount"), typedAmount);
    QString day = QStringLiteral("2025-03-10");
    if (pickedDay.isValid()) {
        QTest::mouseClick(m_dialog->findChild<QToolButton *>(QStringLiteral("datePickerButton")), Qt::LeftButton);
        // Searched from the window, as the picker need not be a child of the sale dialog.
        auto *picker = m_f.window()->findChild<DayPicker *>();
        QVERIFY(picker);
        picker->accept(pickedDay);
        // The expected text is fixed, so a new row with another picked day needs this line changed
        // as well.
        QVERIFY(PageTest::waitUntil([this] { return edit("dateField")->text() == QLatin1String("Dec 24, 2024"); }));
        day = pickedDay.toString(Qt::ISODate);
    }

    // Drops what opening and looking up have sent. The list compared below then starts with the
    // submit's own SELECT, which runs even when a look-up has just been made.
    m_f.clearStatements();
    QVERIFY(Fixture::submitAndWait(state()));

    const QString procedure = QStringLiteral("Buy frame: ") + quantity + QStringLiteral(" FR 1001");
    // Compares the whole list in order, so an extra, missing or moved statement fails. arg() fills
    // both places marked %1: a quantity of 2 gives "quantity - 2" and "quantity >= 2", and it is
    // this condition that keeps the stock from going below zero when it changed after the check.
    QCOMPARE(m_f.statements(),
             SaleTest::saleStatements(
                 QStringLiteral("SELECT * FROM opticalInventoryFrame WHERE framenumber = 'FR 1001' AND branch = 'Main';"),
                 QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity - %1 WHERE framenumber = 'FR 1001'"
                                " AND branch = 'Main' AND quantity >= %1")
                     .arg(quantity),
                 withRecords, day, procedure, amountSent));

    // Stock, record and balance as stored.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame"
                                           " WHERE framenumber = 'FR 1001' AND branch = 'Main'")),
             QString::number(stockLeft));
    // The same number at North must keep its 7; an UPDATE without the branch condition would lower
    // it too.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame"
                                           " WHERE framenumber = 'FR 1001' AND branch = 'North'")),
             QStringLiteral("7"));
    // Comparing the full list also proves that the sale was recorded exactly once.
    QCOMPARE(m_f.soldRecords(QStringLiteral("Buy frame:%")),
             QList<QList<std::optional<QString>>>{SaleTest::soldRecord(day, procedure, amountSent)});
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7")), balance);

    // The dialog closed, the viewer shows the sale, the fields are reset.
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
    ViewRecordState *s = state();
    QCOMPARE(s->balanceText, balance);
    // Looks through all rows for the procedure text, because a "later" patient has other records
    // too and the new one's position is not what is tested.
    bool shown = false;
    for (int row = 0; row < s->records.size(); ++row)
        shown = shown || m_viewer->recordsTable()->cellText(row, 1) == procedure;
    QVERIFY(shown);
    // The branch goes back to its placeholder text, unlike after a refusal, where the chosen
    // branch stays.
    QCOMPARE(s->recordBranch, QStringLiteral("Branch"));
    QVERIFY(!s->isSellingFrame);
    QVERIFY(!s->frameSearched);
    QVERIFY(!s->frameFound);
    QVERIFY(s->foundFrameType.isEmpty());
    QVERIFY(s->frameQuantityText.isEmpty());
    QVERIFY(s->frameAmountText.isEmpty());
    QCOMPARE(s->frameNumberText.text(), QStringLiteral("FR 1001"));
}

void TestFrameSale::refusals_data()
{
    // The rows follow the order of the checks: frame found, quantity, stock, amount. Rows named
    // "comes before" break two rules at once, and the message tells which check ran first.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<QString>("typedAmount");
    QTest::addColumn<QString>("message");
    const QString notFound = QStringLiteral("Frame not found");
    const QString badQuantity = QStringLiteral("Invalid quantity.");
    const QString notEnough = QStringLiteral("Not enough frame/s");
    const QString badAmount = QStringLiteral("Invalid amount charged");
    QTest::newRow("no such frame") << "Receptionist" << "FR-9999" << "1" << false << "" << notFound;
    // The frame exists, but at North; the sale is tried at Main, so a search by number alone would
    // wrongly find it.
    QTest::newRow("in stock in another branch only") << "Receptionist" << "FR-4004" << "1" << false << "" << notFound;
    QTest::newRow("not found comes before the quantity") << "Receptionist" << "FR-9999" << "abc" << false << ""
                                                          << notFound;
    QTest::newRow("quantity with a fraction") << "Receptionist" << "FR 1001" << "1.5" << false << "" << badQuantity;
    QTest::newRow("quantity 0") << "Receptionist" << "FR 1001" << "0" << false << "" << badQuantity;
    QTest::newRow("quantity -1") << "Admin" << "FR 1001" << "-1" << false << "" << badQuantity;
    // The stock is 0 and the quantity no number, so both checks would refuse; the quantity's
    // message has to win.
    QTest::newRow("the quantity comes before the stock") << "Receptionist" << "FR-2002" << "abc" << false << ""
                                                          << badQuantity;
    // One more than the 5 in stock, next to the sale of exactly 5 that goes through.
    QTest::newRow("more than the stock") << "Receptionist" << "FR 1001" << "6" << false << "" << notEnough;
    QTest::newRow("stock 0") << "Receptionist" << "FR-2002" << "1" << false << "" << notEnough;
    QTest::newRow("stock -1") << "Receptionist" << "FR-3003" << "1" << false << "" << notEnough;
    // Needs the look-up, because the amount field is hidden until a frame is found. The point
    // replaces the filled-in amount after the quantity was typed.
    QTest::newRow("the stock comes before the amount") << "Receptionist" << "FR 1001" << "6" << true << "."
                                                        << notEnough;
    QTest::newRow("amount: a point alone") << "Receptionist" << "FR 1001" << "1" << true << "." << badAmount;
    // A lone minus gets through Admin's filter as the start of a negative number, so it has to be
    // refused at submit.
    QTest::newRow("Admin amount: a minus alone") << "Admin" << "FR 1001" << "1" << true << "-" << badAmount;
}

void TestFrameSale::refusals()
{
    QFETCH(QString, role);
    QFETCH(QString, number);
    QFETCH(QString, quantity);
    QFETCH(bool, lookup);
    QFETCH(QString, typedAmount);
    QFETCH(QString, message);

    QVERIFY(openDialog(role, number, QStringLiteral("Main")));
    if (lookup)
        QVERIFY(lookUp());
    PageTest::type(edit("frameQuantity"), quantity);
    if (!typedAmount.isEmpty())
        PageTest::type(edit("frameAmount"), typedAmount);
    // Taken after the typing and before SUBMIT, to be compared once the attempt has ended.
    const QString before = m_f.snapshot();
    m_f.clearStatements();
    // Leaves the refusal's message as the only bar text to compare.
    MessageLog::instance().clear();

    // The buttons come back with the message, before the bar closes.
    QVERIFY(Fixture::submitUntilBar());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{message});
    QVERIFY(!state()->isSellingFrame);
    // The attempt lasts until its bar has closed, without the program's pass.
    QVERIFY(state()->isChanging());
    // Two separate locks: isChanging() holds this viewer's buttons until the bar is gone, while
    // the gate serves the whole program and must be free already, or another page would wait for a
    // message to close.
    QVERIFY(!ChangeGate::busy());
    QVERIFY(PageTest::waitPastOverlayBar([this] { return !state()->isChanging(); }));

    // Nothing stored, no transaction begun: only the look-up at submit ran.
    QCOMPARE(m_f.snapshot(), before);
    // The single SELECT shows that the refusal was decided from the submit's own look-up, before
    // START TRANSACTION.
    QCOMPARE(m_f.statements(),
             QStringList{QStringLiteral("SELECT * FROM opticalInventoryFrame WHERE framenumber = '%1' AND branch = 'Main';")
                             .arg(number)});
    // The attempt's reset: the dialog stays open with its number and branch.
    ViewRecordState *s = state();
    // The pointer is tested first because it would be null if the dialog had been closed and
    // deleted.
    QVERIFY(m_dialog && m_dialog->isOpen());
    QVERIFY(s->frameQuantityText.isEmpty());
    QVERIFY(s->frameAmountText.isEmpty());
    QVERIFY(!s->frameSearched);
    QVERIFY(!s->frameFound);
    QCOMPARE(s->frameNumberText.text(), number);
    QCOMPARE(s->recordBranch, QStringLiteral("Main"));
    // Both kinds of result line go: neither the details of a found frame nor the miss may stay
    // once the search is reset.
    QVERIFY(!line("frameType")->isVisible());
    QVERIFY(!line("frameNotFound")->isVisible());
    QVERIFY(m_dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
    QVERIFY(m_dialog->actionButton(QStringLiteral("SUBMIT"))->isEnabled());
}

// One blank per row with the other two filled in, so each field is shown to be required on its
// own.
void TestFrameSale::blanksStartNothing_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("branch");
    QTest::newRow("no frame number") << "" << "1" << "Main";
    QTest::newRow("no quantity") << "FR 1001" << "" << "Main";
    QTest::newRow("no branch") << "FR 1001" << "1" << "";
}

void TestFrameSale::blanksStartNothing()
{
    QFETCH(QString, number);
    QFETCH(QString, quantity);
    QFETCH(QString, branch);
    QVERIFY(openDialog(QStringLiteral("Receptionist"), number, branch));
    PageTest::type(edit("frameQuantity"), quantity);
    m_f.clearStatements();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    // The message is polled for up to ten seconds, as it need not be there when press() returns.
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().barTexts(),
                              QStringList{QStringLiteral("Please fill up all the blanks.")}, 10000);
    // Even the look-up is not sent, unlike for the refusals above, which are decided after it.
    QVERIFY(m_f.statements().isEmpty());
    QVERIFY(!state()->isChanging());
    QVERIFY(!state()->isSellingFrame);
    // Nothing is reset by a refusal that starts nothing.
    QCOMPARE(state()->frameNumberText.text(), number);
    QCOMPARE(state()->frameQuantityText.text(), quantity);
    QVERIFY(m_dialog->isOpen());
}

// Typed and pasted text differ because a refused key is dropped alone while a paste is cut at the
// first refused character. For "1.2.3" the keys give 1.2, lose the second point and append the 3,
// so 1.23; the paste stops at 1.2. In the same way "1e5" becomes 15 or 1.
void TestFrameSale::amountFilter_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keptTyped");  // key by key, each key cut on its own
    QTest::addColumn<QString>("keptPasted"); // the whole text at once
    QTest::newRow("decimal") << "Receptionist" << "1250.75" << "1250.75" << "1250.75";
    QTest::newRow("trailing letters") << "Receptionist" << "12.5x" << "12.5" << "12.5";
    QTest::newRow("second point") << "Receptionist" << "1.2.3" << "1.23" << "1.2";
    QTest::newRow("exponent") << "Receptionist" << "1e5" << "15" << "1";
    QTest::newRow("hex") << "Receptionist" << "0x1A" << "01" << "0";
    QTest::newRow("NaN") << "Receptionist" << "NaN" << "" << "";
    QTest::newRow("Infinity") << "Receptionist" << "Infinity" << "" << "";
    // Typed, the minus is dropped and the 5 stays; pasted, the very first character is refused and
    // nothing is left.
    QTest::newRow("minus refused") << "Receptionist" << "-5" << "5" << "";
    QTest::newRow("Admin's minus") << "Admin" << "-5" << "-5" << "-5";
    // The second minus is refused. Typing goes on with the 5 and gives -5, while the paste ends
    // there and keeps a lone minus.
    QTest::newRow("Admin's second minus") << "Admin" << "--5" << "-5" << "-";
}

void TestFrameSale::amountFilter()
{
    QFETCH(QString, role);
    QFETCH(QString, typed);
    QFETCH(QString, keptTyped);
    QFETCH(QString, keptPasted);
    // Tests the filter directly with the whole text; the second argument allows a leading minus
    // and is true for Admin only.
    QCOMPARE(AmountFilter::leading(typed, role == QLatin1String("Admin")), keptPasted);
    QVERIFY(openDialog(role, QStringLiteral("FR 1001"), QStringLiteral("Main")));
    // Makes the amount field visible, so that it can be typed into.
    QVERIFY(lookUp());
    QVERIFY(edit("frameAmount")->isVisible());
    PageTest::type(edit("frameAmount"), typed);
    QCOMPARE(edit("frameAmount")->text(), keptTyped);
    // The field and the state must agree, because the state holds the text that the attempt's
    // reset empties.
    QCOMPARE(state()->frameAmountText.text(), keptTyped);
}

void TestFrameSale::lookupShowsTheStock()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist")));
    ViewRecordState *s = state();
    // Nothing to look up: nothing is sent.
    m_f.clearStatements();
    Fixture::tapLookUp(m_dialog);
    // There is no event to wait for when nothing should happen, so the event loop runs for a
    // moment to let a wrongly sent statement appear.
    spinFor(100);
    QVERIFY(m_f.statements().isEmpty());
    QVERIFY(!s->frameSearched);
    QVERIFY(!edit("frameAmount")->isVisible());

    // Without a branch the look-up asks for the branch "Branch".
    PageTest::type(edit("frameNumber"), QStringLiteral("FR 1001"));
    QVERIFY(lookUp());
    QCOMPARE(m_f.statements().last(),
             QStringLiteral("SELECT * FROM opticalInventoryFrame WHERE framenumber = 'FR 1001' AND branch = 'Branch';"));
    QVERIFY(line("frameNotFound")->isVisible());
    QCOMPARE(line("frameNotFound")->text(), QStringLiteral("Frame not found"));
    // The colour alternates between two values, so that a second miss is visible although the text
    // stays the same.
    QCOMPARE(s->frameNotFoundColor, AppColors::mainColorFix);
    // A repeated miss flips the colour back.
    QVERIFY(lookUp());
    QCOMPARE(s->frameNotFoundColor, AppColors::white);
    QVERIFY(!edit("frameAmount")->isVisible());

    // Choosing a branch that holds the frame turns the miss into a hit without retyping the
    // number.
    PageTest::choose(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("North"));
    QVERIFY(lookUp());
    QVERIFY(s->frameFound);
    QVERIFY(!line("frameNotFound")->isVisible());
    QCOMPARE(line("frameType")->text(), QStringLiteral("Plastic"));
    // The price is stored as 1600 and shown as a real number with one decimal, after the peso
    // sign.
    QCOMPARE(line("framePrice")->text(), QStringLiteral("\u20B1 1600.0"));
    QCOMPARE(line("frameAvailable")->text(), QStringLiteral("Available: 7"));
    QVERIFY(edit("frameAmount")->isVisible());
    // North's price is used: 3 x 1600 = 4800.0, where Main's would give 4500.0.
    PageTest::type(edit("frameQuantity"), QStringLiteral("3"));
    QCOMPARE(edit("frameAmount")->text(), QStringLiteral("4800.0"));
    // A quantity that is no whole number leaves the amount as it was.
    PageTest::type(edit("frameQuantity"), QStringLiteral("3x"));
    QCOMPARE(edit("frameAmount")->text(), QStringLiteral("4800.0"));
}

// While the refusal's bar shows, the result lines tell what the submit's own
// look-up found, not what the dialog's earlier one did.
void TestFrameSale::refusalShowsTheSubmitsLookUp()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    QVERIFY(lookUp());
    QCOMPARE(line("frameType")->text(), QStringLiteral("Plastic"));
    PageTest::type(edit("frameQuantity"), QStringLiteral("3"));
    // Set up after the dialog's look-up, so the change meets the SELECT of the submit. 3 of 5
    // would have passed by the figures on screen; with 2 left the sale is refused.
    m_f.anotherDesk(QStringLiteral("SELECT * FROM opticalInventoryFrame"),
                    QStringLiteral("UPDATE opticalInventoryFrame SET type = 'Acetate', price = 1750, quantity = 2"
                                   " WHERE framenumber = 'FR 1001' AND branch = 'Main'"));
    QVERIFY(Fixture::submitUntilBar());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Not enough frame/s")});
    QVERIFY(line("frameType")->isVisible());
    // The type, price and stock all differ from the first look-up, so a line that was not
    // refreshed would be noticed.
    QCOMPARE(line("frameType")->text(), QStringLiteral("Acetate"));
    QCOMPARE(line("framePrice")->text(), QStringLiteral("\u20B1 1750.0"));
    QCOMPARE(line("frameAvailable")->text(), QStringLiteral("Available: 2"));
    // The bar closes and the attempt's reset hides them.
    QVERIFY(PageTest::waitPastOverlayBar([this] { return !state()->isChanging(); }));
    QVERIFY(!line("frameType")->isVisible());
}

void TestFrameSale::newKeyVoidsTheLookup()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    ViewRecordState *s = state();
    QVERIFY(lookUp());
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    QCOMPARE(s->frameAmountText.text(), QStringLiteral("3000.0"));

    // Another branch: the result and its price are gone, the quantity stays.
    PageTest::choose(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("North"));
    // The result belongs to one number and branch. Kept after a change of either, it would show a
    // price and stock of another row.
    QVERIFY(!s->frameSearched);
    QVERIFY(!line("frameType")->isVisible());
    QVERIFY(!edit("frameAmount")->isVisible());
    QVERIFY(s->frameAmountText.isEmpty());
    QCOMPARE(s->frameQuantityText.text(), QStringLiteral("2"));
    // Quantity typed again: nothing filled in without a look-up.
    PageTest::type(edit("frameQuantity"), QStringLiteral("1"));
    QVERIFY(s->frameAmountText.isEmpty());

    // Another number: quantity and amount are emptied too.
    QVERIFY(lookUp());
    // The second look-up was made at North, so 2 x 1600 = 3200.0.
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    QCOMPARE(s->frameAmountText.text(), QStringLiteral("3200.0"));
    PageTest::type(edit("frameNumber"), QStringLiteral("FR-4004"));
    QVERIFY(!s->frameSearched);
    QVERIFY(!s->frameFound);
    QVERIFY(s->frameQuantityText.isEmpty());
    QVERIFY(s->frameAmountText.isEmpty());

    // Submitted without a new look-up: the stock of FR-4004 at North is sold
    // at its own price.
    PageTest::type(edit("frameQuantity"), QStringLiteral("1"));
    QVERIFY(Fixture::submitAndWait(s));
    // Reads the table without a condition: the patient starts without records here, so the sale's
    // row is the only one. The amount is 1 x 2500, not a price left from FR 1001.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT CONCAT(proce, ' ', amountcharged, ' ', branch)"
                                           " FROM opticalTreatmentRecord")),
             QStringLiteral("Buy frame: 1 FR-4004 2500 North"));
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'FR-4004'")),
             QStringLiteral("2"));
}

void TestFrameSale::cancelAndDialEntryReset()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    ViewRecordState *s = state();
    QVERIFY(lookUp());
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("CANCEL")));
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
    // Cancelling resets the same fields as a finished attempt does, so a look-up cannot leak into
    // the next opening.
    QVERIFY(!s->frameSearched);
    QVERIFY(!s->frameFound);
    QVERIFY(s->foundFrameType.isEmpty());
    QVERIFY(s->frameQuantityText.isEmpty());
    QVERIFY(s->frameAmountText.isEmpty());
    // Number, branch and date stay for the next opening.
    QCOMPARE(s->frameNumberText.text(), QStringLiteral("FR 1001"));
    QCOMPARE(s->recordBranch, QStringLiteral("Main"));

    // The dial entry opens the dialog on an empty number and quantity.
    s->frameQuantityText.setText(QStringLiteral("4"));
    // Uses the dial directly, because openDialog() would create a new viewer and with it a fresh
    // state, and there would be nothing left to reset.
    m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Frame"));
    QVERIFY(m_dialog);
    QCOMPARE(m_dialog->title(), QStringLiteral("Add Frame"));
    // Cancelling kept the number; it is the dial entry that empties it, while the branch is still
    // Main.
    QVERIFY(edit("frameNumber")->text().isEmpty());
    QVERIFY(edit("frameQuantity")->text().isEmpty());
    QCOMPARE(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice"))->currentText(), QStringLiteral("Main"));
}

void TestFrameSale::anotherChangeHoldsSubmit()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("1"));
    // Occupies this viewer's state as another of its changes would, until release().
    HeldChange other(state());
    QVERIFY(state()->isChanging());
    QVERIFY(!m_dialog->actionButton(QStringLiteral("SUBMIT"))->isEnabled());
    m_f.clearStatements();
    // The result is not checked, since the button is disabled; what counts is that no statement
    // follows.
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    spinFor(100);
    QVERIFY(m_f.statements().isEmpty());
    other.release();
    QVERIFY(m_dialog->actionButton(QStringLiteral("SUBMIT"))->isEnabled());
    QVERIFY(Fixture::submitAndWait(state()));
    // One record, so the press made while the button was held was not kept and carried out later.
    QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord")), 1);
}

void TestFrameSale::viewerLeftWhileWaitingSellsNothing()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("1"));
    const QString before = m_f.snapshot();
    // Another page's change holds the program's turn while this sale waits.
    auto other = std::make_unique<ChangeGate::Pass>(runTask(ChangeGate::enter()));
    m_f.clearStatements();
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    // Gives the submit time to reach the gate and wait there before the page is left.
    spinFor(20);
    QPointer<ViewRecord> viewer = m_viewer;
    m_viewer->goBack();
    // The viewer has to be destroyed before the pass is released; otherwise the sale could go on
    // with a living viewer and the case would not be tested.
    QVERIFY(PageTest::waitUntil([viewer] { return viewer.isNull(); }));
    other.reset();
    spinFor(100);
    QCOMPARE(m_f.statements(), QStringList());
    QCOMPARE(m_f.snapshot(), before);
    // The abandoned sale must not keep the turn either, or later changes would wait for ever.
    QVERIFY(!ChangeGate::busy());
}

void TestFrameSale::concurrentSaleRollsBack()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    // Another desk sells 4 of the 5 between this sale's check and its update.
    m_f.anotherDesk(QStringLiteral("UPDATE opticalInventoryFrame"),
                    QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity - 4"
                                   " WHERE framenumber = 'FR 1001' AND branch = 'Main'"));
    m_f.clearStatements();
    // The check still sees 5 and lets 2 through. When the UPDATE runs only 1 is left, so "quantity
    // >= 2" matches no row and the sale is rolled back.
    QVERIFY(Fixture::submitAndWait(state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Not enough frame/s")});
    QVERIFY(m_f.rolledBackAtStock(QStringLiteral("UPDATE opticalInventoryFrame")));
    // 5 - 4 = 1: the other desk's sale stands and this one took nothing.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame"
                                           " WHERE framenumber = 'FR 1001' AND branch = 'Main'")),
             QStringLiteral("1"));
    QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
    QCOMPARE(m_f.db->count(QStringLiteral("opticalPatientBalances")), 0);
    QVERIFY(m_dialog->isOpen());
}

void TestFrameSale::lookupOvertakenByANewNumberSellsNothing()
{
    // A slow link: the look-up of a frame in stock is still on its way when
    // the number changes to one that Main does not hold, and SUBMIT follows.
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    TestDatabase *db = m_f.db.get();
    // Releases the lock even when a failed QVERIFY leaves the function early, as a table left
    // locked would block the statements of other sessions. Unlocking a second time does no harm.
    const auto unlock = qScopeGuard([db] { db->exec(QStringLiteral("UNLOCK TABLES")); });
    // A write lock makes SELECTs from other sessions wait, which stands in for the slow link.
    db->exec(QStringLiteral("LOCK TABLES opticalInventoryFrame WRITE"));
    m_f.clearStatements();
    MessageLog::instance().clear();
    Fixture::tapLookUp(m_dialog);
    // Waits until the SELECT has been sent, so the number is certain to change while the answer is
    // outstanding.
    QVERIFY(PageTest::waitUntil([this] { return !m_f.statements().isEmpty(); })); // held by the lock
    PageTest::type(edit("frameNumber"), QStringLiteral("FR-4004")); // in North only
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    spinFor(100);
    db->exec(QStringLiteral("UNLOCK TABLES"));

    QVERIFY(PageTest::waitUntil([this] { return !state()->isChanging(); }));
    // "Frame not found" proves that the submit judged FR-4004 at Main, not the late answer for FR
    // 1001, which has enough stock for 2.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Frame not found")});
    QVERIFY(m_f.transactionStatements().isEmpty());
    QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
    // The late answer must not bring back a result for a number that is no longer in the field.
    QVERIFY(!state()->frameSearched);
    QVERIFY(state()->foundFrameType.isEmpty());
}

void TestFrameSale::faultAtEachStep_data()
{
    // A row either names a table and event or fills killAt, never both; "stored" tells whether the
    // sale is expected to go through all the same.
    QTest::addColumn<QString>("table"); // a trigger refuses `event` on it
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("killAt"); // or the session is killed as this statement is sent
    QTest::addColumn<bool>("stored");
    QTest::newRow("stock update refused") << "opticalInventoryFrame" << "UPDATE" << "" << false;
    QTest::newRow("balance row refused") << "opticalPatientBalances" << "INSERT" << "" << false;
    QTest::newRow("later: record refused") << "opticalTreatmentRecord" << "INSERT" << "" << false;
    // Needs a patient with records, hence "later" in the tag: a first sale inserts the balance row
    // and would never reach this UPDATE.
    QTest::newRow("later: balance update refused") << "opticalPatientBalances" << "UPDATE" << "" << false;
    QTest::newRow("killed at the stock update") << "" << "" << "UPDATE opticalInventoryFrame" << false;
    QTest::newRow("killed at the record count") << "" << "" << "SELECT COUNT" << false;
    QTest::newRow("killed at the balance row") << "" << "" << "INSERT INTO opticalPatientBalances" << false;
    QTest::newRow("later: killed at the balance update") << "" << "" << "UPDATE opticalPatientBalances" << false;
    // The session ends as COMMIT is sent, so nothing of the transaction may remain.
    QTest::newRow("killed at the commit") << "" << "" << "COMMIT;" << false;
    // Nothing was written yet: the service opens a new connection and the
    // sale goes through once.
    QTest::newRow("killed at the start") << "" << "" << "START TRANSACTION;" << true;
}

void TestFrameSale::faultAtEachStep()
{
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, killAt);
    QFETCH(bool, stored);

    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    const QString before = m_f.snapshot();
    // Set after the dialog is open, so that the fault hits the submit and not the opening.
    m_f.injectFault(table, event, killAt);
    QVERIFY(Fixture::submitAndWait(state()));

    if (stored) {
        QVERIFY(MessageLog::instance().barTexts().isEmpty());
        QCOMPARE(m_f.db->count(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("proce LIKE 'Buy frame:%'")), 1);
        // 5 - 2 = 3. A sale carried out twice by the retry would leave 1.
        QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame"
                                               " WHERE framenumber = 'FR 1001' AND branch = 'Main'")),
                 QStringLiteral("3"));
        return;
    }
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Database error. Transaction rolled back.")});
    QCOMPARE(m_f.snapshot(), before);
    // COMMIT may appear only in the row that kills the session at that very statement; in the
    // others the transaction has to stop before it.
    QVERIFY(!m_f.transactionStatements().contains(QStringLiteral("COMMIT;")) || killAt == QLatin1String("COMMIT;"));
    // Checked for the trigger rows only: there the session is alive and can take a ROLLBACK, while
    // a killed one is undone by the server.
    if (!table.isEmpty()) // the refused statement is the last before the rollback
        QCOMPARE(m_f.transactionStatements().last(), QStringLiteral("ROLLBACK;"));
    QVERIFY(m_dialog->isOpen());
    QVERIFY(!state()->isSellingFrame);

    // The viewer sells again once the fault is gone.
    m_f.cleanup();
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    QVERIFY(Fixture::submitAndWait(state()));
    // 3 again means the second sale started from the full 5, so the failed one had taken nothing.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame"
                                           " WHERE framenumber = 'FR 1001' AND branch = 'Main'")),
             QStringLiteral("3"));
}

void TestFrameSale::failedStoreHoldsNoPassWhileItsBarShows()
{
    QVERIFY(openDialog(QStringLiteral("Receptionist"), QStringLiteral("FR 1001"), QStringLiteral("Main")));
    PageTest::type(edit("frameQuantity"), QStringLiteral("2"));
    // The record's INSERT is refused after the stock was already lowered inside the transaction,
    // so there is something to roll back.
    m_f.injectFault(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("INSERT"), QString());
    QVERIFY(Fixture::submitUntilBar());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Database error. Transaction rolled back.")});
    QVERIFY(state()->isChanging());
    // The pass is given back once the rollback is done and not when the message closes, although
    // this viewer still counts as changing.
    QVERIFY(!ChangeGate::busy());
    // Another page's change runs at once, while the bar still shows.
    HeldChange other;
    // Stored means that the other change got its turn and finished; with the pass still held it
    // would have had to wait for the bar.
    QCOMPARE(other.release(), StoredChange::Outcome::Stored);
    // The other change must not end this viewer's own attempt, which lasts until its bar has
    // closed.
    QVERIFY(state()->isChanging());
    QVERIFY(PageTest::waitPastOverlayBar([this] { return !state()->isChanging(); }));
    QVERIFY(state()->frameQuantityText.isEmpty());
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrameSale)
#include "test_frame_sale.moc"
