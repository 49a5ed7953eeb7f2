/*
 * Puts four writes to the patient tables through MatrixTest: registration in Dental and in Optical
 * on the NewPatient page, then an edit and a copy to the other department from the viewer's
 * Patient Info dialog. The page lives on m_desk and the viewer on m_viewer. infoEdit() and copy()
 * share arrangePatient() for the seeded patient 7 and openInfo() for the way to the dialog, so
 * both helpers must agree on that id. Their stored closures also look at data that has to stay
 * put.
 */
#include "infra/mysql_service.h"
#include "pages/new_patient.h"
#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/day_picker.h"
#include "utils/format.h"
#include "utils/message_log.h"

#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "reliability/support/fault_viewer.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

using Faults::Change;
using Faults::PageDesk;

// The patient registry's single writes under the fault matrix: a new
// patient registered in each department, an edit of a patient's information
// and its copy into the other department, from the record viewer.
class TestFaultMatrixRegistry final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixRegistry() : MatrixTest(QStringLiteral("patient registry")) {}

private:
    void prepare() override;
    void finish() override;
    QList<Change> changes() override;
    Change registration(const QString &department);
    Change infoEdit();
    Change copy();
    void arrangePatient();
    AlertDialog *openInfo();

    PageDesk m_desk;
    Faults::ViewerDesk m_viewer;
    QPointer<NewPatient> m_page;
};

void TestFaultMatrixRegistry::prepare()
{
    // With localhost, whatever uses this setting stays on the machine that runs the tests.
    AppSettings::current().probeHost = QStringLiteral("localhost");
    // This date and the registration's birthdate belong together: from 1990-03-05 to 2026-06-10 is
    // 36 full years, the age typed into the form.
    Format::setTodayForTests(QDate(2026, 6, 10));
}

void TestFaultMatrixRegistry::finish()
{
    m_desk.close();
    m_viewer.close();
    Format::setTodayForTests(std::nullopt);
}

Change TestFaultMatrixRegistry::registration(const QString &department)
{
    // The department settles which table stored counts in and whether the extra choice O is made.
    const bool dental = department == QLatin1String("Dental");
    const QString info = dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
    Change c;
    c.name = department.toLower() + QStringLiteral(" patient registration");
    c.tables = {"patientinfo", "opticalPatientInfo", "branches"};
    c.failureTexts = {QStringLiteral("An error has occurred.")};
    c.successText = QStringLiteral("New patient created!");
    c.arrange = [this] {
        for (const char *table : {"patientinfo", "opticalPatientInfo", "branches"})
            db().exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('North'), ('South')"));
    };
    c.open = [this, department, dental] {
        PageTest::signIn(QStringLiteral("Admin"), department);
        m_page = m_desk.open<NewPatient>();
        NewPatient *page = m_page;
        // North cannot be chosen until the branches have arrived, so the wait comes before the
        // form is filled.
        if (!PageTest::waitUntil([page] { return !page->branchList().isEmpty(); }))
            return false;
        const QStringList texts{"Maria Santos", "Maria",        "36",      "Filipino",
                                "12 Rizal St.", "09171234567", "8123456", "maria@example.com"};
        // The enum value is the index into texts, so Name has to be 0 and the eight texts have to
        // follow the order of NewPatient::Entry up to EmailAddress. A field added in the middle
        // shifts the ones after it.
        for (int e = NewPatient::Name; e <= NewPatient::EmailAddress; ++e)
            PageTest::type(page->entry(NewPatient::Entry(e)), texts.at(e));
        page->findChild<QPushButton *>(QStringLiteral("selectBirthdate"))->click();
        // The picker is searched for from the window, since it need not be a child of the page.
        // The date is handed to accept, and the short spin lets pending events run before the
        // choices are made.
        auto *picker = page->window()->findChild<DayPicker *>();
        if (!picker)
            return false;
        picker->accept(QDate(1990, 3, 5));
        spinFor(10);
        QStringList choices{QStringLiteral("Female")};
        if (dental)
            choices << QStringLiteral("O");
        for (const QString &value : choices)
            if (auto *choice = page->findChild<QRadioButton *>(QStringLiteral("choice_") + value))
                QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(choice->width() - 4, choice->height() / 2));
        PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchBox")), QStringLiteral("North"));
        return true;
    };
    c.make = [this] {
        if (m_page)
            m_page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    };
    c.ended = [this] { return !m_page || !m_page->isBusy(); };
    // Counts by name in the department's own table: 0 is not registered, 1 registered, 2
    // registered twice.
    c.stored = [this, info] { return db().count(info, QStringLiteral("name = 'Maria Santos'")); };
    c.close = [this] {
        // Pressing OK comes before closing, so a message still up is answered while its page
        // exists.
        MessageLog::instance().press(QStringLiteral("OK"));
        m_desk.close();
    };
    return c;
}

void TestFaultMatrixRegistry::arrangePatient()
{
    // Both patient tables are emptied although one row is added: copy() needs opticalPatientInfo
    // to start at zero, or its count would take in old copies.
    for (const char *table : {"patientinfo", "opticalPatientInfo", "branches"})
        db().exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
    db().exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, age, nationality,"
                              " homeaddress, mobilenumber, emailaddress, chiefcomplaint, remarks, package, branch,"
                              " ortho) VALUES (7, 'Ana Cruz', 'Ana', 'Female', '1990-03-15', '35', 'Filipino',"
                              " '12 Elm St', '0917 555 0101', 'ana@clinic.ph', 'Toothache', 'Sensitive', 'Basic',"
                              " 'Main', 'O')"));
}

// Returns null when the viewer or its info button is not there, and both callers test for that. It
// opens patient 7, so arrangePatient() has to run first.
AlertDialog *TestFaultMatrixRegistry::openInfo()
{
    ViewRecord *viewer = m_viewer.open(QStringLiteral("Admin"), QStringLiteral("Dental"), 7);
    auto *icon = viewer ? viewer->findChild<QToolButton *>(QStringLiteral("infoButton")) : nullptr;
    if (!icon)
        return nullptr;
    QTest::mouseClick(icon, Qt::LeftButton);
    return PageTest::dialogTitled(QStringLiteral("Patient Info"));
}

Change TestFaultMatrixRegistry::infoEdit()
{
    Change c;
    c.name = QStringLiteral("patient information edit");
    c.tables = {"patientinfo", "opticalPatientInfo", "branches"};
    c.failureTexts = {PatientInfo::failedText};
    c.successText = QStringLiteral("Patient info edited.");
    c.arrange = [this] { arrangePatient(); };
    c.open = [this] {
        AlertDialog *dialog = openInfo();
        auto *complaint = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("complaintField")) : nullptr;
        if (!complaint)
            return false;
        // insert replaces the selected text. Without selectAll the new words would join Toothache,
        // and stored would find neither text and give -1.
        complaint->selectAll();
        complaint->insert(QStringLiteral("Loose filling"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("Submit")); };
    c.stored = [this] {
        const QString complaint = db().scalar(QStringLiteral("SELECT chiefcomplaint FROM patientinfo WHERE PatientID = 7"));
        // The edit leaves remarks alone, so losing Sensitive gives -1 even if the complaint was
        // written.
        if (db().scalar(QStringLiteral("SELECT remarks FROM patientinfo WHERE PatientID = 7")) != QLatin1String("Sensitive"))
            return -1;
        return complaint == QLatin1String("Loose filling") ? 1 : complaint == QLatin1String("Toothache") ? 0 : -1;
    };
    c.close = [this] { m_viewer.close(); };
    return c;
}

Change TestFaultMatrixRegistry::copy()
{
    Change c;
    c.name = QStringLiteral("patient copy to the other department");
    c.tables = {"patientinfo", "opticalPatientInfo", "branches"};
    c.failureTexts = {PatientInfo::failedText};
    c.successText = QStringLiteral("Successfully duplicated patient's information.");
    c.arrange = [this] { arrangePatient(); };
    c.open = [this] {
        // The three trailing spaces are part of the label to be pressed. If the press fails or the
        // Copy Patient dialog does not come up, the opening fails and Yes has nothing to answer.
        if (!openInfo() || !PageDesk::press(QStringLiteral("Copy to Optical   ")))
            return false;
        return PageTest::dialogTitled(QStringLiteral("Copy Patient")) != nullptr;
    };
    c.make = [] { PageDesk::press(QStringLiteral("Yes")); };
    c.stored = [this] {
        // A copy must leave the original alone, so a number of Dental rows other than one gives
        // -1. Otherwise the optical count is the answer, and 2 tells of a copy made twice.
        if (db().count(QStringLiteral("patientinfo")) != 1)
            return -1;
        return db().count(QStringLiteral("opticalPatientInfo"), QStringLiteral("name = 'Ana Cruz'"));
    };
    c.close = [this] { m_viewer.close(); };
    return c;
}

QList<Change> TestFaultMatrixRegistry::changes()
{
    return {registration(QStringLiteral("Dental")), registration(QStringLiteral("Optical")), infoEdit(), copy()};
}

QTEST_MAIN(TestFaultMatrixRegistry)
#include "test_fault_matrix_registry.moc"
