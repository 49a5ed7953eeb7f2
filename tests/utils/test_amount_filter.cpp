#include "utils/amount_filter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

// One key a character, whatever its script (QTest::keyClicks takes ASCII only).
void typeKeys(QLineEdit *edit, const QString &keys)
{
    for (const QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
}

} // namespace

// The cut of an amount entry: what the user types is cut before anyone hears
// of it, and what the program writes into the entry stands as written.
class TestAmountFilter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedIsCut_data()
    {
        QTest::addColumn<bool>("allowMinus");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QStringList>("heard"); // what the holder was handed, key by key
        QTest::newRow("second point") << false << "1.2." << "1.2" << QStringList{"1", "1.", "1.2", "1.2"};
        QTest::newRow("minus refused") << false << "-5" << "5" << QStringList{"", "5"};
        QTest::newRow("minus allowed") << true << "-5" << "-5" << QStringList{"-", "-5"};
        QTest::newRow("other scripts' digits") << false << "\u0661" << "" << QStringList{""};
    }

    void typedIsCut()
    {
        QFETCH(bool, allowMinus);
        QFETCH(QString, keys);
        QFETCH(QString, kept);
        QFETCH(QStringList, heard);
        QLineEdit edit;
        QStringList handed;
        AmountFilter::cutTyped(&edit, allowMinus, [&handed](const QString &text) { handed << text; });
        typeKeys(&edit, keys);
        QCOMPARE(edit.text(), kept);
        QCOMPARE(handed, heard);
    }

    void letterInTheMiddleCutsThere()
    {
        QLineEdit edit;
        QString last;
        AmountFilter::cutTyped(&edit, false, [&last](const QString &text) { last = text; });
        typeKeys(&edit, QStringLiteral("1234"));
        edit.setCursorPosition(2);
        typeKeys(&edit, QStringLiteral("x"));
        QCOMPARE(edit.text(), QStringLiteral("12"));
        QCOMPARE(last, QStringLiteral("12"));
        QCOMPARE(edit.cursorPosition(), 2);
    }

    void programTextStands()
    {
        QLineEdit edit;
        QStringList handed;
        AmountFilter::cutTyped(&edit, false, [&handed](const QString &text) { handed << text; });
        edit.setText(QStringLiteral("1.5e+21"));
        QCOMPARE(edit.text(), QStringLiteral("1.5e+21"));
        QVERIFY(handed.isEmpty());
    }
};

QTEST_MAIN(TestAmountFilter)
#include "test_amount_filter.moc"
