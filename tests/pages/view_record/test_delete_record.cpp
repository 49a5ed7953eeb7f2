/*
 * Drives the record delete through a viewer and checks the exact statements, the stored rows and
 * what the viewer shows afterwards. The delete takes the record chosen in the viewer's state,
 * lowers the balance by its subtotal, removes the record and counts what is left; it removes the
 * balance row when the count is zero, puts an optical sale back into stock, commits and reloads.
 * Tests look statements up by position, so the recorder is cleared after the viewer has opened.
 * Expected amounts rest on the stock from init() and the records from seed(), and faults are
 * lifted before a delete is repeated.
 */
#include "infra/change_gate.h"
#include "support/held_change.h"
#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/records_table.h"
#include "utils/alert_dialog.h"
#include "utils/stock_keys.h"

#include "delete_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <optional>

// The Admin's record delete against the real server: balance, balance row,
// restock of sales read back from their texts, and a rollback for every way
// the transaction can fail.
class TestDeleteRecord final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { f.setUp(); }
    void cleanupTestCase() { f.tearDown(); }
    void init();
    void cleanup() { f.allow(); f.closeViewers(); }

    void longPressAsksFirst();
    void onlyRecordTakesTheBalanceRow_data();
    void onlyRecordTakesTheBalanceRow();
    void oneOfSeveralLowersTheBalance_data();
    void oneOfSeveralLowersTheBalance();
    void saleGoesBackToStock_data();
    void saleGoesBackToStock();
    void dentalRecordNeverRestocks_data();
    void dentalRecordNeverRestocks();
    void unreadableRecordRollsBack_data();
    void unreadableRecordRollsBack();
    void sameRecordTwiceLowersTheBalanceOnce();
    void waitsForAnotherChange();
    void faultAtAnyStatementCommitsNothing_data();
    void faultAtAnyStatementCommitsNothing();
    void failedReloadKeepsTheViewerUsable();
    void changesOfTwoViewersNeverInterleave();

private:
    // The balance is stored as given and not worked out from the records, so callers pass the sum
    // of the subtotals: 800 and 200 go with 1000.
    void seed(const QString &department, const QList<QStringList> &records, const QString &balance);
    // Picks `row` as the long press would and runs the confirmed delete.
    void deleteRow(ViewRecord *viewer, int row);
    // Index of the record in the viewer's own list, which is the number chooseRecord() takes, or
    // -1 when the viewer does not list that ID.
    int rowOf(ViewRecord *viewer, const QString &treatmentID) const;
    QString balanceShown(ViewRecord *viewer) const
    {
        return viewer->findChild<QLabel *>(QStringLiteral("balanceLabel"))->text();
    }
    QStringList allTables() const { return m_tables; }

    DeleteFixture f;
    // These are emptied by init() and compared by snapshot. The tables of both departments are
    // listed, so a change that lands in the wrong department is noticed too.
    const QStringList m_tables{"patientinfo",        "opticalPatientInfo",    "PatientBalances",
                               "opticalPatientBalances", "TreatmentRecord",  "opticalTreatmentRecord",
                               "opticalInventoryFrame",  "opticalInventoryLens", "branches"};
};

namespace {

// init() also stocks "FR" and "FR 10" in North. Reading the number only up to a blank would
// therefore raise the wrong frame instead of just finding none.
const QString kFrame = QStringLiteral("FR 10 01"); // a frame number with blanks
const QString kType = QStringLiteral("Progressive Blue, Photochromic");
// The grade holds blanks, signs and an equals sign, and its first part is a grade of its own in
// stock (LensID 3). A sale text cut off before "Add" would restock that lens.
const QString kGrade = QStringLiteral("-1.25 Dsph = -0.50 Dcyl Add 2.00");

QString recordTable(const QString &department)
{
    return department == QLatin1String("Dental") ? QStringLiteral("TreatmentRecord")
                                                 : QStringLiteral("opticalTreatmentRecord");
}

QString balanceTable(const QString &department)
{
    return department == QLatin1String("Dental") ? QStringLiteral("PatientBalances")
                                                 : QStringLiteral("opticalPatientBalances");
}

// SQL text of a value: NULL for a null QString.
QString sql(const QString &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    // A quote inside the text is doubled so that it does not end the SQL string: it's becomes
    // 'it''s'. An empty but non-null text gives '' and not NULL, a difference that matters for
    // records without a branch.
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

void TestDeleteRecord::init()
{
    f.reset(m_tables, QStringLiteral("Optical"));
    // Every frame starts with 5 pieces and every lens with 4, so "5,5,5,5" and "4,4,4" in the
    // expected data mean untouched stock. The first frame and lens are the ones in North, the
    // second ones those in Main.
    f.db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')"));
    // The same stock in two branches, and frame numbers that begin alike.
    f.db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (frameID, brand, framenumber, type, quantity, price,"
                              " branch) VALUES (1, 'Ray', 'FR 10 01', 'Metal', 5, 1500, 'North'),"
                              " (2, 'Ray', 'FR 10 01', 'Metal', 5, 1500, 'Main'),"
                              " (3, 'Ray', 'FR', 'Metal', 5, 1500, 'North'),"
                              " (4, 'Ray', 'FR 10', 'Metal', 5, 1500, 'North')"));
    f.db->exec(QStringLiteral("INSERT INTO opticalInventoryLens (LensID, type, grade, quantity, price, branch) VALUES"
                              " (1, '%1', '%2', 4, 900, 'North'), (2, '%1', '%2', 4, 900, 'Main'),"
                              " (3, '%1', '-1.25 Dsph = -0.50 Dcyl', 4, 900, 'North')")
                   .arg(kType, kGrade));
}

// Patient 7 of `department` with `records` (TreatmentID, proce, subtotaltobal,
// branch; a null text is NULL) and its balance row (none for a null text).
void TestDeleteRecord::seed(const QString &department, const QList<QStringList> &records, const QString &balance)
{
    AccInfo::acc->setString(SessionKeys::department, department);
    const bool dental = department == QLatin1String("Dental");
    // The two patient tables differ in one column here: ortho exists for Dental alone, so its name
    // and its value are added together or not at all.
    f.db->exec(QStringLiteral("INSERT INTO %1 (PatientID, name, birthdate, branch%2) VALUES (7, 'Olivia Reyes',"
                              " '1990-03-15', 'Main/North'%3)")
                   .arg(dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo"),
                        dental ? QStringLiteral(", ortho") : QString(), dental ? QStringLiteral(", 'O'") : QString()));
    // Each record is dated one day after the one before it. The viewer sorts by date, newest
    // first, so the last record given to seed() becomes row 0.
    int day = 1;
    for (const QStringList &r : records)
        f.db->exec(QStringLiteral("INSERT INTO %1 (TreatmentID, treatmentdate, %2, proce, amountcharged, amountpaid,"
                                  " PatientID, subtotaltobal, branch) VALUES (%3, '2025-01-%4', 'Dr. Cruz', %5, 0, 0,"
                                  " 7, %6, %7)")
                       .arg(recordTable(department), dental ? QStringLiteral("dentist") : QStringLiteral("optometrist"),
                            r.at(0), QString::number(day++).rightJustified(2, QLatin1Char('0')), sql(r.at(1)),
                            r.at(2).isNull() ? QStringLiteral("NULL") : r.at(2), sql(r.at(3))));
    if (!balance.isNull())
        f.db->exec(QStringLiteral("INSERT INTO %1 VALUES (7, %2)").arg(balanceTable(department), balance));
}

int TestDeleteRecord::rowOf(ViewRecord *viewer, const QString &treatmentID) const
{
    const QList<PatientRecord> &records = viewer->state()->records;
    for (int i = 0; i < records.size(); ++i)
        if (valueIn(records.at(i), QStringLiteral("TreatmentID")) == treatmentID)
            return i;
    return -1;
}

void TestDeleteRecord::deleteRow(ViewRecord *viewer, int row)
{
    // The delete functions receive just the viewer, so the record has to be chosen in its state
    // before the dialog opens. The dialog then exists as soon as the task is created, and
    // runTask() waits through the transaction and the reload.
    viewer->state()->chooseRecord(row);
    QCoro::Task<void> deleting = DeleteRecord::showAlertDialogDelRecord(viewer);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    runTask(std::move(deleting));
}

// ---------------------------------------------------------------------------

void TestDeleteRecord::longPressAsksFirst()
{
    seed(QStringLiteral("Optical"), {{"21", "Eye exam", "800", "Main"}, {"22", "Cleaning", "200", "North"}},
         QStringLiteral("1000"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    RecordsTable *table = viewer->recordsTable();
    // Holds the button down a little longer than the long-press time while events are processed,
    // so the press is recognised before the release. The rectangle is looked up on each call,
    // because the rows can move after a reload.
    const auto longPress = [table](int row) {
        const QPoint at = table->visualRect(table->model()->index(row, 1)).center();
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
        spinFor(RecordsTable::longPressMs + 150);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
    };
    f.recorder->clear();

    longPress(0); // the newest: "Cleaning"
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("CONFIRM RECORD DELETE"));
    QCOMPARE(dialog->message(), QStringLiteral("Are you sure you want to delete this record?"));
    QCOMPARE(dialog->actionLabels(), (QStringList{"CANCEL", "YES"}));
    QVERIFY(dialog->actionButton(QStringLiteral("YES"))->isEnabled());
    QVERIFY(dialog->isDismissible());
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.navigatorOf(viewer)->grab().save(dir + QStringLiteral("/delete_record_confirm.png"));

    // CANCEL, or a click outside: nothing is sent.
    QVERIFY(MessageLog::instance().press(QStringLiteral("CANCEL")));
    longPress(0);
    QVERIFY(MessageLog::instance().topDialog());
    MessageLog::instance().topDialog()->done(AlertDialog::Dismissed);
    // Leaves time for a wrongly started delete to send something before the statement list is
    // checked.
    spinFor(50);
    QCOMPARE(f.recorder->statements(), QStringList());
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord")), 2);

    // YES: the record goes, and the viewer shows the reloaded table.
    longPress(0);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().contains(QStringLiteral("Record deleted.")), 15000);
    // The message and the end of the change are separate moments, so both are awaited before the
    // reloaded table is read.
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->state()->isChanging(), 15000);
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT GROUP_CONCAT(TreatmentID) FROM opticalTreatmentRecord")),
             QStringLiteral("21"));
    QCOMPARE(table->model()->rowCount(), 1);
    // Record 22 with its subtotal of 200 is gone, so 1000 - 200 leaves 800.
    QCOMPARE(balanceShown(viewer), QStringLiteral("Balance: 800"));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
}

void TestDeleteRecord::onlyRecordTakesTheBalanceRow_data()
{
    QTest::addColumn<QString>("department");
    QTest::newRow("Dental") << "Dental";
    QTest::newRow("Optical") << "Optical";
}

void TestDeleteRecord::onlyRecordTakesTheBalanceRow()
{
    QFETCH(QString, department);
    seed(department, {{"21", "Cleaning", "1299.5", "Main"}}, QStringLiteral("1299.5"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    QCOMPARE(balanceShown(viewer), QStringLiteral("Balance: 1299.5"));
    f.recorder->clear();
    deleteRow(viewer, 0);

    const QString records = recordTable(department);
    const QString balances = balanceTable(department);
    const QString patients = department == QLatin1String("Dental") ? QStringLiteral("patientinfo")
                                                                   : QStringLiteral("opticalPatientInfo");
    // The full sequence for a patient's last record. The count runs after the DELETE, so zero
    // means that no other record is left, and then the balance row goes too. The three SELECTs
    // after COMMIT are the viewer's reload; they must stay outside the transaction for the stored
    // delete to stand when a reload fails.
    QCOMPARE(f.recorder->statements(),
             (QStringList{"START TRANSACTION;",
                          "UPDATE " + balances + " SET balance = balance - 1299.5 WHERE PatientID = 7;",
                          "DELETE FROM " + records + " WHERE TreatmentID = 21;",
                          "SELECT COUNT(PatientID) FROM " + records + " WHERE PatientID = 7;",
                          "DELETE FROM " + balances + " WHERE PatientID = 7;",
                          "COMMIT;",
                          "SELECT * FROM " + patients + " WHERE PatientID = 7;",
                          "SELECT * FROM " + balances + " WHERE PatientID = 7;",
                          "SELECT * FROM " + records + " WHERE PatientID = 7 ORDER BY treatmentdate DESC;"}));
    QCOMPARE(f.db->count(balances), 0);
    QCOMPARE(f.db->count(records), 0);
    // Without a balance row the label reads "None", which is different from a balance of 0.
    QCOMPARE(balanceShown(viewer), QStringLiteral("Balance: None"));
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 0);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
}

void TestDeleteRecord::oneOfSeveralLowersTheBalance_data()
{
    QTest::addColumn<QString>("treatmentID");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("update");
    // The balance starts at 1299.5. Deleting the charge of 500 gives 1299.5 - 500 = 799.5.
    // Deleting the payment, stored as -500, gives 1299.5 - (-500) = 1799.5. The amounts appear in
    // the statement with a decimal part, although they were seeded as whole numbers.
    QTest::newRow("a charge") << "23" << "799.5" << "balance - 500.0";
    // The blank between the two minus signs matters: written together they begin a comment in
    // standard SQL.
    QTest::newRow("a payment") << "22" << "1799.5" << "balance - -500.0";
}

void TestDeleteRecord::oneOfSeveralLowersTheBalance()
{
    QFETCH(QString, treatmentID);
    QFETCH(QString, balance);
    QFETCH(QString, update);
    seed(QStringLiteral("Dental"),
         {{"21", "Cleaning", "1299.5", "Main"}, {"22", "Payment", "-500", QString()}, {"23", "Extraction", "500", "North"}},
         QStringLiteral("1299.5"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    deleteRow(viewer, rowOf(viewer, treatmentID));

    QCOMPARE(f.recorder->statements().value(1),
             QStringLiteral("UPDATE PatientBalances SET balance = ") + update + QStringLiteral(" WHERE PatientID = 7;"));
    // Position 4 follows directly on the count at position 3: two records remain, so no statement
    // for the balance row may stand between them. value() yields an empty text past the end, so a
    // shorter list fails the comparison and does not stop the program.
    QCOMPARE(f.recorder->statements().value(4), QStringLiteral("COMMIT;"));
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 7")), balance);
    QCOMPARE(f.db->count(QStringLiteral("TreatmentRecord")), 2);
    QCOMPARE(f.db->count(QStringLiteral("TreatmentRecord"), QStringLiteral("TreatmentID = ") + treatmentID), 0);
    QCOMPARE(balanceShown(viewer), QStringLiteral("Balance: ") + balance);
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 2);
}

void TestDeleteRecord::saleGoesBackToStock_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("branch"); // null: the record has none
    QTest::addColumn<QString>("restock");
    // Both quantity columns list the whole stock, so each row also shows that the same item in
    // another branch and the items with similar numbers or grades keep their quantities.
    QTest::addColumn<QString>("frames"); // quantities by frameID
    QTest::addColumn<QString>("lenses"); // quantities by LensID
    // Two pieces go back to frame 1 alone: 5 + 2 = 7. Frame 2 has the same number but stands in
    // Main, and frames 3 and 4 have shorter numbers that begin alike.
    QTest::newRow("frame sale of 2, blanks in the number")
        << StockKeys::frameSaleText(2, kFrame) << "North"
        << "UPDATE opticalInventoryFrame SET quantity = quantity + 2 WHERE framenumber = 'FR 10 01' AND branch = 'North'"
        << "7,5,5,5" << "4,4,4";
    QTest::newRow("frame sale of the other branch")
        << StockKeys::frameSaleText(1, kFrame) << "Main"
        << "UPDATE opticalInventoryFrame SET quantity = quantity + 1 WHERE framenumber = 'FR 10 01' AND branch = 'Main'"
        << "5,6,5,5" << "4,4,4";
    // lensSaleText() takes the grade before the type, while the statement names the type first.
    // Both are strings, so exchanged arguments would still compile. Here 4 + 3 = 7 for lens 1.
    QTest::newRow("lens sale of 3")
        << StockKeys::lensSaleText(3, kGrade, kType) << "North"
        << "UPDATE opticalInventoryLens SET quantity = quantity + 3 WHERE type = 'Progressive Blue, Photochromic'"
           " AND grade = '-1.25 Dsph = -0.50 Dcyl Add 2.00' AND branch = 'North'"
        << "5,5,5,5" << "7,4,4";
    // The branch South exists but has no stock. The UPDATE then matches no row, which counts as
    // success: the record is still deleted, and the transaction commits.
    QTest::newRow("frame no longer stocked in the branch")
        << StockKeys::frameSaleText(2, kFrame) << "South"
        << "UPDATE opticalInventoryFrame SET quantity = quantity + 2 WHERE framenumber = 'FR 10 01' AND branch = 'South'"
        << "5,5,5,5" << "4,4,4";
    QTest::newRow("lens of a grade no longer stocked")
        << StockKeys::lensSaleText(3, QStringLiteral("-2.00 Dsph = -0.50 Dcyl"), QStringLiteral("Single Vision Blue"))
        << "North"
        << "UPDATE opticalInventoryLens SET quantity = quantity + 3 WHERE type = 'Single Vision Blue'"
           " AND grade = '-2.00 Dsph = -0.50 Dcyl' AND branch = 'North'"
        << "5,5,5,5" << "4,4,4";
    // The null text is stored as NULL, and the restock compares the branch with an empty text. No
    // stock row matches that, so the quantities stay as they were and the delete still commits.
    QTest::newRow("sale without a branch")
        << StockKeys::frameSaleText(2, kFrame) << QString()
        << "UPDATE opticalInventoryFrame SET quantity = quantity + 2 WHERE framenumber = 'FR 10 01' AND branch = ''"
        << "5,5,5,5" << "4,4,4";
}

void TestDeleteRecord::saleGoesBackToStock()
{
    QFETCH(QString, procedure);
    QFETCH(QString, branch);
    QFETCH(QString, restock);
    QFETCH(QString, frames);
    QFETCH(QString, lenses);
    // The second record keeps the patient's count at one, so the balance row stays and the restock
    // takes position 4, with COMMIT right behind it. The balance goes from 3800 to 3800 - 3000 =
    // 800.
    seed(QStringLiteral("Optical"), {{"21", "Eye exam", "800", "Main"}, {"22", procedure, "3000", branch}},
         QStringLiteral("3800"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    deleteRow(viewer, rowOf(viewer, QStringLiteral("22")));

    QCOMPARE(f.recorder->statements().value(4), restock);
    QCOMPARE(f.recorder->statements().value(5), QStringLiteral("COMMIT;"));
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT GROUP_CONCAT(quantity ORDER BY frameID) FROM opticalInventoryFrame")),
             frames);
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT GROUP_CONCAT(quantity ORDER BY LensID) FROM opticalInventoryLens")),
             lenses);
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord")), 1);
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances")), QStringLiteral("800"));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
}

void TestDeleteRecord::dentalRecordNeverRestocks_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::newRow("frame sale text") << StockKeys::frameSaleText(2, kFrame);
    QTest::newRow("lens sale text") << StockKeys::lensSaleText(3, kGrade, kType);
    // The same kind of text makes an optical delete roll back. In Dental the procedure text must
    // not be read as a sale at all, so this record has to go like any other.
    QTest::newRow("\"Buy frame:\" without a number") << "Buy frame: none left";
}

void TestDeleteRecord::dentalRecordNeverRestocks()
{
    QFETCH(QString, procedure);
    seed(QStringLiteral("Dental"), {{"21", procedure, "3000", "North"}}, QStringLiteral("3000"));
    const QStringList stock{"opticalInventoryFrame", "opticalInventoryLens"};
    const QStringList before = f.snapshot(stock);
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    deleteRow(viewer, 0);

    // This is the patient's only record, so position 4 is the DELETE of the balance row and COMMIT
    // comes at 5. The filter after it looks for both stock tables by the beginning they share.
    QCOMPARE(f.recorder->statements().value(5), QStringLiteral("COMMIT;"));
    QVERIFY(f.recorder->statements().filter(QStringLiteral("opticalInventory")).isEmpty());
    QCOMPARE(f.snapshot(stock), before);
    QCOMPARE(f.db->count(QStringLiteral("TreatmentRecord")), 0);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
}

void TestDeleteRecord::unreadableRecordRollsBack_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("subtotal"); // SQL text
    // The two outcomes differ in when the problem is noticed. A sale text that cannot be read ends
    // a transaction already begun, with ROLLBACK, while a record without a subtotal is turned down
    // before anything is sent.
    QTest::addColumn<bool>("sends");       // whether a transaction was started at all
    QTest::newRow("\"Buy frame:\" alone") << "Buy frame:" << "100" << true;
    QTest::newRow("\"Buy frame:\" without a number") << "Buy frame: two FR-1" << "100" << true;
    // The sale words count wherever they stand in the text. This one is treated as a sale that
    // cannot be read, and not as an ordinary procedure.
    QTest::newRow("\"Buy frame:\" inside other words") << "Repair after Buy frame: FR-1" << "100" << true;
    QTest::newRow("\"Buy lens:\" without a grade") << "Buy lens: 2 pairs" << "100" << true;
    // The null subtotal is stored as NULL, so there is no amount by which the balance could be
    // lowered.
    QTest::newRow("no effect on the balance") << "Eye exam" << QString() << false;
}

void TestDeleteRecord::unreadableRecordRollsBack()
{
    QFETCH(QString, procedure);
    QFETCH(QString, subtotal);
    QFETCH(bool, sends);
    seed(QStringLiteral("Optical"), {{"21", procedure, subtotal, "North"}}, QStringLiteral("100"));
    const QStringList before = f.snapshot(allTables());
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    deleteRow(viewer, 0);

    QCOMPARE(f.snapshot(allTables()), before);
    if (sends) {
        QCOMPARE(f.recorder->statements().first(), QStringLiteral("START TRANSACTION;"));
        QCOMPARE(f.recorder->statements().last(), QStringLiteral("ROLLBACK;"));
        QVERIFY(!f.recorder->statements().contains(QStringLiteral("COMMIT;")));
    } else {
        QCOMPARE(f.recorder->statements(), QStringList());
    }
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occured."});
    // The record stays listed and the change is over, so the user can go on working in this
    // viewer.
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 1);
    QVERIFY(!viewer->state()->isChanging());
}

void TestDeleteRecord::sameRecordTwiceLowersTheBalanceOnce()
{
    seed(QStringLiteral("Optical"), {{"21", "Eye exam", "500", "Main"}, {"22", "Cleaning", "300", "North"}},
         QStringLiteral("800"));
    ViewRecord *first = f.openViewer(QStringLiteral("7"));
    ViewRecord *second = f.openViewer(QStringLiteral("7"));
    // 800 - 500 leaves 300. The second viewer was opened before this delete and has not reloaded,
    // so it still offers record 21.
    deleteRow(first, rowOf(first, QStringLiteral("21")));
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances")), QStringLiteral("300"));

    // The second desk still shows the record.
    MessageLog::instance().clear();
    f.recorder->clear();
    QCOMPARE(second->recordsTable()->model()->rowCount(), 2);
    deleteRow(second, rowOf(second, QStringLiteral("21")));
    // The balance UPDATE comes before the DELETE in the transaction, so the balance is already
    // lowered when the record turns out to be gone. The ROLLBACK is what keeps it at 300; a commit
    // would have left 300 - 500 = -200.
    QCOMPARE(f.recorder->statements().last(), QStringLiteral("ROLLBACK;"));
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances")), QStringLiteral("300"));
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord")), 1);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occured."});

    // A second YES on the same viewer while the first delete runs starts nothing.
    MessageLog::instance().clear();
    f.recorder->clear();
    first->state()->chooseRecord(rowOf(first, QStringLiteral("22")));
    // Pressed as the first delete's DELETE goes out: on a slow machine the
    // server's answers can all be in before the client looks, and a whole
    // delete can end before the call that began it returns.
    std::optional<QCoro::Task<void>> twice;
    f.recorder->before(QStringLiteral("DELETE FROM opticalTreatmentRecord"),
                       [&] { twice.emplace(DeleteRecord::delPxRecord(first)); });
    QCoro::Task<void> once = DeleteRecord::delPxRecord(first);
    runTask(std::move(once));
    // Confirms that the hook ran and the second delete was really tried while the first was under
    // way. Without this the counts below would prove nothing.
    QVERIFY(twice);
    runTask(std::move(*twice));
    // One change, ended once. Counted by its ends and its DELETE, not by
    // its START, which the service sends again when the connection is lost
    // under it.
    const QStringList sent = f.recorder->statements();
    QCOMPARE(sent.count(QStringLiteral("COMMIT;")), 1);
    QCOMPARE(sent.count(QStringLiteral("ROLLBACK;")), 0);
    QCOMPARE(sent.filter(QStringLiteral("DELETE FROM opticalTreatmentRecord")).size(), 1);
    QVERIFY(MessageLog::instance().barTexts().filter(QStringLiteral("error")).isEmpty());
    // Record 22 was the last one, so the balance row has gone with it.
    QCOMPARE(f.db->count(QStringLiteral("opticalPatientBalances")), 0);
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
}

void TestDeleteRecord::waitsForAnotherChange()
{
    seed(QStringLiteral("Optical"), {{"21", "Eye exam", "500", "Main"}}, QStringLiteral("500"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    ViewRecordState *state = viewer->state();
    f.recorder->clear();
    HeldChange other(state);
    QVERIFY(state->isChanging());

    // A record can be chosen and the question asked while another change is held; what has to wait
    // is the YES.
    state->chooseRecord(0);
    QCoro::Task<void> asking = DeleteRecord::showAlertDialogDelRecord(viewer);
    QAbstractButton *yes = MessageLog::instance().topDialog()->actionButton(QStringLiteral("YES"));
    QVERIFY(!yes->isEnabled());
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.navigatorOf(viewer)->grab().save(dir + QStringLiteral("/delete_record_waiting.png"));
    // Calls the delete past the disabled button. It must notice the held change by itself and end
    // without sending anything.
    runTask(DeleteRecord::delPxRecord(viewer)); // started anyway: refused
    QCOMPARE(f.recorder->statements(), QStringList());

    other.release();
    // The dialog that was open all along enables its button when the other change ends, and the
    // delete asked for earlier can then be confirmed.
    QVERIFY(yes->isEnabled());
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    runTask(std::move(asking));
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord")), 0);
}

void TestDeleteRecord::faultAtAnyStatementCommitsNothing_data()
{
    // Each row fails the delete in one of two ways: the connection is lost before a numbered
    // statement, or the server refuses one kind of statement on one table. A row uses one way and
    // leaves the other at -1 or at a null text.
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<bool>("onlyRecord");
    QTest::addColumn<int>("killBefore");   // -1: no kill
    QTest::addColumn<QString>("refuse");   // "<event> <table>" of a failing trigger
    const QString frameSale = StockKeys::frameSaleText(2, kFrame);
    const QString lensSale = StockKeys::lensSaleText(3, kGrade, kType);
    // An optical sale, the only record: START, balance, record, count,
    // balance row, restock, COMMIT.
    const char *opticalSteps[] = {"balance update", "record delete", "count", "balance row delete", "restock",
                                  "commit"};
    // START is statement 0, so step i is statement i + 1: the balance update is 1 and the commit
    // 6. The sale is the only record, which makes this the longest path, with both the balance row
    // and the restock in it.
    for (int i = 0; i < 6; ++i)
        QTest::addRow("optical, killed before the %s", opticalSteps[i])
            << "Optical" << frameSale << true << i + 1 << QString();
    // A dental record of several: START, balance, record, count, COMMIT.
    const char *dentalSteps[] = {"balance update", "record delete", "count", "commit"};
    // A second record remains and Dental has no restock, so COMMIT is already statement 4.
    for (int i = 0; i < 4; ++i)
        QTest::addRow("dental, killed before the %s", dentalSteps[i])
            << "Dental" << "Cleaning" << false << i + 1 << QString();
    QTest::newRow("balance update refused") << "Optical" << frameSale << true << -1 << "UPDATE opticalPatientBalances";
    QTest::newRow("record delete refused") << "Optical" << frameSale << true << -1 << "DELETE opticalTreatmentRecord";
    QTest::newRow("balance row delete refused") << "Optical" << frameSale << true << -1 << "DELETE opticalPatientBalances";
    // Here another record remains, so the restock follows directly on the count. The sale must
    // name an item that init() has put in stock in North, because a row trigger fires only when
    // the UPDATE matches a row.
    QTest::newRow("frame restock refused") << "Optical" << frameSale << false << -1 << "UPDATE opticalInventoryFrame";
    QTest::newRow("lens restock refused") << "Optical" << lensSale << false << -1 << "UPDATE opticalInventoryLens";
    QTest::newRow("dental balance refused") << "Dental" << "Cleaning" << true << -1 << "UPDATE PatientBalances";
}

void TestDeleteRecord::faultAtAnyStatementCommitsNothing()
{
    QFETCH(QString, department);
    QFETCH(QString, procedure);
    QFETCH(bool, onlyRecord);
    QFETCH(int, killBefore);
    QFETCH(QString, refuse);
    QList<QStringList> records{{"21", procedure, "3000", "North"}};
    if (!onlyRecord)
        records.append({"22", "Eye exam", "800", "Main"});
    // The sale alone is 3000; with the eye exam the balance is 3000 + 800 = 3800.
    seed(department, records, onlyRecord ? QStringLiteral("3000") : QStringLiteral("3800"));
    const QStringList before = f.snapshot(allTables());
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    // Splits the text at its first blank: "UPDATE PatientBalances" gives the event UPDATE and the
    // table PatientBalances. This is set after the snapshot and after the viewer has loaded, so it
    // can affect nothing but the delete.
    if (!refuse.isEmpty())
        f.refuse(refuse.section(QLatin1Char(' '), 0, 0), refuse.section(QLatin1Char(' '), 1));
    f.recorder->clear();
    f.killBefore(killBefore);
    deleteRow(viewer, rowOf(viewer, QStringLiteral("21")));
    // Both kinds of fault are lifted before the database is compared and the delete repeated;
    // otherwise the second try would fail like the first.
    f.recorder->clearHooks();
    f.allow();

    QCOMPARE(f.snapshot(allTables()), before);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occured."});
    // The last statement is checked for refusals only. When the connection is lost, the server
    // drops the open transaction without being told.
    if (!refuse.isEmpty())
        QCOMPARE(f.recorder->statements().last(), QStringLiteral("ROLLBACK;"));
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), records.size());

    // The viewer and the service carry on: the same delete now goes through.
    MessageLog::instance().clear();
    deleteRow(viewer, rowOf(viewer, QStringLiteral("21")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
    QCOMPARE(f.db->count(recordTable(department), QStringLiteral("TreatmentID = 21")), 0);
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), records.size() - 1);
}

void TestDeleteRecord::failedReloadKeepsTheViewerUsable()
{
    seed(QStringLiteral("Dental"), {{"21", "Cleaning", "500", "Main"}, {"22", "Filling", "300", "North"}},
         QStringLiteral("800"));
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    TestDatabase *db = f.db.get();
    // Moves the table away once the COMMIT has been sent, so the delete itself is stored and just
    // the reload that follows finds no TreatmentRecord. Until the COMMIT the open transaction
    // still uses the table, and a rename would have to wait for it.
    f.recorder->afterEach([db](const QString &sql) {
        if (sql == QLatin1String("COMMIT;"))
            db->exec(QStringLiteral("RENAME TABLE TreatmentRecord TO TreatmentRecord_away"));
    });
    viewer->state()->chooseRecord(rowOf(viewer, QStringLiteral("21")));
    QCoro::Task<void> deleting = DeleteRecord::showAlertDialogDelRecord(viewer);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    // Stored and said so; the failed reload is reported only once that
    // message has had its time, with no change held meanwhile.
    QVERIFY(PageTest::waitUntil([viewer] {
        return !MessageLog::instance().barTexts().isEmpty() && !viewer->state()->isChanging() && !ChangeGate::busy();
    }));
    QElapsedTimer since;
    since.start();
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
    runTask(std::move(deleting));
    QVERIFY2(since.elapsed() >= 3000, qPrintable(QString::number(since.elapsed())));
    // The spelling tells the two messages apart: a failed delete says "occured", a failed reload
    // "occurred". The order shows that the stored delete was reported first.
    QCOMPARE(MessageLog::instance().barTexts(), (QStringList{"Record deleted.", "An error has occurred."}));
    // The hook has to go before the next delete, whose COMMIT would otherwise move the table away
    // again. The table must also be back under its name by then.
    f.recorder->afterEach({});
    f.db->exec(QStringLiteral("RENAME TABLE TreatmentRecord_away TO TreatmentRecord"));
    QCOMPARE(f.db->count(QStringLiteral("TreatmentRecord")), 1);
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM PatientBalances")), QStringLiteral("300"));
    QVERIFY(!viewer->loadFailed());
    QVERIFY(!viewer->state()->isChanging());

    // Still usable: the next delete works and the table catches up.
    MessageLog::instance().clear();
    // The failed reload left the old list in place, so record 22 can still be found and chosen.
    // This delete reloads properly and leaves the table empty, which also clears the row of record
    // 21.
    deleteRow(viewer, rowOf(viewer, QStringLiteral("22")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Record deleted."});
    QCOMPARE(f.db->count(QStringLiteral("TreatmentRecord")), 0);
    QCOMPARE(f.db->count(QStringLiteral("PatientBalances")), 0);
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 0);
}

QTEST_MAIN(TestDeleteRecord)
// A delete stuck behind a lock, its viewer closed, and an add record in
// another patient's viewer: the add waits for the delete's COMMIT, so the
// second START TRANSACTION never commits the first change's partial work.
void TestDeleteRecord::changesOfTwoViewersNeverInterleave()
{
    const QString sale = StockKeys::frameSaleText(2, kFrame);
    seed(QStringLiteral("Optical"), {{"21", sale, "3000", "North"}}, QStringLiteral("3000"));
    f.db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch) VALUES"
                              " (8, 'Ben Cruz', '1985-01-01', 'Main')"));
    ViewRecord *first = f.openViewer(QStringLiteral("7"));
    ViewRecord *second = f.openViewer(QStringLiteral("8"));
    // The test's own connection takes this lock, so the delete's restock waits at the server with
    // the balance and the record already changed but not committed. Both viewers are opened
    // beforehand, and this connection can use no other table until the lock is released.
    f.db->exec(QStringLiteral("LOCK TABLES opticalInventoryFrame WRITE"));
    f.recorder->clear();
    first->state()->chooseRecord(rowOf(first, QStringLiteral("21")));
    QCoro::Task<void> deleting = DeleteRecord::showAlertDialogDelRecord(first);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    // The page may be closed only after the restock has been sent, since the test is about a
    // delete that is stuck halfway.
    QVERIFY(PageTest::waitUntil([this] {
        return !f.recorder->statements().filter(QStringLiteral("UPDATE opticalInventoryFrame")).isEmpty();
    }));
    QVERIFY(f.navigatorOf(first)->pop()); // back to the list while the delete waits for the lock
    spinFor(50);

    AddRecordDialog::showAlertDialogOpticalAdd(second);
    AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Record"));
    QVERIFY(dialog);
    for (const auto &[field, text] : {std::pair{"procedureField", "Eye exam"}, std::pair{"amountChargedField", "800"},
                                      std::pair{"amountPaidField", "300"}}) {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(field));
        // Selecting first makes the insert replace whatever the field holds. insert() also passes
        // through the field's validator.
        edit->selectAll();
        edit->insert(QLatin1String(text)); // as typed
    }
    PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchBox")), QStringLiteral("Main"));
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    // Time enough for an add that does not wait to send its START, which the check below would
    // then find.
    spinFor(400);
    // The add waits its turn: its START was not sent after the delete's stuck
    // statement (the delete's own START may have been sent twice before it).
    {
        const QStringList sent = f.recorder->statements();
        // Finds the full text of the stuck statement first and then its position. If there is
        // none, value(0) is empty, the position is -1, and the next check fails.
        const qsizetype stuck = sent.indexOf(sent.filter(QStringLiteral("UPDATE opticalInventoryFrame")).value(0));
        QVERIFY(stuck >= 0);
        QCOMPARE(sent.mid(stuck + 1).count(QStringLiteral("START TRANSACTION;")), 0);
    }
    QVERIFY(second->state()->isAddingOpticalRecord); // and shows it is busy

    f.db->exec(QStringLiteral("UNLOCK TABLES"));
    // The delete finishes although its page has been closed. The add can begin only after that, so
    // its end is awaited separately through the flag in the second viewer's state.
    runTask(std::move(deleting));
    QVERIFY(PageTest::waitUntil([second] { return !second->state()->isAddingOpticalRecord; }));

    const QStringList sent = f.recorder->statements();
    const qsizetype firstStart = sent.indexOf(QStringLiteral("START TRANSACTION;"));
    const qsizetype firstCommit = sent.indexOf(QStringLiteral("COMMIT;"));
    // The last START belongs to the add, even when the delete's own START was sent twice. The
    // delete's COMMIT has to come before it, and no INSERT may stand between the first START and
    // that COMMIT.
    const qsizetype secondStart = sent.lastIndexOf(QStringLiteral("START TRANSACTION;"));
    QVERIFY2(firstStart >= 0 && firstStart < firstCommit && firstCommit < secondStart, qPrintable(sent.join('\n')));
    QCOMPARE(sent.mid(firstStart, firstCommit - firstStart).filter(QStringLiteral("INSERT")), QStringList());
    QCOMPARE(sent.count(QStringLiteral("COMMIT;")), 2);
    // Both changes whole: the sale deleted and restocked, the new record with its balance.
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("PatientID = 7")), 0);
    // Two frames returned to the five in North: 5 + 2 = 7.
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE frameID = 1")),
             QStringLiteral("7"));
    QCOMPARE(f.db->count(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("PatientID = 8")), 1);
    // The new record was charged 800 and paid 300, so patient 8 owes 800 - 300 = 500.
    QCOMPARE(f.db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 8")),
             QStringLiteral("500"));
}

#include "test_delete_record.moc"
