#include "pages/view_record/sale_fixture.h"
#include "reliability/support/hostile_form.h"

#include "utils/format.h"

#include <QApplication>

using Hostile::Entry;
using SaleTest::Fixture;

// Every text of the hostile table typed and pasted into the frame sale's
// number and quantity: the look-up finds only the chosen branch's row, by
// the stock's own equality; a sale is stored whole (record, stock, balance)
// from that row only, or nothing is stored at all.
class TestHostileInputSales final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup() { m_f.cleanup(); }

    void frameNumber_data() { Hostile::addTextRows(); }
    void frameNumber();
    void frameQuantity_data() { Hostile::addTextRows(); }
    void frameQuantity();
    void frameAmount_data() { Hostile::addTextRows(); }
    void frameAmount();
    void lensQuantityAndAmount_data() { Hostile::addTextRows(); }
    void lensQuantityAndAmount();

private:
    // Opens "Add Frame" on branch Main and enters the number and quantity.
    AlertDialog *sell(const QString &number, Entry numberHow, const QString &quantity, Entry quantityHow);
    ViewRecordState *state() const { return m_viewer->state(); }
    // SUBMIT, then waits for the attempt to end; a refusal's bar is ended
    // at once rather than after its seconds on screen.
    bool submit();
    QLineEdit *edit(const char *name) const { return m_dialog->findChild<QLineEdit *>(QLatin1String(name)); }

    Fixture m_f;
    ViewRecord *m_viewer = nullptr;
    AlertDialog *m_dialog = nullptr;
};

void TestHostileInputSales::init()
{
    m_f.reset(false);
    // Every text is a frame number in both branches, at another price in
    // each ("null" and "NULL" are one key under the table's collation).
    QStringList numbers{QStringLiteral("FR 1001")};
    for (const Hostile::Text &t : Hostile::texts())
        if (t.text.size() <= 191 && !numbers.contains(t.text, Qt::CaseInsensitive))
            numbers << t.text;
    for (const QString &number : numbers)
        m_f.db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                    " VALUES ('Ray', %1, 'Plastic', 5, 1500, 'Main'),"
                                    " ('Ray', %1, 'Plastic', 7, 999, 'North')")
                         .arg(Hostile::sqlText(number)));
}

AlertDialog *TestHostileInputSales::sell(const QString &number, Entry numberHow, const QString &quantity,
                                         Entry quantityHow)
{
    m_viewer = m_f.openViewer(QStringLiteral("Receptionist"));
    m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Frame"));
    if (!m_dialog)
        return nullptr;
    PageTest::choose(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
    Hostile::enter(edit("frameNumber"), number, numberHow);
    Fixture::lookUp(m_dialog, state(), &ViewRecordState::frameSearched);
    Hostile::enter(edit("frameQuantity"), quantity, quantityHow);
    return m_dialog;
}

bool TestHostileInputSales::submit()
{
    if (!MessageLog::instance().press(QStringLiteral("SUBMIT")))
        return false;
    spinFor(10);
    ViewRecordState *s = state();
    return PageTest::waitUntil([s] {
        for (QWidget *window : QApplication::topLevelWidgets())
            for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("overlayBar")))
                bar->deleteLater();
        return !s->isChanging();
    });
}

void TestHostileInputSales::frameNumber()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    QVERIFY(sell(text, Entry(entry), QStringLiteral("1"), Entry::Pasted));
    const QString number = Hostile::expected(text, Entry(entry), Hostile::freeText());
    QCOMPARE(edit("frameNumber")->text(), number);
    const QString where = QStringLiteral("framenumber = %1 AND branch = 'Main'").arg(Hostile::sqlText(number));
    const bool exists = m_f.db->count("opticalInventoryFrame", where) == 1;
    QCOMPARE(state()->frameFound, exists);
    if (exists) // the chosen branch's price, never another branch's
        QCOMPARE(edit("frameAmount")->text(), QStringLiteral("1500.0"));
    const QString before = m_f.snapshot();
    m_f.clearStatements();
    QVERIFY(submit());

    QCOMPARE(m_f.db->count("opticalInventoryFrame", "branch = 'North' AND quantity <> 7"), 0);
    if (!exists) {
        QCOMPARE(m_f.snapshot(), before);
        return;
    }
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE ") + where),
             QStringLiteral("4"));
    const auto records = m_f.db->rows("SELECT proce, amountcharged, amountpaid FROM opticalTreatmentRecord");
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().at(0).value_or("NULL"), QStringLiteral("Buy frame: 1 ") + number);
    QCOMPARE(records.first().at(1).value_or("NULL"), QStringLiteral("1500"));
    QCOMPARE(m_f.db->scalar("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7"), QStringLiteral("1500"));
}

void TestHostileInputSales::frameQuantity()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    QVERIFY(sell(QStringLiteral("FR 1001"), Entry::Pasted, text, Entry(entry)));
    QVERIFY(state()->frameFound);
    const QString quantity = Hostile::expected(text, Entry(entry), Hostile::freeText()); // no input filter
    QCOMPARE(edit("frameQuantity")->text(), quantity);
    const QString before = m_f.snapshot();
    m_f.clearStatements();
    QVERIFY(submit());
    // None of the texts is a whole number of pieces: nothing is stored,
    // neither stock nor record nor balance.
    QCOMPARE(m_f.snapshot(), before);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Invalid quantity.")});
    for (const QString &sent : m_f.statements())
        QVERIFY2(!sent.startsWith(QLatin1String("UPDATE")) && !sent.startsWith(QLatin1String("INSERT")),
                 qPrintable(sent));
}

// The amount charged over the one found by the look-up: cut to digits, a
// point and digits as typed; an emptied field leaves quantity x price.
void TestHostileInputSales::frameAmount()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    QVERIFY(sell(QStringLiteral("FR 1001"), Entry::Pasted, QStringLiteral("1"), Entry::Pasted));
    QVERIFY(state()->frameFound);
    QCOMPARE(edit("frameAmount")->text(), QStringLiteral("1500.0"));
    const auto held = Hostile::fillForm(m_dialog, {{"frameAmount", "", Hostile::leadingMatch("[0-9]*\\.?[0-9]*"), {}}},
                                        {"frameAmount"}, text, Entry(entry));
    QVERIFY(!held.isEmpty());
    const QString before = m_f.snapshot();
    m_f.clearStatements();
    QVERIFY(submit());
    const QString typed = held["frameAmount"];
    const std::optional<double> amount = typed.isEmpty() ? std::optional<double>(1500) : Format::parseMoney(typed);
    if (!amount) {
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Invalid amount charged")});
        QCOMPARE(m_f.snapshot(), before);
        return;
    }
    const auto records = m_f.db->rows("SELECT proce, amountcharged, subtotaltobal FROM opticalTreatmentRecord");
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().at(0).value_or("NULL"), QStringLiteral("Buy frame: 1 FR 1001"));
    QCOMPARE(records.first().at(1).value_or("NULL").toDouble(), *amount);
    QCOMPARE(m_f.db->scalar("SELECT balance FROM opticalPatientBalances WHERE PatientID = 7"),
             records.first().at(2).value_or("NULL"));
    QCOMPARE(m_f.db->scalar("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = 'FR 1001' AND branch = 'Main'"),
             QStringLiteral("4"));
}

// The lens sale's quantity and amount charged, neither filtered: the
// quantity refused as no whole number, or with a whole one the amount
// refused as no number; nothing stored either way.
void TestHostileInputSales::lensQuantityAndAmount()
{
    QFETCH(QString, text);
    QFETCH(int, entry);
    for (const bool quantityField : {true, false}) {
        m_f.reset(false);
        m_f.db->exec("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) VALUES"
                     " ('Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 10, 800, 'Main'),"
                     " ('Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 3, 850, 'North')");
        m_viewer = m_f.openViewer(QStringLiteral("Receptionist"));
        m_dialog = m_f.openFromDial(m_viewer, QStringLiteral("Lens"));
        QVERIFY(m_dialog);
        PageTest::choose(m_dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
        const char *names[] = {"lensType", "coating", "sphere", "cylinder"};
        const QStringList lens{"Single Vision", "Uncoated", "-1.25", "-0.50"};
        for (int i = 0; i < 4; ++i)
            PageTest::choose(m_dialog->findChild<QComboBox *>(QLatin1String(names[i])), lens.at(i));
        QVERIFY(Fixture::lookUp(m_dialog, state(), &ViewRecordState::lensSearched));
        QVERIFY(state()->lensFound);
        const QList<Hostile::FormField> fields{{"lensQuantity", "", Hostile::freeText(), "1"},
                                               {"lensAmount", "", Hostile::freeText(), {}}};
        const auto held = Hostile::fillForm(m_dialog, fields, {quantityField ? "lensQuantity" : "lensAmount"}, text,
                                            Entry(entry));
        QVERIFY(!held.isEmpty());
        const QString before = m_f.snapshot();
        m_f.clearStatements();
        QVERIFY(submit());
        const QString message = quantityField ? QStringLiteral("Invalid quantity.")
                                              : QStringLiteral("Invalid amount charged.");
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{message});
        QCOMPARE(m_f.snapshot(), before);
        m_f.cleanup();
    }
}

QTEST_MAIN(TestHostileInputSales)
#include "test_hostile_input_sales.moc"
