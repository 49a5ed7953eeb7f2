/*
 * Runs four consent form pages through their whole life against a real database: fill in, sign,
 * save, reopen, export to PDF. A table of expectations per form drives the shared test, and the
 * later tests take up single rules such as the order of checks, text limits and stored ages. Tests
 * act through the page's widgets and then compare three things: the SQL the recorder caught, the
 * rows in the tables, and what outside PDF tools read from the exported file. One fixture serves
 * the whole run, so each test row starts by emptying the tables and ends by undoing any change it
 * made to a column.
 */
#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"

#include "form_fixture.h"
#include "form_pages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace FormTest;

namespace {

// The SQL written out in the tests below carries this number as a literal 12, so the two have to
// change together.
constexpr int kPatient = 12;
// The surgery form falls back to this age when no stored one can be used. "Age: 30" in the
// expected PDF text and the 30s in surgeryAge_data() depend on it.
constexpr int kViewerAge = 30;
// 80 characters, with a comma and a quote: shown and printed as typed.
const QString kName = QStringLiteral("Maximiliana Evangelina Concepcion O'Neil, de la Santisima Trinidad Villanueva Jr");
// What a refusal text may hold and must come back as it went: quotes, a
// backslash, line breaks, the statement's own parameter names, an emoji and
// blanks at both ends.
const QString kOddText = QStringLiteral("  it's \"2\" \\ :tp\n:trr \U0001F9B7 line\n\nend  ");

// What one of the four forms is, as these tests see it.
struct Form {
    QString table;
    QString columns;             // of the INSERT, in its order
    // The column name is also the object name of the input widget and the key in
    // formState()->texts, so one map serves typing, the expected INSERT and the check after
    // reopening.
    QMap<QString, QString> typed; // column -> text typed before Save
    // Follows the patient's name directly in the PDF's file name.
    QString suffix;
    int pages;                   // 0: flowing, at least one
    // Rows that pdfimages lists. It lists page by page, so a picture drawn on two pages counts
    // twice.
    int images;
    // In points, the unit of the word boxes that checkMargins() compares with it.
    qreal margin;
    QStringList fragments;       // in the PDF's text, blanks simplified
};

// Holds one table more than forms() has entries. All are emptied before each test row and counted
// after a save, so a row written to the wrong table is noticed.
const QStringList kTables{QStringLiteral("opticalReplacementForm"), QStringLiteral("opticalWarrantyForm"),
                          QStringLiteral("refusalForm"), QStringLiteral("prosthesisForm"),
                          QStringLiteral("surgeryForm")};

// Expected values by form name; the same name is the key for make() and the title of the test row.
// The map is built on the first call and then shared, read only. Fragments are compared after line
// breaks and runs of blanks have become single blanks, so they must be written that way: the line
// break in kOddText between ":tp" and ":trr" is one blank here.
const QMap<QString, Form> &forms()
{
    static const QMap<QString, Form> all{
        {QStringLiteral("warranty"),
         {QStringLiteral("opticalWarrantyForm"), QStringLiteral("PatientID, pxSignature, signDate"), {},
          QStringLiteral("_warranty.pdf"), 1, 1, 56.69,
          {QStringLiteral("One-Year Comprehensive Lens Warranty"),
           QStringLiteral("Our optical center offers a one-year comprehensive warranty on lenses, ensuring protection "
                          "against all damages."),
           QStringLiteral("Terms and Conditions:"), QStringLiteral("1. Coverage Details"),
           QStringLiteral("4. Claim Process"),
           QStringLiteral("\u2022 Our staff will evaluate the damage to determine if it falls under warranty coverage."),
           QStringLiteral("By purchasing lenses from our optical center, you agree to these terms"),
           QStringLiteral("Patient Name"), QStringLiteral("Patient's Signature")}}},
        {QStringLiteral("refusal"),
         {QStringLiteral("refusalForm"),
          QStringLiteral("PatientID, pxSignature, signDate, dentistName, recommTreatment, treatmentPurpose, "
                         "treatmentBenefits, treatmentRefuseRisks"),
          {{QStringLiteral("dentistName"), QStringLiteral("Lim \"Jo\" O'Hara \\ :dentName")},
           {QStringLiteral("recommTreatment"), kOddText},
           {QStringLiteral("treatmentPurpose"), QStringLiteral("to keep the tooth")},
           {QStringLiteral("treatmentBenefits"), QStringLiteral("no more pain")},
           {QStringLiteral("treatmentRefuseRisks"), QStringLiteral("losing the tooth")}},
          QStringLiteral("_refusal_form.pdf"), 0, 1, 60,
          {QStringLiteral("REFUSAL OF RECOMMENDED TREATMENT"), QStringLiteral("Patient's Name: ") + kName,
           QStringLiteral("Date: Mar 10, 2025"), QStringLiteral("Dr.: Lim \"Jo\" O'Hara \\ :dentName"),
           QStringLiteral("Dr. Lim \"Jo\" O'Hara \\ :dentName has recommended the following treatment to me:"),
           QStringLiteral("it's \"2\" \\ :tp :trr"), QStringLiteral("to keep the tooth"),
           QStringLiteral("no more pain"), QStringLiteral("losing the tooth"),
           QStringLiteral("I hereby release the dentist, staff and Brindell Dental and Optical Center from any "
                          "liability relating to injuries and damages that I may sustain as a result of refusing "
                          "recommended dental treatment."),
           QStringLiteral("Patient Name"), QStringLiteral("Patient's Signature")}}},
        {QStringLiteral("prosthesis"),
         {QStringLiteral("prosthesisForm"), QStringLiteral("PatientID, pxSignature, signDate, packageCost"),
          {{QStringLiteral("packageCost"), QStringLiteral("1500")}}, QStringLiteral("_prostho_form.pdf"), 2, 2, 56.69,
          {QStringLiteral("Dental Prosthesis Consent"), QStringLiteral("Name of Patient: ") + kName,
           QStringLiteral("Date: Mar 10, 2025"), QStringLiteral("Package Cost: 1500"),
           QStringLiteral("3. Prices/cost shall be kept confidential at all times."),
           QStringLiteral("9. The center/dentist reserves the right to refuse treatment"),
           QStringLiteral("Patient's Signature")}}},
        {QStringLiteral("surgery"),
         {QStringLiteral("surgeryForm"),
          QStringLiteral("PatientID, pxSignature, dentistSignature, signDate, patientName, dentistName, age"),
          {{QStringLiteral("dentistName"), QStringLiteral(" Maria \"M\" Lim ")}},
          QStringLiteral("_surgery_consent_form.pdf"), 0, 2, 60,
          {QStringLiteral("TOOTH EXTRACTION / SURGERY CONSENT FORM"), QStringLiteral("Patient's Name: ") + kName,
           QStringLiteral("Age: 30"), QStringLiteral("Date: Mar 10, 2025"), QStringLiteral("Dr. Maria \"M\" Lim"),
           QStringLiteral("study of dental condition, Dr. Maria \"M\" Lim has advised me that I require an "
                          "extraction because of advanced bone loss,"),
           QStringLiteral("against Brindell Dental and Optical Center Inc. and that I have not authorized"),
           QStringLiteral("Patient/Parent/Guardian Signature"), QStringLiteral("Dentist Signature")}}},
    };
    return all;
}

SignedFormPage *make(const QString &form, int patient = kPatient)
{
    return formPage(form, kName, QStringLiteral("ana@example.com"), patient, kViewerAge);
}

// Types `text` key by key into a line input; what is no ASCII key comes as a
// key event's text, as an input method hands it over. A text area gets its
// text as a paste does.
void typeInto(SignedFormPage *page, const QString &column, const QString &text)
{
    // A text area wins if the column has one. Otherwise a line input of that name must exist, and
    // a missing one ends this helper with the test marked as failed.
    if (auto *area = page->findChild<QPlainTextEdit *>(column)) {
        area->setFocus();
        area->insertPlainText(text);
        return;
    }
    auto *edit = page->findChild<QLineEdit *>(column);
    QVERIFY2(edit, qPrintable(column));
    edit->setFocus();
    // Goes by code points and not by UTF-16 units, so a character made of a surrogate pair arrives
    // as one key event and is not split in two.
    for (const uint code : text.toUcs4()) {
        if (code < 0x80) {
            QTest::keyClicks(edit, QString(QChar(code)));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1));
        QApplication::sendEvent(edit, &press);
    }
}

// The words of the file stand inside its margins.
void checkMargins(const QList<Word> &words, qreal margin)
{
    // Half a point of tolerance for rounding in the boxes. For a margin of 60, words may run from
    // 59.5 to 535.78 across and from 59.5 to 782.39 down on a page of 595.28 by 841.89 points
    // (A4).
    const qreal m = margin - 0.5;
    for (const Word &w : words)
        QVERIFY2(w.box.left() >= m && w.box.right() <= 595.28 - m && w.box.top() >= m && w.box.bottom() <= 841.89 - m,
                 qPrintable(w.text));
}

// The signature row's captions stand under every other word of the last page.
void checkRowLast(const QList<Word> &words, int pages)
{
    // Both start values are chosen to lose the first comparison. Positions grow downwards, so the
    // lowest text has the largest bottom, and the row begins at the smallest top among its
    // captions.
    qreal lowestText = 0;
    qreal rowTop = 1e9;
    QString lowest;
    // Words that belong to the signature row: captions, the date and the parts of the patient's
    // name, also where the name is cut and leaves a word starting with an ellipsis. They are left
    // out of the search for the lowest text wherever they stand on the page. The apostrophe is
    // accepted plain or as an XML entity.
    static const QRegularExpression rowWord(
        QStringLiteral("^(Date|Signature|Patient|Name|Patient(&apos;|')s|Patient/Parent/Guardian|Dentist|Mar|10,|2025|Maximiliana|"
                       "Evangelina|Concepcion|O'Neil,|de|la|Santisima|Trinidad|Villanueva|Jr|\u2026.*)$"));
    for (const Word &w : words) {
        if (w.page != pages)
            continue;
        // Only the bare words count as captions. "Date:" with its colon, as in the line at the top
        // of a form, is ordinary text and does not pull rowTop upwards.
        if (w.text == QLatin1String("Date") || w.text == QLatin1String("Signature"))
            rowTop = std::min(rowTop, w.box.top());
        else if (!w.text.contains(rowWord) && w.box.bottom() > lowestText) {
            lowestText = w.box.bottom();
            lowest = w.text;
        }
    }
    // Still at its start value if the last page has no caption at all, which means the row is not
    // there.
    QVERIFY(rowTop < 1e9);
    // A last page with nothing but the row passes, since lowestText then stays 0.
    QVERIFY2(lowestText < rowTop, qPrintable(lowest));
}

} // namespace

// The warranty, the refusal, the prosthesis and the surgery consents against
// the real server: each signed, stored once in its own table, reopened
// signed and exported; their check orders; the surgery's age; the refusal's
// text limit and long texts; the live sentences and the cost filter.
class TestOtherForms final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before all tests, while init() and cleanup() run around every test
    // function and every data row.
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void signSaveReopenExport_data();
    void signSaveReopenExport();
    void opticalFormsKeepApart();
    void checkOrder_data();
    void checkOrder();
    void surgeryAge_data();
    void surgeryAge();
    void refusalLimit();
    void refusalLongTexts();
    void refusalUnsignedRowFillsInputs();
    void refusalTextTooLong();
    void liveSentences_data();
    void liveSentences();
    void costFilter();
    void prosthesisLongCostShortened();

private:
    void signAll(SignedFormPage *page);

    // Shared by all tests: the database connection, the recorder of sent statements and the folder
    // that receives the exports.
    Fixture m_f;
    // Statements that undo what a test did to a table's columns. The test adds them right after
    // its change and cleanup() runs them in that order.
    QStringList m_restore;
};

// Empties every form table, so that the tests can count on finding no record unless they insert
// one themselves.
void TestOtherForms::init()
{
    // The layout and file name checks are meant for a name of exactly this length, so an edit to
    // kName that changes it stops every test here.
    QCOMPARE(kName.size(), 80);
    m_f.reset();
    for (const QString &table : kTables)
        m_f.db->exec(QStringLiteral("DELETE FROM ") + table);
}

// Runs after a failed test as well, which is why the restoring statements live here and not at the
// end of the test that needs them.
void TestOtherForms::cleanup()
{
    m_f.cleanup();
    for (const QString &sql : m_restore)
        m_f.db->exec(sql);
    // Without this, the ALTER statements of one test would run again after each later one.
    m_restore.clear();
}

// Gives the two pads different strokes, so that their pictures differ and a mix-up of the
// patient's and the dentist's signature can be seen.
void TestOtherForms::signAll(SignedFormPage *page)
{
    const QList<SignaturePad *> pads = page->pads();
    // A page that opened with a signed record has no pads, so this also catches a call on such a
    // page.
    QVERIFY(!pads.isEmpty());
    drawStroke(pads[0], {{20, 20}, {120, 80}, {230, 30}});
    if (pads.size() > 1)
        drawStroke(pads[1], {{20, 80}, {120, 20}, {230, 70}});
}

// ---------------------------------------------------------------------------

void TestOtherForms::signSaveReopenExport_data()
{
    QTest::addColumn<QString>("form");
    for (auto it = forms().cbegin(); it != forms().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

// Takes each form through typing, signing, saving, reopening and exporting. The expected INSERT is
// put together from the form's column list and compared as a whole string, so the order of
// columns, the quoting and the closing semicolon all count.
void TestOtherForms::signSaveReopenExport()
{
    QFETCH(QString, form);
    // Reading a const map by key returns a copy, and the reference keeps that copy alive to the
    // end of the function. An unknown name would give an empty Form.
    const Form &f = forms()[form];
    SignedFormPage *page = m_f.open(make(form));
    QVERIFY(!page->formState()->hasRecord);
    for (auto it = f.typed.cbegin(); it != f.typed.cend(); ++it)
        typeInto(page, it.key(), it.value());
    signAll(page);
    // Taken before Save, because the expected INSERT is built from these bytes and the reopened
    // page has no pads to capture from.
    QList<QByteArray> pngs;
    for (SignaturePad *pad : page->pads())
        pngs << pad->capturePng();
    // If both pictures were equal, swapped signature columns would still match the expected
    // statement.
    if (pngs.size() > 1)
        QVERIFY(SqlParams::byteListText(pngs[0]) != SqlParams::byteListText(pngs[1]));
    // Drops what opening the page sent, so that only the statements of the save are left to
    // compare.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));

    // One value per column, in the order of the INSERT. The patient's number and the age go in
    // bare, the date in quotes, all other values through SqlParams::literal(). A warranty gives
    // three: 12, the picture's byte list and '2025-03-10'.
    QStringList values;
    // The separator has to be a comma and exactly one blank, as in Form::columns. Any other
    // spacing would leave names that match no branch below.
    const QStringList columns = f.columns.split(QStringLiteral(", "));
    for (const QString &column : columns) {
        if (column == QLatin1String("PatientID"))
            values << QString::number(kPatient);
        else if (column == QLatin1String("pxSignature"))
            values << SqlParams::literal(SqlParams::byteListText(pngs[0]));
        else if (column == QLatin1String("dentistSignature"))
            values << SqlParams::literal(SqlParams::byteListText(pngs[1]));
        else if (column == QLatin1String("signDate"))
            values << QStringLiteral("'2025-03-10'");
        else if (column == QLatin1String("patientName"))
            values << SqlParams::literal(kName);
        else if (column == QLatin1String("age"))
            values << QString::number(kViewerAge);
        else
            values << SqlParams::literal(f.typed.value(column));
    }
    // A save sends two statements: the INSERT, then a SELECT that reads the patient's record back.
    const QStringList sent = m_f.recorder->statements();
    QCOMPARE(sent.size(), 2);
    // All three arguments go into one arg() call, which fills the places in a single pass. Chained
    // calls would also replace a "%1" that happened to stand inside a value.
    QCOMPARE(sent[0], QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);").arg(f.table, f.columns, values.join(", ")));
    QCOMPARE(sent[1], QStringLiteral("SELECT * FROM %1 WHERE PatientID = 12;").arg(f.table));
    QVERIFY(MessageLog::instance().contains(QStringLiteral("Form saved successfully!")));

    // One row, in its own table only, holding what was typed byte for byte.
    for (const QString &table : kTables)
        QCOMPARE(m_f.db->count(table), table == f.table ? 1 : 0);
    // Selects the columns in the same order as the list, so index i means the same column in both.
    const auto rows = m_f.db->rows(QStringLiteral("SELECT %1 FROM %2").arg(f.columns, f.table));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (f.typed.contains(columns[i]))
            QCOMPARE(*rows[0][i], f.typed.value(columns[i]));
    }

    // Reopened: signed, the stored pictures, the inputs locked with their texts.
    page = m_f.open(make(form));
    QVERIFY(page->formState()->hasRecord);
    QVERIFY(page->pads().isEmpty());
    // One stored picture for each pad in the form's description, so two for the surgery form and
    // one for the warranty.
    QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("storedSignature")).size(),
             page->formState()->description().pads.size());
    QVERIFY(Fixture::shows(page, "emailButton"));
    // Compares the whole maps, so a key too many fails as well. The surgery's patient name and age
    // are columns of its INSERT but not texts of the state.
    QCOMPARE(page->formState()->texts, f.typed);
    QVERIFY(page->findChildren<QLabel *>(QRegularExpression(QStringLiteral("Counter$"))).isEmpty());

    QCOMPARE(Fixture::exportPdf(page), QString());
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("PDF saved to desktop."));
    // The only file in the profile, and its name keeps the comma, the quote and all 80 characters
    // of the patient's name.
    QCOMPARE(m_f.profileFiles(), QStringList{QStringLiteral("Desktop/") + kName + f.suffix});
    const QString path = QDir(m_f.desktop()).filePath(kName + f.suffix);
    const int pages = pdfPages(path);
    if (f.pages > 0)
        QCOMPARE(pages, f.pages);
    else
        QVERIFY(pages >= 1);
    // The whole file gets by with a single font.
    QCOMPARE(tableRows(run(QStringLiteral("pdffonts"), {path}).out).size(), 1);
    QCOMPARE(tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out).size(), f.images);
    // Wrapped lines and page breaks turn into single blanks, so a fragment is found even where the
    // layout breaks it across lines.
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out.simplified();
    for (const QString &fragment : f.fragments + QStringList{QStringLiteral("Mar 10, 2025"), QStringLiteral("Date")})
        QVERIFY2(text.contains(fragment), qPrintable(fragment + QStringLiteral(" in: ") + text));
    const QList<Word> words = pdfWords(path);
    checkMargins(words, f.margin);
    checkRowLast(words, pages);
    if (form == QLatin1String("prosthesis")) {
        // The second page: the row alone.
        const QString second = pdfText(path, 2).simplified();
        QCOMPARE(second, QStringLiteral("Mar 10, 2025 Patient's Signature Date"));
    }
    // qpdf ends with 0 only if it found neither errors nor warnings.
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
}

// Patient 12 has only a replacement record and patient 13 only a warranty. The four lookups cross
// both, so a form that read the other's table, or ignored the patient, would fail in at least one.
void TestOtherForms::opticalFormsKeepApart()
{
    m_f.db->exec(QStringLiteral("INSERT INTO opticalReplacementForm (PatientID, pxSignature, signDate)"
                                " VALUES (12, '%1', '2025-01-05')").arg(signatureText(0)));
    m_f.db->exec(QStringLiteral("INSERT INTO opticalWarrantyForm (PatientID, pxSignature, signDate)"
                                " VALUES (13, '%1', '2025-01-05')").arg(signatureText(0)));
    QVERIFY(!m_f.open(make(QStringLiteral("warranty"), 12))->formState()->hasRecord);
    QVERIFY(m_f.open(make(QStringLiteral("warranty"), 13))->formState()->hasRecord);
    QVERIFY(m_f.open(new ReplacementForm(kName, QStringLiteral("a@b.c"), 12))->formState()->hasRecord);
    QVERIFY(!m_f.open(new ReplacementForm(kName, QStringLiteral("a@b.c"), 13))->formState()->hasRecord);
}

// Each row leaves out one thing and names the message that must come first. Signatures are asked
// for before the dentist's name or the cost, and the dentist's name before the treatment texts.
void TestOtherForms::checkOrder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QList<bool>>("signs");
    QTest::addColumn<QStringList>("typed"); // column=text
    QTest::addColumn<QString>("message");
    const QString pads = QStringLiteral("Please affix all required signatures");
    // A single blank counts as a dentist's name. The fourth area, treatmentRefuseRisks, gets
    // nothing, and that is enough for the message about treatment details.
    const QStringList threeAreas{QStringLiteral("dentistName= "), QStringLiteral("recommTreatment=a"),
                                 QStringLiteral("treatmentPurpose=b"), QStringLiteral("treatmentBenefits= ")};
    QTest::newRow("refusal: pad first") << "refusal" << QList<bool>{false} << QStringList() << "Patient signature is required";
    QTest::newRow("refusal: then the dentist")
        << "refusal" << QList<bool>{true} << QStringList{QStringLiteral("recommTreatment=a")} << "Please input dentist name";
    QTest::newRow("refusal: a blank dentist passes, one area empty")
        << "refusal" << QList<bool>{true} << threeAreas << "Please input treatment details";
    QTest::newRow("prosthesis: pad first") << "prosthesis" << QList<bool>{false} << QStringList() << "Patient signature is required";
    QTest::newRow("prosthesis: then the cost") << "prosthesis" << QList<bool>{true} << QStringList() << "Please enter package cost";
    QTest::newRow("surgery: only the patient") << "surgery" << QList<bool>{true, false}
                                               << QStringList{QStringLiteral("dentistName=Lim")} << pads;
    // The dentist's name is empty here too, yet the message is about the pads, which shows that
    // they are checked first.
    QTest::newRow("surgery: only the dentist") << "surgery" << QList<bool>{false, true} << QStringList() << pads;
    QTest::newRow("surgery: then the dentist's name") << "surgery" << QList<bool>{true, true} << QStringList()
                                                      << "Please enter dentist name";
}

void TestOtherForms::checkOrder()
{
    QFETCH(QString, form);
    QFETCH(QList<bool>, signs);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    SignedFormPage *page = m_f.open(make(form));
    // Splits at the first "=" only, so the text itself may hold more of them. "dentistName= "
    // gives the column dentistName and one blank as its text.
    for (const QString &entry : typed)
        typeInto(page, entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // Position i in the list stands for pad i of the page. For the surgery form the patient's pad
    // comes first, then the dentist's.
    for (qsizetype i = 0; i < signs.size(); ++i) {
        if (signs[i])
            sign(page->pads()[i]);
    }
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::lastBar().text, message, 10000);
    // A refused save must not reach the server at all, not even with a query.
    QVERIFY(m_f.recorder->statements().isEmpty());
    QVERIFY(Fixture::shows(page, "saveButton"));
}

// The stored value is placed in the INSERT as raw SQL, so the text values bring their own quotes.
// Where the load fails, the age shown is the viewer's 30 and not a part of the stored text.
void TestOtherForms::surgeryAge_data()
{
    QTest::addColumn<QString>("stored"); // the row's age: "-" no row, "NULL" none
    QTest::addColumn<bool>("textColumn");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("fails");
    QTest::newRow("no row: the viewer's") << "-" << false << 30 << false;
    QTest::newRow("stored 41 wins over the viewer's 30") << "41" << false << 41 << false;
    QTest::newRow("no age: the viewer's") << "NULL" << false << 30 << false;
    QTest::newRow("a minus and digits") << "'-2'" << true << -2 << false;
    QTest::newRow("12.5 fails the load") << "'12.5'" << true << 30 << true;
    QTest::newRow("a blank before the digits fails") << "' 41'" << true << 30 << true;
}

void TestOtherForms::surgeryAge()
{
    QFETCH(QString, stored);
    QFETCH(bool, textColumn);
    QFETCH(int, shown);
    QFETCH(bool, fails);
    // An INT column would not keep '12.5' or ' 41' as written, so the column becomes text for
    // these rows.
    if (textColumn) {
        m_f.db->exec(QStringLiteral("ALTER TABLE surgeryForm MODIFY age TEXT NULL"));
        // The rows are deleted first, so that no text value is left to convert when the column
        // goes back to INT.
        m_restore << QStringLiteral("DELETE FROM surgeryForm") << QStringLiteral("ALTER TABLE surgeryForm MODIFY age INT NULL");
    }
    if (stored != QLatin1String("-")) {
        // Unsigned: a save from it stores the age it shows.
        m_f.db->exec(QStringLiteral("INSERT INTO surgeryForm (PatientID, dentistName, age, signDate)"
                                    " VALUES (12, 'Lim', %1, '2025-01-05')").arg(stored));
    }
    // The cast is not checked at run time. It relies on make() building a SurgeryForm for this
    // name.
    auto *page = static_cast<SurgeryForm *>(m_f.open(make(QStringLiteral("surgery"))));
    QCOMPARE(Fixture::lastBar().text == QLatin1String("An error has occurred"), fails);
    QCOMPARE(page->age(), shown);
    QVERIFY(paragraphWith(page, QStringLiteral("Age: %1").arg(shown)));
    if (fails) {
        // No sign date was read: the line shows today, as the date block does.
        QVERIFY(paragraphWith(page, QStringLiteral("Date: Mar 10, 2025")));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("signDateText"))->text(), QStringLiteral("Mar 10, 2025"));
        return;
    }
    // Fills the required name where no row was stored. Where one was, the input already holds
    // 'Lim' and the letter adds to it.
    typeInto(page, QStringLiteral("dentistName"), QStringLiteral("x"));
    signAll(page);
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));
    // The age is the last column of the surgery INSERT, so the statement has to end with it, for
    // example in ", 41);". value(0) gives an empty string if nothing was sent, and the check then
    // fails in the normal way.
    QVERIFY(m_f.recorder->statements().value(0).endsWith(QStringLiteral(", %1);").arg(shown)));
    // Saving inserts a new row beside the unsigned one. The condition picks the signed row, the
    // only one that has a picture.
    const auto rows = m_f.db->rows(QStringLiteral("SELECT age FROM surgeryForm WHERE pxSignature IS NOT NULL"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(*rows[0][0], QString::number(shown));
}

void TestOtherForms::refusalLimit()
{
    SignedFormPage *page = m_f.open(make(QStringLiteral("refusal")));
    auto *area = page->findChild<QPlainTextEdit *>(QStringLiteral("treatmentPurpose"));
    auto *counter = page->findChild<QLabel *>(QStringLiteral("treatmentPurposeCounter"));
    QVERIFY(area && counter && counter->isVisible());
    QCOMPARE(counter->text(), QStringLiteral("0/500"));
    // Four lines show; a fifth would not fit.
    const int line = area->fontMetrics().lineSpacing();
    // With a line spacing of 20, for instance, the height has to be at least 80 and below 100.
    QVERIFY(area->viewport()->height() >= 4 * line && area->viewport()->height() < 5 * line);

    // Typed: the 501st key is refused, wherever the cursor stands.
    area->setFocus();
    // Fills the area to one below the limit: "b" becomes the 500th character and "c" is refused.
    area->insertPlainText(QStringLiteral("a").repeated(499));
    QTest::keyClicks(area, QStringLiteral("bc"));
    QCOMPARE(area->toPlainText(), QStringLiteral("a").repeated(499) + QLatin1Char('b'));
    // Moves the cursor away from the end. The text must then stay exactly as it was, so a key at
    // the limit may not push out the last letter either.
    QTest::keyClick(area, Qt::Key_Home);
    QTest::keyClicks(area, QStringLiteral("z"));
    QCOMPARE(area->toPlainText(), QStringLiteral("a").repeated(499) + QLatin1Char('b'));
    QCOMPARE(counter->text(), QStringLiteral("500/500"));

    // Pasted: 600 characters outside the basic plane keep 500 whole ones.
    auto *risks = page->findChild<QPlainTextEdit *>(QStringLiteral("treatmentRefuseRisks"));
    // Each of these characters takes two UTF-16 units, so 600 of them are 1200 units. Both the
    // limit and the counter go by characters: the 500 that remain are 1000 units long, and none is
    // cut in half.
    QGuiApplication::clipboard()->setText(QStringLiteral("\U0001F9B7").repeated(600));
    risks->setFocus();
    risks->paste();
    const QString kept = page->formState()->texts.value(QStringLiteral("treatmentRefuseRisks"));
    QCOMPARE(kept, QStringLiteral("\U0001F9B7").repeated(500));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("treatmentRefuseRisksCounter"))->text(),
             QStringLiteral("500/500"));
    // Line breaks are text.
    auto *benefits = page->findChild<QPlainTextEdit *>(QStringLiteral("treatmentBenefits"));
    benefits->setFocus();
    QTest::keyClicks(benefits, QStringLiteral("a"));
    QTest::keyClick(benefits, Qt::Key_Return);
    QTest::keyClicks(benefits, QStringLiteral("b"));
    QCOMPARE(page->formState()->texts.value(QStringLiteral("treatmentBenefits")), QStringLiteral("a\nb"));
}

void TestOtherForms::refusalLongTexts()
{
    // Four texts of 500 characters without a blank: all printed, inside the
    // margins, the row after them.
    SignedFormPage *page = m_f.open(make(QStringLiteral("refusal")));
    const QStringList columns{QStringLiteral("recommTreatment"), QStringLiteral("treatmentPurpose"),
                              QStringLiteral("treatmentBenefits"), QStringLiteral("treatmentRefuseRisks")};
    QStringList texts;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QString text;
        // Runs through the alphabet with a shift of 7 for each text, so they start with A, H, O
        // and V. No two are alike, and one printed in another's place cannot stand in for it.
        for (int c = 0; c < 500; ++c)
            text += QChar(char16_t(u'A' + (c + i * 7) % 26));
        texts << text;
        typeInto(page, columns[i], text);
    }
    typeInto(page, QStringLiteral("dentistName"), QStringLiteral("Lim"));
    signAll(page);
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));
    QVERIFY(page->formState()->hasRecord);
    QCOMPARE(Fixture::exportPdf(page), QString());
    const QString path = QDir(m_f.desktop()).filePath(kName + QStringLiteral("_refusal_form.pdf"));
    // A text without blanks is broken into many lines and may cross a page. Removing all white
    // space, which includes the form feed between pages, joins it again for the search.
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const QString &t : texts)
        QVERIFY2(text.contains(t), qPrintable(t));
    const QList<Word> words = pdfWords(path);
    checkMargins(words, 60);
    checkRowLast(words, pdfPages(path));
}

// A row without a signature is not a record, but its texts and its date still fill the page as a
// draft.
void TestOtherForms::refusalUnsignedRowFillsInputs()
{
    m_f.db->exec(QStringLiteral("INSERT INTO refusalForm (PatientID, signDate, dentistName, recommTreatment,"
                                " treatmentPurpose, treatmentBenefits, treatmentRefuseRisks)"
                                " VALUES (12, '2025-01-05', ' ', %1, NULL, 'b', 'c')").arg(SqlParams::literal(QString(kOddText + "\r\n"))));
    SignedFormPage *page = m_f.open(make(QStringLiteral("refusal")));
    QVERIFY(!page->formState()->hasRecord);
    // A text area gives line breaks back as a plain "\n". The "\r\n" still being there shows that
    // the state holds the stored text and not one read back from the widget.
    QCOMPARE(page->formState()->texts.value(QStringLiteral("recommTreatment")), QString(kOddText + "\r\n"));
    QCOMPARE(page->formState()->texts.value(QStringLiteral("treatmentPurpose")), QString());
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("dentistName"))->text(), QStringLiteral(" "));
    QVERIFY(paragraphWith(page, QStringLiteral("Date: Jan 05, 2025")));
    // Searches by the date alone and then compares the whole label, so nothing else may stand in
    // that line.
    QCOMPARE(paragraphWith(page, QStringLiteral("Jan 05, 2025"))->text(), QStringLiteral("Date: Jan 05, 2025"));
}

// Narrows one column to five characters so that the server refuses the 16 typed ones. Nothing is
// stored, and the page keeps its text and its Save button for another try.
void TestOtherForms::refusalTextTooLong()
{
    // Any text too long for its column gets the size message, a typed one's too.
    m_f.db->exec(QStringLiteral("ALTER TABLE refusalForm MODIFY treatmentBenefits VARCHAR(5) NULL"));
    m_restore << QStringLiteral("ALTER TABLE refusalForm MODIFY treatmentBenefits TEXT NULL");
    SignedFormPage *page = m_f.open(make(QStringLiteral("refusal")));
    // Fills the other required inputs, so that the page's own checks pass and the INSERT gets as
    // far as the server.
    for (const QString &column : {QStringLiteral("dentistName"), QStringLiteral("recommTreatment"),
                                  QStringLiteral("treatmentPurpose"), QStringLiteral("treatmentRefuseRisks")})
        typeInto(page, column, QStringLiteral("a"));
    typeInto(page, QStringLiteral("treatmentBenefits"), QStringLiteral("longer than five"));
    signAll(page);
    Fixture::press(page, "saveButton");
    const QString tooLarge = QStringLiteral("Signature is too large. Please sign in a smaller scale.");
    QVERIFY(PageTest::waitUntil([tooLarge] { return Fixture::lastBar().text == tooLarge; }));
    QCOMPARE(m_f.db->count(QStringLiteral("refusalForm")), 0);
    QVERIFY(Fixture::waitIdle(page));
    QVERIFY(Fixture::shows(page, "saveButton"));
    QCOMPARE(page->formState()->texts.value(QStringLiteral("treatmentBenefits")), QStringLiteral("longer than five"));
}

void TestOtherForms::liveSentences_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("refusal") << "refusal" << "Dr. " << " has recommended the following treatment to me:";
    QTest::newRow("surgery") << "surgery"
                             << "After careful oral examination, a review of radiographs and study of dental "
                                "condition, Dr. "
                             << " has advised me";
}

void TestOtherForms::liveSentences()
{
    QFETCH(QString, form);
    QFETCH(QString, before);
    QFETCH(QString, after);
    SignedFormPage *page = m_f.open(make(form));
    // The same label is used to the end of the test, so the sentence has to change in place and
    // not be replaced by a new widget.
    QLabel *sentence = paragraphWith(page, after);
    QVERIFY(sentence);
    // With no name typed, the blank after "Dr." and the one before "has" stand side by side.
    QVERIFY(sentence->text().startsWith(before + after)); // two blanks in a row
    auto *edit = page->findChild<QLineEdit *>(QStringLiteral("dentistName"));
    edit->setFocus();
    QString typed;
    // The blank inside the name makes one step end in "Li ". The sentence must show it at once and
    // untrimmed, as it must again after the Backspace.
    for (const QChar c : QStringLiteral("Li m")) {
        QTest::keyClicks(edit, QString(c));
        typed += c;
        QVERIFY(sentence->text().startsWith(before + typed + after));
    }
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(sentence->text().startsWith(before + QStringLiteral("Li ") + after));
}

void TestOtherForms::costFilter()
{
    SignedFormPage *page = m_f.open(make(QStringLiteral("prosthesis")));
    auto *cost = page->findChild<QLineEdit *>(QStringLiteral("packageCost"));
    cost->setFocus();
    // The third decimal is refused as it is typed, so "12.345" stays at "12.34".
    QTest::keyClicks(cost, QStringLiteral("12.345"));
    QCOMPARE(cost->text(), QStringLiteral("12.34"));
    cost->clear();
    // A paste is cleaned and not rejected: the blank and the letters go, and the decimals are cut
    // to two without rounding, so 1500.505 becomes 1500.50.
    QGuiApplication::clipboard()->setText(QStringLiteral("1500.505 pesos"));
    cost->paste();
    QCOMPARE(page->formState()->texts.value(QStringLiteral("packageCost")), QStringLiteral("1500.50"));

    // A stored cost shows as it was stored, unfiltered.
    m_f.db->exec(QStringLiteral("INSERT INTO prosthesisForm (PatientID, signDate, packageCost)"
                                " VALUES (12, '2025-01-05', 'PHP 1,500')"));
    page = m_f.open(make(QStringLiteral("prosthesis")));
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("packageCost"))->text(), QStringLiteral("PHP 1,500"));
}

void TestOtherForms::prosthesisLongCostShortened()
{
    // A cost too long for the first page gives way, ending in "…"; the
    // clauses and the row still print whole and the second page is the row.
    SignedFormPage *page = m_f.open(make(QStringLiteral("prosthesis")));
    // Far more digits than a page can hold, yet below a QLineEdit's default limit of 32767, so the
    // whole cost gets into the input.
    QGuiApplication::clipboard()->setText(QStringLiteral("9").repeated(12000));
    auto *cost = page->findChild<QLineEdit *>(QStringLiteral("packageCost"));
    cost->setFocus();
    cost->paste();
    signAll(page);
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));
    // The cost is stored in full; only the printed form is shortened.
    QCOMPARE(*m_f.db->rows(QStringLiteral("SELECT packageCost FROM prosthesisForm"))[0][0],
             QStringLiteral("9").repeated(12000));
    QCOMPARE(Fixture::exportPdf(page), QString());
    const QString path = QDir(m_f.desktop()).filePath(kName + QStringLiteral("_prostho_form.pdf"));
    QCOMPARE(pdfPages(path), 2);
    const QString first = pdfText(path, 1).simplified();
    // Digits directly before the ellipsis show that the cost was cut within itself and not
    // dropped.
    QVERIFY(first.contains(QStringLiteral("99\u2026")));
    QVERIFY(first.contains(QStringLiteral("9. The center/dentist reserves the right to refuse treatment when these terms are not met.")));
    QVERIFY(first.contains(QStringLiteral("Patient's Signature")));
    QCOMPARE(pdfText(path, 2).simplified(), QStringLiteral("Mar 10, 2025 Patient's Signature Date"));
    const QList<Word> words = pdfWords(path);
    checkMargins(words, 56.69);
}

// Supplies main() with the application object that the widgets need. The moc file has to be
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestOtherForms)
#include "test_other_forms.moc"
