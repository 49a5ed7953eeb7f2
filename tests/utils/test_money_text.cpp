/*
 * Checks the text filters for amounts and counts, first as plain functions over tables of input
 * and expected text, then attached to line edits. leading() keeps a valid start and drops
 * everything from the first character that doesn't fit, while digitsOnly() picks digits out from
 * anywhere.
 */
#include "utils/money_text.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

// The amount and count entries keep only what may stand in them, whether
// typed key by key or pasted whole.
class TestMoneyText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leadingAmount_data();
    void leadingAmount();
    void digitsOnly_data();
    void digitsOnly();
    void entriesCutAfterEachChange();
};

// "12.3.4" gives "12.3" because the second point stops the scan. With no digit in front nothing is
// kept, so ".5" and "-5" give an empty text.
void TestMoneyText::leadingAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("two decimals at most") << "1500.505" << "1500.50";
    QTest::newRow("a trailing point stays") << "12." << "12.";
    QTest::newRow("a second point ends it") << "12.3.4" << "12.3";
    QTest::newRow("letters after digits") << "12ab" << "12";
    QTest::newRow("letters alone") << "abc" << "";
    QTest::newRow("a leading point") << ".5" << "";
    QTest::newRow("a minus") << "-5" << "";
    QTest::newRow("a leading blank") << " 5" << "";
    QTest::newRow("an exponent") << "1e5" << "1";
    // These count as digits in Unicode, so a test such as QChar::isDigit() would let them through;
    // only 0 to 9 may pass.
    QTest::newRow("another script's digits") << QString::fromUtf8("\u0661\u0662") << "";
}

void TestMoneyText::leadingAmount()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(MoneyText::leading(text), kept);
}

void TestMoneyText::digitsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("digits") << "0042" << "0042";
    // The remaining digits close up: "-1 2.5" becomes "125", so a decimal part isn't cut off but
    // joined on.
    QTest::newRow("signs, points and blanks dropped") << "-1 2.5" << "125";
    QTest::newRow("letters dropped") << "a1b2" << "12";
    QTest::newRow("another script's digits dropped") << QString::fromUtf8("7\u0661") << "7";
}

void TestMoneyText::digitsOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(MoneyText::digitsOnly(text), kept);
}

void TestMoneyText::entriesCutAfterEachChange()
{
    QLineEdit amount;
    QLineEdit count;
    MoneyText::keepLeadingAmount(&amount);
    MoneyText::cutTypedToDigits(&count);
    QStringList seen;
    // Reads the entry and not the signal's argument, which may carry the uncut text. Connected
    // after the filter, since slots on one signal run in connection order.
    connect(&amount, &QLineEdit::textChanged, &amount, [&](const QString &) { seen << amount.text(); });

    QTest::keyClicks(&amount, "1500.505");
    QCOMPARE(amount.text(), QString("1500.50"));
    QVERIFY(!seen.contains("1500.505")); // what the entry held never went past the cut

    // Pasted whole.
    amount.clear();
    QApplication::clipboard()->setText("1500.505");
    amount.paste();
    QCOMPARE(amount.text(), QString("1500.50"));
    // Text set by code is filtered as well, not just typing and pasting.
    amount.setText("abc");
    QVERIFY(amount.text().isEmpty());

    QTest::keyClicks(&count, "1a2-3");
    QCOMPARE(count.text(), QString("123"));
}

QTEST_MAIN(TestMoneyText)
#include "test_money_text.moc"
