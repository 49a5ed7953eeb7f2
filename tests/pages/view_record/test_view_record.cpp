/*
 * Drives the record viewer page in a real navigator window against a MySQL test database and
 * compares its state, widgets and SQL statements with known rows. The database, the statement
 * recorder and the session directory last for the whole run, while the tables are refilled before
 * each test and each data row. A viewer test signs in first, then opens the viewer, waits until
 * the load has ended and looks at the result. As the tables are shared, a test that locks or
 * renames one has to undo that before the next refill. The long table test stands apart: it fills
 * a records table by hand and opens no viewer.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/record_date.h"
#include "pages/view_record/records_table.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/spinner.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// The record viewer against the real server: what it reads for each
// department, what it shows, who may do what, and how it fails.
class TestViewRecord final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test knows these four by name: the first two run once around the whole class, init and
    // cleanup around each test function, and around each row when the test has data.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row and reads its columns with QFETCH. The column names and types must match on both
    // sides.
    void loadsItsDepartment_data();
    void loadsItsDepartment();
    void givenDepartmentLeavesTheSessionAlone();
    void patientWithoutRecords();
    void patientValues_data();
    void patientValues();
    void roleGating_data();
    void roleGating();
    void failedLoadOffersTheWayBack_data();
    void failedLoadOffersTheWayBack();
    void reloadSwapsInOneStep();
    void reloadClearsTheOpticalDialogsBusyFlags_data();
    void reloadClearsTheOpticalDialogsBusyFlags();
    void longTableRowsFitTheirText();
    void speedDialEntries();

private:
    // A null pxId leaves the selected patient as it is, and no department lets the viewer take the
    // one of the session.
    ViewRecord *openViewer(const QString &pxId, std::optional<QString> department = std::nullopt);
    // The name must be the object name of a widget below the viewer: findChild returns null
    // otherwise, and the callers use the result without a check.
    QWidget *child(ViewRecord *viewer, const char *name)
    {
        return viewer->findChild<QWidget *>(QLatin1String(name));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    // Cleared at the end of init, so that a test reads only the statements that came after its
    // fixture.
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<Navigator> m_nav;
    // The page below the viewer, there so that the back button has somewhere to return to.
    QWidget *m_base = nullptr;
    // These three are taken by openViewer before the window is shown, because by the time it
    // returns the load may have ended and the first look of the page be gone.
    bool m_loadingAtStart = false;
    bool m_headerHiddenAtStart = false;
    bool m_dialAtStart = false;
};

void TestViewRecord::initTestCase()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

void TestViewRecord::cleanupTestCase()
{
    // Taken down in the reverse order of the setup: the recorder was made last and goes first, and
    // the service forgets the database before the database object is destroyed.
    m_recorder.reset();
    MySQLService::instance().forget();
    m_db.reset();
}

// Puts patient 7 into both the dental and the optical tables, under different names, balances and
// emails. A viewer that reads the wrong department therefore shows wrong values instead of passing
// by chance.
void TestViewRecord::init()
{
    // Emptied, not dropped: the columns stay, and rows added by an earlier test, such as patients
    // 8 and 9 or the extra "Filling" record, are gone.
    for (const char *table : {"patientinfo", "opticalPatientInfo", "PatientBalances", "opticalPatientBalances",
                              "TreatmentRecord", "opticalTreatmentRecord", "branches"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')"));
    // %1 is the table, %2 and %5 add a column with its value, and %3 is the name. %4 stands
    // without quotes because it is SQL text: the dental row passes a quoted address, the optical
    // one a bare NULL. The NULL occupation and the slash in the branch are there for
    // loadsItsDepartment, which expects "null" and two branches.
    const QString patient = QStringLiteral(
        "INSERT INTO %1 (PatientID, name, nickname, sex, birthdate, nationality, occupation, homeaddress,"
        " mobilenumber, telephonenumber, emailaddress, chiefcomplaint, remarks, package, branch%2)"
        " VALUES (7, '%3', 'Mia', 'Female', '1990-03-15', 'Filipino', NULL, '12 Rizal Street',"
        " '09171234567', '(02) 8123-4567', %4, 'Toothache', 'None', 'Ortho package', 'Main/North'%5)");
    m_db->exec(patient.arg(QStringLiteral("patientinfo"), QStringLiteral(", ortho"), QStringLiteral("Maria Santos"),
                           QStringLiteral("'maria@example.com'"), QStringLiteral(", 'O'")));
    m_db->exec(patient.arg(QStringLiteral("opticalPatientInfo"), QString(), QStringLiteral("Olivia Reyes"),
                           QStringLiteral("NULL"), QString()));
    // The rows are out of date order on purpose: sorted newest first they come as 12, 11, 13,
    // which neither insertion order nor the ids would give. Each subtotal is charged minus paid,
    // for example 1500 - 200.5 = 1299.5 and 0 - 500 = -500. Record 12 has no branch and record 13
    // a text long enough to wrap.
    const QString records = QStringLiteral(
        "INSERT INTO %1 (TreatmentID, treatmentdate, %2, proce, amountcharged, amountpaid, PatientID,"
        " subtotaltobal, branch) VALUES"
        " (11, '2025-01-05 00:00:00', 'Dr. Cruz', 'Cleaning', 1500, 200.5, 7, 1299.5, 'Main'),"
        " (12, '2025-03-01 09:30:00', 'Dr. Cruz', 'Payment', 0, 500, 7, -500, NULL),"
        " (13, '2024-12-24 00:00:00', 'Dr. Lim', 'Extraction of a very stubborn lower molar with a long"
        " description that wraps over several lines of the procedure column', 500, 0, 7, 500, 'North')");
    m_db->exec(records.arg(QStringLiteral("TreatmentRecord"), QStringLiteral("dentist")));
    m_db->exec(records.arg(QStringLiteral("opticalTreatmentRecord"), QStringLiteral("optometrist")));
    m_db->exec(QStringLiteral("INSERT INTO PatientBalances VALUES (7, 1299.5)"));
    // The subtotals add up to 1299.5 - 500 + 500 = 1299.5 in both departments, so 42.25 can only
    // come from this table and not from a sum over the records.
    m_db->exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (7, 42.25)"));
    // With the account info emptied, a test that opens the viewer has to sign in first. The
    // selected patient is not cleared here and carries over from the test before.
    AccInfo::acc->clear();
    MessageLog::instance().clear();
    m_recorder->clear();
}

// Qt Test also calls this after a failed check, which leaves the test function at once, so what
// must not reach the next test is undone here.
void TestViewRecord::cleanup()
{
    m_db->exec(QStringLiteral("UNLOCK TABLES")); // a failed check may leave a table held
    m_nav.reset();
    PageTest::settleAfterClose();
    // Drops the date pinned by patientValues, which would otherwise stay in force for the tests
    // that follow.
    Format::setTodayForTests(std::nullopt);
}

// Builds the window with the base page and the viewer on top and returns without waiting for the
// load, so that callers can look at a load under way or at one that fails. Sign in before calling
// it.
ViewRecord *TestViewRecord::openViewer(const QString &pxId, std::optional<QString> department)
{
    // Null and empty differ here: only a null id skips the assignment, which is how a test opens
    // the viewer with no patient chosen.
    if (!pxId.isNull())
        SelectedPatient::selected->setString(SessionKeys::pxID, pxId);
    m_nav = std::make_unique<Navigator>();
    m_nav->resize(1000, 700);
    m_base = new QWidget;
    m_nav->push(m_base);
    auto *viewer = new ViewRecord(std::move(department));
    m_nav->push(viewer);
    // Read before the window is shown: showing it runs the loop, and the
    // first load may be over by then.
    m_loadingAtStart = viewer->state()->isLoading;
    m_headerHiddenAtStart = child(viewer, "recordHeader")->isHidden();
    m_dialAtStart = viewer->speedDial() != nullptr;
    m_nav->show();
    // Only a warning, since QVERIFY leaves with a plain return and cannot be used in a function
    // that returns a pointer. The checks of the calling test decide the outcome.
    if (!QTest::qWaitForWindowExposed(m_nav.get()))
        qWarning("window not exposed");
    return viewer;
}

// ---------------------------------------------------------------------------

void TestViewRecord::loadsItsDepartment_data()
{
    QTest::addColumn<QString>("department");
    // The exact text and order of the queries, so a changed, added or moved statement fails the
    // row.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("balance");
    // The column holding the person who treated the patient, which differs between the two record
    // tables although the table on screen calls it "Encoder" for both.
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("orthoLabel");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("dial");
    QTest::newRow("Dental") << "Dental"
                            << QStringList{"SELECT * FROM patientinfo WHERE PatientID = 7;",
                                           "SELECT * FROM PatientBalances WHERE PatientID = 7;",
                                           "SELECT * FROM TreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;",
                                           "SELECT * FROM branches;"}
                            << "Maria Santos" << "Balance: 1299.5" << "dentist" << "Ortho" << "maria@example.com"
                            << QStringList{"Add Record", "Dental Chart", "Medical History", "Informed Consent",
                                           "Contracts and Forms"};
    // The optical insert gives no ortho value, hence the empty label, and its NULL email is
    // expected as the word "null". The fifth dial entry has an empty label.
    QTest::newRow("Optical") << "Optical"
                             << QStringList{"SELECT * FROM opticalPatientInfo WHERE PatientID = 7;",
                                            "SELECT * FROM opticalPatientBalances WHERE PatientID = 7;",
                                            "SELECT * FROM opticalTreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;",
                                            "SELECT * FROM branches;"}
                             << "Olivia Reyes" << "Balance: 42.25" << "optometrist" << "" << "null"
                             << QStringList{"Warranty", "Replacement", "Lens", "Frame", ""};
    // A department that is neither of the two names is expected to give the same queries, values
    // and dial as "Optical".
    QTest::newRow("None: the optical tables") << "None"
                                              << QStringList{"SELECT * FROM opticalPatientInfo WHERE PatientID = 7;",
                                                             "SELECT * FROM opticalPatientBalances WHERE PatientID = 7;",
                                                             "SELECT * FROM opticalTreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;",
                                                             "SELECT * FROM branches;"}
                                              << "Olivia Reyes" << "Balance: 42.25" << "optometrist" << "" << "null"
                                              << QStringList{"Warranty", "Replacement", "Lens", "Frame", ""};
}

void TestViewRecord::loadsItsDepartment()
{
    QFETCH(QString, department);
    QFETCH(QStringList, statements);
    QFETCH(QString, name);
    QFETCH(QString, balance);
    QFETCH(QString, encoder);
    QFETCH(QString, orthoLabel);
    QFETCH(QString, email);
    QFETCH(QStringList, dial);
    PageTest::signIn(QStringLiteral("Receptionist"), department);
    // A loopback server can answer before the client ever waits: holding the
    // patient tables keeps the first load on its way while the viewer is new.
    m_db->exec(QStringLiteral("LOCK TABLES patientinfo WRITE, opticalPatientInfo WRITE"));
    // The write lock makes other connections wait for the patient tables, so the viewer's first
    // query cannot finish while openViewer takes its snapshots and shows the window. The lock has
    // to be released before waitLoaded, or the load could not end.
    ViewRecord *viewer = openViewer(QStringLiteral("7"));
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(m_loadingAtStart);
    QVERIFY(m_headerHiddenAtStart); // the spinner alone
    QVERIFY(!m_dialAtStart);
    QVERIFY(ViewerTest::waitLoaded(viewer));

    // Compared before anything else is done with the viewer, so the list holds the first load
    // alone.
    QCOMPARE(m_recorder->statements(), statements);
    const ViewRecordState &s = *viewer->state();
    QCOMPARE(s.pxID, 7);
    QCOMPARE(s.patient.name, name);
    QCOMPARE(s.patient.emailAddress, email);
    QCOMPARE(s.patient.occupation, QStringLiteral("null"));
    QCOMPARE(s.patient.birthdate, QStringLiteral("Mar 15, 1990"));
    QCOMPARE(s.patient.orthoLabel, orthoLabel);
    // "Main/North" is split at the slash. The choices put the prompt "Branch" in front of the
    // patient's own branches, while allBranches comes from the branches table and so also holds
    // "South", where this patient is not registered.
    QCOMPARE(s.pxBranches, (QStringList{"Main", "North"}));
    QCOMPARE(s.branchChoices, (QStringList{"Branch", "Main", "North"}));
    QCOMPARE(s.allBranches, (QStringList{"Main", "North", "South"}));
    QCOMPARE(s.recordBranch, QStringLiteral("Branch"));

    QVERIFY(child(viewer, "recordHeader")->isVisible());
    QCOMPARE(static_cast<QLabel *>(child(viewer, "balanceLabel"))->text(), balance);
    QVERIFY(child(viewer, "backButton")->isVisible());
    QVERIFY(child(viewer, "infoButton")->isVisible());
    // The load is over and the header shown, so the button is hidden because of the Receptionist
    // role.
    QVERIFY(!child(viewer, "deleteButton")->isVisible());

    // Newest first, values as stored, "N/A" for a record without a branch.
    RecordsTable *table = viewer->recordsTable();
    QVERIFY(table->isVisible());
    QCOMPARE(table->model()->rowCount(), 3);
    QStringList labels;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        labels << table->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(labels, (QStringList{"Date", "Procedure", "Charged", "Paid", "Encoder", "Branch"}));
    // Row 0 is record 12, row 1 record 11 and row 2 record 13, following the descending treatment
    // date.
    QCOMPARE(table->cellText(0, 0), QStringLiteral("2025-03-01 09:30:00"));
    QCOMPARE(table->cellText(0, 5), QStringLiteral("N/A"));
    QCOMPARE(table->cellText(1, 1), QStringLiteral("Cleaning"));
    QCOMPARE(table->cellText(1, 2), QStringLiteral("1500"));
    QCOMPARE(table->cellText(1, 3), QStringLiteral("200.5"));
    QCOMPARE(table->cellText(1, 4), QStringLiteral("Dr. Cruz"));
    QCOMPARE(table->cellText(2, 4), QStringLiteral("Dr. Lim"));
    QCOMPARE(table->cellText(2, 5), QStringLiteral("North"));
    // Records keep their values under the database column names, so the same cell that reads
    // "Encoder" on screen is found under "dentist" or "optometrist" here.
    QCOMPARE(s.records.value(0).value(encoder), std::optional<QString>(QStringLiteral("Dr. Cruz")));
    // A long procedure makes its row taller than the least height.
    QCOMPARE(table->rowHeight(0), RecordsTable::minRowHeight);
    QVERIFY(table->rowHeight(2) > RecordsTable::minRowHeight);

    QVERIFY(viewer->speedDial());
    QCOMPARE(viewer->speedDial()->labels(), dial);
    // Loading must not rewrite the session: "None" is still "None" although the optical tables
    // were read.
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department), std::optional<QString>(department));
}

// The session says Dental and the argument Optical. The argument has to win for the queries and
// the encoder column, without being written back to the session, and a viewer opened this way gets
// no speed dial.
void TestViewRecord::givenDepartmentLeavesTheSessionAlone()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(QStringLiteral("7"), QStringLiteral("Optical"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    QCOMPARE(m_recorder->statements().value(0), QStringLiteral("SELECT * FROM opticalPatientInfo WHERE PatientID = 7;"));
    QCOMPARE(viewer->state()->patient.name, QStringLiteral("Olivia Reyes"));
    QCOMPARE(viewer->recordsTable()->cellText(1, 4), QStringLiteral("Dr. Cruz"));
    QVERIFY(viewer->state()->departmentGiven);
    QVERIFY(!viewer->speedDial());
    QVERIFY(!viewer->findChild<SpeedDial *>());
    QVERIFY(child(viewer, "deleteButton")->isVisible()); // an Admin still may delete
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department), std::optional<QString>(QStringLiteral("Dental")));
}

// Patient 8 has neither a balance row nor treatment records. The header then says "None" instead
// of a number, and the table keeps its six columns with no rows.
void TestViewRecord::patientWithoutRecords()
{
    PageTest::signIn(QStringLiteral("Doctor"), QStringLiteral("Dental"));
    m_db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, birthdate, branch, ortho)"
                              " VALUES (8, 'New Patient', '2001-01-01', 'South', 'N-O')"));
    ViewRecord *viewer = openViewer(QStringLiteral("8"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    QCOMPARE(static_cast<QLabel *>(child(viewer, "balanceLabel"))->text(), QStringLiteral("Balance: None"));
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 0);
    QCOMPARE(viewer->recordsTable()->model()->columnCount(), 6);
    QCOMPARE(viewer->state()->patient.orthoLabel, QStringLiteral("Non-Ortho"));
}

// Age is the number of days divided by 365 and rounded down: 364 gives 0, 365 gives 1, 730 gives 2
// and 1096 gives 3. Only a capital 'O' counts as "Ortho"; 'o', 'N-O' and NULL all end as
// "Non-Ortho".
void TestViewRecord::patientValues_data()
{
    QTest::addColumn<int>("daysOld");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("ortho"); // SQL text
    QTest::addColumn<QString>("age");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("label");
    QTest::newRow("364 days: 0") << 364 << "Main" << "'O'" << "0" << QStringList{"Branch", "Main"} << "Ortho";
    QTest::newRow("365 days: 1") << 365 << "Main/North" << "'N-O'" << "1" << QStringList{"Branch", "Main", "North"}
                                 << "Non-Ortho";
    // An empty branch text still splits into one entry, the empty string, so the choices hold two
    // items and not one.
    QTest::newRow("leap days not counted apart: 3 x 365 + 1") << 1096 << "" << "'o'" << "3" << QStringList{"Branch", ""}
                                                               << "Non-Ortho";
    // A branch named twice is listed twice, as duplicates are not removed.
    QTest::newRow("no ortho value") << 730 << "North/North" << "NULL" << "2"
                                    << QStringList{"Branch", "North", "North"} << "Non-Ortho";
}

void TestViewRecord::patientValues()
{
    QFETCH(int, daysOld);
    QFETCH(QString, branch);
    QFETCH(QString, ortho);
    QFETCH(QString, age);
    QFETCH(QStringList, choices);
    QFETCH(QString, label);
    const QDate today(2026, 6, 4);
    // Pinned before the viewer opens, since the age and the preset date are worked out from it.
    // For 364 days the birthdate becomes 2025-06-05, one day short of a year of 365 days.
    Format::setTodayForTests(today);
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"));
    m_db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, birthdate, branch, ortho)"
                              " VALUES (9, 'P', '%1', '%2', %3)")
                   .arg(today.addDays(-daysOld).toString(Qt::ISODate), branch, ortho));
    ViewRecord *viewer = openViewer(QStringLiteral("9"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    QCOMPARE(viewer->state()->patient.age, age);
    QCOMPARE(viewer->state()->patient.ageYears(), std::optional<int>(age.toInt()));
    QCOMPARE(viewer->state()->branchChoices, choices);
    QCOMPARE(viewer->state()->patient.orthoLabel, label);
    // With no date picked yet, the date field holds today, here the pinned day.
    QCOMPARE(viewer->state()->dateText.text(), QStringLiteral("Jun 4, 2026"));
}

// Branch Head is in the list to show that the rights below belong to Admin alone and not to senior
// roles in general.
void TestViewRecord::roleGating_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("admin");
    QTest::newRow("Admin") << "Admin" << true;
    QTest::newRow("Branch Head") << "Branch Head" << false;
    QTest::newRow("Receptionist") << "Receptionist" << false;
}

// Takes the same steps for each role and expects them to work for Admin and to have no effect for
// the others: the delete button, the long press on a row and the date picker.
void TestViewRecord::roleGating()
{
    QFETCH(QString, role);
    QFETCH(bool, admin);
    PageTest::signIn(role, QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(QStringLiteral("7"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    ViewRecordState *s = viewer->state();
    QCOMPARE(s->isAdmin, admin);
    QCOMPARE(child(viewer, "deleteButton")->isVisible(), admin);

    // Long press: half a second held on the second row.
    RecordsTable *table = viewer->recordsTable();
    QSignalSpy pressed(table, &RecordsTable::longPressed);
    // Row 1 is record 11, the "Cleaning" one, because the newest record stands in row 0. The point
    // is in viewport coordinates, which is why the mouse events go to the viewport.
    const QPoint at = table->visualRect(table->model()->index(1, 1)).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
    // The event loop has to run while the button is down, or a press timer could not fire. The
    // extra 150 ms leave room for a slow machine.
    spinFor(RecordsTable::longPressMs + 150);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(pressed.size(), admin ? 1 : 0);
    // Without the right, the press must leave the chosen record empty as well as send no signal.
    QCOMPARE(s->chosenRecord.treatmentID, admin ? QStringLiteral("11") : QString());
    if (admin) {
        QCOMPARE(s->chosenRecord.procedure, QStringLiteral("Cleaning"));
        QCOMPARE(s->chosenRecord.subtotaltobal, QStringLiteral("1299.5"));
        QCOMPARE(s->chosenRecord.branch, std::optional<QString>(QStringLiteral("Main")));
        // A short tap is no long press.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        // Waits the full time again after the release, so that a timer the tap failed to stop
        // would show up as a second signal.
        spinFor(RecordsTable::longPressMs + 150);
        QCOMPARE(pressed.size(), 1);
    }

    // The Date field's picker.
    const QString before = s->dateText.text();
    // A QCoro task starts running at the call and goes on until it first has to wait. For an Admin
    // the picker is therefore already open on the next line, while for other roles none is ever
    // made.
    QCoro::Task<bool> picking = pickRecordDate(viewer, s);
    auto *picker = m_nav->findChild<DayPicker *>();
    QCOMPARE(picker != nullptr, admin);
    if (picker) {
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->calendar()->selectedDate(), Format::today());
        // The cell drawn as picked is today's (weeks start on Sunday in en_US).
        auto *days = picker->calendar()->findChild<QAbstractItemView *>();
        QCOMPARE(days->selectionModel()->selectedIndexes().value(0).data().toInt(), Format::today().day());
        QCOMPARE(picker->calendar()->minimumDate(), QDate(1900, 1, 1));
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
        picker->accept(QDate(2024, 2, 29));
    }
    // The task yields true only if a date was taken, so other roles get false and keep the date
    // they had.
    QCOMPARE(runTask(std::move(picking)), admin);
    QCOMPARE(s->dateText.text(), admin ? QStringLiteral("Feb 29, 2024") : before);
    if (admin) {
        // Closed without a date: nothing changes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoro::Task<bool> again = pickRecordDate(viewer, s);
        m_nav->findChild<DayPicker *>()->dismiss();
        QVERIFY(!runTask(std::move(again)));
        QCOMPARE(s->dateText.text(), QStringLiteral("Feb 29, 2024"));
    }
}

void TestViewRecord::failedLoadOffersTheWayBack_data()
{
    QTest::addColumn<QString>("pxId"); // null: the key is missing
    QTest::addColumn<QString>("breakTable");
    QTest::newRow("no such patient") << "999" << "";
    // QString() is null, so openViewer sets no id, whereas "" would be stored as one.
    QTest::newRow("no patient chosen") << QString() << "";
    QTest::newRow("records cannot be read") << "7" << "TreatmentRecord";
    QTest::newRow("branches cannot be read") << "7" << "branches";
}

void TestViewRecord::failedLoadOffersTheWayBack()
{
    QFETCH(QString, pxId);
    QFETCH(QString, breakTable);
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    // Needed because init leaves the selected patient alone: an id from an earlier test would turn
    // the "no patient chosen" row into a normal load.
    SelectedPatient::selected->remove(SessionKeys::pxID);
    // A renamed table makes its query fail on the server while its rows stay intact for the way
    // back.
    if (!breakTable.isEmpty())
        m_db->exec(QStringLiteral("RENAME TABLE %1 TO %1_away").arg(breakTable));
    ViewRecord *viewer = openViewer(pxId);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->loadFailed(), 15000);
    // Renamed back before the checks below, since a failed check returns at once and the next init
    // needs the table for its DELETE.
    if (!breakTable.isEmpty())
        m_db->exec(QStringLiteral("RENAME TABLE %1_away TO %1").arg(breakTable));
    QVERIFY(!viewer->state()->isLoading);
    QVERIFY(MessageLog::instance().contains(QStringLiteral("An error has occurred.")));
    QVERIFY(child(viewer, "backButton")->isVisible());
    // The user is an Admin, so the button is hidden because there is no loaded patient to delete.
    QVERIFY(!child(viewer, "deleteButton")->isVisible());
    QVERIFY(!child(viewer, "infoButton")->isVisible());
    QVERIFY(!viewer->findChild<Spinner *>() || !viewer->findChild<Spinner *>()->isVisible());
    QVERIFY(!viewer->speedDial());
    QTest::mouseClick(child(viewer, "backButton"), Qt::LeftButton);
    QCOMPARE(m_nav->currentPage(), m_base);
}

// Changes the database behind an open viewer and reloads it, first with success and then with a
// failing query. In neither case may the page show an empty or half replaced state on the way.
void TestViewRecord::reloadSwapsInOneStep()
{
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    ViewRecord *viewer = openViewer(QStringLiteral("7"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    ViewRecordState *s = viewer->state();
    // The new record is the latest by date, so it must land in row 0. Its 800 unpaid raise the
    // balance from 1299.5 to 2099.5, which the update below stores.
    m_db->exec(QStringLiteral("INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged,"
                              " amountpaid, PatientID, subtotaltobal, branch)"
                              " VALUES ('2025-04-01 10:00:00', 'Dr. Cruz', 'Filling', 800, 0, 7, 800, 'Main')"));
    m_db->exec(QStringLiteral("UPDATE PatientBalances SET balance = 2099.5 WHERE PatientID = 7"));

    // While it reads, the table and the header keep what they showed: every
    // state the table passes through holds the old rows or the new ones.
    QAbstractItemModel *model = viewer->recordsTable()->model();
    QCOMPARE(model->rowCount(), 3);
    QList<int> seen;
    QStringList balances;
    auto *label = static_cast<QLabel *>(child(viewer, "balanceLabel"));
    // Notes both the row count and the balance text at each signal. A reload that cleared the
    // table before filling it would leave a 0 in the list.
    auto watch = [&] {
        seen << model->rowCount();
        balances << label->text();
    };
    const QMetaObject::Connection watches[] = {
        connect(model, &QAbstractItemModel::modelReset, this, watch),
        connect(model, &QAbstractItemModel::rowsRemoved, this, watch),
        connect(model, &QAbstractItemModel::rowsInserted, this, watch),
        connect(s, &ViewRecordState::changed, this, watch)};
    runTask(s->getPatientRecord());
    // Cut off by hand because the lambda holds references to locals, while its context object, the
    // test class, outlives this function.
    for (const auto &c : watches)
        disconnect(c);
    // Only the old count 3 and the new count 4 are allowed in between. The checks after the loops
    // make sure that the new state was reached in the end.
    for (int rows : seen)
        QVERIFY2(rows == 3 || rows == 4, qPrintable(QString::number(rows)));
    for (const QString &b : balances)
        QVERIFY2(b == QLatin1String("Balance: 1299.5") || b == QLatin1String("Balance: 2099.5"), qPrintable(b));
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 4);
    QCOMPARE(viewer->recordsTable()->cellText(0, 1), QStringLiteral("Filling"));
    QCOMPARE(static_cast<QLabel *>(child(viewer, "balanceLabel"))->text(), QStringLiteral("Balance: 2099.5"));

    // A failed reload keeps everything shown.
    m_db->exec(QStringLiteral("RENAME TABLE TreatmentRecord TO TreatmentRecord_away"));
    bool failed = false;
    try {
        // The exception thrown inside the coroutine comes out of runTask here. The records are
        // read after the patient and the balance, so the load fails when part of its data has
        // already arrived, and even that part must not replace anything.
        runTask(s->getPatientRecord());
    } catch (const std::exception &) {
        failed = true;
    }
    m_db->exec(QStringLiteral("RENAME TABLE TreatmentRecord_away TO TreatmentRecord"));
    QVERIFY(failed);
    QCOMPARE(s->records.size(), 4);
    QCOMPARE(viewer->recordsTable()->model()->rowCount(), 4);
    QCOMPARE(s->balanceText, QStringLiteral("2099.5"));
}

void TestViewRecord::reloadClearsTheOpticalDialogsBusyFlags_data()
{
    QTest::addColumn<bool>("readFails");
    QTest::newRow("read") << false;
    QTest::newRow("failed read clears nothing") << true;
}

// The flags are set by hand, as if dialogs were busy, and then the record is reloaded. A good
// reload ends the three optical ones, a failed one leaves them set, and the other four stay set
// either way.
void TestViewRecord::reloadClearsTheOpticalDialogsBusyFlags()
{
    QFETCH(bool, readFails);
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
    ViewRecord *viewer = openViewer(QStringLiteral("7"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    ViewRecordState *s = viewer->state();
    // Pointers to members let one loop set and check a whole group, so a new busy flag only has to
    // be added to the array whose rule it follows.
    bool ViewRecordState::*const cleared[] = {&ViewRecordState::isAddingOpticalRecord,
                                              &ViewRecordState::isSellingFrame, &ViewRecordState::isSellingLens};
    // The dental add dialog and the patient information dialog end their
    // own busy states.
    bool ViewRecordState::*const kept[] = {&ViewRecordState::isAddingRecord, &ViewRecordState::isAddingBranch,
                                           &ViewRecordState::isRemovingBranch, &ViewRecordState::isCopying};
    for (auto flag : cleared)
        s->*flag = true;
    for (auto flag : kept)
        s->*flag = true;
    if (readFails)
        m_db->exec(QStringLiteral("RENAME TABLE opticalTreatmentRecord TO opticalTreatmentRecord_away"));
    bool failed = false;
    try {
        runTask(s->getPatientRecord());
    } catch (const std::exception &) {
        failed = true;
    }
    if (readFails)
        m_db->exec(QStringLiteral("RENAME TABLE opticalTreatmentRecord_away TO opticalTreatmentRecord"));
    QCOMPARE(failed, readFails);
    // The flags must equal readFails: false after a good read, still true after a failed one.
    for (auto flag : cleared)
        QCOMPARE(s->*flag, readFails);
    for (auto flag : kept)
        QVERIFY(s->*flag);
}

void TestViewRecord::longTableRowsFitTheirText()
{
    // Far down a long list, a row with a long text is as tall as its text
    // once it is scrolled into view.
    QList<PatientRecord> records;
    const QString longText = QStringLiteral("Buy lens: 2, Grade: -1.25 Dsph = -0.50 Dcyl Add 2.00 Type: "
                                            "Progressive Blue, Photochromic, with a second pair for reading");
    // Only row 250 carries the long text, so its neighbour can show that other rows keep the least
    // height. The branch without a value appears as "N/A".
    for (int i = 0; i < 300; ++i)
        records.append({{QStringLiteral("treatmentdate"), QStringLiteral("2025-01-05 00:00:00")},
                        {QStringLiteral("proce"), i == 250 ? longText : QStringLiteral("Cleaning")},
                        {QStringLiteral("amountcharged"), QStringLiteral("100")},
                        {QStringLiteral("amountpaid"), QStringLiteral("0")},
                        {QStringLiteral("optometrist"), QStringLiteral("Dr. Cruz")},
                        {QStringLiteral("branch"), std::nullopt}});
    RecordsTable table;
    table.resize(900, 500);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.setRecords(records, false);
    QCOMPARE(table.model()->rowCount(), 300);
    QCOMPARE(table.cellText(250, 5), QStringLiteral("N/A"));
    spinFor(20); // laid out
    table.scrollTo(table.model()->index(250, 1), QAbstractItemView::PositionAtCenter);
    // Polled rather than checked once, because the row may reach its final height only some time
    // after the scroll.
    QTRY_VERIFY_WITH_TIMEOUT(table.rowHeight(250) > RecordsTable::minRowHeight, 10000);
    const QFontMetrics metrics(Fonts::poppins(13));
    // Wraps the text at the column width in a rectangle high enough not to limit it, then divides
    // the height by the line spacing to get the number of lines.
    const int lines = metrics.boundingRect(QRect(0, 0, RecordsTable::procedureWidth, 10000), Qt::TextWordWrap, longText)
                          .height() / metrics.lineSpacing();
    // Guards the test itself: were the text to fit on fewer lines, the height check below would
    // prove little.
    QVERIFY(lines >= 4);
    // The row needs room for its lines and 10 pixels more; with 4 lines of 20 pixels that would be
    // at least 90.
    QVERIFY(table.rowHeight(250) >= lines * metrics.lineSpacing() + 10);
    QCOMPARE(table.rowHeight(249), RecordsTable::minRowHeight);
}

// Walks through entries of both dials by their position in the label list: for Optical 0 is
// "Warranty", 1 "Replacement", 2 "Lens" and 3 "Frame". An entry closes the dial, so it is opened
// again before the next one.
void TestViewRecord::speedDialEntries()
{
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
    ViewRecord *viewer = openViewer(QStringLiteral("7"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    SpeedDial *dial = viewer->speedDial();
    QVERIFY(dial && dial->isVisible());
    QTest::mouseClick(dial->mainButton(), Qt::LeftButton);
    QVERIFY(dial->isOpen());
    QVERIFY(dial->entryButtons().value(0)->isVisible());
    // "Frame" starts the sale from empty fields.
    ViewRecordState *s = viewer->state();
    // Filled with leftovers of an earlier sale, so that the empty fields after the click show a
    // real reset.
    s->frameNumberText.setText(QStringLiteral("FR-1"));
    s->frameQuantityText.setText(QStringLiteral("2"));
    s->frameSearched = true;
    QTest::mouseClick(dial->entryButtons().value(3), Qt::LeftButton);
    QVERIFY(!dial->isOpen());
    QCOMPARE(s->frameNumberText.text(), QString());
    QCOMPARE(s->frameQuantityText.text(), QString());
    QVERIFY(!s->frameSearched);
    QVERIFY(MessageLog::instance().topDialog());
    QCOMPARE(MessageLog::instance().topDialog()->title(), QStringLiteral("Add Frame"));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    // "Lens" opens its sale as it was left.
    dial->setOpen(true);
    dial->trigger(2);
    QVERIFY(MessageLog::instance().topDialog());
    QCOMPARE(MessageLog::instance().topDialog()->title(), QStringLiteral("Add Lens"));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    // The cancelled dialogs may take a moment to go, and the steps below end with a check that
    // none is open.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
    // "Warranty" opens the patient's lens warranty the same way.
    const int depth = m_nav->depth();
    dial->setOpen(true);
    dial->trigger(0);
    QVERIFY(!dial->isOpen());
    // The form is pushed some time after the trigger returns, so the depth is polled instead of
    // compared at once.
    QVERIFY(PageTest::waitUntil([this, depth] { return m_nav->depth() == depth + 1; }));
    auto *warranty = qobject_cast<WarrantyForm *>(m_nav->currentPage());
    QVERIFY(warranty);
    QCOMPARE(warranty->patient().pxID, s->pxID);
    m_nav->pop();
    // The pop has to be finished before the next entry, which is measured from the same depth.
    QVERIFY(PageTest::waitUntil([this, depth] { return m_nav->depth() == depth; }));
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
    // "Replacement" closes the dial and a moment later opens the patient's
    // acknowledgement on top of the viewer.
    dial->setOpen(true);
    dial->trigger(1);
    QVERIFY(!dial->isOpen());
    // Right after the trigger the dial is closed but nothing has been pushed yet.
    QCOMPARE(m_nav->depth(), depth);
    QVERIFY(PageTest::waitUntil([this, depth] { return m_nav->depth() == depth + 1; }));
    auto *replacement = qobject_cast<ReplacementForm *>(m_nav->currentPage());
    QVERIFY(replacement);
    QCOMPARE(replacement->patient().pxName, s->patient.name);
    QCOMPARE(replacement->patient().pxEmail, s->patient.emailAddress);
    QCOMPARE(replacement->patient().pxID, s->pxID);

    // The dental dial follows the state's open flag: a form entry clears it.
    m_nav.reset();
    // From here on the pointers taken from the first viewer, s among them, must not be used: its
    // navigator is gone. The code below asks the new viewer for its state each time.
    PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"));
    viewer = openViewer(QStringLiteral("7"));
    QVERIFY(ViewerTest::waitLoaded(viewer));
    dial = viewer->speedDial();
    QTest::mouseClick(dial->mainButton(), Qt::LeftButton);
    QVERIFY(viewer->state()->isDialOpen());
    const int viewerDepth = m_nav->depth();
    dial->trigger(1); // "Dental Chart"
    // Both the state's flag and the widget have to be closed by the time trigger returns, before
    // the form page appears.
    QVERIFY(!viewer->state()->isDialOpen());
    QVERIFY(!dial->isOpen());
    // "Informed Consent" opens the patient's consent on top of the viewer.
    QVERIFY(PageTest::waitUntil([this, viewerDepth] { return m_nav->depth() == viewerDepth + 1; }));
    // The page opened by "Dental Chart" is taken off again, so that the consent form is measured
    // from the viewer's own depth.
    m_nav->pop();
    QVERIFY(PageTest::waitUntil([this, viewerDepth] { return m_nav->depth() == viewerDepth; }));
    dial->setOpen(true);
    // Entry 3 of the dental dial is "Informed Consent". The form must carry the name, email and id
    // of the patient on show.
    dial->trigger(3);
    QVERIFY(PageTest::waitUntil([this, viewerDepth] { return m_nav->depth() == viewerDepth + 1; }));
    auto *consent = qobject_cast<InformedConsent *>(m_nav->currentPage());
    QVERIFY(consent);
    QCOMPARE(consent->patient().pxName, viewer->state()->patient.name);
    QCOMPARE(consent->patient().pxEmail, viewer->state()->patient.emailAddress);
    QCOMPARE(consent->patient().pxID, viewer->state()->pxID);
}

QTEST_MAIN(TestViewRecord)
#include "test_view_record.moc"
