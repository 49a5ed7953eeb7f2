#include "utils/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

// The shipped files, as the pages ask for them: each weight a page sets must
// resolve to a file of that weight, not to the nearest one.
class TestFonts final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyWeightHasItsOwnFile_data();
    void everyWeightHasItsOwnFile();
};

void TestFonts::initTestCase()
{
    QVERIFY(Fonts::loadAll() > 0);
}

void TestFonts::everyWeightHasItsOwnFile_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("style");
    QTest::newRow("Poppins 300") << Fonts::poppins(15, QFont::Light) << "Poppins" << 300 << "Light";
    QTest::newRow("Poppins 400") << Fonts::poppins(15) << "Poppins" << 400 << "Regular";
    QTest::newRow("Poppins 500 (names, branches)") << Fonts::poppins(17, QFont::Medium) << "Poppins" << 500
                                                   << "Medium";
    QTest::newRow("Poppins 600 (balance, details)") << Fonts::poppins(17, QFont::DemiBold) << "Poppins" << 600
                                                    << "SemiBold";
    QTest::newRow("Poppins 700") << Fonts::poppins(15, QFont::Bold) << "Poppins" << 700 << "Bold";
    QTest::newRow("Montserrat 900") << Fonts::message(15) << "Montserrat" << 900 << "Black";
    QTest::newRow("Montserrat 700") << Fonts::montserrat(15, QFont::Bold) << "Montserrat" << 700 << "Bold";
    QTest::newRow("Lora 400") << Fonts::lora(27) << "Lora" << 400 << "Regular";
}

void TestFonts::everyWeightHasItsOwnFile()
{
    QFETCH(QFont, font);
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(QString, style);
    QVERIFY(QFontDatabase::styles(family).contains(style));
    const QFontInfo resolved(font);
    QCOMPARE(resolved.family(), family);
    QCOMPARE(resolved.weight(), weight);
    QCOMPARE(resolved.styleName(), style);
}

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
