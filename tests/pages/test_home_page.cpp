/*
 * Builds the home page from values placed in a shared preferences store, then checks its label
 * texts and fonts, its geometry and its painted colours. initTestCase runs once before the tests:
 * it opens the store on a temporary file, then prepares AccInfo and the fonts. Both tests write
 * through AccInfo::acc, clearing the store first and filling it before they construct HomePage,
 * because a page already made ignores later changes. The text cases come from a data table, while
 * the layout test shows the page at 880 by 650 and samples a grabbed image.
 */
#include "pages/home_page.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/title_bar.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestHomePage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void texts_data();
    void texts();
    void layoutAndPicture();

private:
    // QTemporaryDir deletes the directory with itself, so the preferences file lasts as long as
    // the test object and is not left behind.
    QTemporaryDir m_dir;
};

void TestHomePage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    Fonts::loadAll();
}

void TestHomePage::texts_data()
{
    QTest::addColumn<QVariant>("name");       // invalid: missing from the store
    QTest::addColumn<QVariant>("department"); // invalid: missing from the store
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<QString>("departmentText");
    // 15 goes with the long no-access sentence, 24 with the other rows.
    QTest::addColumn<int>("departmentSize");

    QTest::newRow("dental") << QVariant(QStringLiteral("Ana Cruz")) << QVariant(QStringLiteral("Dental"))
                            << "Ana Cruz!" << " DENTAL" << 24;
    QTest::newRow("optical") << QVariant(QStringLiteral("Ben")) << QVariant(QStringLiteral("Optical"))
                             << "Ben!" << " OPTICAL" << 24;
    QTest::newRow("no access") << QVariant(QStringLiteral("Cora")) << QVariant(QStringLiteral("None"))
                               << "Cora!" << " NO ACCESS, CONTACT YOUR ADMINISTRATOR" << 15;
    // Missing values read as the text "null"; only "None" exactly means no access.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << "null!" << " NULL" << 24;
    QTest::newRow("none in lower case") << QVariant(QStringLiteral("Dee")) << QVariant(QStringLiteral("none"))
                                        << "Dee!" << " NONE" << 24;
}

void TestHomePage::texts()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, department);
    QFETCH(QString, nameText);
    QFETCH(QString, departmentText);
    QFETCH(int, departmentSize);

    PreferencesStore &store = *AccInfo::acc;
    // One store serves every row: without clearing, "nothing stored" would still find Cora and
    // None from the row before it.
    store.clear();
    // An invalid variant writes nothing, which leaves the key absent instead of holding an empty
    // text.
    if (name.isValid())
        store.setString(SessionKeys::name, name.toString());
    if (department.isValid())
        store.setString(SessionKeys::department, department.toString());

    HomePage page;
    auto *welcome = page.findChild<QLabel *>(QStringLiteral("welcomeText"));
    auto *shownName = page.findChild<QLabel *>(QStringLiteral("nameText"));
    auto *dept = page.findChild<QLabel *>(QStringLiteral("departmentText"));
    QVERIFY(welcome && shownName && dept);

    QCOMPARE(welcome->text(), QStringLiteral("Welcome,"));
    QCOMPARE(welcome->font().pixelSize(), 26);
    QCOMPARE(welcome->font().weight(), QFont::Normal);
    QCOMPARE(shownName->text(), nameText);
    QCOMPARE(shownName->font().pixelSize(), 32);
    QCOMPARE(shownName->font().weight(), QFont::Bold);
    QCOMPARE(dept->text(), departmentText);
    QCOMPARE(dept->font().pixelSize(), departmentSize);
    QCOMPARE(dept->font().weight(), QFont::Normal);
    for (QLabel *label : {welcome, shownName, dept})
        QCOMPARE(label->font().family(), QStringLiteral("Poppins"));

    // What the page read stays its own: a later change of the store does
    // not reach a page already made.
    store.setString(SessionKeys::department, QStringLiteral("Optical"));
    QCOMPARE(dept->text(), departmentText);
}

void TestHomePage::layoutAndPicture()
{
    AccInfo::acc->clear();
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
    AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Dental"));
    HomePage page;
    page.resize(880, 650);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    auto *bar = page.findChild<TitleBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(0, 0, 880, 30));
    auto *welcome = page.findChild<QLabel *>(QStringLiteral("welcomeText"));
    QCOMPARE(welcome->geometry().left(), 35);
    QCOMPARE(welcome->geometry().top(), 30 + 35);

    auto *picture = page.findChild<QWidget *>(QStringLiteral("userPicture"));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(90, 90));
    // QRect::right() is left plus width minus 1: a 90 wide picture starting at 755 ends at 844, 35
    // pixels short of the page's edge.
    QCOMPARE(picture->geometry().right(), 880 - 35 - 1);
    QCOMPARE(picture->geometry().top(), 30 + 35);

    // A grab is measured in device pixels, so the layout coordinates used below fit it at a device
    // pixel ratio of 1.
    const QImage shot = page.grab().toImage();
    // The bar has no colour of its own: the gradient's top shows through.
    const QColor barPixel(shot.pixel(200, 2));
    // Two steps of tolerance per channel take up rounding and the gradient's small change by the
    // third row.
    QVERIFY(qAbs(barPixel.red() - AppColors::pageGradientTop.red()) <= 2);
    QVERIFY(qAbs(barPixel.green() - AppColors::pageGradientTop.green()) <= 2);
    QVERIFY(qAbs(barPixel.blue() - AppColors::pageGradientTop.blue()) <= 2);
    const QColor bottom(shot.pixel(200, 649));
    QVERIFY(qAbs(bottom.red() - AppColors::deepOrangeAccent.red()) <= 2);
    QVERIFY(qAbs(bottom.green() - AppColors::deepOrangeAccent.green()) <= 2);
    // The picture is round: its centre is painted from the image, the corner
    // of its square is the gradient behind.
    const QPoint origin = picture->geometry().topLeft();
    // For a circle of radius 45 in the 90 pixel square, (45, 6) lies 39 from the middle and so
    // inside, while (2, 2) lies about 61 away and so outside.
    const QColor centre(shot.pixel(origin + QPoint(45, 6)));
    const QColor corner(shot.pixel(origin + QPoint(2, 2)));
    QCOMPARE(centre, QColor(0xEC, 0xEF, 0xF1));
    QVERIFY(corner.red() > 200 && corner.blue() < 120); // orange, not the picture's grey
}

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
