/*
 * Checks the Format helpers for rounding amounts to cents, parsing typed amounts, counting ages in
 * days, fixing today's date and formatting in US English. The slots ending in _data fill tables of
 * named rows, and Qt Test runs the slot of the matching name once per row, which fetches the
 * columns by name. The last two slots stand alone and change state outside the test object, the
 * fixed date and the default locale, and put it back at their end for whatever runs next.
 */
#include "utils/format.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestFormat final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the table by the slot's name plus _data and does not run it as a test itself,
    // so the two have to be renamed together.
    void roundMoney_data();
    void roundMoney();
    void roundMoneyNonFinite();
    void parseMoney_data();
    void parseMoney();
    void ages_data();
    void ages();
    void fixedToday();
    void enUsWhateverTheDefaultLocale();
};

void TestFormat::roundMoney_data()
{
    // Column types must match both the streamed values and the QFETCH types, which is why whole
    // amounts are written 150.0 and not 150.
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("half up") << 0.125 << 0.13;
    QTest::newRow("negative half away from zero") << -0.125 << -0.13;
    // 1.005 is stored as 1.00499999999999989...; the typed text decides.
    QTest::newRow("binary below the half") << 1.005 << 1.01;
    // Rounding the exact stored value would give 2.67, since it lies just under the half.
    QTest::newRow("2.675 binary below") << 2.675 << 2.68;
    QTest::newRow("below half") << 1.004 << 1.0;
    QTest::newRow("carry into units") << 9.995 << 10.0;
    QTest::newRow("carry through nines") << 999.999 << 1000.0;
    QTest::newRow("two decimals untouched") << 12.34 << 12.34;
    QTest::newRow("whole") << 150.0 << 150.0;
    QTest::newRow("tiny half") << 0.005 << 0.01;
    QTest::newRow("tiny below half") << 0.0049 << 0.0;
    // The subtraction yields 0.19999999999999998, so rounding also clears the residue of binary
    // arithmetic.
    QTest::newRow("difference of amounts") << (0.3 - 0.1) << 0.2;
    QTest::newRow("charged minus paid") << (1500.75 - 1000.5) << 500.25;
    QTest::newRow("large") << 12345678.905 << 12345678.91;
}

void TestFormat::roundMoney()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    // QCOMPARE on doubles allows a relative difference of about one in 10^12, far less than a cent
    // here; against 0.0 it demands an exact zero.
    QCOMPARE(Format::roundMoney(value), expected);
}

void TestFormat::roundMoneyNonFinite()
{
    QVERIFY(std::isnan(Format::roundMoney(std::nan(""))));
    QCOMPARE(Format::roundMoney(std::numeric_limits<double>::infinity()),
             std::numeric_limits<double>::infinity());
    // 0.0 == -0.0 holds, so the sign bit is the one thing that shows a negative zero.
    QVERIFY(!std::signbit(Format::roundMoney(0.0)));
}

void TestFormat::parseMoney_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowNegative");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");
    QTest::newRow("digits") << "1500" << false << true << 1500.0;
    QTest::newRow("decimal") << "12.50" << false << true << 12.5;
    QTest::newRow("trailing point") << "12." << false << true << 12.0;
    QTest::newRow("leading point") << ".5" << false << true << 0.5;
    QTest::newRow("zero") << "0" << false << true << 0.0;
    QTest::newRow("negative allowed") << "-3.25" << true << true << -3.25;
    // In refused rows the expected 0.0 is a filler that parseMoney does not compare.
    QTest::newRow("negative refused") << "-3.25" << false << false << 0.0;
    QTest::newRow("empty") << "" << false << false << 0.0;
    QTest::newRow("point alone") << "." << false << false << 0.0;
    QTest::newRow("minus alone") << "-" << true << false << 0.0;
    QTest::newRow("minus point") << "-." << true << false << 0.0;
    QTest::newRow("NaN") << "NaN" << false << false << 0.0;
    QTest::newRow("Infinity") << "Infinity" << true << false << 0.0;
    // General number parsers accept NaN, exponents and the like; here the text may hold just
    // digits, one point and, where allowed, a leading minus.
    QTest::newRow("exponent") << "1e5" << false << false << 0.0;
    QTest::newRow("hex") << "0x1A" << false << false << 0.0;
    QTest::newRow("leading blank") << " 12" << false << false << 0.0;
    QTest::newRow("trailing blank") << "12 " << false << false << 0.0;
    QTest::newRow("plus sign") << "+12" << false << false << 0.0;
    QTest::newRow("grouping") << "1,500" << false << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << false << 0.0;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << false << false << 0.0;
    // 400 nines are all valid digits, but a double ends near 1.8e308, so the refusal has to come
    // from the range.
    QTest::newRow("too large for a double") << QString(400, QLatin1Char('9')) << false << false << 0.0;
}

void TestFormat::parseMoney()
{
    QFETCH(QString, text);
    QFETCH(bool, allowNegative);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    const std::optional<double> parsed = Format::parseMoney(text, allowNegative);
    // Checked first because a failing QCOMPARE returns, so an empty optional is not dereferenced
    // below.
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, expected);
}

void TestFormat::ages_data()
{
    QTest::addColumn<QDate>("birth");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("age");
    const QDate day(2025, 3, 10);
    QTest::newRow("born today") << day << day << 0;
    QTest::newRow("364 days") << day.addDays(-364) << day << 0;
    QTest::newRow("365 days") << day.addDays(-365) << day << 1;
    // Whole days over 365, not calendar years: a leap day on the way makes
    // the first birthday count one day late.
    QTest::newRow("calendar year over a leap day") << QDate(2024, 1, 1) << QDate(2025, 1, 1) << 1;
    // From 1 March 2023 to 29 February 2024 is 365 days, so the age is 1 a day before the calendar
    // birthday.
    QTest::newRow("365 days over a leap day, before the birthday") << QDate(2023, 3, 1) << QDate(2024, 2, 29) << 1;
    QTest::newRow("leap days add up: 1460 days is 4") << QDate(2020, 1, 1) << QDate(2023, 12, 31) << 4;
    QTest::newRow("1459 days is 3") << QDate(2020, 1, 1) << QDate(2023, 12, 30) << 3;
    QTest::newRow("born on a leap day") << QDate(2000, 2, 29) << QDate(2025, 2, 28) << 25;
    QTest::newRow("forty years of days") << QDate(1985, 6, 15) << QDate(2025, 6, 15) << 40;
    // -1 day over 365 truncates to 0 in C++ integer division; the expected -1 needs rounding down.
    QTest::newRow("birthdate tomorrow rounds down") << day.addDays(1) << day << -1;
}

void TestFormat::ages()
{
    QFETCH(QDate, birth);
    QFETCH(QDate, today);
    QFETCH(int, age);
    QCOMPARE(Format::ageInYears(birth, today), age);
}

void TestFormat::fixedToday()
{
    Format::setTodayForTests(QDate(2030, 1, 1));
    QCOMPARE(Format::today(), QDate(2030, 1, 1));
    // Called without a today, ageInYears must use the fixed date: 365 days from 2029 to 2030 give
    // 1.
    QCOMPARE(Format::ageInYears(QDate(2029, 1, 1)), 1);
    Format::setTodayForTests(std::nullopt);
    QCOMPARE(Format::today(), QDate::currentDate());
}

void TestFormat::enUsWhateverTheDefaultLocale()
{
    const QLocale before;
    // German swaps the separators (1.234.567,89) and has its own month names, so a helper that
    // fell back on the default locale would fail below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(Format::date(QDate(2025, 1, 5), QStringLiteral("MMMM d, yyyy")), QStringLiteral("January 5, 2025"));
    QCOMPARE(Format::date(QDate(2025, 1, 5), QStringLiteral("EEE, MMM d")).isEmpty(), false);
    QCOMPARE(Format::number(1234567.891, 2), QStringLiteral("1,234,567.89"));
    QCOMPARE(Format::integer(-1500), QStringLiteral("-1,500"));
    // The pattern has no day, so the result is the first of the month.
    QCOMPARE(Format::parseDate(QStringLiteral("February 2024"), QStringLiteral("MMMM yyyy")),
             std::optional<QDate>(QDate(2024, 2, 1)));
    QVERIFY(!Format::parseDate(QStringLiteral("Februar 2024"), QStringLiteral("MMMM yyyy")));
    QLocale::setDefault(before);
}

QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
