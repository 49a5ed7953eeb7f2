#include "utils/email_address.h"

#include <QTest>

// The address test that gates every form's PDF export.
class TestEmailAddress final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isValid_data();
    void isValid();
};

void TestEmailAddress::isValid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "a@b.co" << true;
    QTest::newRow("points, plus, hyphen, capitals") << "A.B+c@x-y.org" << true;
    QTest::newRow("sub-domains") << "ana.cruz_1%x@mail.clinic.example.ph" << true;
    QTest::newRow("no address stands as null") << "null" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("final part of one letter") << "a@b.c" << false;
    QTest::newRow("blank before") << " a@b.co" << false;
    QTest::newRow("blank after") << "a@b.co " << false;
    QTest::newRow("line break after") << "a@b.co\n" << false;
    QTest::newRow("a second line") << "a@b.co\nx@y.org" << false;
    QTest::newRow("no at sign") << "ab.co" << false;
    QTest::newRow("two at signs") << "a@b@c.co" << false;
    QTest::newRow("digits in the final part") << "a@b.c0m" << false;
    QTest::newRow("letters beyond ASCII") << "josé@b.co" << false;
}

void TestEmailAddress::isValid()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(EmailAddress::isValid(text), valid);
}

QTEST_GUILESS_MAIN(TestEmailAddress)
#include "test_email_address.moc"
