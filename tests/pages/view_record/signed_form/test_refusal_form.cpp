#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"

#include "form_fixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QThread>

using namespace FormTest;

namespace {

constexpr int kPatient = 12;
const QString kName = QStringLiteral("Ana Reyes");
const QStringList kAreas{QStringLiteral("recommTreatment"), QStringLiteral("treatmentPurpose"),
                         QStringLiteral("treatmentBenefits"), QStringLiteral("treatmentRefuseRisks")};

// What a text area does to its own size and scroll bars: every resize, show
// and hide of its parts and every new layout it asks for.
class LayoutEvents final : public QObject {
public:
    void watch(QPlainTextEdit *area)
    {
        for (QWidget *w : {static_cast<QWidget *>(area), area->viewport(), static_cast<QWidget *>(area->verticalScrollBar()),
                           static_cast<QWidget *>(area->horizontalScrollBar())})
            w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};

// Runs the loop for `ms` one pass at a time, so that it returns even while
// the page never idles.
void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

// Whether the loop comes to 40 ms without a layout event within a few
// seconds (a layout that feeds itself never does).
bool settles(const LayoutEvents &events)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        const int before = events.count;
        runFor(40);
        if (events.count == before)
            return true;
    }
    return false;
}

// The lines `text` wraps into at `width`, as a text area wraps it.
int wrappedLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString risksText()
{
    QString text;
    while (text.size() < RefusalForm::textLimit)
        text += QStringLiteral("The tooth may crack further and the infection may spread to the jaw; ");
    text.truncate(RefusalForm::textLimit);
    return text;
}

QPlainTextEdit *area(SignedFormPage *page, const QString &column)
{
    return page->findChild<QPlainTextEdit *>(column);
}

// A key that types `text`, as an input method hands it over.
void typeKey(QWidget *input, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(input, &press);
}

} // namespace

// The refusal's text areas and dentist's input on the real page, against
// the real server: the areas at the four-line boundary, the wheel over the
// inputs of a signed refusal, the texts stored as typed, the dentist's
// input's inner space.
class TestRefusalForm final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void areasSettleAtFourLines_data();
    void areasSettleAtFourLines();
    void wheelOverSignedRefusal_data();
    void wheelOverSignedRefusal();
    void textsStoredAsTyped();
    void blanksAtTheWrapNeverScrollSideways();
    void dentistTextStandsInside();

private:
    Fixture m_f;
};

void TestRefusalForm::init()
{
    m_f.reset();
    m_f.db->exec(QStringLiteral("DELETE FROM refusalForm"));
    m_f.db->exec(QStringLiteral("DELETE FROM surgeryForm"));
}

void TestRefusalForm::areasSettleAtFourLines_data()
{
    // The texts of the four areas; across the swept widths each of them
    // wraps into four lines somewhere.
    QTest::addColumn<QList<int>>("lengths");
    QTest::newRow("250 to 310 characters") << QList<int>{250, 270, 290, 310};
    QTest::newRow("330 to 390 characters") << QList<int>{330, 350, 370, 390};
    QTest::newRow("500 characters") << QList<int>{500, 500, 500, 500};
}

void TestRefusalForm::areasSettleAtFourLines()
{
    // The window widened 10 pixels at a time with the texts in the areas:
    // at each width the idle page settles, the texts wrap without a
    // horizontal bar, four lines show, and a vertical bar stands exactly
    // where a text needs more than four.
    QFETCH(QList<int>, lengths);
    SignedFormPage *page = m_f.open(new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient));
    const QString text = risksText();
    LayoutEvents events;
    for (qsizetype i = 0; i < kAreas.size(); ++i) {
        area(page, kAreas[i])->setPlainText(text.left(lengths[i]));
        events.watch(area(page, kAreas[i]));
    }
    const int lineHeight = area(page, kAreas[0])->fontMetrics().lineSpacing();
    for (int width = 750; width <= 1300; width += 10) {
        page->window()->resize(width, 800);
        const bool settled = settles(events);
        if (!settled) {
            for (const QString &column : kAreas)
                area(page, column)->clear(); // the page would go on past the test
        }
        const QString where = QStringLiteral("window %1 wide").arg(width);
        QVERIFY2(settled, qPrintable(where));
        for (const QString &column : kAreas) {
            QPlainTextEdit *a = area(page, column);
            const bool needsBar = wrappedLines(a->toPlainText(), a->font(), a->viewport()->width()) > 4;
            QVERIFY2(!a->horizontalScrollBar()->isVisible(), qPrintable(where));
            QVERIFY2(a->viewport()->height() >= 4 * lineHeight, qPrintable(where));
            QVERIFY2(a->verticalScrollBar()->isVisible() == needsBar, qPrintable(where));
        }
    }
}

void TestRefusalForm::wheelOverSignedRefusal_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("pageScrolls"); // else the area scrolls its own text
    QTest::newRow("locked dentist's input") << "dentistName" << true;
    QTest::newRow("read-only area") << "treatmentPurpose" << false;
}

void TestRefusalForm::wheelOverSignedRefusal()
{
    QFETCH(QString, input);
    QFETCH(bool, pageScrolls);
    const QString text = SqlParams::literal(risksText());
    m_f.db->exec(QStringLiteral("INSERT INTO refusalForm (PatientID, pxSignature, signDate, dentistName,"
                                " recommTreatment, treatmentPurpose, treatmentBenefits, treatmentRefuseRisks)"
                                " VALUES (%1, %2, '2025-01-05', 'Lim', %3, %3, %3, %3)")
                     .arg(kPatient)
                     .arg(SqlParams::literal(signatureText()), text));
    SignedFormPage *page = m_f.open(new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient));
    QVERIFY(page->formState()->hasRecord);
    QWidget *target = page->findChild<QWidget *>(input);
    QVERIFY(target);
    QScrollArea *body = scrollingBodyOf(target);
    QVERIFY(body);
    body->ensureWidgetVisible(target, 0, 150);
    QScrollBar *pageBar = body->verticalScrollBar();
    const int pageBefore = pageBar->value();
    QVERIFY(pageBefore < pageBar->maximum());
    auto *textArea = qobject_cast<QPlainTextEdit *>(target);
    const int areaBefore = textArea ? textArea->verticalScrollBar()->value() : 0;

    QVERIFY(turnWheel(textArea ? textArea->viewport() : target));
    if (pageScrolls) {
        QVERIFY(pageBar->value() > pageBefore);
    } else {
        QCOMPARE(pageBar->value(), pageBefore);
        QVERIFY(textArea->verticalScrollBar()->value() > areaBefore);
    }
    QCOMPARE(page->formState()->texts.value(QStringLiteral("dentistName")), QStringLiteral("Lim"));
}

void TestRefusalForm::textsStoredAsTyped()
{
    // No-break spaces typed and pasted stay no-break spaces; line breaks,
    // Enter's and Shift+Enter's, are line feeds; in the row as in the page.
    SignedFormPage *page = m_f.open(new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient));
    const QString nbsp(QChar::Nbsp);
    struct Typing {
        QString column;
        std::function<void(QPlainTextEdit *)> type;
        QString stored;
    };
    const QList<Typing> typings{
        {kAreas[0],
         [nbsp](QPlainTextEdit *a) {
             QTest::keyClicks(a, QStringLiteral("Dr"));
             typeKey(a, nbsp);
             QTest::keyClicks(a, QStringLiteral("Lim"));
         },
         QStringLiteral("Dr") + nbsp + QStringLiteral("Lim")},
        {kAreas[1],
         [nbsp](QPlainTextEdit *a) {
             QGuiApplication::clipboard()->setText(QStringLiteral("10") + nbsp + QStringLiteral("mg\nthen") + nbsp);
             a->paste();
         },
         QStringLiteral("10") + nbsp + QStringLiteral("mg\nthen") + nbsp},
        {kAreas[2],
         [](QPlainTextEdit *a) {
             QTest::keyClicks(a, QStringLiteral("one"));
             QTest::keyClick(a, Qt::Key_Return);
             QTest::keyClick(a, Qt::Key_Enter);
             QTest::keyClicks(a, QStringLiteral("two"));
         },
         QStringLiteral("one\n\ntwo")},
        {kAreas[3],
         [](QPlainTextEdit *a) {
             QTest::keyClicks(a, QStringLiteral("one"));
             QTest::keyClick(a, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(a, QStringLiteral("two "));
         },
         QStringLiteral("one\ntwo ")},
    };
    for (const Typing &t : typings) {
        QPlainTextEdit *a = area(page, t.column);
        a->setFocus();
        t.type(a);
    }
    QLineEdit *dentist = field(page, QStringLiteral("dentistName"));
    dentist->setFocus();
    QTest::keyClicks(dentist, QStringLiteral("Lim"));
    typeKey(dentist, nbsp);
    QTest::keyClicks(dentist, QStringLiteral("Jo"));
    sign(page->pads().value(0));
    Fixture::press(page, "saveButton");
    QVERIFY(PageTest::waitUntil([page] { return page->formState()->hasRecord; }));

    const auto rows = m_f.db->rows(QStringLiteral("SELECT dentistName, recommTreatment, treatmentPurpose,"
                                                  " treatmentBenefits, treatmentRefuseRisks FROM refusalForm"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].value_or(QString()), QStringLiteral("Lim") + nbsp + QStringLiteral("Jo"));
    for (qsizetype i = 0; i < typings.size(); ++i) {
        QCOMPARE(rows[0][i + 1].value_or(QString()), typings[i].stored);
        QCOMPARE(page->formState()->texts.value(typings[i].column), typings[i].stored); // read back
    }
}

void TestRefusalForm::blanksAtTheWrapNeverScrollSideways()
{
    // Blanks typed where a line wraps hang past the area's right edge, and
    // the cursor follows them; yet an area that wraps never scrolls
    // sideways: no first letter is cut while typing, nor once the area has
    // lost the focus. Where the wrap falls depends on the area's width, so
    // the window is widened a few pixels at a time.
    SignedFormPage *page = m_f.open(new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient));
    QPlainTextEdit *a = area(page, kAreas[3]);
    QLineEdit *dentist = field(page, QStringLiteral("dentistName"));
    const QString blanks(40, QLatin1Char(' '));
    const QString typed = QStringLiteral("The tooth may crack  further and the infection may spread to the jaw;  a longer"
                                         " recovery,   a higher cost of care or a lasting harm. ")
                          + blanks + QStringLiteral("infection spreads") + blanks + QStringLiteral("x");
    for (int width = 750; width <= 1300; width += 7) {
        page->window()->resize(width, 800);
        spinFor(20);
        a->clear();
        a->setFocus();
        int widest = 0;
        for (QChar c : typed) {
            QTest::keyClicks(a, QString(c));
            QCoreApplication::processEvents();
            widest = std::max(widest, a->horizontalScrollBar()->value());
        }
        dentist->setFocus();
        spinFor(20);
        const QString where = QStringLiteral("window %1 wide").arg(width);
        QVERIFY2(widest == 0, qPrintable(where + QStringLiteral(": scrolled %1 while typing").arg(widest)));
        QVERIFY2(a->horizontalScrollBar()->value() == 0, qPrintable(where + QStringLiteral(": scrolled after")));
        QCOMPARE(page->formState()->texts.value(kAreas[3]), typed);
    }
}

void TestRefusalForm::dentistTextStandsInside()
{
    // The refusal's dentist's input keeps 7 of inner space at both ends of
    // its text; the same input of another form keeps none.
    SignedFormPage *refusal = m_f.open(new RefusalForm(kName, QStringLiteral("ana@example.com"), kPatient));
    auto ends = [](QLineEdit *edit) {
        edit->setFocus();
        edit->setText(QStringLiteral("W").repeated(60));
        edit->setCursorPosition(0);
        const int left = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        edit->end(false);
        edit->grab(); // the text scrolls to its cursor as it is painted
        const int right = edit->width() - edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        edit->clear();
        return std::pair{left, right};
    };
    const auto [refusalLeft, refusalRight] = ends(field(refusal, QStringLiteral("dentistName")));
    m_f.cleanup();
    SignedFormPage *surgery = m_f.open(new SurgeryForm(kName, QStringLiteral("ana@example.com"), kPatient, 30));
    const auto [plainLeft, plainRight] = ends(field(surgery, QStringLiteral("dentistName")));
    QCOMPARE(refusalLeft - plainLeft, 7);
    QCOMPARE(refusalRight - plainRight, 7);
}

QTEST_MAIN(TestRefusalForm)
#include "test_refusal_form.moc"
