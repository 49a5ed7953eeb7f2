/*
 * Prepares rows in the real table, opens the form page on them, presses its buttons and compares
 * what shows, what was sent and what was stored. Two paths to the database stay apart: m_f.db
 * prepares and inspects the table, while m_f.recorder lists the statements the page sends. init()
 * empties the table, and cleanup() undoes the schema changes noted in m_widened and m_renamed.
 * Order matters within a test: seed the row, open the page, clear the recorder or set its hooks,
 * then press a button. One test swaps the server for a connection that answers at once.
 */
#include "infra/db_connection.h"
#include "infra/db_error.h"
#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/optical_forms/replacement_form.h"

#include "form_fixture.h"

#include <QLabel>

using namespace FormTest;

namespace {

// A connection whose every answer is there before the call returns, as a
// local server's sometimes is: the form's read can end while its page is
// still being built.
class InstantConnection final : public DbConnection {
public:
    explicit InstantConnection(bool failing) : m_failing(failing) {}
    QCoro::Task<void> open(DatabaseSettings, ConnectOptions) override { co_return; }
    // A QCoro task starts running when it is called, and nothing here awaits, so the result or the
    // exception is already in the task when the caller receives it. The throw does not leave this
    // call: it surfaces where the task is awaited.
    QCoro::Task<ResultSet> run(QString sql) override
    {
        // Statements that do not begin with SELECT * still succeed on a failing connection.
        if (m_failing && sql.startsWith(QLatin1String("SELECT *")))
            throw DbError(DbError::Kind::Server, QStringLiteral("Table doesn't exist"), 1146);
        // An empty result is how a patient without a stored row looks to the form.
        co_return ResultSet{};
    }
    void close() override {}

private:
    bool m_failing;
};

} // namespace

// The replacement acknowledgement against the real server: its load in
// every state a stored row can be in, its one save with the pad checks and
// failures, its one-page PDF and the rule for the file on the desktop.
class TestReplacementForm final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    // Qt Test runs a _data function first and then its test once per row, with init() and
    // cleanup() around each of those runs, so no data row sees what the previous one stored.
    void load_data();
    void load();
    void readEndsBeforeThePageIsBuilt_data();
    void readEndsBeforeThePageIsBuilt();
    void unsignedPadSendsNothing_data();
    void unsignedPadSendsNothing();
    void saveStoresOnceAndShowsSigned();
    void doubleTapStoresOneRow();
    void refusedInserts_data();
    void refusedInserts();
    void backArrowDuringInsert();
    void pdfOnePage_data();
    void pdfOnePage();
    void invalidAddressWritesNothing();
    void fileRule_data();
    void fileRule();
    void secondExportReplacesTheFirst();
    void noDesktopFolder();

private:
    // The expected statements below spell this number out as 7, so the two have to change
    // together.
    static constexpr int kPatient = 7;
    // load() checks right after this call that the page is no longer loading, so the first read
    // has to be over when it returns.
    ReplacementForm *open(const QString &name = QStringLiteral("Olivia Reyes"),
                          const QString &email = QStringLiteral("olivia@example.com"));
    // A stored row: the signature text as given (none: NULL) and the date.
    void seed(const std::optional<QString> &signature, const QString &date = QStringLiteral("2025-01-05"));
    static QString signatureText();
    QString dateShown(ReplacementForm *page) const;

    Fixture m_f;
    // Set while signDate is a text column. It is a member rather than a local because a failed
    // check returns from the test at once, and cleanup() still has to know what to undo.
    bool m_widened = false;
    // Set while the table bears the name replacementGone; init() of the next run would find no
    // table to empty if it stayed so.
    bool m_renamed = false;
};

void TestReplacementForm::init()
{
    m_f.reset();
    m_f.db->exec(QStringLiteral("DELETE FROM opticalReplacementForm"));
}

void TestReplacementForm::cleanup()
{
    m_f.cleanup();
    if (m_renamed)
        m_f.db->exec(QStringLiteral("RENAME TABLE replacementGone TO opticalReplacementForm"));
    if (m_widened) {
        // The rows go first: a text such as "soon" has no DATE value, so the column could not be
        // turned back with that row in it.
        m_f.db->exec(QStringLiteral("DELETE FROM opticalReplacementForm"));
        m_f.db->exec(QStringLiteral("ALTER TABLE opticalReplacementForm MODIFY signDate DATE NULL"));
    }
    m_renamed = m_widened = false;
}

ReplacementForm *TestReplacementForm::open(const QString &name, const QString &email)
{
    return m_f.open(new ReplacementForm(name, email, kPatient));
}

void TestReplacementForm::seed(const std::optional<QString> &signature, const QString &date)
{
    // A missing signature becomes the bare word NULL, not a quoted text. The last two values go
    // into one arg() call, which fills both places in a single pass, so a percent sign in the
    // first is not taken for a place marker.
    m_f.db->exec(QStringLiteral("INSERT INTO opticalReplacementForm (PatientID, pxSignature, signDate) VALUES (%1, %2, %3)")
                     .arg(kPatient)
                     .arg(signature ? SqlParams::literal(*signature) : QStringLiteral("NULL"),
                          SqlParams::literal(date)));
}

// Draws on a pad of its own, outside any page, and turns its PNG into the list of decimal numbers
// the column stores, so a seeded row has the same form as a saved one.
QString TestReplacementForm::signatureText()
{
    SignaturePad pad;
    sign(&pad);
    return SqlParams::byteListText(pad.capturePng());
}

QString TestReplacementForm::dateShown(ReplacementForm *page) const
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("signDateText"));
    return label ? label->text() : QString();
}

// ---------------------------------------------------------------------------

void TestReplacementForm::load_data()
{
    QTest::addColumn<QString>("setUp");     // what the stored row is
    QTest::addColumn<bool>("signedState");  // e-mail icon, stored image, no pad
    QTest::addColumn<QString>("date");      // the date on screen
    QTest::addColumn<bool>("failed");       // "An error has occurred"
    QTest::addColumn<bool>("hasSignDate");  // the state's sign date after the load

    // Mar 10, 2025 is today as the page sees it: a save in this test class stores 2025-03-10. It
    // stands on screen wherever no stored date could be taken over.
    QTest::newRow("no row") << "none" << false << "Mar 10, 2025" << false << true;
    QTest::newRow("signed row of 2025-01-05") << "signed" << true << "Jan 05, 2025" << false << true;
    // The row's own date is shown although the form still counts as unsigned and offers a pad.
    QTest::newRow("row without signature") << "null signature" << false << "Jan 05, 2025" << false << true;
    // The row holds a readable date, 2025-01-05, yet the unreadable signature leaves the state
    // without a sign date and the screen with today.
    QTest::newRow("signature that is no byte list") << "bad signature" << false << "Mar 10, 2025" << true << false;
    // The signature survives the bad date: the page shows it as signed and reports the error as
    // well.
    QTest::newRow("good signature, date that is no date") << "bad date" << true << "Mar 10, 2025" << true << false;
    QTest::newRow("table missing") << "no table" << false << "Mar 10, 2025" << true << false;
}

void TestReplacementForm::load()
{
    QFETCH(QString, setUp);
    QFETCH(bool, signedState);
    QFETCH(QString, date);
    QFETCH(bool, failed);
    QFETCH(bool, hasSignDate);

    if (setUp == QLatin1String("signed"))
        seed(signatureText());
    else if (setUp == QLatin1String("null signature"))
        seed(std::nullopt);
    else if (setUp == QLatin1String("bad signature"))
        seed(QStringLiteral("[137, 80, x]"));
    else if (setUp == QLatin1String("bad date")) {
        // A DATE column has no place for "soon", so the column is widened to text for this one
        // row.
        m_f.db->exec(QStringLiteral("ALTER TABLE opticalReplacementForm MODIFY signDate VARCHAR(32) NULL"));
        m_widened = true;
        seed(signatureText(), QStringLiteral("soon"));
    } else if (setUp == QLatin1String("no table")) {
        // Renamed rather than dropped, so that cleanup() gets the table back with its definition
        // intact.
        m_f.db->exec(QStringLiteral("RENAME TABLE opticalReplacementForm TO replacementGone"));
        m_renamed = true;
    }

    ReplacementForm *page = open();
    SignedFormState *s = page->formState();
    QVERIFY(!s->isLoading);
    // seed() and the schema changes went through m_f.db and are not recorded, so the first
    // recorded statement is the page's own read.
    QCOMPARE(m_f.recorder->statements().first(),
             QStringLiteral("SELECT * FROM opticalReplacementForm WHERE PatientID = 7;"));
    QCOMPARE(s->hasRecord, signedState);
    QCOMPARE(Fixture::shows(page, "emailButton"), signedState);
    QCOMPARE(Fixture::shows(page, "saveButton"), !signedState);
    QCOMPARE(Fixture::shows(page, "storedSignature"), signedState);
    QCOMPARE(page->pads().size(), signedState ? 0 : 1);
    QCOMPARE(dateShown(page), date);
    QCOMPARE(s->signDate.has_value(), hasSignDate);
    const ShownMessage bar = Fixture::lastBar();
    // Comparing with the flag checks both ways: a load that went well must not leave this message
    // either.
    QCOMPARE(bar.text == QLatin1String("An error has occurred"), failed);
    if (failed)
        QVERIFY(!bar.plainStyle);

    if (signedState) {
        // Where the sign date could not be read, the export refuses: the
        // screen's today is never printed.
        const QString out = Fixture::exportPdf(page);
        // With a readable date the export must succeed and leave a file; without one it must
        // return an error and leave none.
        QCOMPARE(out.startsWith(QLatin1String("Error: ")), !hasSignDate);
        QCOMPARE(m_f.profileFiles().isEmpty(), !hasSignDate);
    }
}

void TestReplacementForm::readEndsBeforeThePageIsBuilt_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("no row") << false;
    QTest::newRow("read refused") << true;
}

void TestReplacementForm::readEndsBeforeThePageIsBuilt()
{
    QFETCH(bool, failing);
    MySQLService &service = MySQLService::instance();
    service.forget();
    // The read is refused or answered empty depending on the data row; in both cases it is over
    // before the constructor's call for it returns.
    service.setConnectionFactory([failing] { return std::make_shared<InstantConnection>(failing); });
    struct Restore {
        Fixture &f;
        ~Restore()
        {
            // Runs on every way out of the test, also after a failed check. The old recorder is
            // destroyed before the new one is made; a plain assignment would build the new one
            // first and destroy the old one after it.
            MySQLService::instance().forget();
            f.recorder.reset();
            f.recorder = std::make_unique<StatementRecorder>(); // the real client again, recorded
        }
    } restore{m_f};

    // The page is whole, with its spinner, when the outcome shows.
    auto *page = new ReplacementForm(QStringLiteral("Olivia Reyes"), QStringLiteral("olivia@example.com"), kPatient);
    // The answer is already there, yet the page must still count as loading: the outcome may reach
    // it only after it is built.
    QVERIFY(page->formState()->isLoading);
    ReplacementForm *shown = m_f.open(page);
    QCOMPARE(shown->formState()->isLoading, false);
    QCOMPARE(Fixture::shows(page, "saveButton"), true);
    // Both outcomes end in an unsigned form with one pad; the refused read differs by its message
    // alone.
    QCOMPARE(page->pads().size(), 1);
    const ShownMessage bar = Fixture::lastBar();
    QCOMPARE(bar.text == QLatin1String("An error has occurred"), failing);
}

void TestReplacementForm::unsignedPadSendsNothing_data()
{
    QTest::addColumn<QString>("touch");
    QTest::newRow("untouched pad") << "";
    QTest::newRow("a tap that leaves a dot") << "dot";
    QTest::newRow("signed, then cleared") << "cleared";
}

void TestReplacementForm::unsignedPadSendsNothing()
{
    QFETCH(QString, touch);
    ReplacementForm *page = open();
    // A stroke of a single point leaves a mark but is not accepted as a signature.
    if (touch == QLatin1String("dot"))
        drawStroke(page->pads().first(), {{100, 50}});
    if (touch == QLatin1String("cleared")) {
        sign(page->pads().first());
        Fixture::press(page, "clearButton0");
    }
    // Drops the read made on opening, so the empty list below proves that the press sent neither
    // an insert nor a reload.
    m_f.recorder->clear();
    Fixture::press(page, "saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::lastBar().text, QStringLiteral("Patient signature is required"), 10000);
    QVERIFY(!Fixture::lastBar().plainStyle);
    QVERIFY(m_f.recorder->statements().isEmpty());
    QVERIFY(Fixture::shows(page, "saveButton"));
    QCOMPARE(page->pads().size(), 1);
}

void TestReplacementForm::saveStoresOnceAndShowsSigned()
{
    ReplacementForm *page = open();
    SignedFormState *s = page->formState();
    sign(page->pads().first());
    // Taken before the save, because the signed page that follows has no pad left to ask.
    const QByteArray png = page->pads().first()->capturePng();
    // Clearing first makes the insert statement 0 and the reload statement 1, which is the one the
    // hook below waits for.
    m_f.recorder->clear();
    // The reload is not awaited: the message is up while it still runs
    // (held here by a lock on the table).
    m_f.recorder->beforeStatement(1, [this] { m_f.db->exec(QStringLiteral("LOCK TABLES opticalReplacementForm WRITE")); });
    Fixture::press(page, "saveButton");
    // The press returns while the insert is still under way, so the loading state and the action
    // spinner can be seen here.
    QVERIFY(s->isLoading);
    QVERIFY(Fixture::shows(page, "actionSpinner"));
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().contains(QStringLiteral("Form saved successfully!")); }));
    // Gives the reload time to finish if the lock did not hold it; the page must still be loading
    // afterwards.
    spinFor(100);
    QVERIFY(s->isLoading);
    QVERIFY(Fixture::shows(page, "bodySpinner"));
    // The lock belongs to the test's own connection, which has to release it before the reload can
    // answer and the page can become idle.
    m_f.db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(Fixture::waitIdle(page));

    const QStringList sent = m_f.recorder->statements();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0], QStringLiteral("INSERT INTO opticalReplacementForm (PatientID, pxSignature, signDate) VALUES (7, '")
                          + SqlParams::byteListText(png) + QStringLiteral("', '2025-03-10');"));
    QCOMPARE(sent[1], QStringLiteral("SELECT * FROM opticalReplacementForm WHERE PatientID = 7;"));
    QVERIFY(Fixture::lastBar().plainStyle);

    const auto rows = m_f.db->rows(QStringLiteral("SELECT pxSignature, signDate FROM opticalReplacementForm"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0][0]->startsWith(QLatin1String("[137, 80, 78, 71, 13, 10, 26, 10,")));
    QCOMPARE(*rows[0][1], QStringLiteral("2025-03-10"));

    QVERIFY(s->hasRecord);
    // The bytes have gone through the decimal text, the column and the reload, and must come back
    // identical to what the pad gave.
    QCOMPARE(s->storedSignatures.first(), std::optional<QByteArray>(png));
    QVERIFY(Fixture::shows(page, "emailButton"));
    QVERIFY(Fixture::shows(page, "storedSignature"));
    QCOMPARE(dateShown(page), QStringLiteral("Mar 10, 2025"));
}

void TestReplacementForm::doubleTapStoresOneRow()
{
    ReplacementForm *page = open();
    sign(page->pads().first());
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    // A double click delivers two presses and two releases, so the button is hit twice before the
    // insert has been answered.
    QTest::mouseDClick(save, Qt::LeftButton);
    // Calls the handler directly, which bypasses whatever the button itself does to ignore a
    // further press.
    page->save(); // a tap that still reaches the handler
    QVERIFY(Fixture::waitIdle(page));
    spinFor(100);
    QCOMPARE(m_f.db->count(QStringLiteral("opticalReplacementForm")), 1);
    // One row alone could also mean that the server turned a second insert away; one recorded
    // INSERT shows that the page sent no second one.
    QCOMPARE(m_f.recorder->statements().filter(QStringLiteral("INSERT")).size(), 1);
}

void TestReplacementForm::refusedInserts_data()
{
    QTest::addColumn<bool>("scribble"); // else a trigger refuses
    QTest::addColumn<QString>("message");
    QTest::newRow("signature too large for its column") << true
                                                        << "Signature is too large. Please sign in a smaller scale.";
    QTest::newRow("the server refuses") << false << "An error occurred: MySQL server error 1644: refused by test";
}

void TestReplacementForm::refusedInserts()
{
    QFETCH(bool, scribble);
    QFETCH(QString, message);
    ReplacementForm *page = open();
    SignaturePad *pad = page->pads().first();
    if (scribble) {
        // Fast, thin, crossing strokes: far more PNG bytes than TEXT holds
        // once written as decimal numbers.
        quint32 seed = 12345;
        auto next = [&seed](int range) {
            // A fixed seed gives the same strokes on each run, and unsigned arithmetic wraps
            // around by definition. The first step turns 12345 into 3554416254.
            seed = seed * 1103515245u + 12345u;
            // The upper half is used because the low bits of such a generator repeat quickly.
            // 3554416254 gives 54236, which a range of 2500 reduces to 1736, that is 173.6 once
            // divided by ten.
            return int((seed >> 16) % quint32(range));
        };
        for (int s = 0; s < 20; ++s) {
            QList<QPointF> points;
            for (int i = 0; i < 12; ++i)
                points << QPointF(next(2500) / 10.0, next(1000) / 10.0);
            drawStroke(pad, points, 1);
        }
        const qsizetype written = SqlParams::byteListText(pad->capturePng()).size();
        // Makes sure the case is really provoked. A byte written as a number with its comma and
        // space takes 3 to 5 characters, so some 14,000 evenly spread bytes already pass the 65535
        // that TEXT holds.
        QVERIFY2(written > 65535, qPrintable(QString::number(written)));
    } else {
        m_f.refuseInserts(QStringLiteral("opticalReplacementForm"), QStringLiteral("refused by test"));
        sign(pad);
    }
    Fixture::press(page, "saveButton");
    // Waits for either beginning, so a wrong message fails in the comparison below, which prints
    // it, instead of in a timeout. The load's "An error has occurred" matches neither.
    QVERIFY(PageTest::waitUntil([] { return Fixture::lastBar().text.startsWith(QLatin1String("An error occurred"))
                                            || Fixture::lastBar().text.startsWith(QLatin1String("Signature")); }));
    spinFor(50);
    QCOMPARE(Fixture::lastBar().text, message);
    QVERIFY(Fixture::lastBar().plainStyle);
    QCOMPARE(m_f.db->count(QStringLiteral("opticalReplacementForm")), 0);
    QVERIFY(!page->formState()->isLoading);
    QVERIFY(Fixture::shows(page, "saveButton"));
    QCOMPARE(page->pads().size(), 1);
    // The pad is fetched anew, so the check does not depend on the earlier pointer. A refused save
    // leaves an empty pad to sign again.
    QVERIFY(!page->pads().first()->holdsStroke());
}

void TestReplacementForm::backArrowDuringInsert()
{
    // Turns null when the page is destroyed, which is how the test learns that the page is gone.
    QPointer<ReplacementForm> page = open();
    sign(page->pads().first());
    // Goes back at the moment the insert is about to be sent. The hook holds its own copy of the
    // guarded pointer and tests it, as the page may no longer exist when it runs.
    m_f.recorder->before(QStringLiteral("INSERT"), [page] {
        if (page)
            page->goBack();
    });
    Fixture::press(page, "saveButton");
    // Leaving the page must not lose the signature: the insert still reaches the table.
    QVERIFY(PageTest::waitUntil([this] { return m_f.db->count(QStringLiteral("opticalReplacementForm")) == 1; }));
    QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    spinFor(200);
    QVERIFY(!MessageLog::instance().contains(QStringLiteral("Form saved successfully!")));
    // Only the insert was sent: no reload for a page that is gone.
    QCOMPARE(m_f.recorder->statements().filter(QStringLiteral("SELECT")).size(), 1);
}

void TestReplacementForm::pdfOnePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a plain name") << "José O'Brien";
    QTest::newRow("an 80-character name") << QStringLiteral("Maximiliana Evangelina Concepcion de la Santisima Trinidad "
                                                            "Villanueva-Rosales");
    QTest::newRow("a name of 200 characters") << QStringLiteral("Ana Cruz ").repeated(22) + "End";
}

void TestReplacementForm::pdfOnePage()
{
    QFETCH(QString, name);
    QVERIFY(name.size() >= 12);
    seed(signatureText());
    ReplacementForm *page = open(name);
    QCOMPARE(Fixture::exportPdf(page), QString());
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("PDF saved to desktop."));
    QVERIFY(!Fixture::lastBar().plainStyle);
    const QString path = QDir(m_f.desktop()).filePath(name + QStringLiteral("_replacement.pdf"));
    QCOMPARE(m_f.profileFiles(), QStringList{QStringLiteral("Desktop/") + name + QStringLiteral("_replacement.pdf")});

    const QString info = run(QStringLiteral("pdfinfo"), {path}).out;
    QCOMPARE(pdfPages(path), 1);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    QVERIFY(size.hasMatch());
    // The page is A4, 595.28 by 841.89 points; one point of tolerance absorbs the rounding in the
    // printed size.
    QVERIFY(qAbs(size.captured(1).toDouble() - 595.28) <= 1);
    QVERIFY(qAbs(size.captured(2).toDouble() - 841.89) <= 1);

    const QStringList fonts = tableRows(run(QStringLiteral("pdffonts"), {path}).out);
    // A letter missing from the font, such as the accented one in the plain name, would bring in a
    // substitute font and with it a second row.
    QCOMPARE(fonts.size(), 1);
    QVERIFY2(fonts[0].contains(QLatin1String("Poppins")), qPrintable(fonts[0]));
    QVERIFY2(fonts[0].contains(QRegularExpression(QStringLiteral("TrueType.*\\byes\\b"))), qPrintable(fonts[0]));

    const QStringList images = tableRows(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out);
    QCOMPARE(images.size(), 1);
    // The columns are page, number, type, width and height: the signature is one picture of 250 by
    // 100 pixels on page 1.
    QVERIFY2(images[0].contains(QRegularExpression(QStringLiteral("^\\s*1\\s+0\\s+image\\s+250\\s+100\\b"))),
             qPrintable(images[0]));

    // Line breaks and runs of blanks become single blanks, so a sentence that wraps on the page is
    // still found whole.
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out.simplified();
    for (const QString &expected :
         {QStringLiteral("Acknowledgment and Consent Form for Replacement Eyeglasses"),
          QStringLiteral("I, the undersigned, hereby confirm that I have received my one-time replacement eyeglasses."),
          QStringLiteral("I acknowledge that the replacement eyeglasses have been checked, and I am satisfied with "
                         "their condition and fit."),
          QStringLiteral("By signing this form, I release the provider from any further obligation regarding this "
                         "specific replacement"),
          QStringLiteral("Patient Name"), QStringLiteral("Patient's Signature"), QStringLiteral("Date"),
          QStringLiteral("Jan 05, 2025")})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    // The name line wraps but holds every word of the name.
    QVERIFY(text.contains(QStringLiteral("Name of Patient: ") + name.section(QLatin1Char(' '), 0, 0)));
    for (const QString &part : name.split(QLatin1Char(' ')))
        QVERIFY2(text.count(part) >= 2, qPrintable(part)); // the name line and the name block

    // Half a point of slack makes the limit 56.19, so words must lie between 56.19 and 539.09
    // across and between 56.19 and 785.70 down.
    const qreal margin = 56.69 - 0.5;
    for (const Word &w : pdfWords(path)) {
        QVERIFY2(w.box.left() >= margin && w.box.right() <= 595.28 - margin && w.box.top() >= margin
                     && w.box.bottom() <= 841.89 - margin,
                 qPrintable(w.text));
    }
    // qpdf returns 0 only if it finds neither errors nor warnings.
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
}

void TestReplacementForm::invalidAddressWritesNothing()
{
    // The row has to be signed, or the page would show no e-mail button to press.
    seed(signatureText());
    ReplacementForm *page = open(QStringLiteral("Olivia Reyes"), QStringLiteral("null"));
    Fixture::press(page, "emailButton");
    // Read without waiting: the address is refused before the press returns, ahead of any file
    // work.
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Patient's e-mail is invalid."));
    QVERIFY(!Fixture::lastBar().plainStyle);
    QVERIFY(m_f.profileFiles().isEmpty());
}

void TestReplacementForm::fileRule_data()
{
    QTest::addColumn<QString>("name");
    // The character's code names the row because a tab or a quote would be hard to read in the
    // test log; a question mark becomes U+003f.
    for (const QChar c : QStringLiteral("\\/:*?\"<>|\t"))
        QTest::newRow(qPrintable(QStringLiteral("name with U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))))
            << (QStringLiteral("Ana") + c + QStringLiteral("Cruz"));
    QTest::newRow("a line break") << "Ana\nCruz";
    // Joined to the desktop's path, this name would put the file one folder higher, beside
    // Desktop.
    QTest::newRow("a parent folder") << "../Ana";
}

void TestReplacementForm::fileRule()
{
    QFETCH(QString, name);
    seed(signatureText());
    ReplacementForm *page = open(name);
    const QString out = Fixture::exportPdf(page);
    // Exactly one prefix: an error handed on through several steps must not collect a second one.
    QCOMPARE(out.count(QLatin1String("Error: ")), 1);
    QVERIFY(out.startsWith(QLatin1String("Error: ")));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred."));
    QCOMPARE(m_f.profileFiles(), QStringList());
    // Catches stray folders as well as files: "Ana/Cruz" must not create a folder, and "../Ana"
    // must leave nothing next to Desktop.
    QVERIFY(QDir(m_f.profile->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
            == QStringList{QStringLiteral("Desktop")});
}

void TestReplacementForm::secondExportReplacesTheFirst()
{
    seed(signatureText());
    ReplacementForm *page = open();
    const QString path = QDir(m_f.desktop()).filePath(QStringLiteral("Olivia Reyes_replacement.pdf"));
    {
        // The inner block closes this file, so its bytes are on disk before the export writes to
        // the same path.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much larger than the new PDF, so an export that wrote over the start without cutting the
        // rest would leave x bytes behind; the end marker and the size limit below would both show
        // it.
        old.write(QByteArray(2 * 1024 * 1024, 'x'));
    }
    QCOMPARE(Fixture::exportPdf(page), QString());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    QVERIFY(bytes.size() < 1024 * 1024);
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    // The second export leaves no numbered copy and no temporary file beside the first.
    QCOMPARE(m_f.profileFiles().size(), 1);
}

void TestReplacementForm::noDesktopFolder()
{
    seed(signatureText());
    ReplacementForm *page = open();
    // Removed after the page has opened, so the export itself meets the missing folder.
    QVERIFY(QDir(m_f.desktop()).removeRecursively());
    const QString out = Fixture::exportPdf(page);
    QVERIFY(out.startsWith(QLatin1String("Error: ")));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred."));
    // The export must report the missing folder, not create it.
    QVERIFY(!QFileInfo::exists(m_f.desktop()));
    QVERIFY(m_f.profileFiles().isEmpty());
}

// The test class is declared in this source file, so its moc output has to be included after it;
// without that the class has no meta-object and the program does not link.
QTEST_MAIN(TestReplacementForm)
#include "test_replacement_form.moc"
