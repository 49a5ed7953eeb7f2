/*
 * Checks that a signature's stored text, a bracketed list of decimal byte values, decodes to the
 * right bytes or is refused with SignedFormError. A data table drives the decoder alone. A second
 * test writes bytes through MySQLService into a test database, selects the row again and decodes
 * what comes back. That test has to point the service at its own TestDatabase before the first
 * statement.
 */
#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/signed_form/signature_text.h"
#include "pages/view_record/signed_form/signed_form_error.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QTest>

#include <memory>

// The stored text of a signature read back, and the road there and back
// through a real row: the statement parameter writes it, the load reads it.
class TestSignatureText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void roundTripThroughARow();
};

void TestSignatureText::decode_data()
{
    QTest::addColumn<QString>("text");
    // The bytes column is compared only where reads is true, so the refused rows leave it empty.
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a PNG's first four bytes") << "[137, 80, 78, 71]" << true << QByteArray::fromHex("89504e47");
    QTest::newRow("the extremes") << "[0, 255]" << true << QByteArray::fromHex("00ff");
    QTest::newRow("blanks around the numbers") << "[ 1 ,2,  3 ]" << true << QByteArray::fromHex("010203");
    QTest::newRow("brackets anywhere are dropped") << "[1], [2]" << true << QByteArray::fromHex("0102");
    QTest::newRow("empty list") << "[]" << false << QByteArray();
    QTest::newRow("empty text") << "" << false << QByteArray();
    QTest::newRow("not a number") << "[1, x]" << false << QByteArray();
    QTest::newRow("beyond a byte") << "[256]" << false << QByteArray();
    QTest::newRow("negative") << "[-1]" << false << QByteArray();
    QTest::newRow("a sign") << "[+1]" << false << QByteArray();
    QTest::newRow("a fraction") << "[1.5]" << false << QByteArray();
    QTest::newRow("an empty place") << "[1,,2]" << false << QByteArray();
    QTest::newRow("a trailing comma") << "[1, 2,]" << false << QByteArray();
    // U+0661 is a decimal digit to Unicode, so a decoder that took any Unicode digit would accept
    // it as 1.
    QTest::newRow("digits of another script") << QStringLiteral("[\u0661]") << false << QByteArray();
}

void TestSignatureText::decode()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(QByteArray, bytes);
    if (reads)
        QCOMPARE(SignatureText::decode(text), bytes);
    else
        QVERIFY_THROWS_EXCEPTION(SignedFormError, SignatureText::decode(text));
}

namespace {

// The bytes come by value because a coroutine keeps its own copy of such a parameter while it is
// suspended; a reference could outlive its target.
QCoro::Task<QString> storeAndRead(QByteArray bytes)
{
    QVariantMap params;
    params.insert(QStringLiteral("pxID"), 5);
    params.insert(QStringLiteral("pxImage"), bytes);
    params.insert(QStringLiteral("signDate"), QStringLiteral("2025-01-05"));
    co_await MySQLService::instance().execute(
        QStringLiteral("INSERT INTO opticalWarrantyForm (PatientID, pxSignature, signDate) VALUES (:pxID, :pxImage, :signDate);"),
        params);
    // The same map serves both statements; this one names only :pxID.
    const ResultSet rows = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM opticalWarrantyForm WHERE PatientID = :pxID;"), params);
    co_return rows.first().text(QStringLiteral("pxSignature"));
}

} // namespace

void TestSignatureText::roundTripThroughARow()
{
    TestDatabase db;
    db.useService();
    QByteArray bytes;
    // Each byte value occurs once, from 255 down to 0, which fixes how the stored text begins.
    // With the eight bytes added below, 264 bytes make the trip.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(255 - i));
    bytes.append(QByteArray::fromHex("89504e470d0a1a0a"));
    const QString stored = runTask(storeAndRead(bytes));
    QVERIFY(stored.startsWith(QLatin1String("[255, 254, 253,")));
    QCOMPARE(stored, SqlParams::byteListText(bytes));
    QCOMPARE(SignatureText::decode(stored), bytes);
    MySQLService::instance().forget();
}

QTEST_GUILESS_MAIN(TestSignatureText)
#include "test_signature_text.moc"
