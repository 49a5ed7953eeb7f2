/*
 * Drives the Add Record dialog through its real widgets and a live MySQL server, then checks the
 * SQL that was sent, the rows that were stored and what the viewer shows. One test database and
 * one statement recorder serve the whole class, while init() reseeds the tables before each run of
 * a test, so the tests share no data. A test signs in first, opens the viewer for a patient, opens
 * the dialog from the speed dial, fills it and submits. Opening the viewer empties the recorder,
 * so the statements compared later come from the dialog's work and the reload after it. Submitting
 * runs asynchronously, so the helpers spin the event loop until the viewer's state is idle again.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/record_date.h"
#include "pages/view_record/records_table.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/held_change.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// Adding treatment records against the real server: the dialogs of both
// departments, the exact transaction, the balance rule and its rounding, the
// entry checks, and a rollback that leaves every table as it was for each
// way the transaction can fail.
class TestAddRecord final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these four slots by name: the TestCase pair runs once around the whole class,
    // init() and cleanup() run around each test and each of its data rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row. Renaming one of a pair without the other leaves the test without its rows.
    void dialogOfEachDepartment_data();
    void dialogOfEachDepartment();
    void transactionStatements_data();
    void transactionStatements();
    void storedRecordResetsTheDialog();
    void rounding_data();
    void rounding();
    void amountFilter_data();
    void amountFilter();
    void refusedEntries_data();
    void refusedEntries();
    void nonAdminStampsTheMoment();
    void serverErrorRollsBack_data();
    void serverErrorRollsBack();
    void connectionLostMidTransaction_data();
    void connectionLostMidTransaction();
    void doubleSubmitStoresOne();
    void waitsForAnotherChange();
    void failedReloadStillClosesTheDialog();

private:
    ViewRecord *openViewer(int pxId);
    AlertDialog *openAddDialog(ViewRecord *viewer);
    // Looks the field up by object name among all descendants. A name that matches nothing gives
    // null, so the names used here must stay in step with those the dialog sets.
    static QLineEdit *field(AlertDialog *dialog, const char *name)
    {
        return dialog->findChild<QLineEdit *>(QLatin1String(name));
    }
    // Replaces the old text: insert() first removes the selection, so even an empty text clears
    // the field. The field's input check sees the whole new text at once, which differs from
    // typing it, as amountFilter() shows.
    static void paste(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        edit->insert(text); // one edit, as a paste
    }
    static void pickBranch(AlertDialog *dialog, const QString &branch);
    static void fill(AlertDialog *dialog, const QString &procedure, const QString &charged, const QString &paid,
                     const QString &branch);
    // Taps SUBMIT and waits until the attempt has ended.
    bool submit(AlertDialog *dialog, ViewRecordState *state, int ms = 30000);
    // An attempt counts as ended when neither department's flag is set and no other change is
    // running. Checking both flags lets the same helper serve dental and optical tests.
    static bool idle(const ViewRecordState *s)
    {
        return !s->isAddingRecord && !s->isAddingOpticalRecord && !s->isChanging();
    }
    // Everything the record and balance tables of both departments hold.
    QString snapshot();

    QTemporaryDir m_dir;
    // Shared by all tests and used for seeding and for reading results directly, apart from what
    // the viewer claims to have stored.
    std::unique_ptr<TestDatabase> m_db;
    // Keeps the statements in the order they were sent and can run a hook before a chosen one,
    // which is how a connection is cut in the middle of a transaction.
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<Navigator> m_nav;
};

// The session comes first, then the database, then useService(), and the recorder last.
void TestAddRecord::initTestCase()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

// Takes things down in the reverse order: the recorder goes first, the service then forgets its
// connection state, and the database is released last.
void TestAddRecord::cleanupTestCase()
{
    m_recorder.reset();
    MySQLService::instance().forget();
    m_db.reset();
}

// Brings the server to the same known content before each run, including after a test that stopped
// halfway.
void TestAddRecord::init()
{
    // Rows are seeded below with fixed ids, so leftovers would clash with them or change the
    // counts and balances the tests expect.
    for (const char *table : {"patientinfo", "opticalPatientInfo", "PatientBalances", "opticalPatientBalances",
                              "TreatmentRecord", "opticalTreatmentRecord", "branches"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // serverErrorRollsBack() creates these triggers and does not drop them itself. They must go
    // before the seeding below, since a trigger left on a balance or record insert would refuse
    // the seed rows too. With both prefixes this covers names such as refuse_record_insert and
    // optical_refuse_balance_update.
    for (const char *trigger : {"refuse_balance_insert", "refuse_record_insert", "refuse_balance_update"})
        for (const char *prefix : {"", "optical_"})
            m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(QLatin1String(prefix), QLatin1String(trigger)));
    // South belongs to neither patient, so dialogOfEachDepartment() can tell the patient's own
    // branches from the full list.
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')"));
    // 7 has records and a balance; 8 has neither yet.
    for (const char *table : {"patientinfo", "opticalPatientInfo"}) {
        // Patient 7 has two branches in one text, parted by a slash; the dialog is expected to
        // offer them as two entries, Main and North.
        m_db->exec(QStringLiteral("INSERT INTO %1 (PatientID, name, birthdate, branch) VALUES"
                                  " (7, 'Maria Santos', '1990-03-15', 'Main/North'),"
                                  " (8, 'Ben Cruz', '2001-01-01', 'North')")
                       .arg(QLatin1String(table)));
    }
    // The subtotal is charged less paid, 1500 - 200.5 = 1299.5, and equals the balance seeded for
    // patient 7 below. A new record must add to that figure.
    m_db->exec(QStringLiteral("INSERT INTO TreatmentRecord (TreatmentID, treatmentdate, dentist, proce, amountcharged,"
                              " amountpaid, PatientID, subtotaltobal, branch) VALUES"
                              " (11, '2025-01-05 00:00:00', 'Dr. Cruz', 'Cleaning', 1500, 200.5, 7, 1299.5, 'Main')"));
    // The optical figures differ from the dental ones, 50 - 7.75 = 42.25, so a write to the wrong
    // department's table shows up in the balance.
    m_db->exec(QStringLiteral("INSERT INTO opticalTreatmentRecord (TreatmentID, treatmentdate, optometrist, proce,"
                              " amountcharged, amountpaid, PatientID, subtotaltobal, branch) VALUES"
                              " (21, '2025-02-01 00:00:00', 'Dr. Lim', 'Eye exam', 50, 7.75, 7, 42.25, 'North')"));
    m_db->exec(QStringLiteral("INSERT INTO PatientBalances VALUES (7, 1299.5)"));
    m_db->exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (7, 42.25)"));
    AccInfo::acc->clear();
    // The apostrophe is there on purpose: the name ends up inside a quoted SQL value, where it has
    // to appear doubled as O''Hara.
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Dr. O'Hara"));
    MessageLog::instance().clear();
    m_recorder->clear();
    // Hooks are cleared apart from the statements, so a connection cut set up by one test cannot
    // strike in the next.
    m_recorder->clearHooks();
}

// The navigator goes first, then the close is given time to settle. The fixed date is lifted last,
// or the day set by dialogOfEachDepartment() would hold for later tests as well.
void TestAddRecord::cleanup()
{
    m_nav.reset();
    PageTest::settleAfterClose();
    Format::setTodayForTests(std::nullopt);
}

// Shows a viewer for the given patient and waits for its data. The patient id is stored before the
// viewer is created. Sign in before calling this, as all the tests do.
ViewRecord *TestAddRecord::openViewer(int pxId)
{
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(pxId));
    auto *viewer = new ViewRecord;
    m_nav = PageTest::showOnNavigator(viewer);
    ViewerTest::waitLoaded(viewer);
    // Drops the statements of the first load, so a later comparison begins with the first
    // statement sent after it.
    m_recorder->clear();
    return viewer;
}

// Opens the dialog as a user would, from the speed dial, and returns null if there is no dial or
// if something else came up. Callers check the result before they use it.
AlertDialog *TestAddRecord::openAddDialog(ViewRecord *viewer)
{
    SpeedDial *dial = viewer->speedDial();
    if (!dial)
        return nullptr;
    // "Add Record" of the dental dial, the unlabelled last entry of the optical one.
    const QStringList labels = dial->labels();
    // The two dials name the entry differently, so the department decides which label to search
    // for. An empty QString finds the entry without a label, and indexOf() gives -1 when there is
    // no match.
    dial->trigger(int(viewer->state()->isDental() ? labels.indexOf(QStringLiteral("Add Record"))
                                                  : labels.indexOf(QString())));
    PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; });
    AlertDialog *dialog = MessageLog::instance().topDialog();
    // The title is checked because the wait above ends on whatever dialog comes up first.
    return dialog && dialog->title() == QLatin1String("Add Record") ? dialog : nullptr;
}

void TestAddRecord::pickBranch(AlertDialog *dialog, const QString &branch)
{
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("branchBox"));
    const int at = box->findText(branch);
    // QComboBox sends activated() for a user's choice but not for setCurrentIndex(), so a listener
    // on that signal would miss the change unless it is sent by hand.
    box->setCurrentIndex(at);
    Q_EMIT box->activated(at); // as a pick from the list
}

// Fills every input except the date, which tests set through the viewer's state or the day picker.
// The branch must be in the patient's list; "Branch" selects the entry that stands for no choice.
void TestAddRecord::fill(AlertDialog *dialog, const QString &procedure, const QString &charged, const QString &paid,
                         const QString &branch)
{
    paste(field(dialog, "procedureField"), procedure);
    paste(field(dialog, "amountChargedField"), charged);
    paste(field(dialog, "amountPaidField"), paid);
    pickBranch(dialog, branch);
}

// Returns false if the attempt is still running after ms milliseconds. A test may call it while an
// attempt is already under way; the extra click must then start nothing, and the call serves as a
// wait.
bool TestAddRecord::submit(AlertDialog *dialog, ViewRecordState *state, int ms)
{
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    QElapsedTimer clock;
    clock.start();
    // Gives the attempt a moment to get going. Without it, the loop could find the state idle
    // before anything had started and return too early.
    spinFor(10);
    while (!idle(state) && clock.elapsed() < ms)
        spinFor(10);
    // Lets work queued at the end of the attempt, such as closing the dialog, run before the
    // caller looks at the result.
    spinFor(20);
    return idle(state);
}

QString TestAddRecord::snapshot()
{
    QString out;
    // Each query is ordered by id, because SQL promises no row order without it and equal tables
    // could otherwise give different texts.
    for (const char *sql :
         {"SELECT * FROM PatientBalances ORDER BY PatientID", "SELECT * FROM opticalPatientBalances ORDER BY PatientID",
          "SELECT * FROM TreatmentRecord ORDER BY TreatmentID",
          "SELECT * FROM opticalTreatmentRecord ORDER BY TreatmentID"}) {
        // The query heads its rows, so an empty table still leaves a mark and a row that moved to
        // another table makes a difference.
        out += QLatin1String(sql) + QLatin1Char('\n');
        for (const auto &row : m_db->rows(QLatin1String(sql))) {
            QStringList cells;
            for (const auto &cell : row)
                cells << cell.value_or(QStringLiteral("NULL"));
            out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

void TestAddRecord::dialogOfEachDepartment_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("role");
    // Each department is tried with an Admin and with one other role, since the date button
    // depends on the role and the label font on the department.
    QTest::newRow("dental, Admin") << "Dental" << "Admin";
    QTest::newRow("dental, Receptionist") << "Dental" << "Receptionist";
    QTest::newRow("optical, Admin") << "Optical" << "Admin";
    QTest::newRow("optical, Branch Head") << "Optical" << "Branch Head";
}

void TestAddRecord::dialogOfEachDepartment()
{
    QFETCH(QString, department);
    QFETCH(QString, role);
    const bool admin = role == QLatin1String("Admin");
    const bool dental = department == QLatin1String("Dental");
    // Fixes today before the viewer opens, so the date text it starts with is known and does not
    // depend on the day of the run.
    Format::setTodayForTests(QDate(2026, 6, 4));
    PageTest::signIn(role, department);
    ViewRecord *viewer = openViewer(7);
    ViewRecordState *s = viewer->state();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    QCOMPARE(dialog->actionLabels(), (QStringList{"CANCEL", "SUBMIT"}));

    QStringList labels;
    for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("fieldLabel")))
        labels << label->text();
    QCOMPARE(labels, (QStringList{"Date", "Procedure", "Amount Charged", "Amount Paid"}));
    const QFont labelFont = dialog->findChild<QLabel *>(QStringLiteral("fieldLabel"))->font();
    QCOMPARE(labelFont.weight(), QFont::Black);
    // Checks both directions in one line: optical labels must use Montserrat and dental ones must
    // not.
    QCOMPARE(labelFont.family() == QLatin1String("Montserrat"), !dental);

    // The Date shows the viewer's text; only an Admin may pick another day.
    QLineEdit *date = field(dialog, "dateField");
    QVERIFY(date->isReadOnly());
    QCOMPARE(date->text(), QStringLiteral("Jun 4, 2026"));
    auto *pick = dialog->findChild<QToolButton *>(QStringLiteral("datePickerButton"));
    // For other roles the button must be missing altogether, not just disabled.
    QCOMPARE(pick != nullptr, admin);
    if (pick) {
        pick->click();
        auto *picker = m_nav->findChild<DayPicker *>();
        QVERIFY(picker);
        QCOMPARE(picker->calendar()->selectedDate(), QDate(2026, 6, 4));
        picker->accept(QDate(2024, 2, 29));
        // The picked day reaches the field asynchronously, hence the retry. The next line checks
        // that the state holds the same text, because the state is what survives when the dialog
        // closes.
        QTRY_COMPARE_WITH_TIMEOUT(date->text(), QStringLiteral("Feb 29, 2024"), 10000);
        QCOMPARE(s->dateText.text(), QStringLiteral("Feb 29, 2024"));
    }
    QCOMPARE(field(dialog, "procedureField")->maxLength(), 255);

    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("branchBox"));
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // South is in the branches table but not in patient 7's text, so it must not be listed. The
    // first entry is a prompt, which refusedEntries() shows is not accepted as a branch.
    QCOMPARE(items, (QStringList{"Branch", "Main", "North"}));
    QCOMPARE(box->currentText(), QStringLiteral("Branch"));

    // Saves a picture of the filled dialog when the environment variable names a folder, and is
    // skipped otherwise. The texts it enters are overwritten by the next fill(), so the checks
    // below hold either way.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty() && admin) {
        fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("1500"), QStringLiteral("200.5"),
             QStringLiteral("North"));
        spinFor(50);
        m_nav->grab().save(QDir(dir).filePath(dental ? QStringLiteral("addrec-dental.png")
                                                     : QStringLiteral("addrec-optical.png")));
    }

    // CANCEL keeps every text and the branch for the next opening.
    fill(dialog, QStringLiteral("Filling"), QStringLiteral("800"), QStringLiteral("100"), QStringLiteral("Main"));
    QCOMPARE(s->recordBranch, QStringLiteral("Main"));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QTRY_VERIFY_WITH_TIMEOUT(!MessageLog::instance().topDialog(), 10000);
    // Opening, filling and cancelling the dialog must send nothing to the server.
    QVERIFY(m_recorder->statements().isEmpty());
    dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    QCOMPARE(field(dialog, "procedureField")->text(), QStringLiteral("Filling"));
    QCOMPARE(field(dialog, "amountChargedField")->text(), QStringLiteral("800"));
    QCOMPARE(field(dialog, "amountPaidField")->text(), QStringLiteral("100"));
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("branchBox"))->currentText(), QStringLiteral("Main"));
    // So does a tap outside the panel.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!MessageLog::instance().topDialog(), 10000);
    // The dialog is gone by now, so this reads the state, which owns the entered text between
    // openings.
    QCOMPARE(s->procedureText.text(), QStringLiteral("Filling"));
}

void TestAddRecord::transactionStatements_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("pxId");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("balance");
    // %1 takes the patient id. The text holds the rules for writing values: single quotes are
    // doubled, :id inside the procedure is left alone, and an amount typed as 1500 is sent as
    // 1500.0.
    const QString dentalInsert = QStringLiteral(
        "INSERT INTO TreatmentRecord(treatmentdate, dentist, proce, amountcharged, amountpaid, PatientID,"
        " subtotaltobal, branch) VALUES('2024-02-29', 'Dr. O''Hara', 'Patient''s crown: :id', 1500.0, 200.5, %1,"
        " 1299.5, 'North');");
    const QString opticalInsert = QStringLiteral(
        "INSERT INTO opticalTreatmentRecord(treatmentdate, optometrist, proce, amountcharged, amountpaid, PatientID,"
        " subtotaltobal, branch) VALUES('2024-02-29', 'Dr. O''Hara', 'Patient''s crown: :id', 1500.0, 200.5, %1,"
        " 1299.5, 'North');");
    // The count finds no records for patient 8, so a balance row of 0 is inserted first; the
    // UPDATE later would otherwise match no row and the amount would be lost. The three SELECTs
    // after COMMIT are the viewer's reload.
    QTest::newRow("dental, first record") << "Dental" << 8
        << QStringList{"START TRANSACTION;", "SELECT COUNT(PatientID) FROM TreatmentRecord WHERE PatientID = 8;",
                       "INSERT INTO PatientBalances(PatientID, balance) VALUES(8, 0);", dentalInsert.arg(8),
                       "UPDATE PatientBalances SET balance = balance + 1299.5 WHERE PatientID = 8;", "COMMIT;",
                       "SELECT * FROM patientinfo WHERE PatientID = 8;",
                       "SELECT * FROM PatientBalances WHERE PatientID = 8;",
                       "SELECT * FROM TreatmentRecord WHERE PatientID = 8 ORDER BY treatmentdate DESC;"}
        << "1299.5";
    // Patient 7 already has a record, so the balance insert must be left out. The balance becomes
    // 1299.5 + 1299.5 = 2599.
    QTest::newRow("dental, later record") << "Dental" << 7
        << QStringList{"START TRANSACTION;", "SELECT COUNT(PatientID) FROM TreatmentRecord WHERE PatientID = 7;",
                       dentalInsert.arg(7),
                       "UPDATE PatientBalances SET balance = balance + 1299.5 WHERE PatientID = 7;", "COMMIT;",
                       "SELECT * FROM patientinfo WHERE PatientID = 7;",
                       "SELECT * FROM PatientBalances WHERE PatientID = 7;",
                       "SELECT * FROM TreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;"}
        << "2599";
    QTest::newRow("optical, first record") << "Optical" << 8
        << QStringList{"START TRANSACTION;", "SELECT COUNT(PatientID) FROM opticalTreatmentRecord WHERE PatientID = 8;",
                       "INSERT INTO opticalPatientBalances(PatientID, balance) VALUES(8, 0);", opticalInsert.arg(8),
                       "UPDATE opticalPatientBalances SET balance = balance + 1299.5 WHERE PatientID = 8;", "COMMIT;",
                       "SELECT * FROM opticalPatientInfo WHERE PatientID = 8;",
                       "SELECT * FROM opticalPatientBalances WHERE PatientID = 8;",
                       "SELECT * FROM opticalTreatmentRecord WHERE PatientID = 8 ORDER BY treatmentdate DESC;"}
        << "1299.5";
    // Starts from the optical balance: 42.25 + 1299.5 = 1341.75.
    QTest::newRow("optical, later record") << "Optical" << 7
        << QStringList{"START TRANSACTION;", "SELECT COUNT(PatientID) FROM opticalTreatmentRecord WHERE PatientID = 7;",
                       opticalInsert.arg(7),
                       "UPDATE opticalPatientBalances SET balance = balance + 1299.5 WHERE PatientID = 7;", "COMMIT;",
                       "SELECT * FROM opticalPatientInfo WHERE PatientID = 7;",
                       "SELECT * FROM opticalPatientBalances WHERE PatientID = 7;",
                       "SELECT * FROM opticalTreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;"}
        << "1341.75";
}

void TestAddRecord::transactionStatements()
{
    QFETCH(QString, department);
    QFETCH(int, pxId);
    QFETCH(QStringList, expected);
    QFETCH(QString, balance);
    PageTest::signIn(QStringLiteral("Admin"), department);
    ViewRecord *viewer = openViewer(pxId);
    ViewRecordState *s = viewer->state();
    // An Admin's record takes its date from this text. It carries no time, so the INSERT has a
    // bare date and the server stores midnight, as checked below.
    s->dateText.setText(QStringLiteral("Feb 29, 2024"));
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    // A value that looks like a placeholder stays a value.
    fill(dialog, QStringLiteral("Patient's crown: :id"), QStringLiteral("1500"), QStringLiteral("200.5"),
         QStringLiteral("North"));
    QVERIFY(submit(dialog, s));

    // Compares the whole list, so a statement that is added, missing or out of order fails the
    // test, not just one with the wrong text.
    QCOMPARE(m_recorder->statements(), expected);
    QVERIFY(MessageLog::instance().barTexts().isEmpty());
    const QString records = department == QLatin1String("Dental") ? QStringLiteral("TreatmentRecord")
                                                                  : QStringLiteral("opticalTreatmentRecord");
    const QString balances = department == QLatin1String("Dental") ? QStringLiteral("PatientBalances")
                                                                   : QStringLiteral("opticalPatientBalances");
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = %2").arg(balances).arg(pxId)),
             balance);
    // The LIKE leaves out patient 7's seeded Cleaning row. QString::arg() does not shorten a
    // doubled percent sign, so the server gets two wildcards, which match the same rows as one.
    const auto stored = m_db->rows(QStringLiteral("SELECT treatmentdate, proce, amountcharged, amountpaid,"
                                                  " subtotaltobal, branch FROM %1 WHERE PatientID = %2"
                                                  " AND proce LIKE 'Patient%%'")
                                       .arg(records)
                                       .arg(pxId));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(0), std::optional<QString>(QStringLiteral("2024-02-29 00:00:00")));
    QCOMPARE(stored.first().value(1), std::optional<QString>(QStringLiteral("Patient's crown: :id")));
    QCOMPARE(stored.first().value(4), std::optional<QString>(QStringLiteral("1299.5")));
    QCOMPARE(stored.first().value(5), std::optional<QString>(QStringLiteral("North")));
    // The viewer shows what it reloaded.
    QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("balanceLabel"))->text(), QStringLiteral("Balance: ") + balance);
    // Patient 7 had one seeded record and now has two; patient 8 has just the new one.
    QCOMPARE(s->records.size(), pxId == 7 ? 2 : 1);
}

void TestAddRecord::storedRecordResetsTheDialog()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(7);
    ViewRecordState *s = viewer->state();
    s->dateText.setText(QStringLiteral("Jan 6, 2025"));
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    // A QPointer turns null when its object is deleted, so this can prove later that the dialog
    // was destroyed and not merely hidden.
    QPointer<AlertDialog> first(dialog);
    // A payment with no charge gives a negative subtotal, 0 - 299.5 = -299.5, and brings the
    // balance from 1299.5 down to 1000.
    fill(dialog, QStringLiteral("Payment"), QStringLiteral("0"), QStringLiteral("299.5"), QStringLiteral("Main"));
    // The name is removed after the dialog is open, so the test also shows that it is read when
    // the record is submitted, not when the dialog is built.
    AccInfo::acc->remove(SessionKeys::name); // a session without a name
    QVERIFY(submit(dialog, s));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT dentist FROM TreatmentRecord WHERE proce = 'Payment'")),
             QStringLiteral("null"));
    QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!MessageLog::instance().topDialog(), 10000);
    QCOMPARE(s->procedureText.text(), QString());
    QCOMPARE(s->amountChargedText.text(), QString());
    QCOMPARE(s->amountPaidText.text(), QString());
    QCOMPARE(s->recordBranch, QStringLiteral("Branch"));
    // The date is the one entry that is kept after a record is stored; the other texts and the
    // branch go back to their start values.
    QCOMPARE(s->dateText.text(), QStringLiteral("Jan 6, 2025"));
    QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("balanceLabel"))->text(), QStringLiteral("Balance: 1000"));
    // Records are sorted by date, newest first. Jan 6, 2025 is one day after the seeded record, so
    // the payment must be in row 0.
    QCOMPARE(viewer->recordsTable()->cellText(0, 1), QStringLiteral("Payment"));

    dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    QCOMPARE(field(dialog, "procedureField")->text(), QString());
    QCOMPARE(field(dialog, "amountChargedField")->text(), QString());
    QCOMPARE(field(dialog, "amountPaidField")->text(), QString());
    QCOMPARE(field(dialog, "dateField")->text(), QStringLiteral("Jan 6, 2025"));
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("branchBox"))->currentText(), QStringLiteral("Branch"));
    QVERIFY(dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
}

void TestAddRecord::rounding_data()
{
    // The charge is stored as typed and only the subtotal is rounded to cents. The last column is
    // the amount by which the balance has to move.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("charged");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("storedCharged");
    QTest::addColumn<QString>("subtotal");
    QTest::addColumn<double>("change");
    QTest::newRow("charged and paid alike") << "Receptionist" << "100" << "100" << "100" << "0" << 0.0;
    QTest::newRow("99.999 keeps its charge, moves 100") << "Receptionist" << "99.999" << "0" << "99.999" << "100"
                                                        << 100.0;
    QTest::newRow("1500 less 200.5") << "Receptionist" << "1500" << "200.5" << "1500" << "1299.5" << 1299.5;
    QTest::newRow("digits with a point at either end") << "Receptionist" << "5." << ".5" << "5" << "4.5" << 4.5;
    // 0.125 is exact in binary, so this is a true tie: rounding half to even would give 0.12,
    // while 0.13 is expected.
    QTest::newRow("half a cent up") << "Receptionist" << "0.125" << "0" << "0.125" << "0.13" << 0.13;
    // The doubles subtract to 0.00499...; the amounts as typed make a half cent.
    QTest::newRow("half a cent from a difference") << "Receptionist" << "0.019" << "0.014" << "0.019" << "0.01"
                                                   << 0.01;
    // Subtracting a negative payment raises the subtotal: 0 - (-100) = 100.
    QTest::newRow("Admin's negative payment") << "Admin" << "0" << "-100" << "0" << "100" << 100.0;
    // Shows the direction of rounding below zero: -0.125 must become -0.13, where rounding ties
    // upward would give -0.12.
    QTest::newRow("Admin's negative half away from zero") << "Admin" << "-0.125" << "0" << "-0.125" << "-0.13"
                                                          << -0.13;
}

void TestAddRecord::rounding()
{
    QFETCH(QString, role);
    QFETCH(QString, charged);
    QFETCH(QString, paid);
    QFETCH(QString, storedCharged);
    QFETCH(QString, subtotal);
    QFETCH(double, change);
    PageTest::signIn(role, QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(7);
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Rounding"), charged, paid, QStringLiteral("Main"));
    QVERIFY(submit(dialog, viewer->state()));
    const auto stored = m_db->rows(
        QStringLiteral("SELECT amountcharged, subtotaltobal FROM TreatmentRecord WHERE proce = 'Rounding'"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(0), std::optional<QString>(storedCharged));
    QCOMPARE(stored.first().value(1), std::optional<QString>(subtotal));
    // Read as a double and compared within 1e-9, because a sum such as 1299.5 + 0.13 need not be
    // exact in binary. On failure all 17 digits are printed, so a tiny difference can be seen.
    const double balance = m_db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 7")).toDouble();
    QVERIFY2(qAbs(balance - (1299.5 + change)) < 1e-9, qPrintable(QString::number(balance, 'g', 17)));
}

void TestAddRecord::amountFilter_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("pasted"); // kept of the whole text entered at once
    QTest::addColumn<QString>("typed");  // kept when typed key by key
    QTest::newRow("minus, non-Admin") << "Receptionist" << "-5" << "" << "5";
    QTest::newRow("minus, Admin") << "Admin" << "-5" << "-5" << "-5";
    // A paste is kept up to the first character that is refused, here the second point, which
    // leaves 12.3. When typed, that key alone is dropped and the 4 still arrives, which gives
    // 12.34.
    QTest::newRow("second point") << "Receptionist" << "12.3.4" << "12.3" << "12.34";
    QTest::newRow("a letter") << "Receptionist" << "1a2" << "1" << "12";
    QTest::newRow("point alone") << "Receptionist" << "." << "." << ".";
    QTest::newRow("minus alone, non-Admin") << "Receptionist" << "-" << "" << "";
    QTest::newRow("minus alone, Admin") << "Admin" << "-" << "-" << "-";
    // The first minus is accepted and the second refused. The paste stops there with a lone minus,
    // while typing goes on to -5.
    QTest::newRow("second minus, Admin") << "Admin" << "--5" << "-" << "-5";
    // These are digits in Unicode but not 0 to 9, so a check that accepts any Unicode digit would
    // fail this row.
    QTest::newRow("other scripts' digits") << "Receptionist" << "\u0661\u0662" << "" << "";
}

void TestAddRecord::amountFilter()
{
    QFETCH(QString, role);
    QFETCH(QString, input);
    QFETCH(QString, pasted);
    QFETCH(QString, typed);
    PageTest::signIn(role, QStringLiteral("Optical"));
    ViewRecord *viewer = openViewer(7);
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    // The paste goes to one field and the typing to the other, so both amount fields are shown to
    // have the filter.
    QLineEdit *charged = field(dialog, "amountChargedField");
    QLineEdit *paid = field(dialog, "amountPaidField");
    paste(charged, input);
    QCOMPARE(charged->text(), pasted);
    QCOMPARE(viewer->state()->amountChargedText.text(), pasted);
    // Key by key, any script.
    for (const QChar c : input) {
        // The event carries the character as its text and no key code, since QLineEdit inserts the
        // text of the event. That way characters without a key of their own can be sent too.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(paid, &press);
    }
    QCOMPARE(paid->text(), typed);
    // The state must hold the filtered text and not the raw input, because it fills the dialog
    // again at the next opening.
    QCOMPARE(viewer->state()->amountPaidText.text(), typed);
}

void TestAddRecord::refusedEntries_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("charged");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("branch");
    QTest::newRow("no procedure") << "Receptionist" << "" << "100" << "0" << "North";
    QTest::newRow("no amount charged") << "Receptionist" << "Cleaning" << "" << "0" << "North";
    // A lone point or minus gets past the input filter, as amountFilter() shows, because it may be
    // the start of a number. The check at submit therefore has to refuse it.
    QTest::newRow("a point alone") << "Receptionist" << "Cleaning" << "100" << "." << "North";
    QTest::newRow("a minus alone") << "Admin" << "Cleaning" << "-" << "0" << "North";
    QTest::newRow("branch left on Branch") << "Admin" << "Cleaning" << "100" << "0" << "Branch";
}

void TestAddRecord::refusedEntries()
{
    QFETCH(QString, role);
    QFETCH(QString, procedure);
    QFETCH(QString, charged);
    QFETCH(QString, paid);
    QFETCH(QString, branch);
    PageTest::signIn(role, QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(8);
    ViewRecordState *s = viewer->state();
    const QString before = snapshot();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, procedure, charged, paid, branch);
    // Clicks directly instead of calling submit(), which would wait until the attempt was over and
    // miss the state while the bar is shown.
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    // The bar is shown and awaited; the spinner stands in for the actions.
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::invalidText}, 10000);
    QVERIFY(s->isAddingRecord);
    QVERIFY(!dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
    // Used here for its wait. The flag is still set, so its click on the hidden button must not
    // begin another attempt.
    QVERIFY(submit(dialog, s));
    // The refusal must come before the transaction starts, so not even START TRANSACTION may have
    // been sent.
    QVERIFY(m_recorder->statements().isEmpty());
    QCOMPARE(snapshot(), before);
    // Everything stays for a correction.
    QCOMPARE(MessageLog::instance().topDialog(), dialog);
    QVERIFY(dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
    QCOMPARE(field(dialog, "procedureField")->text(), procedure);
    QCOMPARE(field(dialog, "amountChargedField")->text(), charged);
    QCOMPARE(s->recordBranch, branch);
}

void TestAddRecord::nonAdminStampsTheMoment()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
    ViewRecord *viewer = openViewer(8);
    viewer->state()->dateText.setText(QStringLiteral("Jan 1, 2020")); // ignored
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Frame repair"), QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("North"));
    // One second of slack on either side keeps the test from failing on the edge of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(submit(dialog, viewer->state()));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // Index 3 is the record's INSERT, because patient 8 has no records yet: START, the count and
    // the balance row come before it. If fewer statements were sent, value() gives an empty text
    // and the match below fails.
    const QString insert = m_recorder->statements().value(3);
    const QRegularExpression stamp(QStringLiteral("VALUES\\('(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)', 'Dr\\. O''Hara',"));
    const QRegularExpressionMatch m = stamp.match(insert);
    QVERIFY2(m.hasMatch(), qPrintable(insert));
    const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp has whole seconds, so the milliseconds are taken off the lower bound. With a bound
    // of 10:00:04.700, a stamp of 10:00:04 would otherwise seem too early.
    QVERIFY(at >= before.addMSecs(-before.time().msec()) && at <= after);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT treatmentdate FROM opticalTreatmentRecord WHERE PatientID = 8")),
             m.captured(1));
    // 300 charged and 300 paid leave 0, but the balance row must exist all the same.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 8")),
             QStringLiteral("0"));
}

void TestAddRecord::serverErrorRollsBack_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("pxId");
    // Holds the trigger's name, event and table, which the test puts into CREATE TRIGGER. The name
    // has to be among those init() drops, or the trigger would outlive its test.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("failing"); // the statement the server refuses
    // Patient 8 is used where the balance row has to be inserted, patient 7 where that step is
    // skipped. The rows thus fail at different depths, with up to two earlier inserts to undo.
    QTest::newRow("dental, balance row of a first record")
        << "Dental" << 8 << "refuse_balance_insert BEFORE INSERT ON PatientBalances" << "INSERT INTO PatientBalances";
    QTest::newRow("dental, record after the new balance row")
        << "Dental" << 8 << "refuse_record_insert BEFORE INSERT ON TreatmentRecord" << "INSERT INTO TreatmentRecord";
    QTest::newRow("dental, balance after the record")
        << "Dental" << 7 << "refuse_balance_update BEFORE UPDATE ON PatientBalances" << "UPDATE PatientBalances";
    QTest::newRow("optical, balance after a first record and its balance row")
        << "Optical" << 8 << "optical_refuse_balance_update BEFORE UPDATE ON opticalPatientBalances"
        << "UPDATE opticalPatientBalances";
    QTest::newRow("optical, record")
        << "Optical" << 7 << "optical_refuse_record_insert BEFORE INSERT ON opticalTreatmentRecord"
        << "INSERT INTO opticalTreatmentRecord";
}

void TestAddRecord::serverErrorRollsBack()
{
    QFETCH(QString, department);
    QFETCH(int, pxId);
    QFETCH(QString, trigger);
    QFETCH(QString, failing);
    // SIGNAL raises an error inside the trigger, so the server refuses that one statement while
    // the connection stays up. The trigger is created after init() has seeded the tables, which it
    // would otherwise block.
    m_db->exec(QStringLiteral("CREATE TRIGGER %1 FOR EACH ROW SIGNAL SQLSTATE '45000'"
                              " SET MESSAGE_TEXT = 'refused by the test'")
                   .arg(trigger));
    PageTest::signIn(QStringLiteral("Receptionist"), department);
    ViewRecord *viewer = openViewer(pxId);
    ViewRecordState *s = viewer->state();
    // Taken after the trigger is in place and before the attempt, so any difference later can only
    // come from a rollback that was incomplete.
    const QString before = snapshot();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("1500"), QStringLiteral("200.5"), QStringLiteral("North"));
    QVERIFY(submit(dialog, s));

    const QStringList sent = m_recorder->transactionStatements();
    QCOMPARE(sent.count(QStringLiteral("ROLLBACK;")), 1); // one attempt, not tried again
    // The refused statement must stand directly before ROLLBACK, which shows that nothing more was
    // sent after the error.
    QVERIFY2(sent.value(sent.size() - 2).startsWith(failing), qPrintable(sent.join(QLatin1Char('\n'))));
    QCOMPARE(sent.last(), QStringLiteral("ROLLBACK;"));
    QVERIFY(!sent.contains(QStringLiteral("COMMIT;")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::failedText});
    QCOMPARE(snapshot(), before);
    // A transaction left open in the service would take in the statements of the next change.
    QVERIFY(!MySQLService::instance().inTransaction());
    // The dialog stays with what was entered, ready for another try.
    QCOMPARE(MessageLog::instance().topDialog(), dialog);
    QVERIFY(dialog->actionButton(QStringLiteral("SUBMIT"))->isVisible());
    QCOMPARE(s->procedureText.text(), QStringLiteral("Cleaning"));
    QCOMPARE(s->recordBranch, QStringLiteral("North"));
}

void TestAddRecord::connectionLostMidTransaction_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("pxId");
    QTest::addColumn<QString>("killBefore");
    // Each row names the start of the statement before which the connection is cut, so the loss
    // strikes at a different step of the transaction.
    QTest::newRow("dental, before the balance row") << "Dental" << 8 << "INSERT INTO PatientBalances";
    QTest::newRow("dental, before the record") << "Dental" << 8 << "INSERT INTO TreatmentRecord";
    QTest::newRow("dental, before the balance") << "Dental" << 7 << "UPDATE PatientBalances";
    QTest::newRow("optical, before COMMIT") << "Optical" << 8 << "COMMIT;";
}

void TestAddRecord::connectionLostMidTransaction()
{
    QFETCH(QString, department);
    QFETCH(int, pxId);
    QFETCH(QString, killBefore);
    PageTest::signIn(QStringLiteral("Receptionist"), department);
    ViewRecord *viewer = openViewer(pxId);
    ViewRecordState *s = viewer->state();
    const QString before = snapshot();
    // Kept to show later that the second attempt had to connect again.
    const int connects = m_recorder->connects();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("1500"), QStringLiteral("200.5"), QStringLiteral("North"));
    // The hook captures this plain pointer. The database lives until cleanupTestCase() and init()
    // clears the hooks, so the pointer stays valid for as long as the hook can run.
    TestDatabase *db = m_db.get();
    m_recorder->before(killBefore, [db] { db->killSessions(); });
    QVERIFY(submit(dialog, s));

    // The statement on the dead connection failed and was not sent again
    // on a new one; nothing was committed.
    const QRegularExpression killed(QLatin1Char('^') + QRegularExpression::escape(killBefore));
    const QStringList sent = m_recorder->transactionStatements();
    // The name is escaped and anchored, so it matches as a plain prefix. One match means the
    // statement was tried once; sending it again on a new connection would run it without the lost
    // steps before it.
    QCOMPARE(sent.filter(killed).size(), 1);
    // In the COMMIT row the statement is recorded although it failed, so one is expected there.
    // The other rows must never get that far.
    QCOMPARE(sent.count(QStringLiteral("COMMIT;")), killBefore == QLatin1String("COMMIT;") ? 1 : 0);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::failedText});
    QCOMPARE(snapshot(), before);
    QVERIFY(!MySQLService::instance().inTransaction());

    // The next attempt works, on a fresh connection.
    m_recorder->clear();
    QVERIFY(submit(dialog, s));
    QVERIFY(m_recorder->connects() > connects);
    // The message log is not cleared between the attempts, so a single entry means the second one
    // reported no failure.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::failedText});
    QVERIFY(m_recorder->statements().contains(QStringLiteral("COMMIT;")));
    const QString balances = department == QLatin1String("Dental") ? QStringLiteral("PatientBalances")
                                                                   : QStringLiteral("opticalPatientBalances");
    // The lost attempt must leave no trace in the sum: 0 + 1299.5 for patient 8, and 1299.5 +
    // 1299.5 = 2599 for patient 7, each amount added once.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = %2").arg(balances).arg(pxId)),
             pxId == 8 ? QStringLiteral("1299.5") : QStringLiteral("2599"));
    QVERIFY(!MessageLog::instance().topDialog());
}

void TestAddRecord::doubleSubmitStoresOne()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(8);
    ViewRecordState *s = viewer->state();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("1500"), QStringLiteral("200.5"), QStringLiteral("North"));
    QAbstractButton *submitButton = dialog->actionButton(QStringLiteral("SUBMIT"));
    // No events are handled between the two clicks, so the second reaches a button that is still
    // shown. The submit() below adds a third while it waits for the end.
    submitButton->click();
    submitButton->click(); // before the first attempt could hide the button
    QVERIFY(submit(dialog, s));
    // One change, ended once (its START may be sent again on a lost connection).
    QCOMPARE(m_recorder->statements().count(QStringLiteral("COMMIT;")), 1);
    QCOMPARE(m_recorder->statements().count(QStringLiteral("ROLLBACK;")), 0);
    QCOMPARE(m_db->count(QStringLiteral("TreatmentRecord"), QStringLiteral("PatientID = 8")), 1);
    // A second record would have doubled this to 2599.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 8")),
             QStringLiteral("1299.5"));
}

void TestAddRecord::waitsForAnotherChange()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
    ViewRecord *viewer = openViewer(7);
    ViewRecordState *s = viewer->state();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("Main"));
    QAbstractButton *submitButton = dialog->actionButton(QStringLiteral("SUBMIT"));
    {
        // A sale or a delete of the viewer holds the connection.
        HeldChange other(s);
        QVERIFY(s->isChanging());
        // The button follows the viewer's state while the dialog is already open, so it must go
        // dead for a change that began after the opening.
        QVERIFY(!submitButton->isEnabled());
        std::function<void()> redraw = [] {};
        // Calls the function directly, because a disabled button ignores click(). This shows that
        // the function itself turns back while another change runs, without sending a statement or
        // leaving its flag set.
        runTask(AddRecordDialog::addOpticalRecord(viewer, redraw));
        QVERIFY(m_recorder->statements().isEmpty());
        QVERIFY(!s->isAddingOpticalRecord);
    }
    // The held change ended with the block above, and the button must come back without the dialog
    // being opened again.
    QVERIFY(submitButton->isEnabled());
    QVERIFY(submit(dialog, s));
    // 42.25 + 10 = 52.25, so the attempt that was turned away added nothing.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7")),
             QStringLiteral("52.25"));
}

void TestAddRecord::failedReloadStillClosesTheDialog()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(7);
    ViewRecordState *s = viewer->state();
    AlertDialog *dialog = openAddDialog(viewer);
    QVERIFY(dialog);
    fill(dialog, QStringLiteral("Cleaning"), QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("Main"));
    // The reload finds no patient row any more.
    m_db->exec(QStringLiteral("DELETE FROM patientinfo WHERE PatientID = 7"));
    // The patient row was removed after the viewer had loaded, so storing the record still works
    // and the failure comes in the reload after COMMIT.
    QVERIFY(submit(dialog, s));
    QVERIFY(m_recorder->statements().contains(QStringLiteral("COMMIT;")));
    // The record counts although the reload failed: 1299.5 + 100 = 1399.5.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT balance FROM PatientBalances WHERE PatientID = 7")),
             QStringLiteral("1399.5"));
    // The message differs from failedText, since the record was stored and entering it again would
    // add it twice.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::reloadFailedText});
    QVERIFY(!MessageLog::instance().topDialog());
    // The viewer keeps what it showed and stays usable.
    QCOMPARE(s->records.size(), 1);
    // Opening the dialog once more shows that no flag was left set that would block the viewer.
    QVERIFY(openAddDialog(viewer));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file, and its meta-object code needs that
// definition.
QTEST_MAIN(TestAddRecord)
#include "test_add_record.moc"
