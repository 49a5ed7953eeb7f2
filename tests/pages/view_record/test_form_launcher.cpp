// The record viewer's way into the form pages: each dial entry and each
// button of the forms chooser opens its page with the loaded patient's
// values, the dial after its 250 ms, the chooser at once. Only the
// treatment plan's result is read: an upload is reported on the viewer.

#include "infra/mysql_service.h"
#include "pages/view_record/dental_forms/braces_removal_form.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/medical_history.h"
#include "pages/view_record/dental_forms/old_ortho_consent.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"
#include "pages/view_record/forms_dialog.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/annotation_view.h"
#include "utils/app_settings.h"
#include "utils/format.h"
#include "utils/image_paint.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "support/drive_fake.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// What a page was handed, in its constructor's order, as texts.
QStringList handedOver(QWidget *page)
{
    // Each branch starts its list with the page's class name, so the wrong page opened for the
    // right patient still fails the comparison. The three pages tested here have getters of their
    // own; the rest are read through SignedFormPage below.
    if (auto *chart = qobject_cast<DentalChart *>(page))
        return {QStringLiteral("DentalChart"), chart->pxName(), QString::number(chart->pxID())};
    if (auto *plan = qobject_cast<ImagePaint *>(page))
        return {QStringLiteral("ImagePaint"), plan->pxName()};
    // The id comes before the name here, the other way round from DentalChart. An e-mail that is
    // NULL in the database is expected as the text "null", not as an empty string.
    if (auto *history = qobject_cast<MedicalHistory *>(page))
        return {QStringLiteral("MedicalHistory"), QString::number(history->pxID()), history->pxName(),
                history->pxSex(), history->pxEmail(), history->isAdmin() ? QStringLiteral("true") : QStringLiteral("false")};
    // A null page ends here too: qobject_cast gives null for null, so the comparison fails on "no
    // form" instead of crashing.
    auto *form = qobject_cast<SignedFormPage *>(page);
    if (!form)
        return {QStringLiteral("no form")};
    // The name comes from the object's own meta-object, so forms that share this base class are
    // still told apart.
    QStringList values{QString::fromLatin1(page->metaObject()->className()), form->patient().pxName,
                       form->patient().pxEmail, QString::number(form->patient().pxID)};
    // Only the surgery form adds a fifth value, the age. The other signed forms compare as four.
    if (auto *surgery = qobject_cast<SurgeryForm *>(page))
        values << QString::number(surgery->age());
    return values;
}

constexpr int kAgedPatient = 7;   // no e-mail, born 30 × 365 + 3 days ago
constexpr int kUndatedPatient = 8; // an e-mail, no birthdate

} // namespace

// The database, the statement recorder and the Drive fake are set up once and shared by the whole
// run, while the tables, the message log and the navigator start afresh for each data row. A test
// opens a viewer, drives its dial or chooser, then looks at the navigator's top page and at what
// was logged or sent.
class TestFormLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dialEntriesOpenTheirPages_data();
    void dialEntriesOpenTheirPages();
    void chooserButtonsOpenTheirPages_data();
    void chooserButtonsOpenTheirPages();
    void treatmentPlanReportsOnlyAnUpload();
    void tapOutsideTheChooserOpensNothing();
    void opticalViewerOffersNoChooser();

private:
    // Returns null if the viewer does not finish loading or has no dial, so callers check the
    // result before using it.
    ViewRecord *openViewer(const QString &role, const QString &department, int pxId);
    FormsDialog::FormButton *openChooser(ViewRecord *viewer, const QString &label);
    bool leftQuietly(ViewRecord *viewer);

    // Declared first and so destroyed last: the Drive fake's key file lies in this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
    // Replaced by openViewer and dropped in cleanup, so it is null between tests.
    std::unique_ptr<Navigator> m_nav;
    std::unique_ptr<DriveFake> m_drive;
};

void TestFormLauncher::initTestCase()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
    m_drive = std::make_unique<DriveFake>();
    const QString key = m_dir.filePath(QStringLiteral("service_account.json"));
    // The key file is written before the settings are pointed at its path.
    m_drive->writeKeyFile(key);
    m_drive->configure(AppSettings::current(), key);
}

void TestFormLauncher::cleanupTestCase()
{
    // Teardown runs against the order of set-up: the recorder goes first, then the service forgets
    // its database, and only then is the database destroyed.
    m_recorder.reset();
    MySQLService::instance().forget();
    m_db.reset();
}

void TestFormLauncher::init()
{
    // QtTest calls init before each data row as well as each plain test, so the tables must be
    // emptied for the fixed ids 7 and 8 to be inserted again.
    for (const char *table : {"patientinfo", "opticalPatientInfo", "PatientBalances", "opticalPatientBalances",
                              "TreatmentRecord", "opticalTreatmentRecord", "branches", "surgeryForm"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    // 30 × 365 + 3 is 10953 days. Thirty calendar years hold seven or eight leap days, 10957 or
    // 10958 days in all, so the thirtieth birthday is still a few days off. The surgery row
    // expects 30, which is 10953 / 365 rounded down; an age counted by calendar would be 29 and
    // fail.
    const QString born = Format::today().addDays(-(30 * 365 + 3)).toString(Qt::ISODate);
    // Each arg() call fills the lowest-numbered marker left, so the calls must stay in the order
    // id, birthdate, id. The two NULLs are the cases under test: Maria has no e-mail, Juan no
    // birthdate.
    m_db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, sex, birthdate, emailaddress, branch, ortho)"
                              " VALUES (%1, 'Maria Santos', 'Female', '%2', NULL, 'Main', 'O'),"
                              " (%3, 'Juan Cruz', 'Male', NULL, 'juan@example.com', 'Main', 'N-O')")
                   .arg(kAgedPatient)
                   .arg(born)
                   .arg(kUndatedPatient));
    // The optical patient has the same id as Maria but another name, so a viewer that read the
    // dental table for the Optical department would show up by the name it hands over.
    m_db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, sex, birthdate, emailaddress, branch)"
                              " VALUES (%1, 'Olivia Reyes', 'Female', '%2', NULL, 'Main')")
                   .arg(kAgedPatient)
                   .arg(born));
    // The tests compare whole lists of messages and open dialogs, so anything left by the previous
    // row would count against the next.
    AccInfo::acc->clear();
    MessageLog::instance().clear();
}

void TestFormLauncher::cleanup()
{
    m_nav.reset();
    PageTest::settleAfterClose(100);
}

ViewRecord *TestFormLauncher::openViewer(const QString &role, const QString &department, int pxId)
{
    // The viewer's constructor takes no arguments, so the role, department and patient id are put
    // in place before it is built.
    PageTest::signIn(role, department);
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(pxId));
    auto *viewer = new ViewRecord;
    m_nav = PageTest::showOnNavigator(viewer);
    if (!ViewerTest::waitLoaded(viewer) || !viewer->speedDial())
        return nullptr;
    return viewer;
}

// Opens the chooser from its dial entry and finds the button `label`.
FormsDialog::FormButton *TestFormLauncher::openChooser(ViewRecord *viewer, const QString &label)
{
    SpeedDial *dial = viewer->speedDial();
    dial->setOpen(true);
    // The entry is looked up by its label because its position depends on the department's dial.
    dial->trigger(dial->labels().indexOf(QStringLiteral("Contracts and Forms")));
    if (MessageLog::instance().topDialog())
        return nullptr; // the chooser waits for the dial to close
    if (!PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; }, 10000))
        return nullptr;
    // The label must match exactly. The result is null if no button has it, as it is when the
    // chooser comes up too early or not at all.
    for (auto *button : MessageLog::instance().topDialog()->findChildren<FormsDialog::FormButton *>()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

// Leaves the form on top once it has loaded: the viewer shows again, reads
// nothing back and does not reload.
bool TestFormLauncher::leftQuietly(ViewRecord *viewer)
{
    // Gives the form time to finish its own loading, whose statements are then dropped by the
    // clear below.
    spinFor(300);
    m_nav->pop();
    m_recorder->clear();
    // From here on, a statement sent within 400 ms means the viewer reloaded or read something
    // back.
    spinFor(400);
    // The caller only sees false, so the statements are printed here to show what was sent.
    if (!m_recorder->statements().isEmpty())
        qWarning() << "sent after the form closed:" << m_recorder->statements();
    return m_recorder->statements().isEmpty() && m_nav->currentPage() == viewer;
}

// ---------------------------------------------------------------------------

void TestFormLauncher::dialEntriesOpenTheirPages_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("pxId");
    QTest::addColumn<QString>("entry");
    // The values are listed in the order handedOver gives for that page, so each row starts with a
    // class name.
    QTest::addColumn<QStringList>("opened");

    const QString maria = QString::number(kAgedPatient);
    const QString juan = QString::number(kUndatedPatient);
    const QString dental = QStringLiteral("Dental");
    QTest::newRow("chart") << "Receptionist" << dental << kAgedPatient << "Dental Chart"
                           << QStringList{"DentalChart", "Maria Santos", maria};
    // With the Admin row below, this covers both the missing and the present e-mail and both
    // values of the admin flag.
    QTest::newRow("history, no e-mail, not Admin")
        << "Receptionist" << dental << kAgedPatient << "Medical History"
        << QStringList{"MedicalHistory", maria, "Maria Santos", "Female", "null", "false"};
    QTest::newRow("history, Admin") << "Admin" << dental << kUndatedPatient << "Medical History"
                                    << QStringList{"MedicalHistory", juan, "Juan Cruz", "Male", "juan@example.com", "true"};
    QTest::newRow("consent") << "Receptionist" << dental << kUndatedPatient << "Informed Consent"
                             << QStringList{"InformedConsent", "Juan Cruz", "juan@example.com", juan};
    // Id 7 is Olivia Reyes here, since the department is Optical.
    QTest::newRow("warranty") << "Receptionist" << "Optical" << kAgedPatient << "Warranty"
                              << QStringList{"WarrantyForm", "Olivia Reyes", "null", maria};
    QTest::newRow("replacement") << "Admin" << "Optical" << kAgedPatient << "Replacement"
                                 << QStringList{"ReplacementForm", "Olivia Reyes", "null", maria};
}

void TestFormLauncher::dialEntriesOpenTheirPages()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(int, pxId);
    QFETCH(QString, entry);
    QFETCH(QStringList, opened);

    ViewRecord *viewer = openViewer(role, department, pxId);
    QVERIFY(viewer);
    // The page is recognised by the depth growing by one, so the depth is taken before the dial is
    // touched.
    const int depth = m_nav->depth();
    SpeedDial *dial = viewer->speedDial();
    dial->setOpen(true);
    QElapsedTimer sinceTap;
    // Started before the tap, so the measured time includes the trigger itself and cannot come out
    // shorter than the wait.
    sinceTap.start();
    dial->trigger(dial->labels().indexOf(entry));
    QVERIFY(!dial->isOpen());
    // The dial closes first; the page comes 250 ms later, never sooner (a
    // late tick only brings it later).
    QCOMPARE(m_nav->depth(), depth);
    QVERIFY(PageTest::waitUntil([&] { return m_nav->depth() == depth + 1; }));
    // The limit leaves 5 ms of slack under the 250 ms: a page after 247 ms passes, one after 240
    // ms fails. The elapsed time is printed on failure.
    QVERIFY2(sinceTap.elapsed() >= 245, qPrintable(QString::number(sinceTap.elapsed())));
    QCOMPARE(handedOver(m_nav->currentPage()), opened);

    QVERIFY(leftQuietly(viewer));
}

void TestFormLauncher::chooserButtonsOpenTheirPages_data()
{
    QTest::addColumn<int>("pxId");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("opened");

    const QString maria = QString::number(kAgedPatient);
    const QString juan = QString::number(kUndatedPatient);
    // The label serves both as the row's name and as the button to press. The class name is passed
    // separately because the two differ, as with "Ortho Informed Consent" and OldOrthoPxConsent.
    auto signedForm = [&](const char *label, const char *form) {
        QTest::newRow(label) << kUndatedPatient << QString::fromLatin1(label)
                             << QStringList{QString::fromLatin1(form), "Juan Cruz", "juan@example.com", juan};
    };
    signedForm("Orthodontics", "OrthodonticContract");
    signedForm("Ortho Informed Consent", "OldOrthoPxConsent");
    signedForm("Braces Removal", "BracesRemovalForm");
    signedForm("Endodontics", "EndodonticsForm");
    signedForm("Cosmetic", "CosmeticForm");
    signedForm("Prosthesis", "ProsthesisForm");
    signedForm("Refusal", "RefusalForm");
    QTest::newRow("surgery, 30 years and 3 days")
        << kAgedPatient << "Surgery" << QStringList{"SurgeryForm", "Maria Santos", "null", maria, "30"};
    // A missing birthdate reaches the form as age 0.
    QTest::newRow("surgery, no birthdate")
        << kUndatedPatient << "Surgery" << QStringList{"SurgeryForm", "Juan Cruz", "juan@example.com", juan, "0"};
    QTest::newRow("refusal, no e-mail")
        << kAgedPatient << "Refusal" << QStringList{"RefusalForm", "Maria Santos", "null", maria};
    // Only the class and the patient's name are compared, as handedOver reads nothing more from an
    // ImagePaint.
    QTest::newRow("treatment plan") << kUndatedPatient << "TX Plan" << QStringList{"ImagePaint", "Juan Cruz"};
}

void TestFormLauncher::chooserButtonsOpenTheirPages()
{
    QFETCH(int, pxId);
    QFETCH(QString, button);
    QFETCH(QStringList, opened);

    ViewRecord *viewer = openViewer(QStringLiteral("Receptionist"), QStringLiteral("Dental"), pxId);
    QVERIFY(viewer);
    const int depth = m_nav->depth();
    FormsDialog::FormButton *press = openChooser(viewer, button);
    QVERIFY(press);
    // Every form without an entry of its own, in grid order, then the
    // treatment plan alone at the left of the last row.
    QStringList labels;
    QList<QPoint> places;
    for (auto *b : MessageLog::instance().topDialog()->findChildren<FormsDialog::FormButton *>()) {
        labels << b->text();
        // Positions are mapped to the window so that buttons with different parents can be
        // compared.
        places << b->mapTo(b->window(), QPoint(0, 0));
    }
    QCOMPARE(labels, (QStringList{"Orthodontics", "Ortho Informed Consent", "Braces Removal", "Endodontics",
                                  "Surgery", "Cosmetic", "Prosthesis", "Refusal", "TX Plan"}));
    // The label comparison above ends the test unless there are exactly nine buttons, so indexes
    // up to 8 exist here. The ninth must share the first one's left edge.
    QCOMPARE(places[8].x(), places[0].x());
    QVERIFY(places[8].y() > places[7].y());
    // The seventh and eighth share a row, so the treatment plan starts a new row below them
    // instead of filling this one.
    QCOMPARE(places[7].y(), places[6].y());
    QCOMPARE(m_nav->depth(), depth);

    // A press closes the chooser and opens the page at once.
    QTest::mouseClick(press, Qt::LeftButton);
    // Nothing waits between the click and these checks, so the chooser must close and the page
    // must open within the click itself.
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
    QCOMPARE(m_nav->depth(), depth + 1);
    QCOMPARE(handedOver(m_nav->currentPage()), opened);

    QVERIFY(leftQuietly(viewer));
}

void TestFormLauncher::treatmentPlanReportsOnlyAnUpload()
{
    ViewRecord *viewer = openViewer(QStringLiteral("Receptionist"), QStringLiteral("Dental"), kAgedPatient);
    QVERIFY(viewer);
    // Shared by both halves of the test. It gives null if the button or the page is missing, and
    // otherwise waits for the picture to show before the caller presses Save.
    const auto openPlan = [&]() -> ImagePaint * {
        FormsDialog::FormButton *press = openChooser(viewer, QStringLiteral("TX Plan"));
        if (!press)
            return nullptr;
        QTest::mouseClick(press, Qt::LeftButton);
        auto *plan = qobject_cast<ImagePaint *>(m_nav->currentPage());
        if (plan)
            PageTest::waitUntil([plan] { return plan->annotationView()->isVisible(); }, 10000);
        return plan;
    };

    // A failed upload, then the back arrow: the viewer shows nothing.
    m_drive->reset();
    // The upload fails with a 401 when it asks for its token.
    m_drive->setTokenFault(DriveFake::Fault::Status401);
    ImagePaint *plan = openPlan();
    QVERIFY(plan);
    plan->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // A failed upload leaves the page open, so the page itself can be polled and its back arrow
    // used afterwards.
    QVERIFY(PageTest::waitUntil([plan] { return !plan->isBusy(); }, 15000));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    // Cleared after the failure, so only what the return to the viewer sends is counted.
    m_recorder->clear();
    plan->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->currentPage(), viewer, 10000);
    spinFor(300); // a reload would be on its way by now
    // The list still holds just the page's own error bar, so the viewer added none.
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    QCOMPARE(m_recorder->statements(), QStringList());

    // An upload: the page closes and the viewer says so, in the messages'
    // own style, without reloading.
    m_drive->reset();
    // Clears the error bar of the first half, so the count of two below starts from nothing.
    MessageLog::instance().clear();
    plan = openPlan();
    QVERIFY(plan);
    m_recorder->clear();
    plan->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // The navigator is polled and not the plan, because a successful upload closes that page.
    QVERIFY(PageTest::waitUntil([this, viewer] { return m_nav->currentPage() == viewer; }, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().entries().size(), 2, 10000); // the chooser, then the bar
    spinFor(100); // nor anything after it
    // The file is named after the patient with the space left out: "Maria Santos" becomes
    // "MariaSantos".
    QCOMPARE(m_drive->uploadedMetadata().value(QStringLiteral("name")).toString(), QStringLiteral("MariaSantos"));
    const QList<ShownMessage> shown = MessageLog::instance().entries();
    // Counted again after the extra 100 ms, so a third message arriving late would fail here.
    QCOMPARE(shown.size(), 2); // the chooser, then the bar
    QCOMPARE(shown.last().kind, ShownMessage::Kind::SnackBar);
    QCOMPARE(shown.last().text, QStringLiteral("Uploaded to Google Drive"));
    QVERIFY(!shown.last().plainStyle);
    QCOMPARE(m_recorder->statements(), QStringList());
}

void TestFormLauncher::tapOutsideTheChooserOpensNothing()
{
    ViewRecord *viewer = openViewer(QStringLiteral("Admin"), QStringLiteral("Dental"), kAgedPatient);
    QVERIFY(viewer);
    const int depth = m_nav->depth();
    // Any label would do; finding the button only proves that the chooser is up.
    QVERIFY(openChooser(viewer, QStringLiteral("Surgery")));
    AlertDialog *chooser = MessageLog::instance().topDialog();
    QCOMPARE(chooser->panel()->width(), 600);
    // The click goes to the dialog itself, 5 pixels in from its left and bottom edges, which is
    // outside the 600 pixel panel.
    QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(5, chooser->height() - 5));
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
    // Longer than the dial's 250 ms, so a page opened with that delay would have appeared by now.
    spinFor(400);
    QCOMPARE(m_nav->depth(), depth);
    QCOMPARE(m_nav->currentPage(), viewer);
}

void TestFormLauncher::opticalViewerOffersNoChooser()
{
    ViewRecord *viewer = openViewer(QStringLiteral("Admin"), QStringLiteral("Optical"), kAgedPatient);
    QVERIFY(viewer);
    QVERIFY(!viewer->speedDial()->labels().contains(QStringLiteral("Contracts and Forms")));
    // The whole list is compared in order, so an added, missing or moved entry fails as well.
    QCOMPARE(viewer->speedDial()->labels(),
             (QStringList{"Warranty", "Replacement", "Lens", "Frame", QString()}));
}

QTEST_MAIN(TestFormLauncher)
#include "test_form_launcher.moc"
