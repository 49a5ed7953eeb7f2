/*
 * Puts the record viewer's deletes through MatrixTest and then reads the database to tell a
 * finished delete from an untouched or half-done one. A Change is a bundle of closures: arrange
 * fills the tables, open brings the viewer to its confirmation dialog, make answers YES, ended and
 * stored report, close tidies up. They share m_desk and m_deleting, so open comes before make, and
 * close before the next open. From stored, 1 means deleted, 0 still there and -1 tables that
 * disagree.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/delete_patient.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/stock_keys.h"

#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "reliability/support/fault_viewer.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using Faults::Change;

// The record viewer's deletes under the fault matrix: a record delete that
// restocks a frame sale, and the delete of a patient of each department.
class TestFaultMatrixDeletes final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixDeletes() : MatrixTest(QStringLiteral("the record viewer's deletes")) {}

private:
    void prepare() override;
    void finish() override;
    QList<Change> changes() override;
    Change recordDelete();
    Change patientDelete(const QString &department);
    void arrangeViewerTables();

    Faults::ViewerDesk m_desk;
    // The delete started by open, kept so that ended can ask whether it is done and close can wait
    // for it. ended counts an empty handle as finished.
    Started<void> m_deleting;
};

void TestFaultMatrixDeletes::arrangeViewerTables()
{
    // Callers add their own rows after this call, because it would wipe them. Emptying first keeps
    // leftovers of an earlier run out of the counts that stored reads.
    for (const QString &table : Faults::viewerTables())
        db().exec(QStringLiteral("DELETE FROM ") + table);
    db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
}

void TestFaultMatrixDeletes::prepare()
{
    // A pinned date keeps results the same on whatever day the tests run. The setting belongs to
    // Format and not to this object, so finish() takes it back.
    Format::setTodayForTests(QDate(2025, 3, 10));
}

void TestFaultMatrixDeletes::finish()
{
    m_desk.close();
    Format::setTodayForTests(std::nullopt);
}

// Patient 7 has two records: 21 sells two frames for 3000 and goes, 22 is an exam for 800 and must
// stay. Together they make the balance of 3800, so a finished delete leaves 800 owing and brings
// the frame stock from 3 to 5.
Change TestFaultMatrixDeletes::recordDelete()
{
    Change c;
    c.name = QStringLiteral("record delete with restock");
    c.transaction = true;
    c.tables = Faults::viewerTables();
    c.failureTexts = {DeleteRecord::failedText};
    c.successText = QStringLiteral("Record deleted.");
    c.arrange = [this] {
        arrangeViewerTables();
        db().exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                                  " VALUES (7, 'Olivia Reyes', '1990-03-15', 'Main/North')"));
        db().exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                  " VALUES ('Ray', 'FR 1001', 'Plastic', 3, 1500, 'Main')"));
        db().exec(QStringLiteral("INSERT INTO opticalTreatmentRecord (TreatmentID, treatmentdate, optometrist, proce,"
                                  " amountcharged, amountpaid, PatientID, subtotaltobal, branch) VALUES"
                                  " (21, '2025-01-05', 'Dr. Lim', '%1', 3000, 0, 7, 3000, 'Main'),"
                                  " (22, '2025-01-06', 'Dr. Lim', 'Eye exam', 800, 0, 7, 800, 'Main')")
                       .arg(StockKeys::frameSaleText(2, QStringLiteral("FR 1001"))));
        db().exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (7, 3800)"));
    };
    c.open = [this] {
        ViewRecord *viewer = m_desk.open(QStringLiteral("Admin"), QStringLiteral("Optical"), 7);
        if (!viewer)
            return false;
        // The record is found by its TreatmentID, so the order in which the viewer lists 21 and 22
        // does not matter. It is chosen before the delete starts, since the dialog task is given
        // just the viewer.
        const QList<PatientRecord> &records = viewer->state()->records;
        for (int i = 0; i < records.size(); ++i)
            if (valueIn(records.at(i), QStringLiteral("TreatmentID")) == QLatin1String("21"))
                viewer->state()->chooseRecord(i);
        m_deleting = startTask(DeleteRecord::showAlertDialogDelRecord(viewer));
        spinFor(10);
        AlertDialog *dialog = MessageLog::instance().topDialog();
        // Checking the title makes sure that the YES pressed later answers this dialog and not
        // another one on top.
        return dialog && dialog->title() == QLatin1String("CONFIRM RECORD DELETE");
    };
    c.make = [] { MessageLog::instance().press(QStringLiteral("YES")); };
    c.ended = [this] { return !m_deleting || m_deleting->done; };
    c.stored = [this] {
        // The record decides n, and the balance and stock must fit it: n = 1 wants 800 and 5, n =
        // 0 wants 3800 and 3. A deleted record with the stock still at 3 gives -1, as does the
        // loss of record 22.
        const int n = count(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("TreatmentID = 21")) == 0 ? 1 : 0;
        const bool consistent =
            value(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7"))
                == QString::number(3800 - 3000 * n)
            && value(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'FR 1001'"))
                == QString::number(3 + 2 * n)
            && count(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("TreatmentID = 22")) == 1;
        return consistent ? n : -1;
    };
    c.close = [this] {
        // The task gets time to finish before its handle is dropped and the viewer it was started
        // with is closed.
        if (m_deleting && !m_deleting->done)
            PageTest::waitUntil([this] { return m_deleting->done; });
        m_deleting.reset();
        m_desk.close();
    };
    return c;
}

Change TestFaultMatrixDeletes::patientDelete(const QString &department)
{
    const QStringList own = DeletePatient::patientTables(department);
    const bool dental = department == QLatin1String("Dental");
    Change c;
    c.name = department.toLower() + QStringLiteral(" patient delete");
    c.transaction = true;
    c.tables = own;
    for (const QString &table : Faults::viewerTables())
        if (!c.tables.contains(table))
            c.tables << table;
    c.failureTexts = {DeleteRecord::failedText};
    c.successText = QStringLiteral("Patient deleted.");
    c.arrange = [this, own, dental] {
        for (const QString &table : own)
            db().exec(QStringLiteral("DELETE FROM ") + table);
        arrangeViewerTables();
        // Patient 8 is a bystander with the same rows as patient 7, so a delete that reaches too
        // far shows up.
        for (int id : {7, 8}) {
            const QString n = QString::number(id);
            db().exec(dental ? QStringLiteral("INSERT INTO patientinfo (PatientID, name, birthdate, branch, ortho)"
                                               " VALUES (%1, 'Dental %1', '1990-03-15', 'Main', 'O')")
                                    .arg(n)
                              : QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                                               " VALUES (%1, 'Optical %1', '1990-03-15', 'Main')")
                                    .arg(n));
            db().exec(QStringLiteral("INSERT INTO %1 (treatmentdate, proce, amountcharged, amountpaid, PatientID,"
                                      " subtotaltobal, branch) VALUES ('2025-01-05', 'Check-up', 1500, 0, %2, 1500,"
                                      " 'Main')")
                           .arg(dental ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord"), n));
            db().exec(QStringLiteral("INSERT INTO %1 VALUES (%2, 1500)")
                           .arg(dental ? QStringLiteral("PatientBalances") : QStringLiteral("opticalPatientBalances"), n));
            // The first three names in own are taken to be the info, treatment and balance tables
            // filled just above; the rest get a bare row with the patient's number. If that order
            // changed, a table would hold no row or two for patient 8, and stored would answer -1.
            for (const QString &table : own.mid(3))
                db().exec(QStringLiteral("INSERT INTO %1 (PatientID) VALUES (%2)").arg(table, n));
        }
    };
    c.open = [this, department] {
        ViewRecord *viewer = m_desk.open(QStringLiteral("Admin"), department, 7);
        if (!viewer)
            return false;
        m_deleting = startTask(DeletePatient::showAlertDialogConfirmPxDel(viewer));
        spinFor(10);
        AlertDialog *dialog = MessageLog::instance().topDialog();
        return dialog && dialog->title() == QLatin1String("CONFIRM PATIENT DELETE");
    };
    c.make = [] { MessageLog::instance().press(QStringLiteral("YES")); };
    c.ended = [this] { return !m_deleting || m_deleting->done; };
    c.stored = [this, own] {
        // Tables without patient 7 are counted: none gives 0, the full list gives 1, and a number
        // in between, say 2 of 5, gives -1.
        int gone = 0;
        for (const QString &table : own) {
            if (count(table, QStringLiteral("PatientID = 7")) == 0)
                ++gone;
            if (count(table, QStringLiteral("PatientID = 8")) != 1)
                return -1;
        }
        return gone == 0 ? 0 : gone == own.size() ? 1 : -1;
    };
    c.close = [this] {
        if (m_deleting && !m_deleting->done)
            PageTest::waitUntil([this] { return m_deleting->done; });
        m_deleting.reset();
        m_desk.close();
    };
    return c;
}

QList<Change> TestFaultMatrixDeletes::changes()
{
    return {recordDelete(), patientDelete(QStringLiteral("Dental")), patientDelete(QStringLiteral("Optical"))};
}

QTEST_MAIN(TestFaultMatrixDeletes)
#include "test_fault_matrix_deletes.moc"
