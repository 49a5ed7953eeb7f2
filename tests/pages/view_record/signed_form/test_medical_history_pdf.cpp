/*
 * Puts a questionnaire row into the database, opens the page on it, clicks the e-mail button and
 * reads the PDF from the desktop folder with poppler's tools, so the checks are made on the
 * finished file and not on widgets. openStored() seeds before it opens, and exported() clicks and
 * gives back the text; the word and page helpers then read the file that export left at path().
 * Values under test either come from the row or are set on the page's state after loading. The
 * last two tests expect a refusal instead: a message in the bar and no file at all. The fixture
 * and the open pages are shared, so both are put back around every test and every data row.
 */
#include "medical_history_test.h"

using namespace FormTest;
using namespace HistoryTest;

// The medical history's PDF as poppler reads it: the marks of pairs and
// boxes, the other allergy's text (a long one carried over sheets), item 10
// for every patient, what the document holds and leaves out, long texts kept
// between the margins, the page as it stands (an administrator's edits
// included), and a stored signature that is no picture.
class TestMedicalHistoryPdf final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void marks_data();
    void marks();
    void othersAndOther();
    void otherAllergyText_data();
    void otherAllergyText();
    void document();
    void longTextsStayInsideTheMargins();
    void longOtherAllergyFlowsOver_data();
    void longOtherAllergyFlowsOver();
    void printsThePageAsItStands();
    void unreadableSignatureWritesNothing();
    void invalidAddressWritesNothing();

private:
    // A stored, signed questionnaire opened by the page.
    MedicalHistory *openStored(bool isAdmin = false, const QString &sex = QStringLiteral("Female"),
                               const QMap<QString, QString> &values = {});
    QString exported(MedicalHistory *page);
    // The patient's name is part of the file name, so this path fits only pages opened for Olivia
    // Reyes. A second export within one test is read from the same place.
    QString path() const { return QDir(m_f.desktop()).filePath(QStringLiteral("Olivia Reyes_medical_history.pdf")); }
    // The line of the PDF's text that holds `label`, blanks folded.
    QString lineOf(const QString &text, const QString &label) const;

    // Must stay declared before m_pages, which is built from a reference to it: members are
    // constructed in this order and destroyed in reverse.
    Fixture m_f;
    Pages m_pages{m_f};
};

void TestMedicalHistoryPdf::init()
{
    // Qt Test runs this before each data row as well. The reset comes first because the DELETE
    // then goes through the fixture's database, and a row left by the previous case could be
    // loaded in place of the one seeded next.
    m_f.reset();
    m_f.db->exec(QStringLiteral("DELETE FROM medicalHistory"));
}

void TestMedicalHistoryPdf::cleanup()
{
    // Pages are closed while the fixture they work through is still intact.
    m_pages.close();
    m_f.cleanup();
}

MedicalHistory *TestMedicalHistoryPdf::openStored(bool isAdmin, const QString &sex,
                                                  const QMap<QString, QString> &values)
{
    // The row has to exist before the page opens, since hasRecord is expected as soon as open()
    // returns.
    m_pages.seed(signatureText(), values);
    MedicalHistory *page = m_pages.open(isAdmin, sex);
    // QVERIFY returns without a value when it fails, which a function returning a pointer cannot
    // do, so it sits in a void lambda. A failure marks the test as failed but leaves only the
    // lambda: the page is still returned and the caller runs on.
    [page] { QVERIFY(page->state()->hasRecord); }();
    return page;
}

QString TestMedicalHistoryPdf::exported(MedicalHistory *page)
{
    // Standard output is held back during the click. Whatever was printed comes out again below as
    // a warning, so that the reason for a failed export is found in the test log.
    OutputCapture out(STDOUT_FILENO);
    click(page, QStringLiteral("emailButton"));
    const QString printed = out.text();
    if (!printed.isEmpty())
        qWarning("standard output: %s", qPrintable(printed));
    // The bar is checked before the file is read; otherwise a PDF left by an earlier export in the
    // same test could pass for the new one. A failed export gives an empty string, which callers
    // test for or which then lacks the text they look for.
    return Fixture::lastBar().text == QLatin1String("PDF saved to desktop.") ? pdfText(path()) : QString();
}

QString TestMedicalHistoryPdf::lineOf(const QString &text, const QString &label) const
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The first line that matches wins. The label is compared with the raw line and blanks are
        // folded only in the result, so a label must be spelled with the blanks poppler prints. No
        // match gives an empty string.
        if (line.contains(label))
            return line.simplified();
    }
    return {};
}

// ---------------------------------------------------------------------------

void TestMedicalHistoryPdf::marks_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored"); // "1", "0", "NULL"
    QTest::addColumn<QString>("printed");
    const QString q1 = QStringLiteral("1. Are you in good health?");
    QTest::newRow("pair, yes") << "goodHealth" << q1 << "1" << q1 + " (•) Yes ( ) No";
    QTest::newRow("pair, no") << "goodHealth" << q1 << "0" << q1 + " ( ) Yes (•) No";
    // NULL leaves both marks of a pair empty, so an unanswered question differs from a "No". A box
    // has no such third look: 0 and NULL both print "[ ]" in the rows below.
    QTest::newRow("pair, unanswered") << "goodHealth" << q1 << "NULL" << q1 + " ( ) Yes ( ) No";
    QTest::newRow("mark, yes") << "kidDis" << "Kidney Disease" << "1" << "[•] Kidney Disease";
    QTest::newRow("mark, taken off") << "kidDis" << "Kidney Disease" << "0" << "[ ] Kidney Disease";
    QTest::newRow("mark, never touched") << "kidDis" << "Kidney Disease" << "NULL" << "[ ] Kidney Disease";
    QTest::newRow("allergy, yes") << "alrgSulfa" << "Sulfa Drugs" << "1" << "[•] Sulfa Drugs";
}

void TestMedicalHistoryPdf::marks()
{
    QFETCH(QString, column);
    QFETCH(QString, label);
    QFETCH(QString, stored);
    QFETCH(QString, printed);
    MedicalHistory *page = openStored(false, QStringLiteral("Female"), {{column, stored}});
    const QString text = exported(page);
    // Tested with contains() because two boxes can share a line, as "[ ] Diabetes [ ] Chest Pain"
    // does. The message shows the line found, or nothing if the label is missing.
    QVERIFY2(lineOf(text, label).contains(printed), qPrintable(lineOf(text, label)));
}

void TestMedicalHistoryPdf::othersAndOther()
{
    MedicalHistory *page = openStored(false, QStringLiteral("Female"),
                                      {{QStringLiteral("alrgOthers"), QStringLiteral("1")},
                                       {QStringLiteral("other"), QStringLiteral("0")}});
    const QString text = exported(page).simplified();
    QVERIFY(text.contains(QStringLiteral("[•] Others")));
    // "Other" is also the start of "Others", so the label has to be followed by a blank or end the
    // text. Without that, the marked "[•] Others" would be mistaken for "[•] Other" in the check
    // below.
    QVERIFY(text.contains(QStringLiteral("[ ] Other ")) || text.endsWith(QStringLiteral("[ ] Other")));
    QVERIFY(!text.contains(QStringLiteral("[•] Other ")));
}

void TestMedicalHistoryPdf::otherAllergyText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("printed");
    QTest::newRow("a text") << "peanuts" << true;
    QTest::newRow("a text with blanks at both ends") << "   peanuts  " << true;
    // Blanks alone count as no text: the word must be absent, just as for an empty string.
    QTest::newRow("only blanks") << "    " << false;
    QTest::newRow("empty") << "" << false;
}

void TestMedicalHistoryPdf::otherAllergyText()
{
    QFETCH(QString, typed);
    QFETCH(bool, printed);
    // "Others" not marked: its text is printed all the same.
    MedicalHistory *page = openStored();
    // Set on the loaded page and not in the row, so the export has to take it from the page's
    // state.
    page->state()->texts[QStringLiteral("alrgOthersText")] = typed;
    // Only the success of the export matters here; positions come from the words read below.
    QVERIFY(!exported(page).isEmpty());
    const QList<Word> words = pdfWords(path());
    // Gives the box of the first word with exactly this text. The default QRectF is not valid, so
    // isValid() doubles as "was printed".
    auto at = [&words](const QString &text) {
        for (const Word &w : words) {
            if (w.text == text)
                return w.box;
        }
        return QRectF();
    };
    const QRectF others = at(QStringLiteral("Others"));
    QVERIFY(others.isValid());
    const QRectF text = at(QStringLiteral("peanuts"));
    QCOMPARE(text.isValid(), printed);
    if (printed) {
        // 8 points after "Others", and further by the blanks it was typed with.
        const qreal blanks = (typed.size() - typed.trimmed().size()) > 0 ? 3 * 2.5 : 0;
        QCOMPARE(qRound(text.top()), qRound(others.top()));
        // The gap must lie between 7 and 23.5 points for the plain text, and between 14.5 and 23.5
        // for the one with blanks. The upper limit allows 4.5 points for each of three blanks and
        // is the same for both rows.
        QVERIFY2(text.left() - others.right() >= 8 - 1 + blanks && text.left() - others.right() <= 8 + 2 + 3 * 4.5,
                 qPrintable(QString::number(text.left() - others.right())));
    }
}

void TestMedicalHistoryPdf::document()
{
    // A male patient's item 10 is printed, unanswered.
    MedicalHistory *page = openStored(false, QStringLiteral("Male"));
    const QString text = exported(page);
    // The PDF is the only file the export may leave in the profile.
    QCOMPARE(m_f.profileFiles(), QStringList{QStringLiteral("Desktop/Olivia Reyes_medical_history.pdf")});
    for (const char *q : {"Are you pregnant?", "Are you nursing?", "Are you taking birth control pills?"})
        QCOMPARE(lineOf(text, QLatin1String(q)), QLatin1String(q) + QStringLiteral(" ( ) Yes ( ) No"));
    // With line ends folded into blanks, one expected string can span several lines and so check
    // order too: "[ ] Other Signature" says that no text stands between the last box and the
    // caption.
    const QString flat = text.simplified();
    for (const char *expected :
         {"Medical History Name of Patient: Olivia Reyes Name of Physician & Branch: Dr. 1.",
          "If so, what is the condition being treated?", "If so, what illness or operation?", "If so, when and why?",
          "If so, please specify:", "8. Are you allergic to any of the following:", "9. Bleeding Time:",
          "10. For women only:", "11. Blood Type:", "12. Blood Pressure:",
          "13. Do you have or have you had any of the following? Check which apply",
          "[ ] High Blood Pressure [ ] Low Blood Pressure", "[ ] Heart Attack [ ] Thyroid Problem",
          "[ ] Diabetes [ ] Chest Pain", "[ ] Arthritis / Rheumatism [ ] Other Signature"})
        QVERIFY2(flat.contains(QLatin1String(expected)), expected);
    // No date anywhere; the caption is the last text.
    QVERIFY(!flat.contains(QRegularExpression(QStringLiteral("20\\d\\d|Mar 10|Date"))));
    QVERIFY(flat.endsWith(QStringLiteral("Signature")));

    const QStringList fonts = tableRows(run(QStringLiteral("pdffonts"), {path()}).out);
    // One row means one font for the whole text; a second would show that some characters were set
    // in another.
    QCOMPARE(fonts.size(), 1);
    QVERIFY2(fonts[0].contains(QRegularExpression(QStringLiteral("Poppins.*TrueType.*\\byes\\b"))), qPrintable(fonts[0]));
    const QStringList images = tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path()}).out);
    QCOMPARE(images.size(), 1);
    const QString info = run(QStringLiteral("pdfinfo"), {path()}).out;
    // A4 is 595.28 by 841.89 points, and the pattern also accepts both sides rounded up to 596 and
    // 842.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+59[56][.0-9]* x 84[12][.0-9]* pts \\(A4\\)"))), qPrintable(info));
    // qpdf exits with 0 only if it finds neither errors nor warnings.
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path()}).exitCode, 0);

    // Every line at 12 points but the caption at 10 (poppler's boxes are
    // 1.4 times the size); the caption stands at the right.
    const QList<Word> words = pdfWords(path());
    for (const Word &w : words) {
        // A word at 12 points has a box 16.8 high, the caption at 10 points one of 14.
        const qreal points = w.box.height() / 1.4;
        if (w.text == QLatin1String("Signature"))
            QVERIFY2(qAbs(points - 10) < 0.3 && w.box.right() > 595.28 - 60 - 60, qPrintable(QString::number(points)));
        else
            QVERIFY2(qAbs(points - 12) < 0.3, qPrintable(w.text + QStringLiteral(" ") + QString::number(points)));
    }
}

void TestMedicalHistoryPdf::longTextsStayInsideTheMargins()
{
    MedicalHistory *page = openStored();
    MedicalHistoryState *s = page->state();
    // 300 letters without a blank cannot fit into the 475.28 points between the side margins, so
    // the run has to be broken inside the word.
    const QString unbroken = QStringLiteral("ABCDEFGHIJ").repeated(30);
    s->texts[QStringLiteral("physBranch")] = unbroken;
    s->texts[QStringLiteral("treatmentText")] = QStringLiteral("long words of a follow-up ").repeated(12);
    s->texts[QStringLiteral("alrgOthersText")] = QStringLiteral("shellfish and ").repeated(10) + unbroken.left(120);
    QVERIFY(!exported(page).isEmpty());
    QVERIFY(pdfPages(path()) >= 2);

    const QList<Word> words = pdfWords(path());
    QString all;
    qreal q5Top = -1, q5LabelBottom = -1, q5MarksTop = -1;
    for (const Word &w : words) {
        // Half a point of tolerance on each side: left and top from 59.5, right up to 535.78,
        // bottom up to 782.39.
        QVERIFY2(w.box.left() >= 60 - 0.5 && w.box.right() <= 595.28 - 60 + 0.5 && w.box.top() >= 60 - 0.5
                     && w.box.bottom() <= 841.89 - 60 + 0.5,
                 qPrintable(QStringLiteral("%1 at %2, %3 - %4, %5")
                                .arg(w.text)
                                .arg(w.box.left())
                                .arg(w.box.top())
                                .arg(w.box.right())
                                .arg(w.box.bottom())));
        // Joined without blanks, so a run broken over several lines becomes whole again.
        all += w.text;
        if (w.text == QLatin1String("5.") && q5Top < 0)
            q5Top = w.box.top();
        if (w.text == QLatin1String("medication?"))
            q5LabelBottom = w.box.bottom();
        // The first "Yes" after "5." belongs to question 5. This relies on the words coming in
        // reading order.
        if (q5Top >= 0 && q5MarksTop < 0 && w.text == QLatin1String("Yes"))
            q5MarksTop = w.box.top();
    }
    // Nothing is cut: every character of the texts is in the file.
    QVERIFY(all.contains(unbroken));
    QCOMPARE(all.count(QStringLiteral("follow-up")), 12);
    QCOMPARE(all.count(QStringLiteral("shellfish")), 10);
    // Question 5 wraps; its marks stay at the end of its row.
    QVERIFY(q5LabelBottom > q5Top + 12);
    QCOMPARE(qRound(q5MarksTop), qRound(q5Top));
}

void TestMedicalHistoryPdf::longOtherAllergyFlowsOver_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("900 characters") << 900;
    QTest::newRow("2,000 characters") << 2000;
    QTest::newRow("10,000 characters") << 10000;
}

void TestMedicalHistoryPdf::longOtherAllergyFlowsOver()
{
    QFETCH(int, length);
    // Numbered words, the last one cut at the length: each found in its
    // place tells that nothing was lost or moved.
    QString typed;
    // Each entry takes six characters, "k0001 " and so on. 900 ends exactly after k0150, 2,000
    // cuts k0334 to "k0", and 10,000 cuts k1667 to "k166".
    for (int i = 1; typed.size() < length; ++i)
        typed += QStringLiteral("k%1 ").arg(i, 4, 10, QLatin1Char('0'));
    typed.truncate(length);
    // The trailing blank at 900 would otherwise add an empty entry. A new length must leave at
    // least one digit after the last "k", or the pattern below will not pick that word up.
    const QStringList expected = typed.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    MedicalHistory *page = openStored();
    page->state()->texts[QStringLiteral("alrgOthersText")] = typed;
    QVERIFY(!exported(page).isEmpty());
    const int pages = pdfPages(path());
    QVERIFY(pages >= 2);

    const QList<Word> all = pdfWords(path());
    QList<Word> words;
    QRectF others, bleeding;
    int bleedingPage = 0;
    static const QRegularExpression numbered(QStringLiteral("^k\\d+$"));
    for (const Word &w : all) {
        QVERIFY2(w.box.left() >= 60 - 0.5 && w.box.right() <= 595.28 - 60 + 0.5 && w.box.top() >= 60 - 0.5
                     && w.box.bottom() <= 841.89 - 60 + 0.5,
                 qPrintable(w.text));
        if (w.text.contains(numbered))
            words << w;
        else if (w.text == QLatin1String("Others"))
            others = w.box;
        else if (w.text == QLatin1String("Bleeding")) {
            bleeding = w.box;
            bleedingPage = w.page;
        }
    }
    auto before = [](const Word &a, const Word &b) {
        if (a.page != b.page)
            return a.page < b.page;
        // Tops within a point count as the same line and are ordered from left to right. The slack
        // is harmless to the sort because text lines lie much further apart than that.
        if (qAbs(a.box.top() - b.box.top()) > 1)
            return a.box.top() < b.box.top();
        return a.box.left() < b.box.left();
    };
    std::sort(words.begin(), words.end(), before);
    QStringList printed;
    for (const Word &w : words)
        printed << w.text;
    // Comparing the whole lists catches a lost, doubled or misplaced word. It also ensures that
    // first() and last() below have a word to return.
    QCOMPARE(printed, expected);

    // On every sheet the text keeps its column beside "Others": its lines
    // start where its first line starts.
    QVERIFY(others.isValid());
    const qreal start = words.first().box.left();
    QVERIFY(start > others.right());
    QMap<int, qreal> lineStarts;
    // Keeps the leftmost word of each page; 1e9 stands in for a page not met yet, so its first
    // word always replaces it.
    for (const Word &w : words)
        lineStarts[w.page] = std::min(lineStarts.value(w.page, 1e9), w.box.left());
    QVERIFY(lineStarts.size() >= 2);
    for (auto it = lineStarts.cbegin(); it != lineStarts.cend(); ++it)
        QVERIFY2(qAbs(it.value() - start) < 0.5, qPrintable(QStringLiteral("page %1 at %2").arg(it.key()).arg(it.value())));
    // Question 9 follows the text's last line.
    QVERIFY(bleeding.isValid());
    // Tops are measured within a page, so they are compared only when both words are on the same
    // one.
    QVERIFY(bleedingPage > words.last().page
            || (bleedingPage == words.last().page && bleeding.top() > words.last().box.bottom()));
}

void TestMedicalHistoryPdf::printsThePageAsItStands()
{
    MedicalHistory *page = openStored(true, QStringLiteral("Female"), {{QStringLiteral("goodHealth"), QStringLiteral("1")}});
    fillRequired(page->state());
    click(page, QStringLiteral("goodHealthNoWord"));
    const QString q1 = QStringLiteral("1. Are you in good health?");
    QCOMPARE(lineOf(exported(page), q1), q1 + QStringLiteral(" ( ) Yes (•) No"));
    // The export prints the unsaved "No" while the row still holds 1, so it neither saves the edit
    // nor falls back on the stored answer.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT goodHealth FROM medicalHistory")), QStringLiteral("1"));
    click(page, QStringLiteral("saveButton"));
    // The row is read next, so the save must have finished.
    QVERIFY(Pages::waitIdle(page));
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT goodHealth FROM medicalHistory")), QStringLiteral("0"));
    QCOMPARE(lineOf(exported(page), q1), q1 + QStringLiteral(" ( ) Yes (•) No"));
}

void TestMedicalHistoryPdf::unreadableSignatureWritesNothing()
{
    // A well-formed list of bytes that is no image: the record loads as usual and the failure
    // comes only with the export. The click is made here and not through exported(), since the
    // captured output is itself under test.
    m_pages.seed(QStringLiteral("[1, 2, 3]"));
    MedicalHistory *page = m_pages.open();
    QVERIFY(page->state()->hasRecord);
    OutputCapture out(STDOUT_FILENO);
    click(page, QStringLiteral("emailButton"));
    const QString printed = out.text();
    QVERIFY(printed.startsWith(QLatin1String("Error: ")));
    // Exactly one line is printed for the error, and it begins with "Error: ".
    QCOMPARE(printed.count(QLatin1Char('\n')), 1);
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred."));
    QVERIFY(!Fixture::lastBar().plainStyle);
    QVERIFY(m_f.profileFiles().isEmpty());
}

void TestMedicalHistoryPdf::invalidAddressWritesNothing()
{
    m_pages.seed(signatureText());
    // The last argument makes the address the text "null". The stored signature is a readable one,
    // so the refusal can only be due to the address.
    MedicalHistory *page = m_pages.open(false, QStringLiteral("Female"), QStringLiteral("Olivia Reyes"),
                                        QStringLiteral("null"));
    click(page, QStringLiteral("emailButton"));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Patient's e-mail is invalid."));
    QVERIFY(!Fixture::lastBar().plainStyle);
    QVERIFY(m_f.profileFiles().isEmpty());
}

QTEST_MAIN(TestMedicalHistoryPdf)
#include "test_medical_history_pdf.moc"
