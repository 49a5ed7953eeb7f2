/*
 * Checks how values become SQL text and how `:name` placeholders in a statement are replaced by
 * that text, by comparing strings alone. The table-driven tests come in pairs: a `_data` slot
 * fills the rows, and Qt Test then runs the slot of the same name once per row. Comparison is
 * exact, so a change in quoting, spacing or number form fails a row. No state is shared, so the
 * tests can run in any order.
 */
#include "infra/db_error.h"
#include "infra/sql_params.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <limits>

class TestSqlParams final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void literal_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QVariant() << "NULL";
        QTest::newRow("true") << QVariant(true) << "TRUE";
        QTest::newRow("false") << QVariant(false) << "FALSE";
        QTest::newRow("42") << QVariant(42) << "42";
        QTest::newRow("-3") << QVariant(-3) << "-3";
        // This is 2^53 + 1, which a double cannot hold: a detour through one would print ...992.
        QTest::newRow("int64") << QVariant(qint64(9007199254740993LL)) << "9007199254740993";
        QTest::newRow("2.5") << QVariant(2.5) << "2.5";
        // A whole double keeps its ".0", which sets it apart from an integer such as 42 above.
        QTest::newRow("3.0") << QVariant(3.0) << "3.0";
        QTest::newRow("10.0") << QVariant(10.0) << "10.0";
        QTest::newRow("0.0") << QVariant(0.0) << "0.0";
        QTest::newRow("-0.5") << QVariant(-0.5) << "-0.5";
        QTest::newRow("0.1") << QVariant(0.1) << "0.1";
        QTest::newRow("99.999") << QVariant(99.999) << "99.999";
        // Exponents start at 1e21 going up and below 1e-6 going down; the "stays plain" rows pin
        // the last values written out in full.
        QTest::newRow("1e21") << QVariant(1e21) << "1e+21";
        QTest::newRow("1.5e21") << QVariant(1.5e21) << "1.5e+21";
        QTest::newRow("1e20 stays plain") << QVariant(1e20) << "100000000000000000000.0";
        QTest::newRow("1e-7") << QVariant(0.0000001) << "1e-7";
        QTest::newRow("1.5e-7") << QVariant(1.5e-7) << "1.5e-7";
        QTest::newRow("1e-6 stays plain") << QVariant(0.000001) << "0.000001";
        QTest::newRow("-1e-7") << QVariant(-1e-7) << "-1e-7";
        QTest::newRow("NaN") << QVariant(std::nan("")) << "NaN";
        QTest::newRow("Infinity") << QVariant(std::numeric_limits<double>::infinity()) << "Infinity";
        QTest::newRow("-Infinity") << QVariant(-std::numeric_limits<double>::infinity()) << "-Infinity";
        QTest::newRow("quote") << QVariant(QStringLiteral("O'Hara")) << "'O''Hara'";
        QTest::newRow("backslash") << QVariant(QStringLiteral("a\\b")) << "'a\\\\b'";
        // The value is two characters, a backslash and a quote, and each is doubled. Doubling the
        // quote alone would give '\''', where the backslash escapes the first quote and the
        // literal never closes.
        QTest::newRow("backslash before quote") << QVariant(QStringLiteral("\\'")) << "'\\\\'''";
        QTest::newRow("double quotes kept") << QVariant(QStringLiteral("say \"hi\"")) << "'say \"hi\"'";
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "''";
        QTest::newRow("emoji") << QVariant(QStringLiteral("caf\u00e9 \U0001F9B7")) << QStringLiteral("'caf\u00e9 \U0001F9B7'");
        // Bytes are listed as unsigned numbers: 0x89 gives 137, not -119.
        QTest::newRow("bytes") << QVariant(QByteArray("\x89PNG", 4)) << "'[137, 80, 78, 71]'";
        QTest::newRow("no bytes") << QVariant(QByteArray("")) << "'[]'";
        QTest::newRow("local midnight")
            << QVariant(QDateTime(QDate(2025, 1, 5), QTime(0, 0))) << "'2025-01-05 00:00:00.000'";
        // UTC times carry a Z and local ones no suffix; milliseconds are padded to three digits,
        // so 67 becomes .067.
        QTest::newRow("utc with ms")
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 4, 5, 67), Qt::UTC)) << "'2024-02-29 13:04:05.067Z'";
        QTest::newRow("a date is its text") << QVariant(QDate(2024, 3, 1)) << "'2024-03-01'";
    }

    void literal()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(SqlParams::literal(value), expected);
    }

    void realTextReadsBack()
    {
        // The shortest text must parse back to the very same number.
        const double samples[] = {0.1 + 0.2, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, 2.0 / 3.0 * 1e-5};
        // 0.1 + 0.2 needs 17 digits (0.30000000000000004); 5e-324 and 1.7976931348623157e308 are
        // the smallest and largest positive doubles.
        for (double v : samples)
            QCOMPARE(SqlParams::realText(v).toDouble(), v);
    }

    void bind_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("expected");
        // With an empty map even the unquoted :y stays and nothing is thrown, unlike a filled map
        // that lacks the name.
        QTest::newRow("no map, text unchanged")
            << "SELECT ':x' , :y" << QVariantMap{} << "SELECT ':x' , :y";
        QTest::newRow("unused keys ignored")
            << "SELECT 1" << QVariantMap{{"unused", 1}} << "SELECT 1";
        QTest::newRow("same name twice")
            << "SELECT * FROM t WHERE a = :id OR b = :id" << QVariantMap{{"id", 7}}
            << "SELECT * FROM t WHERE a = 7 OR b = 7";
        QTest::newRow("inside a single-quoted literal")
            << "SELECT ':x', :x" << QVariantMap{{"x", 1}} << "SELECT ':x', 1";
        QTest::newRow("time literal left alone")
            << "SELECT * FROM t WHERE at = '10:30' AND id = :id" << QVariantMap{{"id", 2}}
            << "SELECT * FROM t WHERE at = '10:30' AND id = 2";
        QTest::newRow("inside double quotes")
            << "SELECT \":x\", :x" << QVariantMap{{"x", 3}} << "SELECT \":x\", 3";
        // The map sorts "a" before "ab", so plain replacement in key order would turn :ab into 1b.
        QTest::newRow("longest name wins")
            << "SELECT :ab, :a" << QVariantMap{{"a", 1}, {"ab", 2}} << "SELECT 2, 1";
        // Inserted text must not be scanned: a second pass would find :b inside the first value
        // and yield '5'.
        QTest::newRow("values are not searched again")
            << "SELECT :a, :b" << QVariantMap{{"a", QStringLiteral(":b")}, {"b", 5}} << "SELECT ':b', 5";
        QTest::newRow("a value cannot close its quotes")
            << "SELECT * FROM users WHERE username = :u"
            << QVariantMap{{"u", QStringLiteral("x' OR '1'='1")}}
            << "SELECT * FROM users WHERE username = 'x'' OR ''1''=''1'";
        // A colon with no name after it is ordinary text, so the one trailing :c survives.
        QTest::newRow("colon without a word")
            << "SELECT a FROM t WHERE b = ': ' AND c = :c:" << QVariantMap{{"c", 1}}
            << "SELECT a FROM t WHERE b = ': ' AND c = 1:";
        // A key holding an invalid QVariant counts as present and gives NULL; only an absent key
        // is an error.
        QTest::newRow("underscore and digits")
            << "INSERT INTO t VALUES (:px_ID2)" << QVariantMap{{"px_ID2", QVariant()}} << "INSERT INTO t VALUES (NULL)";
    }

    void bind()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, values);
        QFETCH(QString, expected);
        QCOMPARE(SqlParams::bind(sql, values), expected);
    }

    void missingParameter()
    {
        try {
            // The map needs some entry, since an empty one would return the text unchanged instead
            // of throwing.
            SqlParams::bind(QStringLiteral("SELECT :id"), QVariantMap{{"other", 1}});
            QFAIL("no error");
        } catch (const DbError &e) {
            QCOMPARE(e.text(), QStringLiteral("There is no parameter with name: id"));
            QCOMPARE(e.kind(), DbError::Kind::Parameter);
        }
    }
};

QTEST_GUILESS_MAIN(TestSqlParams)
#include "test_sql_params.moc"
