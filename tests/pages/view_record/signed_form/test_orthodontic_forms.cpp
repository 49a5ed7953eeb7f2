/*
 * Runs the two orthodontic pages against a real database and compares what they show, the SQL they
 * send and the PDFs they write. Rows are seeded and the clock is set before a page opens, because
 * opening reads both: the contract row decides the wording and whether the consent applies, and
 * the clock fills in for a missing date. The recorder keeps the statements sent; it is cleared
 * before a step so that only that step's are compared. Both tables are emptied before every test,
 * and a table renamed to force a failure is named back in cleanup().
 */
#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/old_ortho_consent.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/orthodontic_wording.h"

#include "form_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

using namespace FormTest;

namespace {

// The expected statements below spell this number out as 12, so a change here has to be made there
// too.
constexpr int kPatient = 12;
// Eighty characters with an apostrophe and a comma, which also end up in the name of the exported
// file. init() checks the length, so an edit cannot shorten it unnoticed.
const QString kName = QStringLiteral("Maximiliana Evangelina Concepcion O'Neil, de la Santisima Trinidad Villanueva Jr");
const QString kEmail = QStringLiteral("ana@example.com");
const QString kNotApplicable = QStringLiteral("This form is not applicable for this patient.");
// The bottom margin of a single page.
constexpr qreal kBottom = 841.89 - 56.69;

bool showsText(SignedFormPage *page, const QString &text)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        // The match is exact, trailing blank included, so "Total Package: " does not match "Total
        // Package Price: ". isVisible() also needs every parent to be shown, so a label in a
        // hidden part does not count.
        if (label->text() == text && label->isVisible())
            return true;
    }
    return false;
}

// The body's own headings and paragraphs, top to bottom (no input row, no
// signature row).
QStringList bodyTexts(SignedFormPage *page)
{
    QStringList texts;
    auto *content = page->findChild<QWidget *>(QStringLiteral("formContent"));
    // Taking direct children only is what leaves out the labels nested inside rows. They come in
    // the order of the child list, so the widgets must have been added from top to bottom.
    for (QLabel *label : content->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

QString blockText(const OrthoWording::Wording &wording, const QString &label)
{
    // An unknown label gives an empty text. pageMembership() would then find the empty fragment on
    // the neighbouring pages as well and fail, so a mistyped label does not pass.
    for (const OrthoWording::Block &block : wording.blocks) {
        if (block.label == label)
            return block.text;
    }
    return {};
}

// A page's text as one line, hyphens left out (pdftotext joins a word broken
// at its hyphen).
QString pageText(const QString &path, int page)
{
    return pdfText(path, page).simplified().remove(QLatin1Char('-'));
}

QString words(const QString &text, int count, bool fromEnd)
{
    // Hyphens go here just as in pageText(), so a hyphenated word is spelled the same on both
    // sides of the comparison.
    QStringList all = QString(text).remove(QLatin1Char('-')).simplified().split(QLatin1Char(' '));
    all = fromEnd ? all.mid(all.size() - count) : all.mid(0, count);
    return all.join(QLatin1Char(' '));
}

} // namespace

// The orthodontic contract and its informed consent against the real server:
// the cut-over that picks the wording and the consent's applicability, the
// save and its reload, the terms as typed and stored, the pages of the three
// documents and the consent's failures.
class TestOrthodonticForms final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void cutOver_data();
    void cutOver();
    void saveBeforeCutOverReloadsOldWording();
    void termsStoredAndPrintedVerbatim();
    void pageMembership_data();
    void pageMembership();
    void consentIsSectionsEandF();
    void consentSave();
    void failedLoads_data();
    void failedLoads();

private:
    // `signature` and `date` as SQL values ("NULL" for none).
    void seedContract(bool isSigned, const QString &date, const QString &terms = QStringLiteral("'', '', '', ''"));
    QString exportFile(SignedFormPage *page, const QString &suffix);
    // Save with an empty pad (refused, nothing sent), then signed: `png`
    // is the signature sent.
    void saveSigned(SignedFormPage *page, QByteArray &png);

    Fixture m_f;
    QStringList m_restore;
};

void TestOrthodonticForms::init()
{
    QCOMPARE(kName.size(), 80);
    m_f.reset();
    // Both tables are emptied, as the consent page reads the contract's row before its own.
    m_f.db->exec(QStringLiteral("DELETE FROM orthoContract"));
    m_f.db->exec(QStringLiteral("DELETE FROM oldOrthoPxConsent"));
}

void TestOrthodonticForms::cleanup()
{
    m_f.cleanup();
    // This runs even after a failed check has ended the test early, so a renamed table gets its
    // name back. The DELETEs in the next init() need both tables in place.
    for (const QString &sql : m_restore)
        m_f.db->exec(sql);
    m_restore.clear();
}

void TestOrthodonticForms::seedContract(bool isSigned, const QString &date, const QString &terms)
{
    // `terms` is a ready list of four SQL values that fills the last four columns through one
    // placeholder. The texts go in through a single arg() call, which does not search inserted
    // text again, so a "%1" within a value would stay as it is.
    m_f.db->exec(QStringLiteral("INSERT INTO orthoContract (PatientID, pxSignature, signDate, totalPackage,"
                                " downpayment, monthly, treatmentTime) VALUES (%1, %2, %3, %4)")
                     .arg(kPatient)
                     .arg(isSigned ? SqlParams::literal(signatureText()) : QStringLiteral("NULL"), date, terms));
}

QString TestOrthodonticForms::exportFile(SignedFormPage *page, const QString &suffix)
{
    const QString out = Fixture::exportPdf(page);
    // On failure the result is the printed output and the bar's message in place of a path.
    // Callers go on to open it, so the failure shows up as a wrong page count.
    if (!out.isEmpty() || Fixture::lastBar().text != QLatin1String("PDF saved to desktop."))
        return out + Fixture::lastBar().text;
    return QDir(m_f.desktop()).filePath(page->patient().pxName + suffix);
}

void TestOrthodonticForms::saveSigned(SignedFormPage *page, QByteArray &png)
{
    // Drops the statements from loading, so that the list is empty after the refused save and
    // later holds those of the real one alone.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Patient signature is required"));
    QVERIFY(m_f.recorder->statements().isEmpty());
    sign(page->pads().first());
    // Taken before the save is pressed, while the pad still holds the strokes: the caller compares
    // these bytes with the ones in the INSERT.
    png = page->pads().first()->capturePng();
    Fixture::press(page, "saveButton");
    // The wait covers the reload after the save too. A failed check here leaves this helper only,
    // which is why callers ask currentTestFailed() before they go on.
    QVERIFY(Fixture::waitIdle(page));
}

// ---------------------------------------------------------------------------

void TestOrthodonticForms::cutOver_data()
{
    QTest::addColumn<QStringList>("rows"); // "signed|date" or "unsigned|date", in insert order
    QTest::addColumn<QDateTime>("clock");
    QTest::addColumn<bool>("old");

    const QDateTime february(QDate(2026, 2, 1), QTime(9, 0));
    // The last day of the old wording; the next row is the first day of the new one.
    QTest::newRow("signed 2026-01-05") << QStringList{"signed|'2026-01-05'"} << february << true;
    QTest::newRow("signed 2026-01-06") << QStringList{"signed|'2026-01-06'"} << february << false;
    // A signed row without a date is judged by the clock, down to the minute: 23:59 is still old,
    // 00:00 on the next day is not.
    QTest::newRow("undated, clock late on 2026-01-05")
        << QStringList{"signed|NULL"} << QDateTime(QDate(2026, 1, 5), QTime(23, 59)) << true;
    QTest::newRow("undated, clock at midnight 2026-01-06")
        << QStringList{"signed|NULL"} << QDateTime(QDate(2026, 1, 6), QTime(0, 0)) << false;
    // Its date lies before the cut-over, yet without a signature the row does not count and the
    // current wording is shown.
    QTest::newRow("unsigned row of 2025") << QStringList{"unsigned|'2025-06-01'"} << february << false;
    QTest::newRow("no row") << QStringList{} << february << false;
    // The first row decides alone. The second is signed and early enough for the old wording, but
    // is not considered.
    QTest::newRow("two rows, the first unsigned")
        << QStringList{"unsigned|'2025-06-01'", "signed|'2025-01-05'"} << february << false;
}

void TestOrthodonticForms::cutOver()
{
    QFETCH(QStringList, rows);
    QFETCH(QDateTime, clock);
    QFETCH(bool, old);
    // "signed|'2026-01-05'" splits into the flag and a date that keeps its quotes, since it goes
    // into the SQL as it stands; NULL therefore has none.
    for (const QString &row : rows)
        seedContract(row.section(QLatin1Char('|'), 0, 0) == QLatin1String("signed"), row.section(QLatin1Char('|'), 1));
    Format::setNowForTests(clock);
    // "unsigned" does not start with "signed", so a prefix test is enough.
    const bool firstSigned = !rows.isEmpty() && rows.first().startsWith(QLatin1String("signed"));

    auto *contract = m_f.open(new OrthodonticContract(kName, kEmail, kPatient));
    QCOMPARE(contract->isOldContract(), old);
    QCOMPARE(showsText(contract, QStringLiteral("Total Package: ")), old);
    QCOMPARE(showsText(contract, QStringLiteral("Total Package Price: ")), !old);
    QCOMPARE(showsText(contract, QStringLiteral("I. Fees, Penalties, and Policies:")), old);
    // An unsigned row counts as no record: the form can still be saved, and there is nothing to
    // export.
    QCOMPARE(contract->formState()->hasRecord, firstSigned);
    if (firstSigned) {
        const QString path = exportFile(contract, QStringLiteral("_ortho.pdf"));
        QCOMPARE(pdfPages(path), old ? 3 : 5);
    } else {
        QVERIFY(Fixture::shows(contract, "saveButton"));
    }

    m_f.recorder->clear();
    auto *consent = m_f.open(new OldOrthoPxConsent(kName, kEmail, kPatient));
    // The consent belongs to old contracts only. For the others it shows the notice and has
    // neither a save button nor a signature pad.
    QCOMPARE(Fixture::shows(consent, "notApplicable"), !old);
    QCOMPARE(Fixture::shows(consent, "saveButton"), old);
    QVERIFY(!Fixture::shows(consent, "emailButton"));
    QCOMPARE(consent->pads().size(), old ? 1 : 0);
    QStringList expected{QStringLiteral("SELECT * FROM orthoContract WHERE PatientID = 12;")};
    // The consent's own table is queried only once the contract proves to be old; otherwise the
    // contract query is the only statement.
    if (old) {
        expected << QStringLiteral("SELECT * FROM oldOrthoPxConsent WHERE PatientID = 12;");
        // No consent row: the day the page opened.
        QCOMPARE(consent->findChild<QLabel *>(QStringLiteral("signDateText"))->text(),
                 QLocale(QLocale::English, QLocale::UnitedStates).toString(clock.date(), QStringLiteral("MMM dd, yyyy")));
    }
    QCOMPARE(m_f.recorder->statements(), expected);
}

void TestOrthodonticForms::saveBeforeCutOverReloadsOldWording()
{
    // The last afternoon before the cut-over. With no row the page opens in the current wording,
    // but a contract saved now is dated 5 January and so comes back as an old one.
    Format::setNowForTests(QDateTime(QDate(2026, 1, 5), QTime(16, 0)));
    auto *page = m_f.open(new OrthodonticContract(kName, kEmail, kPatient));
    QVERIFY(!page->isOldContract());
    QVERIFY(showsText(page, QStringLiteral("Payment per Appointment: ")));

    QTest::keyClicks(field(page, "totalPackage"), QStringLiteral("1500.505"));
    // The third decimal is not accepted, and the rest of the typing stays.
    QCOMPARE(field(page, "totalPackage")->text(), QStringLiteral("1500.50"));
    QLineEdit *down = field(page, "downpayment");
    QTest::keyClicks(down, QStringLiteral("750"));
    down->home(false);
    // A letter typed in front of "750" is not just ignored: it empties the field. The INSERT below
    // therefore carries '' for the downpayment.
    QTest::keyClicks(down, QStringLiteral("P"));
    QCOMPARE(down->text(), QString());
    QLineEdit *monthly = field(page, "monthly");
    QGuiApplication::clipboard()->setText(QStringLiteral("1,500"));
    monthly->setFocus();
    monthly->paste();
    // Pasting keeps what stands before the comma.
    QCOMPARE(monthly->text(), QStringLiteral("1"));
    // Both kinds of quotes, a backslash, a colon before a word and an emoji: characters that would
    // break or change the statement if the text were not written as a proper SQL literal.
    const QString time = QStringLiteral("18 \"months\" \\ 'or' :time \U0001F600");
    field(page, "treatmentTime")->insert(time);
    QCOMPARE(field(page, "treatmentTime")->text(), time);

    QByteArray png;
    saveSigned(page, png);
    if (QTest::currentTestFailed())
        return;
    const QStringList sent = m_f.recorder->statements();
    // One INSERT and one reload; the refused attempt before them added nothing.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0], QStringLiteral("INSERT INTO orthoContract (PatientID, pxSignature, signDate, totalPackage,"
                                     " downpayment, monthly, treatmentTime) VALUES (12, %1, '2026-01-05', '1500.50',"
                                     " '', '1', %2);")
                          .arg(SqlParams::literal(SqlParams::byteListText(png)), SqlParams::literal(time)));
    QCOMPARE(sent[1], QStringLiteral("SELECT * FROM orthoContract WHERE PatientID = 12;"));
    QVERIFY(MessageLog::instance().contains(QStringLiteral("Contract saved successfully!")));
    const auto stored = m_f.db->rows(QStringLiteral("SELECT totalPackage, downpayment, monthly, treatmentTime FROM orthoContract"));
    QCOMPARE(stored.size(), 1);
    // The emptied field is stored as an empty string and not as NULL, which would be an optional
    // without a value.
    QCOMPARE(stored[0][1], std::optional<QString>(QString()));
    QCOMPARE(*stored[0][3], time);

    // The reload read a sign date before the cut-over: the old wording,
    // locked, and its PDF.
    QVERIFY(page->isOldContract());
    QVERIFY(showsText(page, QStringLiteral("Payment per month: ")));
    QVERIFY(!showsText(page, QStringLiteral("Payment per Appointment: ")));
    QVERIFY(Fixture::shows(page, "emailButton"));
    // Typing into the locked field leaves the amount as it was saved.
    QTest::keyClicks(field(page, "totalPackage"), QStringLiteral("9"));
    QCOMPARE(field(page, "totalPackage")->text(), QStringLiteral("1500.50"));
    const QString path = exportFile(page, QStringLiteral("_ortho.pdf"));
    QCOMPARE(pdfPages(path), 3);
    const QString first = pdfText(path, 1).simplified();
    // The embedded font has no emoji: the rest prints as typed.
    QVERIFY2(first.contains(QStringLiteral("Total Package: 1500.50 Downpayment: Payment per month: 1 "
                                           "Est. treatment time: ") + time.chopped(3)),
             qPrintable(first));
}

void TestOrthodonticForms::termsStoredAndPrintedVerbatim()
{
    // Values the form would not accept from the keyboard, such as 'P1,500' with its letter and
    // comma. They have to be shown and printed exactly as stored; '' and NULL both give an empty
    // field.
    seedContract(true, QStringLiteral("'2026-01-06'"), QStringLiteral("'', '1500.5', 'P1,500', NULL"));
    Format::setNowForTests(QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
    auto *page = m_f.open(new OrthodonticContract(kName, kEmail, kPatient));
    QCOMPARE(field(page, "totalPackage")->text(), QString());
    QCOMPARE(field(page, "downpayment")->text(), QStringLiteral("1500.5"));
    QCOMPARE(field(page, "monthly")->text(), QStringLiteral("P1,500"));
    QCOMPARE(field(page, "treatmentTime")->text(), QString());
    const QString path = exportFile(page, QStringLiteral("_ortho.pdf"));
    QCOMPARE(pdfPages(path), 5);
    QStringList lines;
    for (const QString &line : pdfText(path, 1).split(QLatin1Char('\n')))
        lines << line.simplified();
    for (const QString &line : {QStringLiteral("Total Package Price:"), QStringLiteral("Down Payment: 1500.5"),
                                QStringLiteral("Payment per Appointment: P1,500"), QStringLiteral("Estimated Duration:")})
        QVERIFY2(lines.contains(line), qPrintable(line));
    QVERIFY(pdfText(path, 5).contains(QStringLiteral("Jan 06, 2026")));
}

void TestOrthodonticForms::pageMembership_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QList<QStringList>>("pages"); // first and last label of each page; "row": the signature row
    // The pages adjoin without a gap: C14 ends the first and C15 begins the second. If a page
    // break moves, the labels on both sides of it have to change.
    QTest::newRow("current contract") << QStringLiteral("current")
                                      << QList<QStringList>{{"C1", "C14"}, {"C15", "C34"}, {"C35", "C47"},
                                                            {"C48", "C57"}, {"C58", "row"}};
    QTest::newRow("old contract") << QStringLiteral("old")
                                  << QList<QStringList>{{"O1", "O16"}, {"O17", "O30"}, {"O31", "row"}};
    QTest::newRow("consent") << QStringLiteral("consent") << QList<QStringList>{{"C41", "C50"}, {"C51", "row"}};
}

void TestOrthodonticForms::pageMembership()
{
    QFETCH(QString, document);
    QFETCH(QList<QStringList>, pages);
    // A long duration: it gives way on its full page, the contract's words do not.
    QString duration;
    // 60 times 16 characters, 960 in all, far more than the line for it can hold.
    for (int i = 0; i < 60; ++i)
        duration += QStringLiteral("eighteen months ");
    // The date selects the wording. The consent gets the old date too, as its page applies to old
    // contracts only.
    seedContract(true, document == QLatin1String("current") ? QStringLiteral("'2026-01-06'") : QStringLiteral("'2025-11-20'"),
                 QStringLiteral("'120000.50', '20000', '3000', %1").arg(SqlParams::literal(duration)));
    Format::setNowForTests(QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
    // The consent needs a signed row of its own before it can be exported.
    if (document == QLatin1String("consent"))
        m_f.db->exec(QStringLiteral("INSERT INTO oldOrthoPxConsent (PatientID, pxSignature, signDate) VALUES (%1, %2, '2025-11-21')")
                         .arg(kPatient)
                         .arg(SqlParams::literal(signatureText())));
    // The cast gives both branches a common type, since the two page classes are siblings and
    // their pointers do not convert into each other.
    SignedFormPage *page = document == QLatin1String("consent")
                               ? static_cast<SignedFormPage *>(new OldOrthoPxConsent(kName, kEmail, kPatient))
                               : new OrthodonticContract(kName, kEmail, kPatient);
    m_f.open(page);
    const QString suffix = document == QLatin1String("consent") ? QStringLiteral("_ortho_informed_consent.pdf")
                                                                : QStringLiteral("_ortho.pdf");
    const QString path = exportFile(page, suffix);
    QCOMPARE(pdfPages(path), int(pages.size()));
    const OrthoWording::Wording &wording = document == QLatin1String("old") ? OrthoWording::old()
                                           : document == QLatin1String("consent") ? OrthoWording::consent()
                                                                                   : OrthoWording::current();
    QStringList texts;
    // All pages are read before any is checked, because each is also compared with its neighbours.
    // Pages count from 1 in the PDF and from 0 in the list.
    for (int p = 1; p <= pages.size(); ++p)
        texts << pageText(path, p);
    for (int p = 0; p < pages.size(); ++p) {
        // Six words from the start of the first block and six from the end of the last one pin
        // down both edges of the page. A page ending in "row" is recognised by the signature's
        // caption.
        const QString first = words(blockText(wording, pages[p][0]), 6, false);
        const QString last = pages[p][1] == QLatin1String("row") ? QStringLiteral("Patient's Signature")
                                                                  : words(blockText(wording, pages[p][1]), 6, true);
        for (const QString &fragment : {first, last}) {
            QVERIFY2(texts[p].contains(fragment), qPrintable(QStringLiteral("page %1: ").arg(p + 1) + fragment));
            // A fragment must also be missing from the page before and the page after, so a block
            // that slipped over a break is caught from both sides.
            for (int n : {p - 1, p + 1}) {
                if (n >= 0 && n < pages.size())
                    QVERIFY2(!texts[n].contains(fragment), qPrintable(QStringLiteral("page %1: ").arg(n + 1) + fragment));
            }
        }
    }
    // The consent does not print the terms. On a contract, the ellipsis is the sign that the long
    // duration was shortened to fit.
    if (document != QLatin1String("consent")) {
        QVERIFY(texts[0].contains(QStringLiteral("ORTHODONTIC TREATMENT CONTRACT")));
        QVERIFY(texts[0].contains(QStringLiteral("eighteen months")));
        QVERIFY(texts[0].contains(QStringLiteral("\u2026")));
    }
    QVERIFY(texts.last().contains(QStringLiteral("Patient Name")));
    for (const Word &w : pdfWords(path))
        QVERIFY2(w.box.bottom() <= kBottom + 0.5, qPrintable(w.text));
}

void TestOrthodonticForms::consentIsSectionsEandF()
{
    // Opened before any row exists, so it shows the current wording, the one whose sections are
    // compared.
    auto *contract = m_f.open(new OrthodonticContract(kName, kEmail, kPatient));
    QStringList sections = bodyTexts(contract);
    // Everything from section E to the end. If the heading were missing, indexOf() would give -1
    // and the whole list would stay, which the count of 18 is there to catch.
    sections = sections.mid(sections.indexOf(QStringLiteral("E. INFORMED CONSENT")));
    QCOMPARE(sections.size(), 18);
    // Takes off "E. ", and "F. " two lines further down: the consent has the same headings without
    // their letters.
    sections[0].remove(0, 3);
    sections[15].remove(0, 3);
    QCOMPARE(sections[15], QStringLiteral("ACKNOWLEDGEMENT AND CONSENT"));

    // Without a contract signed before the cut-over the consent would show only its notice.
    seedContract(true, QStringLiteral("'2025-11-20'"));
    auto *consent = m_f.open(new OldOrthoPxConsent(kName, kEmail, kPatient));
    QCOMPARE(bodyTexts(consent), sections);
    QCOMPARE(consent->findChild<QLabel *>(QStringLiteral("headName"))->text(), kName);
}

void TestOrthodonticForms::consentSave()
{
    seedContract(true, QStringLiteral("'2025-11-20'"));
    // Well past the cut-over: the contract's date makes the consent apply, while the consent
    // itself is dated today.
    Format::setNowForTests(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    auto *page = m_f.open(new OldOrthoPxConsent(kName, kEmail, kPatient));
    QByteArray png;
    saveSigned(page, png);
    if (QTest::currentTestFailed())
        return;
    // The reload after the INSERT goes through the contract again before it reads the consent, the
    // same two queries as on opening.
    QCOMPARE(m_f.recorder->statements(),
             (QStringList{QStringLiteral("INSERT INTO oldOrthoPxConsent (PatientID, pxSignature, signDate) VALUES "
                                         "(12, %1, '2026-03-01');")
                              .arg(SqlParams::literal(SqlParams::byteListText(png))),
                          QStringLiteral("SELECT * FROM orthoContract WHERE PatientID = 12;"),
                          QStringLiteral("SELECT * FROM oldOrthoPxConsent WHERE PatientID = 12;")}));
    QVERIFY(MessageLog::instance().contains(QStringLiteral("Form saved successfully!")));
    QVERIFY(page->formState()->hasRecord);
    QVERIFY(Fixture::shows(page, "emailButton"));
    const QString path = exportFile(page, QStringLiteral("_ortho_informed_consent.pdf"));
    QCOMPARE(pdfPages(path), 2);
    QVERIFY(pdfText(path, 2).contains(QStringLiteral("Mar 01, 2026")));
    QCOMPARE(tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out).size(), 1);
}

void TestOrthodonticForms::failedLoads_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("table"); // made unreadable
    QTest::addColumn<bool>("saveOffered");
    // A failed query on a form's own table still leaves an empty form to sign. If the consent
    // cannot read the contract, it cannot tell whether it applies, and so offers no save.
    QTest::newRow("contract page, contract query") << QStringLiteral("contract") << QStringLiteral("orthoContract") << true;
    QTest::newRow("consent, contract query") << QStringLiteral("consent") << QStringLiteral("orthoContract") << false;
    QTest::newRow("consent, consent query") << QStringLiteral("consent") << QStringLiteral("oldOrthoPxConsent") << true;
}

void TestOrthodonticForms::failedLoads()
{
    QFETCH(QString, form);
    QFETCH(QString, table);
    QFETCH(bool, saveOffered);
    seedContract(true, QStringLiteral("'2025-11-20'"));
    Format::setNowForTests(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    // The row stays in the table, but under a name the page's query does not find, so that query
    // fails. The statement that undoes this is queued at once, before any check can end the test.
    m_f.db->exec(QStringLiteral("RENAME TABLE %1 TO goneTable").arg(table));
    m_restore << QStringLiteral("RENAME TABLE goneTable TO %1").arg(table);
    SignedFormPage *page = form == QLatin1String("consent")
                               ? static_cast<SignedFormPage *>(new OldOrthoPxConsent(kName, kEmail, kPatient))
                               : new OrthodonticContract(kName, kEmail, kPatient);
    m_f.open(page);
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred"));
    // A failed load must also end the loading state, or the page would stay busy.
    QVERIFY(!page->formState()->isLoading);
    QCOMPARE(Fixture::shows(page, "saveButton"), saveOffered);
    QCOMPARE(Fixture::shows(page, "notApplicable"), !saveOffered);
    QVERIFY(!Fixture::shows(page, "emailButton"));
    if (saveOffered) {
        QCOMPARE(page->pads().size(), 1);
        // Today's date by the test clock and not the stored 2025-11-20, since nothing was read
        // from the failed table.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("signDateText"))->text(), QStringLiteral("Mar 01, 2026"));
    }
}

QTEST_MAIN(TestOrthodonticForms)
#include "test_orthodontic_forms.moc"
