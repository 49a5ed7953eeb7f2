// A page's pictures come from one icon per file for the whole program: an
// icon made anew from a file is drawn anew and held again in the toolkit's
// pixmap cache, so a page opened fifty times held fifty sets of its pictures.

#include "pages/view_record/view_record.h"
#include "utils/assets.h"

#include "support/page_test.h"

#include <QIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestAssetsIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneIconPerPicture_data();
    void oneIconPerPicture();
    void viewersShareTheirPictures();
};

void TestAssetsIcon::oneIconPerPicture_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("SVG") << QStringLiteral("images/back_arrow.svg");
    QTest::newRow("PNG") << QStringLiteral("images/user_icon.png");
}

void TestAssetsIcon::oneIconPerPicture()
{
    QFETCH(QString, picture);
    const QIcon first = Assets::icon(picture);
    const QIcon again = Assets::icon(picture);
    QVERIFY(!first.isNull());
    QCOMPARE(again.cacheKey(), first.cacheKey());
    // Drawn once: the second use gets the pixmap the first one drew.
    QCOMPARE(again.pixmap(QSize(28, 28)).cacheKey(), first.pixmap(QSize(28, 28)).cacheKey());
    // A fresh icon of the same file draws its own (what each opening of a
    // page used to do).
    QVERIFY(QIcon(Assets::path(picture)).pixmap(QSize(28, 28)).cacheKey() != first.pixmap(QSize(28, 28)).cacheKey());
}

void TestAssetsIcon::viewersShareTheirPictures()
{
    QTemporaryDir dir;
    PageTest::openSession(dir);
    PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"));
    ViewRecord one;
    ViewRecord two;
    const QList<QToolButton *> buttons = one.findChildren<QToolButton *>();
    QVERIFY(!buttons.isEmpty());
    int withIcon = 0;
    for (QToolButton *button : buttons) {
        if (button->objectName().isEmpty() || button->icon().isNull())
            continue;
        auto *same = two.findChild<QToolButton *>(button->objectName());
        QVERIFY2(same, qPrintable(button->objectName()));
        QCOMPARE(same->icon().cacheKey(), button->icon().cacheKey());
        ++withIcon;
    }
    QVERIFY(withIcon >= 2);
}

QTEST_MAIN(TestAssetsIcon)
#include "test_assets_icon.moc"
