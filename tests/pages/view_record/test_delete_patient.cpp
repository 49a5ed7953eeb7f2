/*
 * Runs the patient delete from its dialog to its last statement and compares what was sent, what
 * the database holds and which page is left on screen. Before each test row, init() refills the
 * tables with patients 7 and 8 in both departments; a test then opens a viewer on patient 7,
 * clears the recorder so that the viewer's own loading is not counted, and starts the delete.
 * Patient 8, the other department and the stock show whether anything else was touched. Faults and
 * held changes are set up before the delete starts and lifted before a later one is expected to
 * succeed.
 */
#include "pages/main_screen.h"
#include "pages/view_record/delete_patient.h"
#include "support/held_change.h"
#include "utils/alert_dialog.h"
#include "utils/page_guard.h"

#include "delete_fixture.h"

#include <QAbstractButton>
#include <QToolButton>

// The Admin's patient delete against the real server: every table of the
// department in its order, nothing else, all or nothing, and where the user
// lands afterwards.
class TestDeletePatient final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { f.setUp(); }
    void cleanupTestCase() { f.tearDown(); }
    void init();
    // Qt Test calls this after a failed test too, so a refusal set for one table does not reach
    // the next test.
    void cleanup() { f.allow(); f.closeViewers(); }

    void deleteIconAsksFirst();
    void removesThePatientFromEveryTable_data();
    void removesThePatientFromEveryTable();
    void landsOnTheMainScreensPatientList();
    void failureAtAnyTableKeepsEverything_data();
    void failureAtAnyTableKeepsEverything();
    void killedAtAnyStatementKeepsEverything_data();
    void killedAtAnyStatementKeepsEverything();
    void waitsForAnotherChange();
    void closedViewerStillDeletes();

private:
    void seedPatient(int id);
    void seed()
    {
        seedPatient(7);
        seedPatient(8);
    }
    // Rows of `tables` that belong to patient `id`.
    QStringList rowsOf(const QStringList &tables, int id);
    void confirmAndRun(ViewRecord *viewer);

    DeleteFixture f;
    // Both lists come from the code under test, so a table added there is seeded and expected here
    // without an edit. The statement bounds in killedAtAnyStatementKeepsEverything_data() are the
    // exception: they are written by hand.
    const QStringList m_dental = DeletePatient::patientTables(QStringLiteral("Dental"));
    const QStringList m_optical = DeletePatient::patientTables(QStringLiteral("Optical"));
    const QStringList m_stock{"opticalInventoryFrame", "opticalInventoryLens", "branches"};
};

void TestDeletePatient::init()
{
    f.reset(m_dental + m_optical + m_stock, QStringLiteral("Dental"));
    f.db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
    // This frame matches the sale text that seedPatient() puts into the treatment records: one
    // FR-1 from North. A patient delete that put sales back would raise the quantity from 3 to 4
    // and show up in the stock snapshots.
    f.db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (framenumber, quantity, branch) VALUES"
                              " ('FR-1', 3, 'North')"));
    seed();
}

// Patient `id` in both departments, with a row in every table.
void TestDeletePatient::seedPatient(int id)
{
    // The info, treatment and balance tables get their own INSERTs because they need more columns
    // than the ID. The mid(3) below relies on those being the first three names in both lists;
    // reordering patientTables() would insert twice into one table and leave another short.
    const QString n = QString::number(id);
    f.db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, birthdate, branch, ortho)"
                              " VALUES (%1, 'Dental %1', '1990-03-15', 'Main', 'O')").arg(n));
    f.db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                              " VALUES (%1, 'Optical %1', '1990-03-15', 'North')").arg(n));
    for (const QString &table : {QStringLiteral("TreatmentRecord"), QStringLiteral("opticalTreatmentRecord")})
        f.db->exec(QStringLiteral("INSERT INTO %1 (treatmentdate, proce, amountcharged, amountpaid, PatientID,"
                                  " subtotaltobal, branch) VALUES ('2025-01-05', 'Buy frame: 1 FR-1', 1500, 0, %2,"
                                  " 1500, 'North')")
                       .arg(table, n));
    for (const QString &table : {QStringLiteral("PatientBalances"), QStringLiteral("opticalPatientBalances")})
        f.db->exec(QStringLiteral("INSERT INTO %1 VALUES (%2, 1500)").arg(table, n));
    // The signed forms: one row each.
    for (const QString &table : m_dental.mid(3) + m_optical.mid(3))
        f.db->exec(QStringLiteral("INSERT INTO %1 (PatientID) VALUES (%2)").arg(table, n));
}

// Returns the tables that still hold the patient, in the order given. An empty result means the
// patient is gone from all of them, and a result equal to the argument means a row is left in
// every one.
QStringList TestDeletePatient::rowsOf(const QStringList &tables, int id)
{
    QStringList out;
    for (const QString &table : tables)
        if (f.db->count(table, QStringLiteral("PatientID = %1").arg(id)) > 0)
            out << table;
    return out;
}

// The task runs up to the open dialog as soon as it is created, which is why YES can be pressed
// before runTask() waits for the rest. A failed QVERIFY here leaves just this helper; the calling
// test carries on with its own checks.
void TestDeletePatient::confirmAndRun(ViewRecord *viewer)
{
    QCoro::Task<void> deleting = DeletePatient::showAlertDialogConfirmPxDel(viewer);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    runTask(std::move(deleting));
}

// ---------------------------------------------------------------------------

void TestDeletePatient::deleteIconAsksFirst()
{
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    auto *icon = viewer->findChild<QToolButton *>(QStringLiteral("deleteButton"));
    QVERIFY(icon && icon->isVisible());
    f.recorder->clear();

    QTest::mouseClick(icon, Qt::LeftButton);
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("CONFIRM PATIENT DELETE"));
    QCOMPARE(dialog->message(),
             QStringLiteral("Are you sure you want to delete this patient including all records and balances?"));
    QCOMPARE(dialog->actionLabels(), (QStringList{"CANCEL", "YES"}));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.navigatorOf(viewer)->grab().save(dir + QStringLiteral("/delete_patient_confirm.png"));

    // CANCEL, or a click outside: nothing is sent.
    QVERIFY(MessageLog::instance().press(QStringLiteral("CANCEL")));
    QTest::mouseClick(icon, Qt::LeftButton);
    MessageLog::instance().topDialog()->done(AlertDialog::Dismissed);
    // Gives the event loop time to send something, so that the empty statement list below means
    // more than that nothing was sent yet.
    spinFor(50);
    QCOMPARE(f.recorder->statements(), QStringList());

    Navigator *navigator = f.navigatorOf(viewer);
    QPointer<ViewRecord> shown(viewer);
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    // The click started the delete, so there is no task here to wait for; the message in the bar
    // marks its end.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().contains(QStringLiteral("Patient deleted.")), 15000);
    QCOMPARE(rowsOf(m_dental, 7), QStringList());
    QCOMPARE(navigator->depth(), 1);
    QVERIFY(!shown || PageLife::isRetired(shown));
}

void TestDeletePatient::removesThePatientFromEveryTable_data()
{
    QTest::addColumn<QString>("department");
    QTest::newRow("Dental") << "Dental";
    QTest::newRow("Optical") << "Optical";
}

void TestDeletePatient::removesThePatientFromEveryTable()
{
    QFETCH(QString, department);
    // init() has set the session to Dental. The department has to be changed before the viewer
    // opens, so that loading and deleting both work on the right tables.
    AccInfo::acc->setString(SessionKeys::department, department);
    const QStringList own = department == QLatin1String("Dental") ? m_dental : m_optical;
    const QStringList other = department == QLatin1String("Dental") ? m_optical : m_dental;
    const QStringList othersBefore = f.snapshot(other + m_stock);
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    Navigator *navigator = f.navigatorOf(viewer);
    QWidget *beneath = navigator->pages().first();
    QPointer<ViewRecord> shown(viewer);
    f.recorder->clear();
    confirmAndRun(viewer);

    // The whole list is compared, so an extra, repeated or reordered statement fails as well. An
    // Optical patient with five tables gives seven entries: the start, five deletes in list order
    // and the commit.
    QStringList expected{"START TRANSACTION;"};
    for (const QString &table : own)
        expected << QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE PatientID = 7;");
    expected << QStringLiteral("COMMIT;");
    QCOMPARE(f.recorder->statements(), expected);
    QCOMPARE(rowsOf(own, 7), QStringList());
    QCOMPARE(rowsOf(own, 8), own);
    // The other department's patient 7 and all stock are untouched.
    QCOMPARE(f.snapshot(other + m_stock), othersBefore);

    // Without a main screen beneath, the viewer just closes.
    QCOMPARE(navigator->currentPage(), beneath);
    // The closed viewer may already be destroyed or may still wait for it, so the guarded pointer
    // accepts both.
    QVERIFY(!shown || PageLife::isRetired(shown));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient deleted."});
}

void TestDeletePatient::landsOnTheMainScreensPatientList()
{
    // A day list may stand between the main screen and the viewer.
    auto *mainScreen = new MainScreen;
    auto *dayList = new QWidget;
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"), {mainScreen, dayList});
    Navigator *navigator = f.navigatorOf(viewer);
    QPointer<QWidget> between(dayList);

    confirmAndRun(viewer);
    // The delete takes away the viewer and the day list together: of three pages one is left, and
    // it must be the same main screen object, now on index 1.
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(navigator->currentPage(), mainScreen);
    QVERIFY(!between || PageLife::isRetired(between));
    QCOMPARE(mainScreen->selectedIndex(), 1);
    QVERIFY(mainScreen->pageKey().startsWith(MainScreen::keyPrefix(1)));
    QVERIFY(mainScreen->currentPage() && mainScreen->currentPage()->isVisible());
    QVERIFY(MessageLog::instance().barTexts().contains(QStringLiteral("Patient deleted.")));
    QCOMPARE(rowsOf(m_dental, 7), QStringList());
}

void TestDeletePatient::failureAtAnyTableKeepsEverything_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("table");
    for (const QString &table : DeletePatient::patientTables(QStringLiteral("Dental")))
        QTest::addRow("Dental: %s", qPrintable(table)) << "Dental" << table;
    for (const QString &table : DeletePatient::patientTables(QStringLiteral("Optical")))
        QTest::addRow("Optical: %s", qPrintable(table)) << "Optical" << table;
}

void TestDeletePatient::failureAtAnyTableKeepsEverything()
{
    QFETCH(QString, department);
    QFETCH(QString, table);
    AccInfo::acc->setString(SessionKeys::department, department);
    const QStringList all = m_dental + m_optical + m_stock;
    const QStringList before = f.snapshot(all);
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    // The snapshot is taken before the refusal is set, and the refusal before the delete starts.
    // Each row stops the transaction one table later, so the rollback has to restore from none up
    // to all but one of the tables.
    f.refuse(QStringLiteral("DELETE"), table);
    f.recorder->clear();
    confirmAndRun(viewer);

    QCOMPARE(f.snapshot(all), before);
    QCOMPARE(f.recorder->statements().last(), QStringLiteral("ROLLBACK;"));
    // Shows that the delete really reached the refused table and did not fail at an earlier one.
    QVERIFY(f.recorder->statements().contains(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE PatientID = 7;")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occured."});
    QCOMPARE(f.navigatorOf(viewer)->currentPage(), viewer);
    QVERIFY(!PageLife::isRetired(viewer));
    QVERIFY(!viewer->state()->isChanging());
}

void TestDeletePatient::killedAtAnyStatementKeepsEverything_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("killBefore");
    // Statement 0 is START TRANSACTION; the last one is COMMIT.
    for (int i = 1; i <= 14; ++i)
        QTest::addRow("Dental, statement %d", i) << "Dental" << i;
    // With one DELETE per table, a COMMIT at position 14 means 13 Dental tables, and one at
    // position 6 means 5 Optical ones. When a table joins a list, its bound has to grow by one, or
    // the loss just before COMMIT is no longer tried.
    for (int i = 1; i <= 6; ++i)
        QTest::addRow("Optical, statement %d", i) << "Optical" << i;
}

void TestDeletePatient::killedAtAnyStatementKeepsEverything()
{
    QFETCH(QString, department);
    QFETCH(int, killBefore);
    AccInfo::acc->setString(SessionKeys::department, department);
    const QStringList all = m_dental + m_optical + m_stock;
    const QStringList before = f.snapshot(all);
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    f.killBefore(killBefore);
    confirmAndRun(viewer);
    // The hook must be gone before the second delete below. No ROLLBACK is looked for here, unlike
    // with a refused table: the server itself undoes an open transaction when its connection ends.
    f.recorder->clearHooks();

    QCOMPARE(f.snapshot(all), before);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occured."});
    QCOMPARE(f.navigatorOf(viewer)->currentPage(), viewer);

    // The viewer and the service carry on: the delete now goes through.
    MessageLog::instance().clear();
    confirmAndRun(viewer);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient deleted."});
    const QStringList own = department == QLatin1String("Dental") ? m_dental : m_optical;
    QCOMPARE(rowsOf(own, 7), QStringList());
}

void TestDeletePatient::waitsForAnotherChange()
{
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    f.recorder->clear();
    // Held in an optional so that reset() can end the other change in the middle of the test,
    // while the dialog is still open.
    std::optional<HeldChange> other;
    other.emplace(viewer->state());
    QCoro::Task<void> asking = DeletePatient::showAlertDialogConfirmPxDel(viewer);
    QAbstractButton *yes = MessageLog::instance().topDialog()->actionButton(QStringLiteral("YES"));
    QVERIFY(!yes->isEnabled());
    runTask(DeletePatient::delPx(viewer)); // started anyway: refused
    QCOMPARE(f.recorder->statements(), QStringList());
    QCOMPARE(f.navigatorOf(viewer)->currentPage(), viewer);

    other.reset();
    // The open dialog follows the state: YES comes alive once the other change ends, without
    // asking again.
    QVERIFY(yes->isEnabled());
    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    runTask(std::move(asking));
    QCOMPARE(rowsOf(m_dental, 7), QStringList());
}

void TestDeletePatient::closedViewerStillDeletes()
{
    ViewRecord *viewer = f.openViewer(QStringLiteral("7"));
    Navigator *navigator = f.navigatorOf(viewer);
    QWidget *beneath = navigator->pages().first();
    // A loopback server can answer before the client ever waits: holding the
    // first table keeps the delete on its way while the user leaves.
    f.db->exec(QStringLiteral("LOCK TABLES patientinfo WRITE"));
    QCoro::Task<void> deleting = DeletePatient::delPx(viewer);
    viewer->goBack(); // the user leaves before it ends
    // The lock belongs to the test's own connection, which until now may use no table but
    // patientinfo. It has to be released before rowsOf() can count the others.
    f.db->exec(QStringLiteral("UNLOCK TABLES"));
    runTask(std::move(deleting));
    QCOMPARE(rowsOf(m_dental, 7), QStringList());
    // The viewer was already gone when the delete ended, so the end must not close a second page,
    // and no message is shown for it.
    QCOMPARE(navigator->currentPage(), beneath);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList());
}

QTEST_MAIN(TestDeletePatient)
#include "test_delete_patient.moc"
