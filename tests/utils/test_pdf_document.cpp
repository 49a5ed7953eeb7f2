/*
 * Builds small PDFs through Pdf::Document, writes them to a temporary folder and inspects them
 * with command-line tools, so the checks rest on what other readers find in the file. A document
 * is made from the font's bytes, takes pages as lists of blocks, and yields its bytes from
 * finish(). Single pages must fit on one sheet by shortening the texts that permit it, or fail
 * with Pdf::Error; flowing pages may take as many sheets as they need.
 */
#include "utils/assets.h"
#include "utils/fonts.h"
#include "utils/pdf_document.h"
#include "utils/signature_pad.h"

#include "pages/view_record/signed_form/form_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace FormTest;

// The layout layer under the forms' PDFs, read back with poppler: one
// embedded font that also draws bold, fixed sheets that never spill,
// flowing sheets that keep every word inside the margins.
class TestPdfDocument final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void boldFromTheOneFont();
    void notAFont();
    void fixedPageShortensTypedText();
    void fixedPageRefusesWhatCannotShrink();
    void flowingPagesKeepTheMargins_data();
    void flowingPagesKeepTheMargins();
    void pictureKeepsItsPixels();
    void textReadsBackAsWritten();

private:
    QString write(const QByteArray &bytes, const QString &name);
    static QByteArray font();
    static bool insideMargins(const QList<Word> &words, qreal margin, QString *offender);

    // Holds the written files and removes them along with the test object.
    QTemporaryDir m_dir;
};

// Runs once, before the first test.
void TestPdfDocument::initTestCase()
{
    // The screen's own Poppins faces, bold included, are registered as in the program.
    Fonts::loadAll();
}

// Gives empty bytes if the font can't be read. Pdf::Document rejects those with Pdf::Error, as
// notAFont() shows, so a missing font doesn't go unnoticed.
QByteArray TestPdfDocument::font()
{
    QFile f(Assets::path(QStringLiteral("fonts/Poppins-Regular.ttf")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when f goes out of scope, so its content is complete by the time a tool opens
// the returned path.
QString TestPdfDocument::write(const QByteArray &bytes, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Word boxes are in points on an A4 sheet, 595.28 by 841.89, with half a point of tolerance. For a
// margin of 50, a word must lie between 49.5 and 545.78 across. The offender is set only on
// failure, to name the word in the test's message.
bool TestPdfDocument::insideMargins(const QList<Word> &words, qreal margin, QString *offender)
{
    for (const Word &w : words) {
        if (w.box.left() < margin - 0.5 || w.box.right() > 595.28 - margin + 0.5 || w.box.top() < margin - 0.5
            || w.box.bottom() > 841.89 - margin + 0.5) {
            *offender = w.text;
            return false;
        }
    }
    return true;
}

void TestPdfDocument::boldFromTheOneFont()
{
    Pdf::Document doc(font());
    doc.addSinglePage({Pdf::text(QStringLiteral("Heavy Heading"), {12, true}), Pdf::gap(10),
                       Pdf::text(QStringLiteral("Plain body text."), {10, false})});
    const QString path = write(doc.finish(), QStringLiteral("bold.pdf"));
    const QStringList fonts = tableRows(run(QStringLiteral("pdffonts"), {path}).out);
    // A single row means that the bold heading brought in no second font.
    QCOMPARE(fonts.size(), 1);
    QVERIFY2(fonts[0].startsWith(QLatin1String("Poppins-Regular")), qPrintable(fonts[0]));
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out;
    // Although the heading is painted twice, extraction must give it once, or searching and
    // copying would yield doubled words.
    QCOMPARE(text.count(QLatin1String("Heavy Heading")), 1);
    QCOMPARE(text.count(QLatin1String("Plain body text.")), 1);
    // Drawn emboldened: the heading is painted twice, the second time
    // marked as no text of its own.
    QVERIFY(run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path,
                                         m_dir.filePath(QStringLiteral("bold.qdf"))})
                .exitCode
            == 0);
    // The qdf form has its streams uncompressed, so the marker can be counted as plain bytes; in
    // the original file it may be hidden by compression.
    QFile qdf(m_dir.filePath(QStringLiteral("bold.qdf")));
    QVERIFY(qdf.open(QIODevice::ReadOnly));
    QCOMPARE(qdf.readAll().count("/ActualText ()"), 1);
}

// Three kinds of bad input: bytes that are no font, no bytes at all, and a real font cut to its
// first 300 bytes. The last begins correctly, so checking the start alone would not catch it.
void TestPdfDocument::notAFont()
{
    QVERIFY_THROWS_EXCEPTION(Pdf::Error, Pdf::Document{QByteArray("not a font at all, just text")});
    QVERIFY_THROWS_EXCEPTION(Pdf::Error, Pdf::Document{QByteArray()});
    QByteArray cut = font();
    cut.truncate(300);
    QVERIFY_THROWS_EXCEPTION(Pdf::Error, Pdf::Document{cut});
}

// Overfills one sheet with a typed text and a tall row. Only blocks marked Shortening::Allowed may
// lose text; the opening, the closing and the row's caption must survive whole.
void TestPdfDocument::fixedPageShortensTypedText()
{
    QString typed;
    for (int i = 0; i < 800; ++i)
        typed += QStringLiteral("word%1 ").arg(i);
    Pdf::Document doc(font());
    doc.addSinglePage({Pdf::text(QStringLiteral("Fixed opening text."), {12, true}),
                       Pdf::text(QStringLiteral("Typed: ") + typed, {10, false}, Qt::AlignLeft, 0,
                                 Pdf::Shortening::Allowed),
                       Pdf::gap(300), Pdf::text(QStringLiteral("Fixed closing text."), {10, false}),
                       // A row whose one block is far too tall gives way too.
                       Pdf::row({Pdf::text(QStringLiteral("Handed-over ").repeated(300), {10, false}, Qt::AlignLeft,
                                           110, Pdf::Shortening::Allowed),
                                 Pdf::text(QStringLiteral("Row caption"), {10, false})})});
    QCOMPARE(doc.pageCount(), 1);
    const QString path = write(doc.finish(), QStringLiteral("fixed.pdf"));
    QCOMPARE(pdfPages(path), 1);
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out;
    QVERIFY(text.contains(QLatin1String("Fixed opening text.")));
    QVERIFY(text.contains(QLatin1String("Fixed closing text.")));
    QVERIFY(text.contains(QLatin1String("Row caption")));
    // U+2026 is the ellipsis that marks a cut. The typed words run from word0 to word799, so the
    // absence of the last one shows that text was really dropped.
    QVERIFY(text.contains(QChar(0x2026)));
    QVERIFY(!text.contains(QLatin1String("word799")));
    QString offender;
    QVERIFY2(insideMargins(pdfWords(path), Pdf::Document::singlePageMargin, &offender), qPrintable(offender));
}

// Gaps can't be shortened. Together they take 800, less than the sheet's 841.89, but the margins
// leave too little room, and the page is refused instead of running over.
void TestPdfDocument::fixedPageRefusesWhatCannotShrink()
{
    Pdf::Document doc(font());
    QVERIFY_THROWS_EXCEPTION(Pdf::Error, doc.addSinglePage({Pdf::gap(500), Pdf::gap(300)}));
}

void TestPdfDocument::flowingPagesKeepTheMargins_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<int>("count");
    QTest::newRow("many paragraphs") << QStringLiteral("The patient understands the treatment, its risks and the "
                                                       "alternatives that were explained before signing. ")
                                            .repeated(3)
                                     << 40;
    // With no blank to break at, the line must be split inside the word, or it would run past the
    // right margin.
    QTest::newRow("an unbroken word") << QStringLiteral("x").repeated(3000) << 2;
}

void TestPdfDocument::flowingPagesKeepTheMargins()
{
    QFETCH(QString, paragraph);
    QFETCH(int, count);
    QList<Pdf::BlockPtr> blocks;
    for (int i = 0; i < count; ++i)
        blocks << Pdf::text(paragraph, {10, false}) << Pdf::gap(15);
    // A row of two columns of different build, like a pair of signature places. It must not be
    // divided between sheets, and it comes last so that its page is known.
    blocks << Pdf::row({Pdf::column({Pdf::gap(37), Pdf::text(QStringLiteral("Left"), {10, false}),
                                     Pdf::rule(100), Pdf::text(QStringLiteral("Caption"), {10, false})},
                                    110, Qt::AlignHCenter),
                        Pdf::column({Pdf::gap(80), Pdf::text(QStringLiteral("Right"), {10, false})}, 110)});
    Pdf::Document doc(font());
    doc.addFlowingPages(blocks);
    const int pages = doc.pageCount();
    QVERIFY(pages >= 2);
    const QString path = write(doc.finish(), QStringLiteral("flow.pdf"));
    // The document's own count has to agree with the number of sheets a reader finds.
    QCOMPARE(pdfPages(path), pages);
    const QList<Word> words = pdfWords(path);
    QString offender;
    QVERIFY2(insideMargins(words, Pdf::Document::flowingMargin, &offender), qPrintable(offender));
    // Nothing lost: every character of the paragraphs is there.
    QString all;
    for (const Word &w : words)
        all += w.text;
    // Counting one letter is independent of where lines and pages break. In the first row
    // "explained" holds the only x, three times per paragraph, so 40 paragraphs give 120; the
    // second gives 2 times 3000.
    QCOMPARE(all.count(QLatin1Char('x')), paragraph.count(QLatin1Char('x')) * count);
    // The row stays whole, last, on the last sheet.
    for (const Word &w : words) {
        if (w.text == QLatin1String("Left") || w.text == QLatin1String("Caption") || w.text == QLatin1String("Right"))
            QCOMPARE(w.page, pages);
    }
    QCOMPARE(words.last().page, pages);
}

// The picture is placed at 150 by 80 but stored at 250 by 100 pixels: the size on the page must
// not resample the signature.
void TestPdfDocument::pictureKeepsItsPixels()
{
    SignaturePad pad;
    sign(&pad);
    Pdf::Document doc(font());
    doc.addSinglePage({Pdf::image(pad.capturePng(), 150, 80)});
    const QString path = write(doc.finish(), QStringLiteral("image.pdf"));
    const QStringList images = tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out);
    QCOMPARE(images.size(), 1);
    QVERIFY2(images[0].contains(QRegularExpression(QStringLiteral("image\\s+250\\s+100\\b"))), qPrintable(images[0]));
    // Bytes that are no picture already fail when the block is made, before any page is involved.
    QVERIFY_THROWS_EXCEPTION(Pdf::Error, Pdf::image(QByteArray("[1, 2, 3]"), 150, 80));
}

// Words that shaping may join into one glyph (fi, ffl), letters with marks
// and signs a clinic types: the file's text reads back letter for letter,
// in bold and on a shortened line alike.
void TestPdfDocument::textReadsBackAsWritten()
{
    // Mixes letter pairs that fonts join, accented letters, a currency sign, curly quotes and a
    // fraction, since each may be drawn by a glyph that doesn't map back to one plain character.
    const QString typed = QStringLiteral("office affluent fjord waffle \u2014 Pe\u00f1a Zo\u00eb Fran\u00e7ois "
                                         "\u20b185,000.00 \u201cquoted\u201d 2\u00bd months");
    Pdf::Document doc(font());
    // The gap of 680 takes up most of the sheet, which forces the third text, the only one that
    // may be shortened, to give way.
    doc.addSinglePage({Pdf::text(typed, {10, false}), Pdf::text(typed, {12, true}),
                       Pdf::text(typed + QStringLiteral(" ") + typed, {10, false}, Qt::AlignLeft, 200,
                                 Pdf::Shortening::Allowed),
                       Pdf::gap(680)});
    const QString path = write(doc.finish(), QStringLiteral("letters.pdf"));
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out;
    QString joined = text;
    joined.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Line breaks became blanks above, so wrapped text still matches. Two matches are the plain
    // and the bold copy; the third block is cut before it completes even one.
    QCOMPARE(joined.count(typed), 2);
    // The shortened text keeps its first words and ends in the ellipsis.
    QVERIFY2(text.contains(QStringLiteral("office affluent")), qPrintable(text));
    QCOMPARE(text.count(QChar(0x2026)), 1);
}

QTEST_MAIN(TestPdfDocument)
#include "test_pdf_document.moc"
