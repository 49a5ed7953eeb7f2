/*
 * Opens the Add Record dialog as an Admin in four combinations of department and window size,
 * opens the date picker over it, takes a day and checks the geometry at each stage. One session
 * folder and one test database serve the whole run, while each data row signs in afresh and builds
 * its own viewer on a navigator that cleanup() destroys. The dialog's rectangle, measured before
 * the picker opens, is the yardstick for both later comparisons.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/record_date.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// Where the Admin's date picker of the add dialogs lies: wholly over the
// dialog, its title and actions included, in windows of several sizes; and
// the dialog it leaves after a pick shows its fields without a scroll bar.
class TestRecordDate final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void pickerCoversTheDialog_data();
    void pickerCoversTheDialog();

private:
    // Maps to the top-level window, so that rectangles of widgets with different parents can be
    // compared directly.
    static QRect inWindow(const QWidget *w) { return {w->mapTo(w->window(), QPoint(0, 0)), w->size()}; }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    // Held as a member so that cleanup() can drop it even when a failed check returns early from
    // the test.
    std::unique_ptr<Navigator> m_nav;
};

void TestRecordDate::initTestCase()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
    // Patient 7 goes into both tables because the data rows switch between Dental and Optical but
    // select the same ID.
    for (const char *table : {"patientinfo", "opticalPatientInfo"})
        m_db->exec(QStringLiteral("INSERT INTO %1 (PatientID, name, birthdate, branch) VALUES"
                                  " (7, 'Maria Santos', '1990-03-15', 'Main/North')")
                       .arg(QLatin1String(table)));
}

void TestRecordDate::cleanupTestCase()
{
    // The service lets go while the database object still exists; only then is that destroyed.
    MySQLService::instance().forget();
    m_db.reset();
}

void TestRecordDate::cleanup()
{
    m_nav.reset();
    PageTest::settleAfterClose();
}

void TestRecordDate::pickerCoversTheDialog_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QSize>("window");
    QTest::newRow("dental, roomy window") << "Dental" << QSize(1000, 700);
    QTest::newRow("optical, roomy window") << "Optical" << QSize(1000, 700);
    QTest::newRow("dental, smallest window") << "Dental" << QSize(750, 650);
    QTest::newRow("optical, smallest window") << "Optical" << QSize(750, 650);
}

void TestRecordDate::pickerCoversTheDialog()
{
    QFETCH(QString, department);
    QFETCH(QSize, window);
    // The account object outlives a data row, so what the previous row left is cleared before
    // signing in. Account and patient are both set before the viewer is built.
    AccInfo::acc->clear();
    PageTest::signIn(QStringLiteral("Admin"), department);
    SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("7"));
    auto *viewer = new ViewRecord;
    m_nav = PageTest::showOnNavigator(viewer, window);
    QVERIFY(ViewerTest::waitLoaded(viewer));

    const QStringList labels = viewer->speedDial()->labels();
    // The dental entry is found by its label, the optical one by its empty label; indexOf() gives
    // -1 if neither is there.
    viewer->speedDial()->trigger(
        int(department == QLatin1String("Dental") ? labels.indexOf(QStringLiteral("Add Record")) : labels.indexOf(QString())));
    QVERIFY(PageTest::waitUntil([] { return PageTest::dialogTitled(QStringLiteral("Add Record")) != nullptr; }));
    AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Record"));
    spinFor(30);
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("addRecordScroll"));
    QVERIFY(scroll);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    // Taken before the picker opens; the last comparison expects exactly this rectangle again.
    const QRect panelBefore = inWindow(dialog->panel());

    dialog->findChild<QToolButton *>(QStringLiteral("datePickerButton"))->click();
    // The picker is looked up anew on each poll, since it may not exist yet when the click
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(m_nav->findChild<DayPicker *>() && m_nav->findChild<DayPicker *>()->isVisible(), 10000);
    spinFor(30);
    auto *picker = m_nav->findChild<DayPicker *>();
    const QRect cover = inWindow(picker->panel());
    const QString where = QStringLiteral("picker %1,%2 %3x%4 over dialog %5,%6 %7x%8")
                              .arg(cover.x()).arg(cover.y()).arg(cover.width()).arg(cover.height())
                              .arg(panelBefore.x()).arg(panelBefore.y())
                              .arg(panelBefore.width()).arg(panelBefore.height());
    QVERIFY2(cover.contains(panelBefore), qPrintable(where));
    // Covering the dialog is not enough: the picker must also stay inside the window, so at
    // 750x650 its right edge may reach x 749 and its bottom edge y 649.
    QVERIFY2(QRect(QPoint(0, 0), window).contains(cover), qPrintable(where));
    // Pictures are saved only when the variable names a folder. Department and height keep the
    // four names apart, as in picker-Dental-650.png.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        m_nav->grab().save(QDir(dir).filePath(QStringLiteral("picker-%1-%2.png").arg(department).arg(window.height())));

    // A day far from today, taken with a click on OK as the user does.
    picker->calendar()->setSelectedDate(QDate(1999, 12, 31));
    auto *ok = picker->findChild<QPushButton *>(QStringLiteral("datePickerOk"));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLineEdit *>(QStringLiteral("dateField"))->text(),
                              QStringLiteral("Dec 31, 1999"), 10000);
    spinFor(50);
    // Either outcome counts as closed: the picker destroyed, or kept but hidden.
    QVERIFY(!m_nav->findChild<DayPicker *>() || !m_nav->findChild<DayPicker *>()->isVisible());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QCOMPARE(inWindow(dialog->panel()), panelBefore);
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        m_nav->grab().save(QDir(dir).filePath(QStringLiteral("picked-%1-%2.png").arg(department).arg(window.height())));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    spinFor(20);
}

QTEST_MAIN(TestRecordDate)
#include "test_record_date.moc"
