/*
 * Checks the pick lists for lenses and the texts built from them, then the sale texts that have to
 * be read back into their parts. The main path is a round trip: a type text and a grade text go
 * into a sale text, and the parser must return the same quantity and the same texts. Rows and
 * loops cover the lens types, and a last test holds texts the parsers must refuse.
 */
#include "utils/stock_keys.h"

#include <QTest>

using namespace StockKeys;

class TestStockKeys final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pickLists()
    {
        // The sizes include the "Select" entry that heads each list, so 4 types means 3 that can
        // really be picked.
        QCOMPARE(lensTypes().size(), 4);
        QCOMPARE(lensCoatings().size(), 6);
        // 42 is "Select", then 21 values from -0.00 to -5.00 in steps of 0.25, then 20 from +0.25
        // to +5.00. That puts -5.00 at index 21 and +0.25 at 22. Zero appears once, with a minus
        // sign.
        QCOMPARE(sphereValues().size(), 42);
        QCOMPARE(cylinderValues().size(), 10);
        QCOMPARE(additionValues().size(), 10);
        for (const QStringList *list : {&lensTypes(), &lensCoatings(), &sphereValues(), &cylinderValues(), &additionValues()})
            QCOMPARE(list->first(), QStringLiteral("Select"));

        QCOMPARE(sphereValues().mid(1, 3), QStringList({"-0.00", "-0.25", "-0.50"}));
        QCOMPARE(sphereValues().at(21), QStringLiteral("-5.00"));
        QCOMPARE(sphereValues().at(22), QStringLiteral("+0.25"));
        QCOMPARE(sphereValues().last(), QStringLiteral("+5.00"));
        QVERIFY(!sphereValues().contains(QStringLiteral("+0.00")));
        QCOMPARE(cylinderValues().mid(1), QStringList({"-0.00", "-0.25", "-0.50", "-0.75", "-1.00", "-1.25", "-1.50", "-1.75", "-2.00"}));
        QCOMPARE(additionValues().mid(1), QStringList({"1.00", "1.25", "1.50", "1.75", "2.00", "2.25", "2.50", "2.75", "3.00"}));
    }

    void typeTextForEveryPair()
    {
        // mid(1) skips "Select", which is no real choice and must not end up in a type text.
        for (const QString &type : lensTypes().mid(1))
            for (const QString &coating : lensCoatings().mid(1)) {
                const QString text = lensTypeText(type, coating);
                QCOMPARE(text, type + " " + coating);
                QVERIFY(!text.contains(kSelect));
            }
        QCOMPARE(lensTypeText("Progressive", "Blue, Photochromic"), QStringLiteral("Progressive Blue, Photochromic"));
    }

    void gradeText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sphere");
        QTest::addColumn<QString>("cylinder");
        QTest::addColumn<QString>("addition");
        QTest::addColumn<QString>("expected");
        // The addition is still on "Select" here, and none of it may show in the grade: single
        // vision has no "Add" part.
        QTest::newRow("single vision") << "Single Vision" << "-1.25" << "-0.50" << "Select" << "-1.25 Dsph = -0.50 Dcyl";
        QTest::newRow("single vision ignores a picked addition")
            << "Single Vision" << "-1.25" << "-0.50" << "2.00" << "-1.25 Dsph = -0.50 Dcyl";
        QTest::newRow("double vision") << "Double Vision" << "+0.25" << "-2.00" << "3.00" << "+0.25 Dsph = -2.00 Dcyl Add 3.00";
        QTest::newRow("progressive") << "Progressive" << "+2.00" << "-0.00" << "1.50" << "+2.00 Dsph = -0.00 Dcyl Add 1.50";
    }

    void gradeText()
    {
        QFETCH(QString, type);
        QFETCH(QString, sphere);
        QFETCH(QString, cylinder);
        QFETCH(QString, addition);
        QFETCH(QString, expected);
        QCOMPARE(lensGradeText(type, sphere, cylinder, addition), expected);
    }

    void saleTextsReadBack_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("frameNumber");
        QTest::newRow("plain") << 2 << "FR-100";
        QTest::newRow("inner blanks") << 2 << "RB 2140 Black";
        // Two blanks in a row must survive, so a parser that splits at blanks and joins the parts
        // with one would fail here. The quantity has two digits for the same reason: it has to be
        // read whole.
        QTest::newRow("double blank") << 12 << "A  7";
    }

    void saleTextsReadBack()
    {
        QFETCH(int, quantity);
        QFETCH(QString, frameNumber);
        const QString text = frameSaleText(quantity, frameNumber);
        QCOMPARE(text, QStringLiteral("Buy frame: %1 %2").arg(quantity).arg(frameNumber));
        QVERIFY(isFrameSale(text) && !isLensSale(text));
        const auto sale = parseFrameSale(text);
        // The parser's result is empty when the text does not fit. QVERIFY leaves the function in
        // that case, so the lines below never dereference an empty result.
        QVERIFY(sale);
        QCOMPARE(sale->quantity, quantity);
        QCOMPARE(sale->frameNumber, frameNumber);
    }

    void lensSaleForEveryType()
    {
        for (const QString &type : lensTypes().mid(1)) {
            // The coating contains a comma and a blank, so neither can mark where the type text
            // ends. For Progressive the full text is "Buy lens: 3, Grade: -0.00 Dsph = -0.75 Dcyl
            // Add 2.25 Type: Progressive Blue, Photochromic".
            const QString typeText = lensTypeText(type, "Blue, Photochromic");
            const QString grade = lensGradeText(type, "-0.00", "-0.75", "2.25");
            const QString text = lensSaleText(3, grade, typeText);
            QCOMPARE(text, "Buy lens: 3, Grade: " + grade + " Type: " + typeText);
            const auto sale = parseLensSale(text);
            QVERIFY(sale);
            QCOMPARE(sale->quantity, 3);
            QCOMPARE(sale->gradeText, grade);
            QCOMPARE(sale->typeText, typeText);
        }
    }

    void textsThatDoNotParse()
    {
        // A frame sale needs a quantity in digits and a frame number after it. These lines break
        // that in turn: a word for the quantity, nothing at all, a quantity alone, and a word
        // again after other text.
        QVERIFY(!parseFrameSale("Buy frame: two FR-1"));
        QVERIFY(!parseFrameSale("Buy frame:"));
        QVERIFY(!parseFrameSale("Buy frame: 2"));
        QVERIFY(!parseFrameSale("Cleaning, Buy frame: later"));
        // Here the colon after "Grade" and the whole type part are missing. In the next line the
        // form is right but the quantity is not a number.
        QVERIFY(!parseLensSale("Buy lens: 3, Grade -1.00"));
        QVERIFY(!parseLensSale("Buy lens: x, Grade: a Type: b"));
        // The phrase is recognised after other text too, so isFrameSale tells what kind of text it
        // is and does not promise that it parses.
        QVERIFY(isFrameSale("Note: Buy frame: 1 X"));
    }
};

// The code under test works on strings alone, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestStockKeys)
#include "test_stock_keys.moc"
