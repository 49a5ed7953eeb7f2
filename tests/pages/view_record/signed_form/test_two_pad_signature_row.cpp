/*
 * Exports the PDFs of five dental forms with two stored signatures and measures the closing row on
 * the last page. The table in forms() says how the forms differ, and it drives both the cleaning
 * of the database and the data rows of the test. Each run stores a row, opens the page and exports
 * it, then takes the pictures' boxes from a rendering of the page and the captions' boxes from the
 * PDF's words. The rendering uses 72 dots per inch, so pixels and points can be compared directly.
 */
#include "pages/view_record/dental_forms/braces_removal_form.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/surgery_form.h"

#include "form_fixture.h"

#include <QImage>

using namespace FormTest;

namespace {

constexpr int kPatient = 12;
const QString kName = QStringLiteral("Ana Cruz");

struct TwoPadForm {
    QString table;
    // Follows the patient's name in the file name, as in "Ana Cruz_cosmetic.pdf".
    QString suffix;
    qreal margin; // of its pages
    // A function and not a finished page, so that the page is built only after its row has been
    // stored.
    std::function<SignedFormPage *()> make;
};

// The map is built on the first call and kept. The lambdas capture email by value because that
// local is gone when they run later. An entry added here is cleaned and tested with no further
// change, provided its table has the columns the test's INSERT names.
const QMap<QString, TwoPadForm> &forms()
{
    const QString email = QStringLiteral("ana@example.com");
    static const QMap<QString, TwoPadForm> all{
        {QStringLiteral("braces removal"),
         {QStringLiteral("bracesRemovalForm"), QStringLiteral("_braces_removal_form.pdf"), 60,
          [email] { return new BracesRemovalForm(kName, email, kPatient); }}},
        {QStringLiteral("cosmetic"),
         {QStringLiteral("cosmeticForm"), QStringLiteral("_cosmetic.pdf"), 56.69,
          [email] { return new CosmeticForm(kName, email, kPatient); }}},
        {QStringLiteral("endodontics"),
         {QStringLiteral("endodonticsForm"), QStringLiteral("_endodontics_consent_form.pdf"), 60,
          [email] { return new EndodonticsForm(kName, email, kPatient); }}},
        {QStringLiteral("informed consent"),
         {QStringLiteral("consent"), QStringLiteral("_informed_consent.pdf"), 56.69,
          [email] { return new InformedConsent(kName, email, kPatient); }}},
        {QStringLiteral("surgery"),
         {QStringLiteral("surgeryForm"), QStringLiteral("_surgery_consent_form.pdf"), 60,
          [email] { return new SurgeryForm(kName, email, kPatient, 30); }}},
    };
    return all;
}

// The boxes of the signature pictures on a page as drawn: the captured pads
// are grey 0xEEEEEE, which nothing else on a form is but the edges of
// letters; a column with a long run of that grey is part of a picture, and
// each run of such columns is one picture.
QList<QRect> signaturePictures(const QString &pdf, int page, const QString &folder)
{
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    // With -singlefile the tool adds no page number to the name, so the picture is found at the
    // prefix plus ".png". If none was written, the image is null with width 0, the result is empty
    // and the caller's count fails.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), pdf, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    // Allows 2 steps either way in each channel, so values from 0xEC to 0xF0 count as the grey.
    auto grey = [&image](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return qAbs(c.red() - 0xEE) <= 2 && qAbs(c.green() - 0xEE) <= 2 && qAbs(c.blue() - 0xEE) <= 2;
    };
    constexpr int kLongRun = 20;
    QList<QRect> boxes;
    // Tells whether the column before this one was part of a picture; while it is true, boxes has
    // a last element to extend.
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        QRect longest;
        for (int y = 0; y < image.height(); ++y) {
            if (!grey(x, y))
                continue;
            // Walks to the end of this grey run. A run from y 700 to y 739 has end 739 and height
            // 40.
            int end = y;
            while (end + 1 < image.height() && grey(x, end + 1))
                ++end;
            // A stroke can split a column's grey into two runs, of which only the longer is kept.
            // Uniting the neighbouring columns makes up for it, since the box grows to the highest
            // top and the lowest bottom seen.
            if (end - y + 1 > longest.height())
                longest = QRect(x, y, 1, end - y + 1);
            // Goes on behind the run, so no part of it is measured again.
            y = end;
        }
        // Also ends the current picture, so the white gap between two signatures separates their
        // boxes.
        if (longest.height() < kLongRun) {
            inside = false;
            continue;
        }
        if (inside)
            boxes.last() = boxes.last().united(longest);
        else
            boxes << longest;
        inside = true;
    }
    return boxes;
}

} // namespace

// The closing row of every form that two people sign, as printed: each
// caption on one line and the two signatures level with each other.
class TestTwoPadSignatureRow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void signaturesStandLevel_data();
    void signaturesStandLevel();

private:
    Fixture m_f;
};

void TestTwoPadSignatureRow::init()
{
    m_f.reset();
    // Empties the table of each listed form, not just the one about to be tested.
    for (const TwoPadForm &form : forms())
        m_f.db->exec(QStringLiteral("DELETE FROM ") + form.table);
}

void TestTwoPadSignatureRow::signaturesStandLevel_data()
{
    QTest::addColumn<QString>("form");
    for (auto it = forms().cbegin(); it != forms().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestTwoPadSignatureRow::signaturesStandLevel()
{
    QFETCH(QString, form);
    const TwoPadForm &f = forms()[form];
    m_f.db->exec(QStringLiteral("INSERT INTO %1 (PatientID, pxSignature, dentistSignature, signDate)"
                                " VALUES (%2, '%3', '%4', '2025-01-05')")
                     .arg(f.table)
                     .arg(kPatient)
                     .arg(signatureText(0), signatureText(1)));
    SignedFormPage *page = m_f.open(f.make());
    QVERIFY(page->formState()->hasRecord);
    QCOMPARE(Fixture::exportPdf(page), QString());
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("PDF saved to desktop."));
    const QString path = QDir(m_f.desktop()).filePath(kName + f.suffix);
    const int last = pdfPages(path);

    // Both pictures on the last page, level with each other.
    QCOMPARE(tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("-f"),
                                                         QString::number(last), path})
                           .out)
                 .size(),
             2);
    QTemporaryDir folder;
    // The columns are scanned from the left, so the first box is the patient's and the second the
    // dentist's. A difference of one pixel, which is one point here, is let through for rounding.
    const QList<QRect> pictures = signaturePictures(path, last, folder.path());
    QCOMPARE(pictures.size(), 2);
    QVERIFY2(qAbs(pictures[0].top() - pictures[1].top()) <= 1 && qAbs(pictures[0].bottom() - pictures[1].bottom()) <= 1,
             qPrintable(QStringLiteral("patient's %1-%2, dentist's %3-%4")
                            .arg(pictures[0].top())
                            .arg(pictures[0].bottom())
                            .arg(pictures[1].top())
                            .arg(pictures[1].bottom())));

    // The captions' words on the last page, left to right.
    QList<Word> caption;
    for (const Word &w : pdfWords(path)) {
        // The expression is anchored, so only whole words match. "Signature" occurs in both
        // captions, which makes four words; more would mean that one of them also stands elsewhere
        // on the page.
        if (w.page == last && w.text.contains(QRegularExpression(QStringLiteral("^(Patient/Parent/Guardian|Dentist|Signature)$"))))
            caption << w;
    }
    QCOMPARE(caption.size(), 4);
    // Sorting by the left edge gives Patient/Parent/Guardian, Signature, Dentist, Signature,
    // provided the captions stand side by side. The indexes below rely on that order.
    std::sort(caption.begin(), caption.end(), [](const Word &a, const Word &b) { return a.box.left() < b.box.left(); });
    QCOMPARE(caption[0].text, QStringLiteral("Patient/Parent/Guardian"));
    QCOMPARE(caption[2].text, QStringLiteral("Dentist"));
    // One line, the patient's and the dentist's at one height, each inside
    // the margins.
    for (const Word &w : caption) {
        QVERIFY2(qAbs(w.box.top() - caption[0].box.top()) < 0.5,
                 qPrintable(QStringLiteral("%1 at %2, %3 at %4")
                                .arg(caption[0].text)
                                .arg(caption[0].box.top())
                                .arg(w.text)
                                .arg(w.box.top())));
        // Half a point of slack on either side: a margin of 60 allows 59.5 to 535.78, and one of
        // 56.69 allows 56.19 to 539.09.
        QVERIFY2(w.box.left() >= f.margin - 0.5 && w.box.right() <= 595.28 - f.margin + 0.5, qPrintable(w.text));
    }
    QVERIFY(caption[1].box.left() > caption[0].box.right());

    // Each picture stands over its own caption.
    QVERIFY(pictures[0].bottom() < caption[0].box.top() && pictures[1].left() > caption[1].box.right() - 1);
}

QTEST_MAIN(TestTwoPadSignatureRow)
#include "test_two_pad_signature_row.moc"
