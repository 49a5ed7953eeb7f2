/*
 * Puts page saves through MatrixTest: eleven signed forms, the dental chart and the medical
 * history. consent() builds the Change for a signed form from its table, a lambda that makes the
 * page and a list of "column=text" entries, while dentalChart() and medicalHistory() write theirs
 * out because their data and checks differ. In each, arrange sets the rows, open shows and fills a
 * page, make clicks saveButton and stored reads the table back.
 */
#include "infra/mysql_service.h"
#include "pages/view_record/dental_forms/braces_removal_form.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/dental_forms/dental_chart_state.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/old_ortho_consent.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/signed_form/signed_form_page.h"
#include "pages/view_record/signed_form/signed_form_state.h"
#include "utils/format.h"
#include "utils/signature_pad.h"

#include "pages/view_record/signed_form/form_fixture.h"
#include "pages/view_record/signed_form/medical_history_test.h"
#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using Faults::Change;
using Faults::PageDesk;

// The signed forms' saves under the fault matrix: every signed form signed
// on its pads, its fields filled, and saved; the dental chart's save; the
// medical history's save and an administrator's update of it.
class TestFaultMatrixForms final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixForms() : MatrixTest(QStringLiteral("signed forms")) {}

private:
    void prepare() override;
    void finish() override;
    using Maker = std::function<SignedFormPage *()>;
    QList<Change> changes() override;
    Change consent(const QString &name, const QString &table, Maker make, const QStringList &typed,
                   const QString &success);
    Change dentalChart();
    Change medicalHistory(bool update);

    PageDesk m_desk;
    // Set by open and read by the later closures. A QPointer turns null when its page is
    // destroyed; make then clicks nothing and ended answers true. The two pointers below work the
    // same way.
    QPointer<SignedFormPage> m_page;
    QPointer<DentalChart> m_chart;
    QPointer<MedicalHistory> m_history;
};

namespace {
constexpr int kPatient = 12;
// The apostrophe would end an SQL string if a save pasted the name in unescaped. That is why the
// dental chart's INSERT writes it doubled, as 'Ana O''Neil'.
const QString kName = QStringLiteral("Ana O'Neil");
const QString kEmail = QStringLiteral("ana@example.com");
} // namespace

void TestFaultMatrixForms::prepare()
{
    // The time is pinned along with the date, so a save that stamps the moment gives the same
    // value on each run.
    Format::setNowForTests(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
}

void TestFaultMatrixForms::finish()
{
    m_desk.close();
    Format::setNowForTests(std::nullopt);
}

// Works by object names: the text of a typed entry goes to the child widget named like its column,
// so the names in changes() and in the form's widgets must agree.
Change TestFaultMatrixForms::consent(const QString &name, const QString &table, Maker make, const QStringList &typed,
                                     const QString &success)
{
    Change c;
    c.name = name;
    c.tables = {table};
    c.failureTexts = {QStringLiteral("An error occurred: *"), QStringLiteral("An error has occurred")};
    c.successText = success;
    // Starting from an empty table lets stored use a plain row count: 0 for not saved, 1 for
    // saved, 2 for saved twice.
    c.arrange = [this, table] { db().exec(QStringLiteral("DELETE FROM ") + table); };
    c.open = [this, make, typed] {
        m_page = make();
        m_desk.show(m_page);
        SignedFormPage *page = m_page;
        // Waits for loading to end, then asks for at least one pad. A form without pads cannot be
        // signed, so the opening fails.
        if (!PageTest::waitUntil([page] { return !page->formState()->isLoading; }) || page->pads().isEmpty())
            return false;
        for (const QString &entry : typed) {
            // Splits at the first equals sign, so the text itself may contain more of them:
            // fee=1500 gives fee and 1500, while a=b=c would give a and b=c.
            const QString column = entry.section(QLatin1Char('='), 0, 0);
            const QString text = entry.section(QLatin1Char('='), 1);
            // A multi-line field is looked for first, then a single-line one. A name that matches
            // neither fails the opening, so a renamed field shows up here instead of as a form
            // saved half empty.
            if (auto *area = page->findChild<QPlainTextEdit *>(column)) {
                area->setPlainText(text);
                continue;
            }
            QLineEdit *edit = page->findChild<QLineEdit *>(column);
            if (!edit)
                return false;
            edit->setText(text);
        }
        for (SignaturePad *pad : page->pads())
            FormTest::drawStroke(pad, {{20, 20}, {120, 80}, {230, 30}});
        return true;
    };
    c.make = [this] {
        auto *save = m_page ? m_page->findChild<QAbstractButton *>(QStringLiteral("saveButton")) : nullptr;
        if (save)
            QTest::mouseClick(save, Qt::LeftButton);
    };
    c.ended = [this] { return !m_page || !m_page->formState()->isLoading; };
    c.stored = [this, table] { return db().count(table, QStringLiteral("PatientID = %1").arg(kPatient)); };
    c.close = [this] { m_desk.close(); };
    return c;
}

// The chart is a column of patientinfo and not a row of its own, so the patient must exist first
// and the save shows as a changed value. No successText is set, which leaves that field at its
// default.
Change TestFaultMatrixForms::dentalChart()
{
    Change c;
    c.name = QStringLiteral("dental chart save");
    c.tables = {"patientinfo"};
    c.failureTexts = {QStringLiteral("An error has occurred")};
    c.arrange = [this] {
        db().exec(QStringLiteral("DELETE FROM patientinfo"));
        // dentalChart is left out of the column list, so it starts at the column's default, which
        // stored expects to read as NULL.
        db().exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, sex, emailaddress, ortho, branch)"
                                  " VALUES (%1, 'Ana O''Neil', 'Female', 'ana@example.com', 'O', 'Main')")
                       .arg(kPatient));
    };
    c.open = [this] {
        m_chart = new DentalChart(kName, kPatient);
        m_desk.show(m_chart);
        DentalChart *page = m_chart;
        // The cell has to exist before it is typed into. The X in 55u is the mark that stored
        // looks for.
        if (!PageTest::waitUntil([page] { return !page->state()->isLoading; }) || !page->cell(QStringLiteral("55u")))
            return false;
        PageTest::type(page->cell(QStringLiteral("55u")), QStringLiteral("X"));
        return true;
    };
    c.make = [this] {
        auto *save = m_chart ? m_chart->findChild<QAbstractButton *>(QStringLiteral("saveButton")) : nullptr;
        if (save)
            QTest::mouseClick(save, Qt::LeftButton);
    };
    c.ended = [this] { return !m_chart || !m_chart->state()->isLoading; };
    c.stored = [this] {
        // An unset column comes back as the text NULL and counts as 0. A chart holding "55u":"X"
        // is 1 whatever else it contains, and a chart without that pair is -1, a write that lost
        // the typed mark.
        const QString chart =
            db().scalar(QStringLiteral("SELECT dentalChart FROM patientinfo WHERE PatientID = %1").arg(kPatient));
        return chart == QLatin1String("NULL") ? 0 : chart.contains(QLatin1String("\"55u\":\"X\"")) ? 1 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

// Serves two changes: with update false a first history is inserted, with update true a seeded one
// is altered. They differ in what proves the write, a row count for the first and a changed blood
// pressure for the second.
Change TestFaultMatrixForms::medicalHistory(bool update)
{
    const int patient = HistoryTest::kPatient;
    Change c;
    c.name = update ? QStringLiteral("medical history update") : QStringLiteral("medical history save");
    c.tables = {"medicalHistory"};
    c.failureTexts = {QStringLiteral("An error has occurred")};
    c.successText = update ? QStringLiteral("Update successful!") : QStringLiteral("Save successful!");
    c.arrange = [this, update, patient] {
        db().exec(QStringLiteral("DELETE FROM medicalHistory"));
        // The seeded row already carries a signature, and the update branch of open signs nothing.
        if (update)
            db().exec(QStringLiteral("INSERT INTO medicalHistory (PatientID, signature, goodHealth, bloodPressure)"
                                      " VALUES (%1, '[9, 9]', 1, '120/80')")
                           .arg(patient));
    };
    c.open = [this, update, patient] {
        m_history = new MedicalHistory(patient, QStringLiteral("Olivia Reyes"), QStringLiteral("Female"),
                                       QStringLiteral("olivia@example.com"), update);
        m_desk.show(m_history);
        MedicalHistory *page = m_history;
        if (!PageTest::waitUntil([page] { return !page->state()->isLoading; }))
            return false;
        // fillRequired comes first, so the 110/70 set below is the last word on blood pressure.
        // These values go into the page's state directly and not through its widgets.
        HistoryTest::fillRequired(page->state());
        if (update) {
            page->state()->texts[QStringLiteral("bloodPressure")] = QStringLiteral("110/70");
            return true;
        }
        if (!page->pad())
            return false;
        FormTest::sign(page->pad());
        return true;
    };
    c.make = [this] {
        auto *save = m_history ? m_history->findChild<QAbstractButton *>(QStringLiteral("saveButton")) : nullptr;
        if (save)
            QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(save->width() / 2, save->height() / 2));
    };
    c.ended = [this] { return !m_history || !m_history->state()->isLoading; };
    c.stored = [this, update, patient] {
        const QString where = QStringLiteral("PatientID = %1").arg(patient);
        if (!update)
            return db().count(QStringLiteral("medicalHistory"), where);
        // The update must leave exactly one row; none or two is -1. Then the pressure decides:
        // 110/70 is 1, the seeded 120/80 is 0 and a third value is -1.
        if (db().count(QStringLiteral("medicalHistory"), where) != 1)
            return -1;
        const QString pressure = db().scalar(QStringLiteral("SELECT bloodPressure FROM medicalHistory WHERE ") + where);
        return pressure == QLatin1String("110/70") ? 1 : pressure == QLatin1String("120/80") ? 0 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

QList<Change> TestFaultMatrixForms::changes()
{
    const QString saved = QStringLiteral("Form saved successfully!");
    // The lambdas put off building a page until open asks for it, so an opening starts with a new
    // page. The informed consent and the orthodontic contract announce success in their own words
    // and pass a literal instead of saved. An added form needs its table, the object names of its
    // fields and its exact message.
    return {
        consent(QStringLiteral("braces removal consent"), QStringLiteral("bracesRemovalForm"),
                [] { return new BracesRemovalForm(kName, kEmail, kPatient); }, {}, saved),
        consent(QStringLiteral("cosmetic consent"), QStringLiteral("cosmeticForm"),
                [] { return new CosmeticForm(kName, kEmail, kPatient); },
                {QStringLiteral("dentistName=Lim O'Hara"), QStringLiteral("toothNumber=11, 12")}, saved),
        consent(QStringLiteral("endodontics consent"), QStringLiteral("endodonticsForm"),
                [] { return new EndodonticsForm(kName, kEmail, kPatient); }, {QStringLiteral("fee=1500")}, saved),
        consent(QStringLiteral("informed consent"), QStringLiteral("consent"),
                [] { return new InformedConsent(kName, kEmail, kPatient); }, {}, QStringLiteral("Save successful!")),
        consent(QStringLiteral("orthodontic contract"), QStringLiteral("orthoContract"),
                [] { return new OrthodonticContract(kName, kEmail, kPatient); },
                {QStringLiteral("totalPackage=1500.50"), QStringLiteral("downpayment=750"),
                 QStringLiteral("monthly=100"), QStringLiteral("treatmentTime=18 months")},
                QStringLiteral("Contract saved successfully!")),
        consent(QStringLiteral("old orthodontic consent"), QStringLiteral("oldOrthoPxConsent"),
                [] { return new OldOrthoPxConsent(kName, kEmail, kPatient); }, {}, saved),
        consent(QStringLiteral("treatment refusal"), QStringLiteral("refusalForm"),
                [] { return new RefusalForm(kName, kEmail, kPatient); },
                {QStringLiteral("dentistName=Lim O'Hara"), QStringLiteral("recommTreatment=a crown"),
                 QStringLiteral("treatmentPurpose=to keep the tooth"), QStringLiteral("treatmentBenefits=no more pain"),
                 QStringLiteral("treatmentRefuseRisks=losing the tooth")},
                saved),
        consent(QStringLiteral("prosthesis consent"), QStringLiteral("prosthesisForm"),
                [] { return new ProsthesisForm(kName, kEmail, kPatient); }, {QStringLiteral("packageCost=1500")}, saved),
        consent(QStringLiteral("surgery consent"), QStringLiteral("surgeryForm"),
                [] { return new SurgeryForm(kName, kEmail, kPatient, 30); }, {QStringLiteral("dentistName=Maria Lim")},
                saved),
        consent(QStringLiteral("lens replacement acknowledgement"), QStringLiteral("opticalReplacementForm"),
                [] { return new ReplacementForm(kName, kEmail, kPatient); }, {}, saved),
        consent(QStringLiteral("lens warranty acknowledgement"), QStringLiteral("opticalWarrantyForm"),
                [] { return new WarrantyForm(kName, kEmail, kPatient); }, {}, saved),
        dentalChart(),
        medicalHistory(false),
        medicalHistory(true),
    };
}

QTEST_MAIN(TestFaultMatrixForms)
#include "test_fault_matrix_forms.moc"
