/*
 * Describes four database-writing actions of the record viewer, a dental record, an optical
 * record, a frame sale and a lens sale, as Change values that changes() hands to the matrix base
 * class. Each Change is a bundle of callbacks: arrange refills the tables, open brings up a
 * filled-in dialog, make submits it, ended tells when the desk is idle, stored counts what reached
 * the database and close shuts the desk. The callbacks share m_desk and one test database, so two
 * changes cannot be in progress together. When the written tables disagree with each other, stored
 * answers -1, which is how a half-done transaction shows.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/sale_dialog_common.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"

#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "reliability/support/fault_viewer.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using Faults::Change;

// The record viewer's transactions under the fault matrix: a record of each
// department, a frame and a lens sale (the deletes have a matrix of their own,
// so that the two run side by side).
class TestFaultMatrixViewer final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixViewer() : MatrixTest(QStringLiteral("the record viewer's transactions")) {}

private:
    void prepare() override;
    void finish() override;
    QList<Change> changes() override;
    Change addRecord(const QString &department);
    Change sale(bool frame);
    void arrangeViewerTables();

    // One desk serves all four changes; their callbacks capture this and reach the open dialog
    // through it, so it has to be closed before the next change opens it.
    Faults::ViewerDesk m_desk;
};

namespace {

// Inserting over a full selection replaces the old text and still passes the field's validator,
// which setText() would skip. The edit must exist, as it is used unchecked.
void paste(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->insert(text);
}

} // namespace

// Both kinds of change start from here, so the counts in stored begin at zero and a rerun of
// arrange does not pile up rows.
void TestFaultMatrixViewer::arrangeViewerTables()
{
    for (const QString &table : Faults::viewerTables())
        db().exec(QStringLiteral("DELETE FROM ") + table);
    db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
}

void TestFaultMatrixViewer::prepare()
{
    // A fixed date keeps whatever the pages derive from today the same on any day the test runs.
    Format::setTodayForTests(QDate(2025, 3, 10));
}

void TestFaultMatrixViewer::finish()
{
    // The desk closes while the fixed date still holds; only then is the override dropped.
    m_desk.close();
    Format::setTodayForTests(std::nullopt);
}

Change TestFaultMatrixViewer::addRecord(const QString &department)
{
    const bool dental = department == QLatin1String("Dental");
    const QString records = dental ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord");
    const QString balances = dental ? QStringLiteral("PatientBalances") : QStringLiteral("opticalPatientBalances");
    // The callbacks run after this method has returned, so they copy the locals they need and hold
    // nothing by reference except the test object itself.
    Change c;
    c.name = department.toLower() + QStringLiteral(" record");
    c.transaction = true;
    c.tables = Faults::viewerTables();
    c.failureTexts = {AddRecordDialog::failedText};
    c.arrange = [this, dental] {
        arrangeViewerTables();
        db().exec(QStringLiteral("INSERT INTO %1 (PatientID, name, birthdate, branch) VALUES"
                                  " (8, 'Ben Cruz', '2001-01-01', 'Main/North')")
                       .arg(dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo")));
    };
    c.open = [this, department, dental] {
        if (!m_desk.open(QStringLiteral("Receptionist"), department, 8))
            return false;
        // "Add Record" of the dental dial, the unlabelled last entry of the optical one.
        AlertDialog *dialog = m_desk.dial(dental ? QStringLiteral("Add Record") : QString());
        if (!dialog)
            return false;
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("procedureField")), QStringLiteral("Cleaning"));
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("amountChargedField")), QStringLiteral("1500"));
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("amountPaidField")), QStringLiteral("200.5"));
        PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchBox")), QStringLiteral("North"));
        return true;
    };
    c.make = [this] {
        // The dialog may already be gone when this runs; then there is nothing to click and the
        // call does nothing.
        if (m_desk.dialog())
            m_desk.dialog()->actionButton(QStringLiteral("SUBMIT"))->click();
    };
    c.ended = [this] { return m_desk.idle(); };
    c.stored = [this, records, balances] {
        // The tables were emptied and patient 8 added by arrange, so the rows counted here can
        // only come from submitted dialogs.
        const int n = count(records, QStringLiteral("PatientID = 8"));
        const QString balance = value(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = 8").arg(balances));
        // Charging 1500 with 200.5 paid leaves 1299.5 owing per record: n = 1 expects "1299.5", n
        // = 2 expects "2599" and n = 0 expects no balance. The comparison is on text, so a balance
        // read as "1299.50" would count as a mismatch.
        const QString expected = n == 0 ? QString() : QString::number(1299.5 * n);
        return balance == expected ? n : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

Change TestFaultMatrixViewer::sale(bool frame)
{
    Change c;
    c.name = frame ? QStringLiteral("frame sale") : QStringLiteral("lens sale");
    c.transaction = true;
    c.tables = Faults::viewerTables();
    // A failed look-up before the transaction has the dialog's own message.
    c.failureTexts = {SaleDialog::kDatabaseError, QStringLiteral("An error has occurred.")};
    c.arrange = [this] {
        arrangeViewerTables();
        db().exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                                  " VALUES (7, 'Olivia Reyes', '1990-03-15', 'Main/North')"));
        // The same frame is stocked in both branches with different quantities and prices, as is
        // the lens below, so a sale booked on the wrong branch changes the numbers that stored
        // checks.
        db().exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                  " VALUES ('Ray', 'FR 1001', 'Plastic', 5, 1500, 'Main'),"
                                  " ('Ray', 'FR 1001', 'Plastic', 7, 1600, 'North')"));
        db().exec(QStringLiteral("INSERT INTO opticalInventoryLens (LensID, type, grade, quantity, price, branch) VALUES"
                                  " (21, 'Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 10, 800, 'Main'),"
                                  " (26, 'Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 3, 850, 'North')"));
    };
    c.open = [this, frame] {
        if (!m_desk.open(QStringLiteral("Receptionist"), QStringLiteral("Optical"), 7))
            return false;
        AlertDialog *dialog = m_desk.dial(frame ? QStringLiteral("Frame") : QStringLiteral("Lens"));
        if (!dialog)
            return false;
        PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
        if (frame) {
            PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameNumber")), QStringLiteral("FR 1001"));
            PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameQuantity")), QStringLiteral("2"));
        } else {
            // The two lists run in parallel: names[i] is the box in which lens.at(i) is chosen.
            // Together the four values match the type and grade of the lens rows made in arrange.
            const char *names[] = {"lensType", "coating", "sphere", "cylinder"};
            const QStringList lens{"Single Vision", "Uncoated", "-1.25", "-0.50"};
            for (int i = 0; i < lens.size(); ++i)
                PageTest::choose(dialog->findChild<QComboBox *>(QLatin1String(names[i])), lens.at(i));
            PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("lensQuantity")), QStringLiteral("1"));
        }
        return true;
    };
    c.make = [] { MessageLog::instance().press(QStringLiteral("SUBMIT")); };
    c.ended = [this] { return m_desk.idle(); };
    c.stored = [this, frame] {
        // A sale leaves no row of its own kind; it is recognised by the prefix of its procedure
        // text.
        const int n = count(QStringLiteral("opticalTreatmentRecord"),
                            frame ? QStringLiteral("proce LIKE 'Buy frame:%'") : QStringLiteral("proce LIKE 'Buy lens:%'"));
        const QString stock = frame
            ? value(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'FR 1001'"
                                   " AND branch = 'Main'"))
            : value(QStringLiteral("SELECT quantity FROM opticalInventoryLens WHERE LensID = 21"));
        const QString balance = value(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7"));
        // One frame sale takes 2 of Main's 5 and owes 2 x 1500, so n = 1 needs stock 3 and balance
        // 3000; one lens sale needs stock 9 and balance 800. If the treatment row were written
        // without the stock update, n would be 1 with stock still 5, and the answer -1.
        const bool consistent = stock == QString::number(frame ? 5 - 2 * n : 10 - n)
            && balance == (n == 0 ? QString() : QString::number((frame ? 3000 : 800) * n));
        return consistent ? n : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

QList<Change> TestFaultMatrixViewer::changes()
{
    return {addRecord(QStringLiteral("Dental")), addRecord(QStringLiteral("Optical")), sale(true), sale(false)};
}

// The class with Q_OBJECT is defined in this source, so its moc output has to be included after
// it.
QTEST_MAIN(TestFaultMatrixViewer)
#include "test_fault_matrix_viewer.moc"
