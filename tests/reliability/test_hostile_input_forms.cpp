/*
 * Crosses a table of signed forms with hostile texts and two ways of entry, drives the real pages
 * through fill, sign and save, then compares the database with what the inputs held. The expected
 * value comes from the map that the fill step returns, not from the raw text, because an input may
 * filter or shorten it. One fixture serves the whole run and is reset before each data row. The
 * questionnaire has two tests of its own, one for a first save and one for an update, which share
 * a helper that opens up and fills its free texts.
 */
#include "infra/change_gate.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"

#include "pages/view_record/signed_form/form_fixture.h"
#include "pages/view_record/signed_form/medical_history_test.h"
#include "reliability/support/hostile_form.h"

#include <QPushButton>

#include <functional>

using Hostile::Entry;
using Hostile::FormField;

namespace {

// Used by the table-driven forms alone; the questionnaire tests go by HistoryTest::kPatient.
constexpr int kPatient = 12;
const QString kName = QStringLiteral("Ana Cruz");
// At least one digit, then an optional point and up to two decimals: of "12.345" the leading match
// is "12.34", while "abc" has no match at its start.
const QString kAmount = QStringLiteral("[0-9]+\\.?[0-9]{0,2}");

// A text area keeps its first 500 characters (counted as characters, not as
// halves of a pair).
Hostile::Rule areaRule()
{
    Hostile::Rule rule;
    // Counting code points matters for characters outside the basic plane: 500 emoji have a
    // QString size of 1000 yet pass whole, while 501 plain letters lose the last one. Cutting by
    // QString index could split a surrogate pair.
    rule.filter = [](const QString &text) {
        const QList<uint> codes = text.toUcs4();
        return codes.size() <= RefusalForm::textLimit
                   ? text
                   : QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), RefusalForm::textLimit);
    };
    return rule;
}

struct FormCase {
    // Goes into the SQL text unquoted, for the DELETE, the count and the SELECT, so it must be a
    // plain table name.
    QString table;
    // A factory rather than a page, since each data row needs a fresh form without a record.
    std::function<SignedFormPage *()> make;
    // objectName finds the input on the page and column names where its value is stored. The order
    // here is also the order of the SELECT that reads the row back.
    QList<FormField> fields;
    // The form's check of its inputs, in its order: the first empty field's message.
    QList<QPair<QString, QString>> required; // field, message
    // The text of the first message after a successful save; a form with other wording overrides
    // it, as the contract does.
    QString saved = QStringLiteral("Form saved successfully!");
};

const QMap<QString, FormCase> &forms()
{
    // Built on the first call and shared from then on. QMap sorts by key, so the data rows start
    // with "cosmetic", not with the first entry written here. The contract's list of required
    // fields is empty on purpose: a save is expected even when its inputs hold nothing.
    static const QMap<QString, FormCase> all{
        {QStringLiteral("refusal"),
         {QStringLiteral("refusalForm"), [] { return new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient); },
          {{"dentistName", "dentistName", Hostile::freeText(), "Lim"},
           {"recommTreatment", "recommTreatment", areaRule(), "root canal", true},
           {"treatmentPurpose", "treatmentPurpose", areaRule(), "keep the tooth", true},
           {"treatmentBenefits", "treatmentBenefits", areaRule(), "no pain", true},
           {"treatmentRefuseRisks", "treatmentRefuseRisks", areaRule(), "losing it", true}},
          {{"dentistName", "Please input dentist name"},
           {"recommTreatment", "Please input treatment details"},
           {"treatmentPurpose", "Please input treatment details"},
           {"treatmentBenefits", "Please input treatment details"},
           {"treatmentRefuseRisks", "Please input treatment details"}}}},
        {QStringLiteral("cosmetic"),
         {QStringLiteral("cosmeticForm"), [] { return new CosmeticForm(kName, QStringLiteral("ana@example.com"), kPatient); },
          {{"dentistName", "dentistName", Hostile::freeText(), "Lim"},
           {"toothNumber", "toothNumber", Hostile::freeText(), "11, 12"}},
          {{"dentistName", "Please fill up all fields"}, {"toothNumber", "Please fill up all fields"}}}},
        {QStringLiteral("endodontics"),
         {QStringLiteral("endodonticsForm"),
          [] { return new EndodonticsForm(kName, QStringLiteral("ana@example.com"), kPatient); },
          {{"fee", "fee", Hostile::leadingMatch(kAmount), "1500"}},
          {{"fee", "Please input the fee amount"}}}},
        {QStringLiteral("prosthesis"),
         {QStringLiteral("prosthesisForm"),
          [] { return new ProsthesisForm(kName, QStringLiteral("ana@example.com"), kPatient); },
          {{"packageCost", "packageCost", Hostile::leadingMatch(kAmount), "1500"}},
          {{"packageCost", "Please enter package cost"}}}},
        {QStringLiteral("orthodontic contract"),
         {QStringLiteral("orthoContract"),
          [] { return new OrthodonticContract(kName, QStringLiteral("ana@example.com"), kPatient); },
          {{"totalPackage", "totalPackage", Hostile::leadingMatch(kAmount), "60000"},
           {"downpayment", "downpayment", Hostile::leadingMatch(kAmount), "10000"},
           {"monthly", "monthly", Hostile::leadingMatch(kAmount), "2500.50"},
           {"treatmentTime", "treatmentTime", Hostile::freeText(), "24 months"}},
          {},
          QStringLiteral("Contract saved successfully!")}},
        {QStringLiteral("surgery"),
         {QStringLiteral("surgeryForm"),
          [] { return new SurgeryForm(kName, QStringLiteral("ana@example.com"), kPatient, 30); },
          {{"dentistName", "dentistName", Hostile::freeText(), "Lim"}},
          {{"dentistName", "Please enter dentist name"}}}},
    };
    return all;
}

// The questionnaire answered as the check asks, yes where a question asks
// for details (so that every free text shows), and `text` into every free
// text; what each then holds, or nothing when a text is missing.
QMap<QString, QString> fillHistoryTexts(MedicalHistory *page, const QString &text, Entry how)
{
    // The required answers go in before the clicks, so that the clicks act on top of them, and the
    // clicks come before the fill, which needs the text inputs they bring up.
    HistoryTest::fillRequired(page->state());
    for (const char *word : {"medTreatmentYesWord", "illnessYesWord", "hospitalizedYesWord", "medicationYesWord"})
        HistoryTest::click(page, QLatin1String(word));
    HistoryTest::click(page, QStringLiteral("alrgOthersLabel"));
    // The column name doubles as the object name, so the returned map can be read by column.
    QList<FormField> fields;
    for (const QString &column : HistoryTest::textColumns())
        fields.append({column, column, Hostile::freeText(), {}});
    return Hostile::fillForm(page, fields, HistoryTest::textColumns(), text, how);
}

} // namespace

// Every text of the hostile table typed and pasted into every input of the
// signed forms with inputs of their own (each form once per text, all its
// inputs at once), signed and saved: stored once, in its own table, as the
// inputs leave it, or refused with the form's message and nothing stored.
class TestHostileInputForms final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void formInputs_data();
    void formInputs();
    void medicalHistoryTexts_data() { Hostile::addTextRows(); }
    void medicalHistoryTexts();
    void medicalHistoryUpdate_data() { Hostile::addTextRows(); }
    void medicalHistoryUpdate();

private:
    FormTest::Fixture m_f;
};

// Runs before each data row. Every form's table is emptied, not just the one under test, and the
// counts of 0 and 1 checked later rest on that. medicalHistory is not among these tables, so the
// questionnaire tests empty it themselves.
void TestHostileInputForms::init()
{
    m_f.reset();
    for (const FormCase &form : forms())
        m_f.db->exec(QStringLiteral("DELETE FROM ") + form.table);
}

void TestHostileInputForms::formInputs_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("text");
    // The enum travels as an int, which needs no metatype registration; the test casts it back to
    // Entry.
    QTest::addColumn<int>("entry");
    for (auto it = forms().cbegin(); it != forms().cend(); ++it)
        for (const Hostile::Text &t : Hostile::texts())
            for (Entry how : {Entry::Typed, Entry::Pasted})
                QTest::addRow("%s: %s %s", qPrintable(it.key()), t.name, how == Entry::Typed ? "typed" : "pasted")
                    << it.key() << t.text << int(how);
}

void TestHostileInputForms::formInputs()
{
    QFETCH(QString, form);
    QFETCH(QString, text);
    QFETCH(int, entry);
    // operator[] on a const QMap returns a copy, which this reference keeps alive to the end of
    // the test. An unknown key would give an empty FormCase whose make cannot be called.
    const FormCase &f = forms()[form];
    SignedFormPage *page = m_f.open(f.make());
    // The form must start without a record, or the wait for hasRecord at the end would prove
    // nothing about the reload after the save.
    QVERIFY(!page->formState()->hasRecord);
    QStringList all;
    for (const FormField &field : f.fields)
        all << field.objectName;
    // Keyed by object name: what each input is expected to hold once its own rule has been applied
    // to the text.
    const auto held = Hostile::fillForm(page, f.fields, all, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    const QList<SignaturePad *> pads = page->pads();
    QVERIFY(!pads.isEmpty());
    FormTest::drawStroke(pads[0], {{20, 20}, {120, 80}, {230, 30}});
    // Some forms have a second pad, which has to be signed as well before the save.
    if (pads.size() > 1)
        FormTest::drawStroke(pads[1], {{20, 80}, {120, 20}, {230, 70}});
    FormTest::Fixture::press(page, "saveButton");
    QVERIFY(FormTest::Fixture::waitIdle(page));
    QVERIFY(PageTest::waitUntil([] { return !MessageLog::instance().barTexts().isEmpty(); }));

    QString refusal;
    // The first empty field decides, as in the form. With an empty text the refusal form has five
    // empty inputs, but only "Please input dentist name" is expected. A text of blanks is not
    // empty here and counts as filled.
    for (const auto &[name, message] : f.required) {
        if (held.value(name).isEmpty()) {
            refusal = message;
            break;
        }
    }
    if (!refusal.isEmpty()) {
        // The whole list is compared, so a second message beside the refusal fails the test too.
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{refusal});
        QCOMPARE(m_f.db->count(f.table), 0);
        return;
    }
    QCOMPARE(MessageLog::instance().barTexts().first(), f.saved);
    QCOMPARE(m_f.db->count(f.table), 1);
    // PatientID is selected ahead of these columns, so the value of fields[i] sits at index i + 1
    // of the row.
    QStringList columns;
    for (const FormField &field : f.fields)
        columns << field.column;
    const auto row = m_f.db->rows(QStringLiteral("SELECT PatientID, %1 FROM %2").arg(columns.join(", "), f.table)).first();
    // A database NULL is turned into the word NULL, which keeps it apart from an empty string: an
    // input left empty must be stored as "".
    QCOMPARE(row.at(0).value_or("NULL"), QString::number(kPatient));
    for (int i = 0; i < f.fields.size(); ++i)
        QCOMPARE(row.at(i + 1).value_or("NULL"), held[f.fields.at(i).objectName]);
    // Reloaded as stored: the inputs locked, with the texts.
    QVERIFY(PageTest::waitUntil([page] { return page->formState()->hasRecord; }));
    for (const FormField &field : f.fields)
        QCOMPARE(Hostile::shown(Hostile::field(page, field.objectName)), held[field.objectName]);
}

// The questionnaire's free texts, every one on screen at once: no limit and
// no filter; stored as typed, read back as stored.
void TestHostileInputForms::medicalHistoryTexts()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    m_f.db->exec(QStringLiteral("DELETE FROM medicalHistory"));
    HistoryTest::Pages pages(m_f);
    MedicalHistory *page = pages.open();
    const auto held = fillHistoryTexts(page, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    FormTest::sign(page->pad());
    HistoryTest::click(page, QStringLiteral("saveButton"));
    QVERIFY(HistoryTest::Pages::waitIdle(page));
    QCOMPARE(FormTest::Fixture::lastBar().text, QStringLiteral("Save successful!"));
    const auto rows = pages.rows();
    QCOMPARE(rows.size(), 1);
    // The row carries two values ahead of those listed in columns(), so a column at index 5 there
    // is read from index 7 here.
    for (const QString &column : HistoryTest::textColumns())
        QCOMPARE(rows[0][HistoryTest::columns().indexOf(column) + 2].value_or("NULL"), held[column]);
    pages.close();
}

// An administrator's update of a stored questionnaire: the same free texts,
// every one at once, go into the patient's row by the UPDATE and nowhere
// else; the page reads them back as stored.
void TestHostileInputForms::medicalHistoryUpdate()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    m_f.db->exec(QStringLiteral("DELETE FROM medicalHistory"));
    HistoryTest::Pages pages(m_f);
    // Values are given as SQL literals, hence the inner quotes around 'Lim'. This row has to exist
    // before the page opens, so that saving becomes an update.
    pages.seed(FormTest::signatureText(), {{QStringLiteral("goodHealth"), QStringLiteral("1")},
                                           {QStringLiteral("physBranch"), QStringLiteral("'Lim'")}});
    // Another patient's questionnaire, which no update may touch.
    m_f.db->exec(QStringLiteral("INSERT INTO medicalHistory (PatientID, signature, goodHealth, physBranch, bloodType) "
                                "VALUES (%1, 'x', 0, 'Other', 'B-')").arg(HistoryTest::kPatient + 1));
    // The neighbour's row folded into one string for a before-and-after comparison. CONCAT_WS
    // skips NULLs, so with treatmentText NULL it reads "x|0|Other|B-", and a text written there by
    // mistake would add a fifth part.
    const QString otherRow = QStringLiteral("SELECT CONCAT_WS('|', signature, goodHealth, physBranch, bloodType, "
                                            "treatmentText) FROM medicalHistory WHERE PatientID = %1")
                                 .arg(HistoryTest::kPatient + 1);
    const QString other = m_f.db->scalar(otherRow);
    MedicalHistory *page = pages.open(true);
    QVERIFY(page->state()->hasRecord);
    QCOMPARE(HistoryTest::find<QPushButton>(page, QStringLiteral("saveButton"))->text(), QStringLiteral("UPDATE"));
    const auto held = fillHistoryTexts(page, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    // Cleared right before the click, so that statements from seeding and loading do not enter the
    // count below.
    m_f.recorder->clear();
    HistoryTest::click(page, QStringLiteral("saveButton"));
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().contains(QStringLiteral("Update successful!")); }));
    QVERIFY(HistoryTest::Pages::waitIdle(page));
    // The success message alone is not enough: the statements and the stored row are read only
    // once the page is idle and the change gate is free.
    QVERIFY(PageTest::waitUntil([] { return !ChangeGate::busy(); }));
    // A case-sensitive substring match over the recorded statements, so any statement with UPDATE
    // in it counts towards the one allowed.
    QCOMPARE(m_f.recorder->statements().filter(QStringLiteral("UPDATE")).size(), 1);
    // Still one row for the patient: the save changed the stored questionnaire instead of adding
    // another.
    QCOMPARE(m_f.db->count(QStringLiteral("medicalHistory"), QStringLiteral("PatientID = %1").arg(HistoryTest::kPatient)), 1);
    const auto row = m_f.db->rows(QStringLiteral("SELECT %1 FROM medicalHistory WHERE PatientID = %2")
                                      .arg(HistoryTest::textColumns().join(", "))
                                      .arg(HistoryTest::kPatient))
                         .first();
    // Only the text columns were selected, in the order of textColumns(), so the index needs no
    // offset here.
    for (int i = 0; i < HistoryTest::textColumns().size(); ++i)
        QCOMPARE(row.at(i).value_or("NULL"), held[HistoryTest::textColumns().at(i)]);
    // The reload shows what was stored.
    for (const QString &column : HistoryTest::textColumns())
        QCOMPARE(page->state()->texts.value(column), held[column]);
    // Read again after the update and the reload, against the string taken before the page was
    // opened.
    QCOMPARE(m_f.db->scalar(otherRow), other);
    pages.close();
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below, after the definition.
QTEST_MAIN(TestHostileInputForms)
#include "test_hostile_input_forms.moc"
