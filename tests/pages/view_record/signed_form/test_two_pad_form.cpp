/*
 * Runs SignedFormPage and SignedFormState through load, signing, saving, locking and PDF export,
 * using a form defined here. TwoPadForm supplies the description, content, input check and PDF
 * blocks, while TwoPadState converts the visits column between text and number. One Fixture serves
 * all the tests, and its table is emptied before each of them. The page starts loading in its
 * constructor, so a test that needs a stored row must insert it before opening the page.
 */
#include "infra/sql_params.h"
#include "pages/view_record/signed_form/signed_form_error.h"

#include "form_fixture.h"

#include <QLabel>
#include <QLineEdit>

using namespace FormTest;

namespace {

// A form made only for this test, on the hooks the dental forms use: two
// pads, a typed input checked after the pads, a column that must parse,
// no name block, flowing PDF pages.
class TwoPadState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

protected:
    // The base call comes first because it fills texts, which the check then reads. "2" passes,
    // while "x" or an empty text makes toInt report false, and the exception turns the whole load
    // into an error.
    void readOwnColumns(const ResultRow &row) override
    {
        SignedFormState::readOwnColumns(row);
        bool whole = false;
        texts[QStringLiteral("visits")].toInt(&whole);
        if (!whole)
            throw SignedFormError(QStringLiteral("visits is no whole number"));
    }
    // Replaces the text under the key visits with an int, so the INSERT carries 3 and not '3'.
    // toInt gives 0 for text that is no number, so a save with visits unset writes 0.
    QVariantMap ownValues() const override
    {
        QVariantMap values = SignedFormState::ownValues();
        values[QStringLiteral("visits")] = texts.value(QStringLiteral("visits")).toInt();
        return values;
    }
};

class TwoPadForm final : public SignedFormPage {
public:
    // The load starts in the body, after m_applies has its value, so notApplicableText has its
    // answer ready from then on. The virtual hooks can't be reached from the base constructor,
    // which is why the call stands here.
    TwoPadForm(const QString &name, int pxID, bool applies = true)
        : SignedFormPage(new TwoPadState(formDescription(), {name, QStringLiteral("ana@example.com"), pxID}), nullptr),
          m_applies(applies)
    {
        formState()->getForm(pxID);
    }

    static FormDescription formDescription()
    {
        FormDescription description;
        description.title = QStringLiteral("Two Signature Test Form");
        description.table = QStringLiteral("twoPadForm");
        // The placeholders must match the names given in pads and columns below; :pxID and
        // :signDate belong to no pad or column of this description.
        description.insertSql = QStringLiteral("INSERT INTO twoPadForm (PatientID, pxSignature, dentistSignature, signDate,"
                                        " dentistName, visits) VALUES (:pxID, :pxImage, :dentImage, :signDate,"
                                        " :dentName, :visits);");
        // Each entry holds the caption, the table column and the placeholder. The order counts:
        // pads() and storedSignatures follow it, with the patient at 0 and the dentist at 1.
        description.pads = {{QStringLiteral("Patient/Parent/Guardian Signature"), QStringLiteral("pxSignature"),
                      QStringLiteral("pxImage")},
                     {QStringLiteral("Dentist Signature"), QStringLiteral("dentistSignature"),
                      QStringLiteral("dentImage")}};
        // Column first, then placeholder. The state's texts are keyed by the column, so the
        // dentist's name is read as texts["dentistName"] but bound as :dentName.
        description.columns = {{QStringLiteral("dentistName"), QStringLiteral("dentName")},
                        {QStringLiteral("visits"), QStringLiteral("visits")}};
        description.nameBlock = false;
        description.rowAlignment = Qt::AlignTop;
        description.clearPadsOnClose = true;
        description.pdfSuffix = QStringLiteral("_two_pads.pdf");
        // With flowing pages the form hands over one long list of blocks, and the page breaks are
        // found during layout.
        description.pdfPaging = PdfPaging::Flowing;
        return description;
    }

    // The screen and the PDF share this wording. The flowing PDF test looks for "Clause 40." and
    // for the closing word "answered", so a change here has to be carried over there.
    static QString paragraph(int i)
    {
        return QStringLiteral("Clause %1. The patient was told of the procedure, its risks, its costs and the "
                              "alternatives, and agrees to it of free will after every question was answered.")
            .arg(i);
    }

protected:
    // The name given to input() is also the object name by which the tests find the QLineEdit, and
    // the key of its text in the state.
    void buildContent(FormContent &content) override
    {
        content.heading(QStringLiteral("Patient: ") + patient().pxName);
        content.input(QStringLiteral("dentistName"), 300);
        for (int i = 1; i <= 40; ++i)
            content.paragraph(paragraph(i));
        content.signatureRow();
    }
    // Reads the state's text and not the widget. A returned message stops the save and is shown in
    // the bar; nullopt lets the save go on.
    std::optional<QString> checkInputs() const override
    {
        if (formState()->texts.value(QStringLiteral("dentistName")).isEmpty())
            return QStringLiteral("Please enter dentist name");
        return std::nullopt;
    }
    // A returned text takes the place of the form: there are no pads or buttons, and save() sends
    // nothing.
    std::optional<QString> notApplicableText() const override
    {
        if (m_applies)
            return std::nullopt;
        return QStringLiteral("This form is not applicable for this patient.");
    }
    // Returns a single inner list for the whole document. Forty clauses are more than one page
    // holds, so the signature row, added last, has to land on a later page behind clause 40.
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override
    {
        QList<Pdf::BlockPtr> blocks{Pdf::text(QStringLiteral("TWO SIGNATURE TEST FORM"), FormPdf::pdfHeadingStyle(true)),
                                    Pdf::gap(20)};
        for (int i = 1; i <= 40; ++i)
            blocks << Pdf::text(paragraph(i), FormPdf::pdfBodyStyle()) << Pdf::gap(10);
        blocks << Pdf::gap(20) << pdf.signatureRow();
        return {blocks};
    }

private:
    bool m_applies;
};

} // namespace

// The machinery's hooks for the forms with two signers, typed inputs and
// flowing pages, through a form that exists only here.
class TestTwoPadForm final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void checkOrder_data();
    void checkOrder();
    void bothSignaturesStoredThenLocked();
    void columnThatDoesNotParseFailsTheLoad();
    void flowingPdfEndsWithTheRow();
    void missingDentistSignatureFailsTheExport();
    void formThatDoesNotApply();

private:
    // The raw INSERTs and the expected statement below spell this number out as 9, so they change
    // together with it.
    static constexpr int kPatient = 9;
    TwoPadForm *open() { return m_f.open(new TwoPadForm(QStringLiteral("Ana Cruz"), kPatient)); }
    static QString signature(int variant);
    Fixture m_f;
};

// Creates the table once for all the tests. Several INSERTs below give no column list and so
// depend on this column order. visits is a VARCHAR so that a row can hold 'x', and
// dentistSignature may be NULL so that a row can lack the second signature.
void TestTwoPadForm::initTestCase()
{
    m_f.setUp();
    m_f.db->exec(QStringLiteral("CREATE TABLE twoPadForm (PatientID INT NOT NULL, pxSignature TEXT NULL,"
                                " dentistSignature TEXT NULL, signDate DATE NULL, dentistName TEXT NULL,"
                                " visits VARCHAR(16) NULL)"));
}

void TestTwoPadForm::init()
{
    m_f.reset();
    m_f.db->exec(QStringLiteral("DELETE FROM twoPadForm"));
}

// Draws on a pad that belongs to no page and returns the text a row would store. The variant moves
// the start of the stroke down by ten: 0 starts at y 20 and 1 at y 30, so the two pictures differ.
QString TestTwoPadForm::signature(int variant)
{
    SignaturePad pad;
    drawStroke(&pad, {{20, 20 + variant * 10.0}, {120, 80}, {230, 30}});
    return SqlParams::byteListText(pad.capturePng());
}

void TestTwoPadForm::checkOrder_data()
{
    QTest::addColumn<bool>("patientSigns");
    QTest::addColumn<bool>("dentistSigns");
    QTest::addColumn<QString>("dentist");
    QTest::addColumn<QString>("message");
    const QString pads = QStringLiteral("Please affix all required signatures");
    QTest::newRow("no pad signed") << false << false << "Dr. Lim" << pads;
    QTest::newRow("only the patient") << true << false << "Dr. Lim" << pads;
    QTest::newRow("only the dentist") << false << true << "Dr. Lim" << pads;
    // Both the pads and the name are missing here, and the pads' message has to win.
    QTest::newRow("pads before the input") << false << false << "" << pads;
    QTest::newRow("both pads, no dentist") << true << true << "" << "Please enter dentist name";
}

void TestTwoPadForm::checkOrder()
{
    QFETCH(bool, patientSigns);
    QFETCH(bool, dentistSigns);
    QFETCH(QString, dentist);
    QFETCH(QString, message);
    TwoPadForm *page = open();
    QCOMPARE(page->pads().size(), 2);
    if (patientSigns)
        sign(page->pads()[0]);
    if (dentistSigns)
        sign(page->pads()[1]);
    if (!dentist.isEmpty())
        PageTest::type(page->findChild<QLineEdit *>(QStringLiteral("dentistName")), dentist);
    // Drops the statements of the load, so that the empty list checked below speaks for the
    // refused save alone.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::lastBar().text, message, 10000);
    QVERIFY(!Fixture::lastBar().plainStyle);
    QVERIFY(m_f.recorder->statements().isEmpty());
    // A refused save must leave the patient's pad as it was, with its stroke if it had one.
    QCOMPARE(page->pads()[0]->holdsStroke(), patientSigns);
}

void TestTwoPadForm::bothSignaturesStoredThenLocked()
{
    TwoPadForm *page = open();
    // The two strokes differ, so pictures stored in each other's columns would show in the
    // comparisons.
    drawStroke(page->pads()[0], {{20, 20}, {120, 80}, {230, 30}});
    drawStroke(page->pads()[1], {{20, 80}, {120, 20}, {230, 70}});
    // Captured before the save, because the pads are gone from the page once the record is stored.
    const QByteArray patientPng = page->pads()[0]->capturePng();
    const QByteArray dentistPng = page->pads()[1]->capturePng();
    QVERIFY(patientPng != dentistPng);
    // A hard name for the statement: the quote and the backslash must be doubled, ":dentName" must
    // stay plain text and not be filled in a second time, and the blank at the end must survive.
    const QString dentist = QStringLiteral("Dr. O'Hara :dentName \\ ");
    PageTest::type(page->findChild<QLineEdit *>(QStringLiteral("dentistName")), dentist);
    // No input on the page writes visits, so the test sets it in the state directly.
    page->formState()->texts[QStringLiteral("visits")] = QStringLiteral("3");
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));
    QCOMPARE(m_f.recorder->statements().first(),
             QStringLiteral("INSERT INTO twoPadForm (PatientID, pxSignature, dentistSignature, signDate, dentistName,"
                            " visits) VALUES (9, '%1', '%2', '2025-03-10', 'Dr. O''Hara :dentName \\\\ ', 3);")
                 .arg(SqlParams::byteListText(patientPng), SqlParams::byteListText(dentistPng)));
    const auto rows = m_f.db->rows(QStringLiteral("SELECT dentistName, visits FROM twoPadForm"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(*rows[0][0], dentist);

    // Signed: both stored pictures, no pads, the input locked with its text.
    SignedFormState *s = page->formState();
    QVERIFY(s->hasRecord);
    QCOMPARE(s->storedSignatures, (QList<std::optional<QByteArray>>{patientPng, dentistPng}));
    QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("storedSignature")).size(), 2);
    QVERIFY(page->pads().isEmpty());
    auto *edit = page->findChild<QLineEdit *>(QStringLiteral("dentistName"));
    QCOMPARE(edit->text(), dentist);
    // Clicks first, as a user would, then tries both adding and deleting; neither may change the
    // widget or the state.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("changed"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), dentist);
    QCOMPARE(s->texts.value(QStringLiteral("dentistName")), dentist);
    QVERIFY(edit->isEnabled()); // locked, but looking as it did
}

void TestTwoPadForm::columnThatDoesNotParseFailsTheLoad()
{
    // The column accepts 'x', so the row is stored without trouble and the failure comes from
    // readOwnColumns during the load.
    m_f.db->exec(QStringLiteral("INSERT INTO twoPadForm VALUES (9, '%1', NULL, '2025-01-05', 'Dr. Lim', 'x')")
                     .arg(signature(0)));
    TwoPadForm *page = open();
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred"));
    QVERIFY(!page->formState()->isLoading);
    // The row does hold a date, yet a failed load must leave none in the state.
    QVERIFY(!page->formState()->signDate);
}

void TestTwoPadForm::flowingPdfEndsWithTheRow()
{
    m_f.db->exec(QStringLiteral("INSERT INTO twoPadForm VALUES (9, '%1', '%2', '2025-01-05', 'Dr. Lim', '2')")
                     .arg(signature(0), signature(1)));
    TwoPadForm *page = open();
    // exportPdf gives an empty string on success and a text starting with "Error: " on failure.
    QCOMPARE(Fixture::exportPdf(page), QString());
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("PDF saved to desktop."));
    const QString path = QDir(m_f.desktop()).filePath(QStringLiteral("Ana Cruz_two_pads.pdf"));
    const int pages = pdfPages(path);
    QVERIFY(pages >= 2);
    const QStringList images = tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out);
    // One image for each signature, each 250 by 100 pixels as the loop checks, and below that a
    // single font in the whole file.
    QCOMPARE(images.size(), 2);
    for (const QString &image : images)
        QVERIFY2(image.contains(QRegularExpression(QStringLiteral("image\\s+250\\s+100\\b"))), qPrintable(image));
    QCOMPARE(tableRows(run(QStringLiteral("pdffonts"), {path}).out).size(), 1);

    const QString last = pdfText(path, pages);
    // The long caption wraps under its 150-point line.
    for (const char *expected : {"Patient/Parent/Guardian", "Dentist Signature", "Jan 05, 2025", "Date"})
        QVERIFY2(last.contains(QLatin1String(expected)), expected);
    QVERIFY(!last.contains(QLatin1String("Patient Name")));
    const QList<Word> words = pdfWords(path);
    // Heights grow downwards, so the lowest clause is the largest bottom edge and the highest row
    // word the smallest top edge. Each starts at the far end, so the first match replaces it.
    qreal lowestClause = 0;
    qreal highestRowWord = 1e9;
    for (const Word &w : words) {
        // Checked for the words of every page, before the filter on the last one. On a page of
        // 595.28 by 841.89 points, a word must lie between 59.5 and 535.78 across and between 59.5
        // and 782.39 down.
        QVERIFY2(w.box.left() >= 59.5 && w.box.right() <= 595.28 - 59.5 && w.box.top() >= 59.5
                     && w.box.bottom() <= 841.89 - 59.5,
                 qPrintable(w.text));
        if (w.page != pages)
            continue;
        if (w.text == QLatin1String("Signature") || w.text == QLatin1String("Date"))
            highestRowWord = std::min(highestRowWord, w.box.top());
        else if (w.text.startsWith(QLatin1String("answered")))
            lowestClause = std::max(lowestClause, w.box.bottom());
    }
    QVERIFY(lowestClause < highestRowWord);
    QVERIFY(pdfText(path).contains(QLatin1String("Clause 40.")));
}

void TestTwoPadForm::missingDentistSignatureFailsTheExport()
{
    // The patient's signature alone makes this a record, so the page offers the export, and the
    // export then has to fail for want of the dentist's picture.
    m_f.db->exec(QStringLiteral("INSERT INTO twoPadForm VALUES (9, '%1', NULL, '2025-01-05', 'Dr. Lim', '2')")
                     .arg(signature(0)));
    TwoPadForm *page = open();
    QVERIFY(page->formState()->hasRecord);
    QVERIFY(Fixture::shows(page, "emailButton"));
    QCOMPARE(page->pads().size(), 1); // the dentist's pad, in place of a picture
    const QString out = Fixture::exportPdf(page);
    QVERIFY(out.startsWith(QLatin1String("Error: ")));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred."));
    // A failed export must leave no file behind.
    QVERIFY(m_f.profileFiles().isEmpty());
}

void TestTwoPadForm::formThatDoesNotApply()
{
    TwoPadForm *page = m_f.open(new TwoPadForm(QStringLiteral("Ana Cruz"), kPatient, false));
    QVERIFY(!page->formState()->isLoading);
    QVERIFY(!Fixture::shows(page, "saveButton"));
    QVERIFY(!Fixture::shows(page, "emailButton"));
    QVERIFY(!Fixture::shows(page, "actionSpinner"));
    auto *notice = page->findChild<QLabel *>(QStringLiteral("notApplicable"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("This form is not applicable for this patient."));
    QVERIFY(page->pads().isEmpty());
    m_f.recorder->clear();
    // Called directly because the save button is hidden, so the page itself must refuse.
    page->save();
    // Lets the event loop run for a while, so that a statement sent late would still be recorded
    // before the check.
    spinFor(50);
    QVERIFY(m_f.recorder->statements().isEmpty());
}

QTEST_MAIN(TestTwoPadForm)
#include "test_two_pad_form.moc"
