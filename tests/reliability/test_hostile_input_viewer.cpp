/*
 * Drives the record dialog, the patient information dialog and the dental chart through their real
 * widgets, one table text at a time. The init step seeds a fresh database before each data row, a
 * page is opened on patient 7, and the form helper returns what each field holds after the text
 * was entered. That held value, not the raw text, decides which outcome is expected. Messages,
 * recorded statements and stored rows are then compared with it, so the logs must be empty before
 * the form is submitted. Patient 8 serves as a bystander whose data must stay the same.
 */
#include "infra/change_gate.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/dental_forms/dental_chart_state.h"
#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/patient_info_rules.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "pages/view_record/viewer_test.h"
#include "reliability/support/hostile_form.h"
#include "support/page_test.h"
#include "support/registry_fixture.h"
#include "support/task_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTest>
#include <QToolButton>

using Hostile::Entry;
using Hostile::FormField;

namespace {

// The pattern also matches an empty text and a lone point, so a text that passes the field is not
// yet an amount; record() decides that with Format::parseMoney.
const QString kAmount = QStringLiteral("[0-9]*\\.?[0-9]*"); // not an administrator: no minus
// Goes between single quotes into the INSERT statements of init() and is compared with the
// viewer's loaded name, so it must not contain a quote itself.
const QString kPatient = QStringLiteral("Maria Santos");

} // namespace

// Every text of the hostile table typed and pasted into the record viewer's
// record dialog and its patient information dialog: stored as the field
// leaves it or refused with the dialog's message, nothing stored then, and
// the viewer stays on its own patient.
class TestHostileInputViewer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.start(); }
    void cleanupTestCase() { m_f.stop(); }
    // Qt Test runs init() and cleanup() around every data row, not once per test function, so no
    // row sees what an earlier one stored.
    void init();
    void cleanup() { m_f.close(); }

    // The rows supply the columns that record() fetches: department, text and entry. The other
    // tests use rows without a department.
    void recordProcedure_data() { Hostile::addDepartmentRows(); }
    void recordProcedure() { record(true); }
    void recordAmounts_data() { Hostile::addDepartmentRows(); }
    void recordAmounts() { record(false); }
    void patientContacts_data() { Hostile::addTextRows(); }
    void patientContacts() { contacts(false); }
    void patientEmail_data() { Hostile::addTextRows(); }
    void patientEmail() { contacts(true); }
    void chartCells_data() { Hostile::addTextRows(); }
    void chartCells() { chart({"55u", "85l", "18u", "48l", "75u", "65l", "28u", "38l"}); }
    void chartEveryCell_data() { Hostile::addTextRows(); }
    // An empty list makes chart() collect the keys from the page itself.
    void chartEveryCell() { chart({}); }

private:
    ViewRecord *openViewer(const QString &department = QStringLiteral("Dental"));
    void record(bool procedure);
    void contacts(bool email);
    // The text into the chart's cells of these keys (none: every cell).
    void chart(QStringList keys);
    // The viewer still shows patient 7 and only its records.
    void stillOnItsPatient(ViewRecord *viewer, const QString &department = QStringLiteral("Dental"));
    // All three must be clear: the add in progress, the state's change, and the application-wide
    // gate. Reading the database before that could catch a half-finished submit.
    bool idle(ViewRecordState *s) const { return !s->isAddingRecord && !s->isChanging() && !ChangeGate::busy(); }

    RegistryFixture m_f;
};

void TestHostileInputViewer::init()
{
    // Comes first, because the inserts below need the fresh tables it leaves.
    m_f.reset({"Main", "North"});
    // Patient 7 gets no treatment record and no balance row, so later checks can expect exactly 0
    // or 1 records for this patient. The dental chart column is left out and stays NULL, which
    // chart() relies on.
    m_f.db().exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, age, nationality,"
                                 " homeaddress, mobilenumber, telephonenumber, emailaddress, chiefcomplaint, remarks,"
                                 " package, ortho, branch) VALUES"
                                 " (7, '%1', 'Maria', 'Female', '1990-03-15', 36, 'Filipino', '12 Rizal St.',"
                                 " '0917', '8123', 'maria@example.com', 'Toothache', 'None', 'Basic', 'O', 'Main'),"
                                 " (8, 'Ben Cruz', 'Ben', 'Male', '2001-01-01', 25, 'Filipino', 'x', '0918', '8124',"
                                 " 'ben@example.com', 'Cavity', 'None', 'Basic', 'N-O', 'Main')")
                      .arg(kPatient));
    // The only record belongs to patient 8: 10 charged minus 0 paid gives the subtotal 10, the
    // same as the balance inserted next. stillOnItsPatient() checks this count and balance.
    m_f.db().exec("INSERT INTO TreatmentRecord (TreatmentID, treatmentdate, dentist, proce, amountcharged, amountpaid,"
                  " PatientID, subtotaltobal, branch) VALUES (31, '2025-01-05 00:00:00', 'Dr. Cruz', 'Ben only', 10, 0,"
                  " 8, 10, 'Main')");
    m_f.db().exec("INSERT INTO PatientBalances VALUES (8, 10)");
    // The optical registry's twins of the same two patients.
    m_f.db().exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, nickname, sex, birthdate, age,"
                                 " nationality, homeaddress, mobilenumber, telephonenumber, emailaddress,"
                                 " chiefcomplaint, remarks, package, branch) VALUES"
                                 " (7, '%1', 'Maria', 'Female', '1990-03-15', 36, 'Filipino', '12 Rizal St.',"
                                 " '0917', '8123', 'maria@example.com', 'Blurred', 'None', 'Basic', 'Main'),"
                                 " (8, 'Ben Cruz', 'Ben', 'Male', '2001-01-01', 25, 'Filipino', 'x', '0918', '8124',"
                                 " 'ben@example.com', 'Glare', 'None', 'Basic', 'Main')")
                      .arg(kPatient));
    m_f.db().exec("INSERT INTO opticalTreatmentRecord (TreatmentID, treatmentdate, optometrist, proce, amountcharged,"
                  " amountpaid, PatientID, subtotaltobal, branch) VALUES (31, '2025-01-05 00:00:00', 'Dr. Cruz',"
                  " 'Ben only', 10, 0, 8, 10, 'Main')");
    m_f.db().exec("INSERT INTO opticalPatientBalances VALUES (8, 10)");
    // The apostrophe is deliberate input too: a statement that placed this name unescaped between
    // single quotes would break on it.
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Dr. O'Hara"));
}

ViewRecord *TestHostileInputViewer::openViewer(const QString &department)
{
    // The session and the selected patient are set before the viewer is constructed, so they are
    // in place whenever it starts to load.
    PageTest::signIn(QStringLiteral("Receptionist"), department, {"Main"}, {"Main"});
    SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("7"));
    auto *viewer = new ViewRecord;
    m_f.nav = PageTest::showOnNavigator(viewer);
    // QVERIFY expands to a plain return and cannot be used in a function with a result, so a
    // failed load is reported as nullptr and the callers verify the pointer.
    if (!ViewerTest::waitLoaded(viewer) || viewer->loadFailed())
        return nullptr;
    // Loading may itself log messages and statements. Clearing them here lets the tests demand an
    // exact message list and, after a refusal, no statement whatsoever.
    MessageLog::instance().clear();
    m_f.recorder().clear();
    return viewer;
}

// A failing check returns from this helper only, not from the test that called it; the failure is
// still recorded for the current row.
void TestHostileInputViewer::stillOnItsPatient(ViewRecord *viewer, const QString &department)
{
    const bool dental = department == QLatin1String("Dental");

    QCOMPARE(viewer->state()->pxID, 7);
    QCOMPARE(viewer->state()->patient.name, kPatient);
    // A record without a PatientID value counts as the patient's own; only a differing number
    // fails.
    for (const auto &record : viewer->state()->records)
        QVERIFY2(valueIn(record, QStringLiteral("PatientID")).value_or(QStringLiteral("7")) == QLatin1String("7"),
                 "a record of another patient is shown");
    // Patient 8 is as it was, in both registries.
    for (const QString &table : {QStringLiteral("TreatmentRecord"), QStringLiteral("opticalTreatmentRecord")})
        QCOMPARE(m_f.db().count(table, "PatientID = 8"), 1);
    for (const QString &table : {QStringLiteral("PatientBalances"), QStringLiteral("opticalPatientBalances")})
        QCOMPARE(m_f.db().scalar(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = 8").arg(table)),
                 QStringLiteral("10"));
    // A record goes into the viewer's own registry only.
    QCOMPARE(m_f.db().count(dental ? QStringLiteral("opticalTreatmentRecord") : QStringLiteral("TreatmentRecord"),
                            "PatientID = 7"),
             0);

}

// ---- Adding a record -----------------------------------------------------------------

void TestHostileInputViewer::record(bool procedure)
{
    QFETCH(QString, department);
    QFETCH(QString, text);
    QFETCH(int, entry);
    const bool dental = department == QLatin1String("Dental");
    const QString records = dental ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord");
    const QString balances = dental ? QStringLiteral("PatientBalances") : QStringLiteral("opticalPatientBalances");
    ViewRecord *viewer = openViewer(department);
    QVERIFY(viewer);
    SpeedDial *dial = viewer->speedDial();
    QVERIFY(dial);
    // The optical twin's entry is the dial's picture without a label.
    const qsizetype add = dial->labels().indexOf(dental ? QStringLiteral("Add Record") : QString());
    // indexOf gives -1 for a missing label, which must not reach trigger().
    QVERIFY(add >= 0);
    dial->trigger(int(add));
    spinFor(10);
    AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Record"));
    QVERIFY(dialog);
    Hostile::Rule amount = Hostile::leadingMatch(kAmount);
    // The amounts have no column name, as record() reads them back by their position in its
    // SELECT.
    const QList<FormField> fields{{"procedureField", "proce", Hostile::atMost(255), "Cleaning"},
                                  {"amountChargedField", "", amount, "1500"},
                                  {"amountPaidField", "", amount, "200.5"}};
    const QStringList hostile = procedure ? QStringList{"procedureField"}
                                          : QStringList{"amountChargedField", "amountPaidField"};
    // The result is keyed by object name and also includes the fields that did not get the hostile
    // text; an empty result ends the test.
    const auto held = Hostile::fillForm(dialog, fields, hostile, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("branchBox"));
    const int at = box->findText(QStringLiteral("Main"));
    box->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // signal is emitted by hand for whatever listens to it.
    Q_EMIT box->activated(at);
    dialog->actionButton(QStringLiteral("SUBMIT"))->click();
    spinFor(10);
    // Each poll also schedules the message bars for deletion. Their texts remain available, since
    // the checks below read them from MessageLog and not from the widgets.
    QVERIFY(PageTest::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            for (QWidget *bar : w->findChildren<QWidget *>(QStringLiteral("overlayBar")))
                bar->deleteLater();
        return idle(viewer->state());
    }));

    const std::optional<double> charged = Format::parseMoney(held["amountChargedField"]);
    const std::optional<double> paid = Format::parseMoney(held["amountPaidField"]);
    // One unusable field is enough for a refusal. Then there must be exactly one message, no row,
    // and not even a read sent to the database.
    if (held["procedureField"].isEmpty() || !charged || !paid) {
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{AddRecordDialog::invalidText});
        QCOMPARE(m_f.db().count(records, "PatientID = 7"), 0);
        QVERIFY(m_f.recorder().statements().isEmpty());
    } else {
        const auto rows = m_f.db().rows(QStringLiteral("SELECT proce, amountcharged, amountpaid, subtotaltobal FROM %1 "
                                                       "WHERE PatientID = 7").arg(records));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).value_or("NULL"), held["procedureField"]);
        // Compared as numbers, because the database may format an amount differently: 200.5 and
        // 200.50 are equal here but not as text.
        QCOMPARE(rows.first().at(1).value_or("NULL").toDouble(), *charged);
        QCOMPARE(rows.first().at(2).value_or("NULL").toDouble(), *paid);
        // Patient 7 had no records before, so the balance must equal the subtotal of this one
        // record.
        QCOMPARE(m_f.db().scalar(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = 7").arg(balances)),
                 rows.first().at(3).value_or("NULL"));
        // The row is in the database before the viewer has necessarily reloaded, so its list is
        // waited for separately.
        QVERIFY(PageTest::waitUntil([viewer] { return viewer->state()->records.size() == 1; }));
        QCOMPARE(viewer->state()->records.first().value(QStringLiteral("proce")).value_or("NULL"), held["procedureField"]);
    }
    stillOnItsPatient(viewer, department);
}

// ---- Patient information ---------------------------------------------------------------

void TestHostileInputViewer::contacts(bool email)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    ViewRecord *viewer = openViewer();
    QVERIFY(viewer);
    auto *icon = viewer->findChild<QToolButton *>(QStringLiteral("infoButton"));
    QVERIFY(icon);
    QTest::mouseClick(icon, Qt::LeftButton);
    AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Patient Info"));
    QVERIFY(dialog);
    // The order must match the columns of both SELECT statements below, because row.at(i) is
    // compared with fields.at(i). The column names are also passed to Hostile::fits.
    const QList<FormField> fields{{"mobileField", "mobilenumber", Hostile::freeText(), "0917"},
                                  {"emailField", "emailaddress", Hostile::freeText(), "maria@example.com"},
                                  {"complaintField", "chiefcomplaint", Hostile::freeText(), "Toothache"},
                                  {"remarksField", "remarks", Hostile::freeText(), "None"},
                                  {"packageField", "package", Hostile::freeText(), "Basic"}};
    const QStringList hostile = email ? QStringList{"emailField"}
                                      : QStringList{"mobileField", "complaintField", "remarksField", "packageField"};
    const auto held = Hostile::fillForm(dialog, fields, hostile, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    // Index 1 is the e-mail address, kept to show that a refused edit left it alone.
    const QString before = m_f.db().rows("SELECT mobilenumber, emailaddress, chiefcomplaint, remarks, package "
                                         "FROM patientinfo WHERE PatientID = 7").first().at(1).value_or("NULL");
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    QVERIFY(PageTest::waitUntil([&] {
        // Waiting for idle alone could succeed before the submit has begun, so a message is
        // required as well.
        return !MessageLog::instance().barTexts().isEmpty() && !viewer->state()->isChanging() && !ChangeGate::busy();
    }));

    // Starts from success and is replaced by the first reason that applies. The e-mail check comes
    // before the column check: an address that is both invalid and too long is expected to give
    // the e-mail message.
    QString message = QStringLiteral("Patient info edited.");
    bool fit = true;
    for (const FormField &f : fields)
        fit = fit && Hostile::fits(m_f.db(), "patientinfo", f.column, held[f.objectName]);
    if (!PatientInfoRules::isValidEmail(held["emailField"]))
        message = QStringLiteral("Invalid e-mail address.");
    else if (!fit)
        message = PatientInfo::failedText;
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{message});
    const auto row = m_f.db().rows("SELECT mobilenumber, emailaddress, chiefcomplaint, remarks, package "
                                   "FROM patientinfo WHERE PatientID = 7").first();
    // A refusal applies to the whole form: with a bad e-mail address, a valid new mobile number
    // must not be stored either.
    if (message != QLatin1String("Patient info edited.")) {
        QCOMPARE(PageTest::dialogTitled(QStringLiteral("Patient Info")), dialog); // open, as typed
        QCOMPARE(row.at(0).value_or("NULL"), QStringLiteral("0917"));
        QCOMPARE(row.at(1).value_or("NULL"), before);
        QCOMPARE(row.at(2).value_or("NULL"), QStringLiteral("Toothache"));
    } else {
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(row.at(i).value_or("NULL"), held[fields.at(i).objectName]);
        // The database row is already right at this point; this waits until the viewer's own copy
        // of the patient has caught up.
        QVERIFY(PageTest::waitUntil([&] {
            return viewer->state()->patient.chiefComplaint == held["complaintField"] && !ChangeGate::busy();
        }));
    }
    stillOnItsPatient(viewer);
    // stillOnItsPatient() does not look at patient 8's contact details, so they are checked here.
    QCOMPARE(m_f.db().scalar("SELECT CONCAT(name, '|', mobilenumber) FROM patientinfo WHERE PatientID = 8"),
             QStringLiteral("Ben Cruz|0918"));
}

// ---- Dental chart ----------------------------------------------------------------------

// A cell takes one character; the cells (a cell of each row of each group,
// or every one of the chart's 104) get the text, SAVE stores the chart, and
// a fresh chart shows what was stored.
void TestHostileInputViewer::chart(QStringList keys)
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    Hostile::Rule oneCharacter;
    // One character as the reader sees it: a letter with its combining
    // accent is one.
    oneCharacter.accepts = [](const QString &t) {
        // toNextBoundary returns -1 at the end. An "e" followed by a combining accent has its only
        // further boundary at 2, so the count is 1 and it is accepted; "ab" stops at 1 and 2 and
        // is refused. An empty text counts 0 and is accepted.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
        int count = 0;
        while (finder.toNextBoundary() > 0)
            ++count;
        return count <= 1;
    };
    auto *page = new DentalChart(kPatient, 7);
    m_f.nav = PageTest::showOnNavigator(page, QSize(1000, 700));
    QVERIFY(PageTest::waitUntil([page] { return !page->state()->isLoading; }));
    if (keys.isEmpty()) {
        // The prefix "cell_" is five characters long, so "cell_55u" yields the key "55u".
        for (const QLineEdit *cell : page->findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^cell_"))))
            keys << cell->objectName().mid(5);
        // Guards against a search that finds too few cells and would quietly test less than the
        // whole chart.
        QCOMPARE(keys.size(), 104);
    }
    QList<FormField> fields;
    for (const QString &key : keys)
        fields.append({QStringLiteral("cell_") + key, key, oneCharacter, {}});
    QStringList names;
    for (const FormField &f : fields)
        names << f.objectName;
    const auto held = Hostile::fillForm(page, fields, names, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    // All cells get the same text under the same rule, so the first stands for the rest.
    const bool changed = !held.first().isEmpty();
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    QVERIFY(PageTest::waitUntil([page] { return !page->state()->isLoading && !ChangeGate::busy(); }));
    spinFor(20);
    const QString stored = m_f.db().scalar("SELECT dentalChart FROM patientinfo WHERE PatientID = 7");
    // Only UPDATE statements are ruled out, since loading the page may read. A NULL column comes
    // back from scalar() as the text NULL.
    if (!changed) {
        // Every cell refused the paste: a chart never stored stays unstored.
        QVERIFY(m_f.recorder().statements().filter(QStringLiteral("UPDATE")).isEmpty());
        QCOMPARE(stored, QStringLiteral("NULL"));
        return;
    }
    // The stored text is a chart: JSON, each mark under its cell.
    QJsonParseError error;
    const QJsonDocument chart = QJsonDocument::fromJson(stored.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // The chart is an array of groups; the first member of each group is an array of row objects
    // keyed by cell. For example, [{"a":[{"55u":"x"}]}] with the key 55u gives the single mark x.
    QStringList marks;
    for (const QJsonValue &group : chart.array())
        for (const QJsonValue &rows : group.toObject().begin().value().toArray())
            for (const QString &key : keys)
                if (rows.toObject().contains(key))
                    marks << rows.toObject().value(key).toString();
    // Comparing whole lists also checks the number: with 8 keys there must be exactly 8 equal
    // marks, so a lost cell or one stored twice fails.
    QCOMPARE(marks, QStringList(QList<QString>(keys.size(), held.first())));
    // The first page is closed and settled before the second is built, so the comparison below
    // does not read the widgets that were typed into.
    m_f.nav.reset();
    PageTest::settleAfterClose();
    auto *again = new DentalChart(kPatient, 7);
    m_f.nav = PageTest::showOnNavigator(again, QSize(1000, 700));
    QVERIFY(PageTest::waitUntil([again] { return !again->state()->isLoading; }));
    for (const FormField &f : fields)
        QCOMPARE(Hostile::shown(Hostile::field(again, f.objectName)), held[f.objectName]);
    // Saving patient 7's chart must not have touched the other patient's row.
    QCOMPARE(m_f.db().scalar("SELECT dentalChart FROM patientinfo WHERE PatientID = 8"), QStringLiteral("NULL"));
}

// The pages are widgets, so the test needs the QApplication that this macro creates. The moc file
// is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestHostileInputViewer)
#include "test_hostile_input_viewer.moc"
