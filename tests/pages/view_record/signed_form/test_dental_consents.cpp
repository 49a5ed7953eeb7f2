/*
 * Tests four consent pages from one table of expectations, consents(), whose entries give the
 * database table, columns, texts to type and PDF contents. A test opens a page through the
 * Fixture, fills it with typeInto() and signBoth() or starts from a row stored by seed(), then
 * compares the SQL sent, the stored row, the message bar or the exported PDF. One database serves
 * the whole run, so init() empties the four tables and cleanup() runs the statements left in
 * m_restore. The PDF checks need the poppler tools and qpdf installed.
 */
#include "infra/sql_params.h"

#include "form_fixture.h"
#include "form_pages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

using namespace FormTest;

namespace {

// The expected SELECT in signSaveReopenExport() spells this number out as text, so the two have to
// change together.
constexpr int kPatient = 12;
// 80 characters, with a comma and a quote: shown and printed as typed.
const QString kName = QStringLiteral("Maximiliana Evangelina Concepcion O'Neil, de la Santisima Trinidad Villanueva Jr");

// What one of the four consents is, as these tests see it.
struct Consent {
    // init() empties this table before each test, so a page opened without seed() finds no record.
    QString table;
    // The first four are the same in each entry: patient, patient's signature, dentist's
    // signature, date. Columns for typed texts follow from index 4, in the order of `typed`.
    QString columns;        // of the INSERT, in its order
    // Split at the first "=" alone, so a text may hold further ones. Blanks around the text are
    // kept and expected back from the database.
    QStringList typed;      // column=text typed into the inputs before Save
    // Follows the patient's name directly in the file name, hence the leading underscore.
    QString suffix;
    int pages;              // 0: flowing, at least one
    // In points, on all four sides of an A4 page; 56.69 points are 20 mm.
    qreal margin;
    QStringList fragments;  // in the PDF's text, blanks simplified
    QString sizeColumn;     // the column made short for the size message
    QString sizeMessage;
    // Holds for the bars after a save or a failed save. The bars of the checks before saving are
    // expected in the other style for each form, see checkOrder().
    bool messagesPlain;
};

// The keys are the names formPage() knows, and serve as test row names too.
const QMap<QString, Consent> &consents()
{
    // Three forms answer a too long value with this sentence; the informed consent has a general
    // error text instead.
    const QString tooLarge = QStringLiteral("Signature is too large. Please sign in a smaller scale.");
    static const QMap<QString, Consent> all{
        {QStringLiteral("braces removal"),
         {QStringLiteral("bracesRemovalForm"), QStringLiteral("PatientID, pxSignature, dentistSignature, signDate"),
          {}, QStringLiteral("_braces_removal_form.pdf"), 0, 60,
          {QStringLiteral("CONSENT TO BRACES REMOVAL"),
           QStringLiteral("I, ") + kName + QStringLiteral(", knowingly and voluntarily request"),
           QStringLiteral("I assure the Center that I no longer have existing liabilities to my previous clinic and "
                          "dentist relating to such braces."),
           QStringLiteral("from any such claim, action and liability that may arise or result from such "
                          "pre-termination.")},
          QStringLiteral("pxSignature"), tooLarge, true}},
        {QStringLiteral("cosmetic"),
         {QStringLiteral("cosmeticForm"),
          QStringLiteral("PatientID, pxSignature, dentistSignature, signDate, dentistName, toothNumber"),
          {QStringLiteral("dentistName=Lim \"Jo\" O'Hara \\ :dentName"), QStringLiteral("toothNumber=  11, 12 ")},
          QStringLiteral("_cosmetic.pdf"), 2, 56.69,
          {QStringLiteral("COSMETIC TREATMENT (INCLUDING BLEACHING, WHITENING, BONDING AND VENEER)"),
           QStringLiteral("Patient: ") + kName, QStringLiteral("Dentist: Dr. Lim \"Jo\" O'Hara \\ :dentName"),
           QStringLiteral("Tooth No.(s): 11, 12"),
           QStringLiteral("I UNDERSTAND that treatment of my dentition for which I desire"),
           QStringLiteral("7. It is the patient\u2019s responsibility to immediately inform the doctor"),
           QStringLiteral("authorize Dr. Lim \"Jo\" O'Hara \\ :dentName and/or his/her associates")},
          QStringLiteral("dentistName"), tooLarge, true}},
        {QStringLiteral("endodontics"),
         {QStringLiteral("endodonticsForm"), QStringLiteral("PatientID, pxSignature, dentistSignature, signDate, fee"),
          {QStringLiteral("fee=1500.")}, QStringLiteral("_endodontics_consent_form.pdf"), 0, 60,
          {QStringLiteral("CONSENT TO PERFORM ENDODONTICS (ROOT CANAL TREATMENT)"),
           QStringLiteral("Patient Name: ") + kName, QStringLiteral("Fee: 1500."),
           QStringLiteral("\u2022 A certain percentage of root canals fail"),
           QStringLiteral("\u2022 In most cases, a crown and post filling is recommended"),
           QStringLiteral("The endodontic fee is PHP1500. and does not cover alloy, plastic restoration or crown."),
           QStringLiteral("I agree to proceed with the recommended root canal therapy.")},
          QStringLiteral("pxSignature"), tooLarge, true}},
        {QStringLiteral("informed consent"),
         {QStringLiteral("consent"), QStringLiteral("PatientID, pxSignature, dentistSignature, signDate"), {},
          QStringLiteral("_informed_consent.pdf"), 3, 56.69,
          {QStringLiteral("TREATMENT CONSENT FORM"), QStringLiteral("TREATMENT TO BE DONE:"),
           QStringLiteral("within 20 days"), QStringLiteral("first 24 hours"), QStringLiteral("more than 30 days"),
           QStringLiteral("I understand that dentistry is not an exact science and that no dentist can properly "
                          "guarantee accurate results all the time."),
           QStringLiteral("I hereby authorize any of the doctors/dental auxiliaries to proceed with")},
          QStringLiteral("pxSignature"), QStringLiteral("An error has occurred"), false}},
    };
    // The map is static, so the references to its entries that tests keep stay valid for the whole
    // run.
    return all;
}

SignedFormPage *make(const QString &form, const QString &name = kName,
                     const QString &email = QStringLiteral("ana@example.com"))
{
    return formPage(form, name, email, kPatient);
}

// Lists the pictures of the whole file for page 0, else of that page. A page without pictures
// gives an empty list, since tableRows() drops the tool's two header lines.
QStringList imagesOf(const QString &path, int page = 0)
{
    QStringList args{QStringLiteral("-list")};
    // Both ends of the range are set to the same page; with -f alone the tool would go on to the
    // last page.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return tableRows(run(QStringLiteral("pdfimages"), args << path).out);
}

} // namespace

// The four dental consents against the real server: each signed, stored
// once, reopened signed and exported; their check orders, their save
// failures, the pages their PDFs are split into and the live sentences.
class TestDentalConsents final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Session and database are set up once for all tests, while init() and cleanup() run around
    // each data row.
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void signSaveReopenExport_data();
    void signSaveReopenExport();
    void checkOrder_data();
    void checkOrder();
    void shortColumn_data();
    void shortColumn();
    void typedTextsStoredExactly();
    void informedConsentPages();
    void cosmeticPageSplit_data();
    void cosmeticPageSplit();
    void nameRefusedByTheFileRule();
    void feeByKeyPresses_data();
    void feeByKeyPresses();
    void storedFeeShownUnfiltered();
    void dentistNameFollowedPerKeystroke();

private:
    void signBoth(SignedFormPage *page);
    void typeInto(SignedFormPage *page, const QStringList &typed);
    void seed(const QString &table, const QString &extraColumns = {}, const QString &extraValues = {});
    // Inside the class this name is found before FormTest::signatureText(), so seed() calls this
    // one.
    static QString signatureText(int variant);

    Fixture m_f;
    QStringList m_restore; // statements that undo a test's change of a table
};

void TestDentalConsents::init()
{
    // Guards the constant above: an edit that shortens the name would quietly lose the long-name
    // case. A failure here keeps the test itself from running.
    QCOMPARE(kName.size(), 80);
    m_f.reset();
    // Rows outlive the test that wrote them, and a left-over row would make the next page open as
    // already signed.
    for (const Consent &c : consents())
        m_f.db->exec(QStringLiteral("DELETE FROM ") + c.table);
}

// QtTest calls this after a failed test as well, so a column that shortColumn() made short is
// widened again before the next row runs. The page is closed first, then the tables are changed.
void TestDentalConsents::cleanup()
{
    m_f.cleanup();
    for (const QString &sql : m_restore)
        m_f.db->exec(sql);
    m_restore.clear();
}

// Pad 0 is the patient's and pad 1 the dentist's. The strokes bend in opposite directions, so the
// two pictures differ and a mix-up of the signature columns shows in the comparisons.
void TestDentalConsents::signBoth(SignedFormPage *page)
{
    // Stops before the indexing below when a pad is missing. It leaves this helper only, so the
    // calling test runs on, already marked as failed.
    QCOMPARE(page->pads().size(), 2);
    drawStroke(page->pads()[0], {{20, 20}, {120, 80}, {230, 30}});
    drawStroke(page->pads()[1], {{20, 80}, {120, 20}, {230, 70}});
}

// Enters each "column=text" entry into the input whose object name is the column, through key
// events rather than setText(), so that the input's own filters and the live sentences take part.
void TestDentalConsents::typeInto(SignedFormPage *page, const QStringList &typed)
{
    for (const QString &entry : typed) {
        QLineEdit *edit = field(page, entry.section(QLatin1Char('='), 0, 0));
        QVERIFY(edit);
        edit->setFocus();
        // Key by key; what is no ASCII key comes as a key event's text, as an
        // input method hands it over.
        for (const uint code : entry.section(QLatin1Char('='), 1).toUcs4()) {
            // The loop goes by code points, not by QChar: an emoji such as U+1F600 takes two
            // QChars and has to arrive whole in one event. keyClicks() is kept for ASCII, where a
            // character has a key to press.
            if (code < 0x80) {
                QTest::keyClicks(edit, QString(QChar(code)));
                continue;
            }
            const QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(edit, &press);
        }
    }
}

// The variant moves the first point down by ten pixels: 0 starts the stroke at y = 20, 1 at y =
// 30. That is enough to give seed() two different pictures.
QString TestDentalConsents::signatureText(int variant)
{
    SignaturePad pad;
    drawStroke(&pad, {{20, 20 + variant * 10.0}, {120, 80}, {230, 30}});
    return SqlParams::byteListText(pad.capturePng());
}

// Stores a signed record directly, so a test can open a finished form without signing it. Both
// extra strings are pasted in behind the fixed columns and must bring their own leading comma, as
// in ", fee" with ", '5'".
void TestDentalConsents::seed(const QString &table, const QString &extraColumns, const QString &extraValues)
{
    // The date differs from the 10 March 2025 the fixture's clock stands on, so a PDF that shows
    // Jan 05, 2025 took its date from the record and not from today.
    m_f.db->exec(QStringLiteral("INSERT INTO %1 (PatientID, pxSignature, dentistSignature, signDate%2)"
                                " VALUES (%3, '%4', '%5', '2025-01-05'%6)")
                     .arg(table, extraColumns)
                     .arg(kPatient)
                     .arg(signatureText(0), signatureText(1), extraValues));
}

// ---------------------------------------------------------------------------

void TestDentalConsents::signSaveReopenExport_data()
{
    // One row per entry of consents(), so a form added there is tested here without further
    // changes.
    QTest::addColumn<QString>("form");
    for (auto it = consents().cbegin(); it != consents().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestDentalConsents::signSaveReopenExport()
{
    QFETCH(QString, form);
    const Consent &c = consents()[form];
    SignedFormPage *page = m_f.open(make(form));
    // Makes sure the page starts unsigned, as the rest of the test relies on Save doing an insert.
    QVERIFY(!page->formState()->hasRecord);
    typeInto(page, c.typed);
    signBoth(page);
    // The pictures are taken before Save, while the pads are there to ask: a signed page has none,
    // as the reopened page below shows.
    const QByteArray patientPng = page->pads()[0]->capturePng();
    const QByteArray dentistPng = page->pads()[1]->capturePng();
    // Drops the statements of the first load, so that what is recorded from here on belongs to
    // Save.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));

    // Built in the order of c.columns. The date is the fixture's fixed clock, written as the
    // database takes it.
    QStringList values{QString::number(kPatient), SqlParams::literal(SqlParams::byteListText(patientPng)),
                       SqlParams::literal(SqlParams::byteListText(dentistPng)), QStringLiteral("'2025-03-10'")};
    for (const QString &entry : c.typed)
        values << SqlParams::literal(entry.section(QLatin1Char('='), 1));
    const QStringList sent = m_f.recorder->statements();
    // Save sends the insert and then reads the record back; a second insert or a further query
    // would raise the count.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0], QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);").arg(c.table, c.columns, values.join(", ")));
    // The cosmetic page names its columns when it reads, the other three ask for all of them.
    const QString read = form == QLatin1String("cosmetic")
                             ? QStringLiteral("pxSignature, dentistSignature, signDate, dentistName, toothNumber")
                             : QStringLiteral("*");
    QCOMPARE(sent[1], QStringLiteral("SELECT %1 FROM %2 WHERE PatientID = 12;").arg(read, c.table));
    const QString success = form == QLatin1String("informed consent") ? QStringLiteral("Save successful!")
                                                                       : QStringLiteral("Form saved successfully!");
    QVERIFY(MessageLog::instance().contains(success));
    QCOMPARE(Fixture::lastBar().plainStyle, c.messagesPlain);

    const auto rows = m_f.db->rows(QStringLiteral("SELECT %1 FROM %2").arg(c.columns, c.table));
    // Exactly one row, so the press on Save did not store the form twice.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(*rows[0][1], SqlParams::byteListText(patientPng));
    QCOMPARE(*rows[0][2], SqlParams::byteListText(dentistPng));
    QCOMPARE(*rows[0][3], QStringLiteral("2025-03-10"));
    // The typed texts begin behind the four fixed columns: for the cosmetic form dentistName is at
    // index 4 and toothNumber at index 5. They must come back untrimmed, with the blanks around "
    // 11, 12 ".
    for (qsizetype i = 0; i < c.typed.size(); ++i)
        QCOMPARE(*rows[0][4 + i], c.typed[i].section(QLatin1Char('='), 1));

    // Reopened: signed, both pictures, the inputs locked with their texts.
    page = m_f.open(make(form));
    QVERIFY(page->formState()->hasRecord);
    QVERIFY(page->pads().isEmpty());
    QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("storedSignature")).size(), 2);
    QVERIFY(Fixture::shows(page, "emailButton"));
    for (const QString &entry : c.typed) {
        QLineEdit *edit = field(page, entry.section(QLatin1Char('='), 0, 0));
        QCOMPARE(edit->text(), entry.section(QLatin1Char('='), 1));
        // A key press on a locked input has to leave the text as it was.
        QTest::keyClicks(edit, QStringLiteral("x"));
        QCOMPARE(edit->text(), entry.section(QLatin1Char('='), 1));
    }

    // An export that works prints nothing; a failing one prints a line starting with "Error: ",
    // see nameRefusedByTheFileRule().
    QCOMPARE(Fixture::exportPdf(page), QString());
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("PDF saved to desktop."));
    // The list covers the whole profile folder, hidden files included, so a temporary file left
    // behind would fail this too.
    QCOMPARE(m_f.profileFiles(), QStringList{QStringLiteral("Desktop/") + kName + c.suffix});
    const QString path = QDir(m_f.desktop()).filePath(kName + c.suffix);
    const int pages = pdfPages(path);
    if (c.pages > 0)
        QCOMPARE(pages, c.pages);
    else
        QVERIFY(pages >= 1);
    // One line in the tool's table means the whole document uses a single font.
    QCOMPARE(tableRows(run(QStringLiteral("pdffonts"), {path}).out).size(), 1);
    const QStringList images = imagesOf(path);
    // Transparency masks get lines of their own in this list, so exactly two lines also means that
    // the signatures carry none.
    QCOMPARE(images.size(), 2);
    for (const QString &image : images)
        QVERIFY2(image.contains(QRegularExpression(QStringLiteral("image\\s+250\\s+100\\b"))), qPrintable(image));
    // pdftotext joins a word broken at its hyphen at a line's end: hyphens
    // are left out of the comparison.
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out.simplified().remove(
        QLatin1Char('-'));
    // The texts of the signature row; the date is the saved 2025-03-10 in its printed form.
    const QStringList row{QStringLiteral("Patient/Parent/Guardian"), QStringLiteral("Dentist Signature"),
                          QStringLiteral("Mar 10, 2025"), QStringLiteral("Date")};
    // The hyphens go from the expected text as well: "pre-termination" is searched for as
    // "pretermination".
    for (const QString &fragment : c.fragments + row)
        QVERIFY2(text.contains(QString(fragment).remove(QLatin1Char('-'))), qPrintable(fragment + QStringLiteral(" in: ") + text));
    QVERIFY(!text.contains(QLatin1String("Patient Name Patient")));
    const QList<Word> words = pdfWords(path);
    // Half a point of slack for rounding. With a margin of 60 a word may reach from 59.5 to 535.78
    // across and down to 782.39 on the A4 page of 595.28 by 841.89.
    const qreal m = c.margin - 0.5;
    for (const Word &w : words)
        QVERIFY2(w.box.left() >= m && w.box.right() <= 595.28 - m && w.box.top() >= m && w.box.bottom() <= 841.89 - m,
                 qPrintable(w.text));
    // A bullet's tab is a gap before its text, not a glyph.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        // The gap is measured in points from the bullet's right edge to the next word's left edge.
        if (words[i].text == QStringLiteral("\u2022"))
            QVERIFY(words[i + 1].box.left() - words[i].box.right() >= 20);
    }
    // The row stands under the last words of the form.
    qreal lowestText = 0;
    // Starts far below any page, so the first word of the row replaces it.
    qreal rowTop = 1e9;
    // Compares the lowest form text with the highest word of the signature row, on the last page
    // alone. The row's own words are left out of lowestText. The informed consent has nothing but
    // the row on its last page, so lowestText stays 0 there and the check still holds.
    for (const Word &w : words) {
        if (w.page != pages)
            continue;
        if (w.text == QLatin1String("Date") || w.text == QLatin1String("Signature"))
            rowTop = std::min(rowTop, w.box.top());
        else if (!w.text.contains(QLatin1String("Guardian")) && w.text != QLatin1String("Dentist")
                 && !w.text.contains(QRegularExpression(QStringLiteral("^(Mar|10,|2025)$"))))
            lowestText = std::max(lowestText, w.box.bottom());
    }
    QVERIFY(lowestText < rowTop);
    // With --check, qpdf reads the file's structure and exits with 0 only if it finds neither
    // errors nor warnings.
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
}

// Several rows break two rules at once; the message expected is that of the check that comes
// first, and this is how the order is pinned down.
void TestDentalConsents::checkOrder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("patientSigns");
    QTest::addColumn<bool>("dentistSigns");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");
    const QString pads = QStringLiteral("Please affix all required signatures");
    const QString fields = QStringLiteral("Please fill up all fields");
    // Three blanks count as a filled field: with these texts and one signature the complaint is
    // about the pads, not the fields.
    const QStringList filled{QStringLiteral("dentistName=   "), QStringLiteral("toothNumber=11")};
    QTest::newRow("braces: only the patient") << "braces removal" << true << false << QStringList() << pads;
    QTest::newRow("braces: only the dentist") << "braces removal" << false << true << QStringList() << pads;
    QTest::newRow("informed: only the dentist") << "informed consent" << false << true << QStringList() << pads;
    QTest::newRow("informed: only the patient") << "informed consent" << true << false << QStringList() << pads;
    // Nothing typed and nothing signed: the cosmetic form complains about its fields first, while
    // the endodontics form in the same state asks for the signatures first.
    QTest::newRow("cosmetic: fields before the pads") << "cosmetic" << false << false << QStringList() << fields;
    QTest::newRow("cosmetic: no tooth, both signed")
        << "cosmetic" << true << true << QStringList{QStringLiteral("dentistName=Lim")} << fields;
    QTest::newRow("cosmetic: blanks fill, one pad") << "cosmetic" << true << false << filled << pads;
    QTest::newRow("endodontics: pads before the fee") << "endodontics" << false << false << QStringList() << pads;
    // The fee is given here, so the missing patient signature is the one thing left to complain
    // about.
    QTest::newRow("endodontics: only the dentist, a fee")
        << "endodontics" << false << true << QStringList{QStringLiteral("fee=0")} << pads;
    QTest::newRow("endodontics: both signed, no fee")
        << "endodontics" << true << true << QStringList() << "Please input the fee amount";
}

void TestDentalConsents::checkOrder()
{
    QFETCH(QString, form);
    QFETCH(bool, patientSigns);
    QFETCH(bool, dentistSigns);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    SignedFormPage *page = m_f.open(make(form));
    typeInto(page, typed);
    if (patientSigns)
        sign(page->pads()[0]);
    if (dentistSigns)
        sign(page->pads()[1]);
    // Loading the page has sent statements of its own; without this the check for none below would
    // fail.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::lastBar().text, message, 10000);
    QVERIFY(!Fixture::lastBar().plainStyle);
    // The refusal happens before the database is reached.
    QVERIFY(m_f.recorder->statements().isEmpty());
    QVERIFY(Fixture::shows(page, "saveButton"));
    // A refused check leaves the drawn signature on the pad. Compare shortColumn(), where a save
    // that the server rejects empties it.
    QCOMPARE(page->pads()[0]->holdsStroke(), patientSigns);
}

void TestDentalConsents::shortColumn_data()
{
    QTest::addColumn<QString>("form");
    for (auto it = consents().cbegin(); it != consents().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

// Makes the server itself reject the insert by shrinking one column to 40 characters, then checks
// the message and what is left on the page for another try.
void TestDentalConsents::shortColumn()
{
    QFETCH(QString, form);
    const Consent &c = consents()[form];
    m_f.db->exec(QStringLiteral("ALTER TABLE %1 MODIFY %2 VARCHAR(40) NULL").arg(c.table, c.sizeColumn));
    // Queued right after the change and before anything else can fail, so cleanup() undoes it in
    // any case.
    m_restore << QStringLiteral("ALTER TABLE %1 MODIFY %2 TEXT NULL").arg(c.table, c.sizeColumn);
    SignedFormPage *page = m_f.open(make(form));
    QStringList typed = c.typed;
    // Here the short column is dentistName, and the usual text of 27 characters would fit. Ten
    // characters repeated five times make 50, which does not. In the other forms the short column
    // is the patient's signature, whose text is far longer than 40.
    if (form == QLatin1String("cosmetic"))
        typed = {QStringLiteral("dentistName=") + QStringLiteral("Maria Lim ").repeated(5),
                 QStringLiteral("toothNumber=11")};
    typeInto(page, typed);
    signBoth(page);
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QVERIFY(PageTest::waitUntil([&] { return Fixture::lastBar().text == c.sizeMessage; }));
    // Lets the page finish its work after the message has appeared, before its state is read.
    spinFor(50);
    QCOMPARE(Fixture::lastBar().plainStyle, c.messagesPlain);
    QCOMPARE(m_f.db->count(c.table), 0);
    QVERIFY(!page->formState()->isLoading);
    QVERIFY(Fixture::shows(page, "saveButton"));
    QCOMPARE(page->pads().size(), 2);
    // The rejected signature is wiped for a new one, while the typed texts below stay.
    QVERIFY(!page->pads()[0]->holdsStroke());
    for (const QString &entry : typed)
        QCOMPARE(field(page, entry.section(QLatin1Char('='), 0, 0))->text(), entry.section(QLatin1Char('='), 1));
}

void TestDentalConsents::typedTextsStoredExactly()
{
    // Typed as keys: quotes, a backslash, a parameter's name, an emoji and
    // blanks at both ends.
    const QString dentist = QStringLiteral(" O'Hara \"Jo\" \\ :dentName :toothNumber \U0001F600 ");
    // Two blanks pass as filled and have to be stored as two blanks, neither trimmed nor turned
    // into an empty text.
    const QString tooth = QStringLiteral("  ");
    SignedFormPage *page = m_f.open(make(QStringLiteral("cosmetic")));
    typeInto(page, {QStringLiteral("dentistName=") + dentist, QStringLiteral("toothNumber=") + tooth});
    signBoth(page);
    Fixture::press(page, "saveButton");
    QVERIFY(Fixture::waitIdle(page));
    const auto rows = m_f.db->rows(QStringLiteral("SELECT dentistName, toothNumber FROM cosmeticForm"));
    QCOMPARE(rows.size(), 1);
    // The name holds :dentName and :toothNumber; if either were taken for a parameter while the
    // statement is built, the stored text would differ here.
    QCOMPARE(*rows[0][0], dentist);
    QCOMPARE(*rows[0][1], tooth);
    QVERIFY(paragraphWith(page, QStringLiteral("authorize Dr. ") + dentist + QStringLiteral(" and/or")));
}

// Pins the fixed layout of three pages: six headings on the first, four on the second, and the
// signature row alone on the third.
void TestDentalConsents::informedConsentPages()
{
    seed(QStringLiteral("consent"));
    const QString name = QStringLiteral("Maximiliana Evangelina Concepcion de la Santisima Trinidad Villanueva-Rosales Al");
    QCOMPARE(name.size(), 80);
    SignedFormPage *page = m_f.open(make(QStringLiteral("informed consent"), name));
    auto *head = page->findChild<QLabel *>(QStringLiteral("headName"));
    QVERIFY(head && head->isVisible());
    // The label must hold the full 80 characters, not a shortened text.
    QCOMPARE(head->text(), name);
    QVERIFY(Fixture::shows(page, "emailButton")); // a long name leaves the action slot in place
    QCOMPARE(Fixture::exportPdf(page), QString());
    const QString path = QDir(m_f.desktop()).filePath(name + QStringLiteral("_informed_consent.pdf"));
    QCOMPARE(pdfPages(path), 3);
    const QStringList headings{"TREATMENT TO BE DONE:",      "DRUGS & MEDICATIONS:", "CHANGES IN TREATMENT PLAN:",
                               "RADIOGRAPH:",                "REMOVAL OF TEETH:",    "CROWNS (CAPS) & BRIDGES:",
                               "ENDODONTICS (ROOT CANAL):",  "PERIODONTAL DISEASE:", "FILLINGS:",
                               "DENTURES:"};
    const QString first = pdfText(path, 1).simplified();
    const QString second = pdfText(path, 2).simplified();
    QVERIFY(first.startsWith(QLatin1String("TREATMENT CONSENT FORM")));
    // Index 5, the crowns, is the last heading of page one, and index 6, endodontics, the first of
    // page two. Each heading is also checked to be absent from the other page.
    for (qsizetype i = 0; i < headings.size(); ++i) {
        QCOMPARE(first.contains(headings[i]), i < 6);
        QCOMPARE(second.contains(headings[i]), i >= 6);
    }
    QVERIFY(second.endsWith(QLatin1String("I give my consent freely.")));
    // The row's texts stand side by side, so their reading order depends on the tool. Both word
    // lists are sorted, which still demands the same words the same number of times and nothing
    // besides.
    QStringList third = pdfText(path, 3).simplified().split(QLatin1Char(' '));
    third.sort();
    QStringList row = QStringLiteral("Patient/Parent/Guardian Signature Dentist Signature Jan 05, 2025 Date")
                          .split(QLatin1Char(' '));
    row.sort();
    QCOMPARE(third, row);
    QCOMPARE(imagesOf(path, 3).size(), 2);
    QCOMPARE(imagesOf(path, 1).size() + imagesOf(path, 2).size(), 0);
    // The name appears on the screen and in the file's name, but not in the printed text.
    QVERIFY(!pdfText(path).contains(QLatin1String("Maximiliana")));
    QVERIFY(!pdfText(path).contains(QLatin1String("Informed Consent")));
    qreal rowTop = 1e9;
    for (const Word &w : pdfWords(path)) {
        // 56.19 is the margin of 56.69 less half a point of slack.
        QVERIFY2(w.box.left() >= 56.19 && w.box.right() <= 595.28 - 56.19 && w.box.bottom() <= 841.89 - 56.19,
                 qPrintable(w.text));
        if (w.page == 3)
            rowTop = std::min(rowTop, w.box.top());
    }
    QVERIFY(rowTop < 200); // the signatures stand at the top of their page
}

void TestDentalConsents::cosmeticPageSplit_data()
{
    QTest::addColumn<QString>("dentist");
    QTest::newRow("a short name") << "Lim";
    // 222 times nine characters and three more give 2,001. The last word ends without a blank.
    QTest::newRow("a name of 2,000 characters") << QStringLiteral("Gonzales ").repeated(222) + "Lim";
}

// The break between points 5 and 6 has to stay in place however long the dentist's name is; the
// page shows the name in full, the PDF shortens it.
void TestDentalConsents::cosmeticPageSplit()
{
    QFETCH(QString, dentist);
    seed(QStringLiteral("cosmeticForm"), QStringLiteral(", dentistName, toothNumber"),
         QStringLiteral(", %1, '11'").arg(SqlParams::literal(dentist)));
    SignedFormPage *page = m_f.open(make(QStringLiteral("cosmetic")));
    QCOMPARE(field(page, QStringLiteral("dentistName"))->text(), dentist);
    QCOMPARE(Fixture::exportPdf(page), QString());
    const QString path = QDir(m_f.desktop()).filePath(kName + QStringLiteral("_cosmetic.pdf"));
    QCOMPARE(pdfPages(path), 2);
    const QString first = pdfText(path, 1).simplified();
    const QString second = pdfText(path, 2).simplified();
    QVERIFY(first.contains(QLatin1String("5. Esthetics/Appearance")));
    QVERIFY(first.contains(QLatin1String("Every effort possible will be made")));
    QVERIFY(!first.contains(QLatin1String("6. Longevity")));
    QVERIFY(second.startsWith(QLatin1String("6. Longevity")));
    QVERIFY(!pdfText(path).contains(QLatin1String("COSMETIC TREATMENT CONSENT")));
    const QString both = first + QLatin1Char(' ') + second;
    // The form's own words and the whole row, whatever the name's length.
    for (const char *expected : {"Tooth No.(s): 11", "I UNDERSTAND that treatment", "Dentist: Dr. Gon",
                                 " and/or his/her associates to render any treatment",
                                 "prescribing of any anesthetics and/or medications.", "Dentist Signature",
                                 "Jan 05, 2025", "Date"}) {
        // The short name is just "Lim", so this beginning of the long name is looked for in the
        // other row only.
        if (QLatin1String(expected) == QLatin1String("Dentist: Dr. Gon") && dentist.size() < 10)
            continue;
        QVERIFY2(both.contains(QLatin1String(expected)), expected);
    }
    QVERIFY(second.endsWith(QLatin1String("Date")));
    QCOMPARE(imagesOf(path, 2).size(), 2);
    // The ellipsis must appear for the long name and must not for the short one. The 100 merely
    // tells 3 characters from 2,001.
    QCOMPARE(both.contains(QChar(0x2026)), dentist.size() > 100);
    for (const Word &w : pdfWords(path))
        QVERIFY2(w.box.left() >= 56.19 && w.box.right() <= 595.28 - 56.19 && w.box.top() >= 56.19
                     && w.box.bottom() <= 841.89 - 56.19,
                 qPrintable(w.text));
}

// A double quote is not allowed in a Windows file name. The form still shows such a name, but the
// export fails with an error line and a message.
void TestDentalConsents::nameRefusedByTheFileRule()
{
    const QString name = QStringLiteral("Ana \"Bea\" Cruz");
    seed(QStringLiteral("bracesRemovalForm"));
    SignedFormPage *page = m_f.open(make(QStringLiteral("braces removal"), name));
    QVERIFY(paragraphWith(page, QStringLiteral("I, ") + name + QStringLiteral(", knowingly")));
    const QString out = Fixture::exportPdf(page);
    QVERIFY(out.startsWith(QLatin1String("Error: ")));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred."));
    // The failed export leaves nothing behind, not even a partly written file.
    QVERIFY(m_f.profileFiles().isEmpty());
}

// Taken together, the rows show that the text is cut at the first character that does not fit a
// number with up to two decimals.
void TestDentalConsents::feeByKeyPresses_data()
{
    QTest::addColumn<QString>("keys");   // typed at the end; "^" moves to the start, "|" pastes the rest
    QTest::addColumn<QString>("kept");
    QTest::newRow("a third decimal") << "12.345" << "12.34";
    QTest::newRow("letters") << "abc" << "";
    // The letter lands in front and makes "a12", which no longer begins with a number, so the
    // digits behind it go as well.
    QTest::newRow("a letter before 12") << "12^a" << "";
    QTest::newRow("a trailing point") << "1500." << "1500.";
    // The point alone leaves the field empty, and the 5 then enters an empty field.
    QTest::newRow("a leading point") << ".5" << "5";
    // The digits behind the letter are not joined on: the result is 12, not 1234.
    QTest::newRow("pasted with a letter inside") << "|12a34" << "12";
}

void TestDentalConsents::feeByKeyPresses()
{
    QFETCH(QString, keys);
    QFETCH(QString, kept);
    SignedFormPage *page = m_f.open(make(QStringLiteral("endodontics")));
    QLineEdit *fee = field(page, QStringLiteral("fee"));
    fee->setFocus();
    QStringList sentences;
    // Looks the label up anew at each call; if it is gone, the empty text fails the comparison
    // instead of crashing the test.
    auto sentence = [page] {
        QLabel *l = paragraphWith(page, QStringLiteral("The endodontic fee is PHP"));
        return l ? l->text() : QString();
    };
    // Pasting changes the text in one step, so this path has no check per key and relies on the
    // ones after the loop.
    if (keys.startsWith(QLatin1Char('|'))) {
        QGuiApplication::clipboard()->setText(keys.mid(1));
        QTest::keySequence(fee, QKeySequence::Paste);
    } else {
        for (const QChar key : keys) {
            if (key == QLatin1Char('^'))
                QTest::keyClick(fee, Qt::Key_Home);
            else
                QTest::keyClicks(fee, QString(key));
            // The sentence follows the field at every key.
            QCOMPARE(sentence(), QStringLiteral("The endodontic fee is PHP") + fee->text()
                                     + QStringLiteral(" and does not cover alloy, plastic restoration or crown."));
        }
    }
    QCOMPARE(fee->text(), kept);
    // The page's state holds the filtered text, not the keys as they came.
    QCOMPARE(page->formState()->texts.value(QStringLiteral("fee")), kept);
    QVERIFY(sentence().startsWith(QStringLiteral("The endodontic fee is PHP") + kept + QStringLiteral(" and does")));
}

// The typing rules do not touch a stored value: this one has letters and a third decimal, and is
// shown as it is. The sentence puts its own PHP in front, hence the doubled one.
void TestDentalConsents::storedFeeShownUnfiltered()
{
    seed(QStringLiteral("endodonticsForm"), QStringLiteral(", fee"), QStringLiteral(", 'PHP 1,500.505'"));
    SignedFormPage *page = m_f.open(make(QStringLiteral("endodontics")));
    QCOMPARE(field(page, QStringLiteral("fee"))->text(), QStringLiteral("PHP 1,500.505"));
    QVERIFY(paragraphWith(page, QStringLiteral("The endodontic fee is PHPPHP 1,500.505 and does not cover")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("headName"))->text(), kName);
}

void TestDentalConsents::dentistNameFollowedPerKeystroke()
{
    SignedFormPage *page = m_f.open(make(QStringLiteral("cosmetic")));
    // The label is fetched once and read again after each key, so the page has to change this
    // label's text and not replace the label.
    QLabel *consent = paragraphWith(page, QStringLiteral("authorize Dr. "));
    QVERIFY(consent);
    // With no name yet, the blanks on either side of it meet, which gives two in a row.
    QVERIFY(consent->text().contains(QLatin1String("authorize Dr.  and/or his/her associates")));
    QLineEdit *dentist = field(page, QStringLiteral("dentistName"));
    QString typed;
    for (const QChar key : QStringLiteral("Lim, Jo")) {
        QTest::keyClicks(dentist, QString(key));
        typed += key;
        QVERIFY2(consent->text().contains(QStringLiteral("authorize Dr. ") + typed + QStringLiteral(" and/or his/her")),
                 qPrintable(consent->text()));
    }
    // Deleting is followed as well: "Lim, Jo" loses its last letter and the sentence ends up with
    // "Lim, J".
    QTest::keyClick(dentist, Qt::Key_Backspace);
    QVERIFY(consent->text().contains(QLatin1String("authorize Dr. Lim, J and/or")));
    // The sentence depends on the dentist's name alone, so typing a tooth number must leave it
    // unchanged.
    const QString before = consent->text();
    PageTest::type(field(page, QStringLiteral("toothNumber")), QStringLiteral("11"));
    QCOMPARE(consent->text(), before);
}

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDentalConsents)
#include "test_dental_consents.moc"
