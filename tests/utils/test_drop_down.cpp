#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QFontInfo>
#include <QTest>

#include <memory>

// The kit's drop-down lists inside a real (offscreen) window.
class TestDropDown final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsStayInsideTheWindow_data();
    void listsStayInsideTheWindow();

private:
    std::unique_ptr<QWidget> m_window;
};

void TestDropDown::initTestCase()
{
    Fonts::loadAll();
}

void TestDropDown::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->setGeometry(100, 100, 800, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDropDown::cleanup()
{
    m_window.reset();
}

void TestDropDown::listsStayInsideTheWindow_data()
{
    QTest::addColumn<int>("boxTop");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("entry"); // %1: the entry's number
    const QString dark = QStringLiteral("QComboBox { color: white; background: %1; border: none; }"
                                        "QComboBox QAbstractItemView { color: white; background: %1;"
                                        " selection-background-color: %2; }")
                             .arg(AppColors::css(AppColors::grey800), AppColors::css(AppColors::mainColor));
    const QString sphere = QStringLiteral("+%1.00");
    QTest::newRow("42 spheres, box low in the window") << 500 << 42 << dark << sphere;
    QTest::newRow("42 spheres, box high in the window") << 40 << 42 << dark << sphere;
    QTest::newRow("three branches, mid window") << 280 << 3 << dark << sphere;
    QTest::newRow("no style sheet of its own") << 100 << 20 << QString() << sphere;
    // Entries wider than the box: the list widens, beside its scroll bar too.
    const QString wide = QStringLiteral("Select Branch of the North %1");
    QTest::newRow("wide entries") << 100 << 3 << dark << wide;
    QTest::newRow("wide entries that scroll") << 100 << 42 << dark << wide;
}

void TestDropDown::listsStayInsideTheWindow()
{
    QFETCH(int, boxTop);
    QFETCH(int, items);
    QFETCH(QString, sheet);
    QFETCH(QString, entry);
    auto *box = new QComboBox(m_window.get());
    for (int i = 0; i < items; ++i)
        box->addItem(entry.arg(i));
    box->setFont(Fonts::montserrat(17, QFont::Bold));
    box->setStyleSheet(sheet);
    DropDown::fit(box);
    box->setGeometry(300, boxTop, 160, 34);
    box->show();
    box->showPopup();
    QAbstractItemView *list = box->view();
    QWidget *popup = list->window();
    QTRY_VERIFY(popup->isVisible());

    // Poppins in the box's size and weight, rows of 32 pixels.
    const QFontInfo font(list->font());
    QCOMPARE(font.family(), QStringLiteral("Poppins"));
    QCOMPARE(font.pixelSize(), 17);
    QCOMPARE(font.weight(), 700);
    QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), DropDown::rowHeight);

    // Inside the window, as many rows as the limit lets show, beside the box.
    const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    const QRect shown = popup->geometry();
    QVERIFY2(window.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y())
                                                    .arg(shown.width()).arg(shown.height())));
    const int rows = std::min(items, box->maxVisibleItems());
    QCOMPARE(shown.height(), rows * DropDown::rowHeight);
    const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
    QVERIFY(shown.top() == boxRect.bottom() + 1 || shown.bottom() == boxRect.top() - 1);

    // The rows fill the popup: no band of another colour above or below.
    QCOMPARE(list->geometry(), popup->rect());
    // Rows beyond the limit scroll, and say so.
    QTRY_COMPARE(list->verticalScrollBar()->isVisible(), items > rows);
    // Every entry whole.
    for (int i = 0; i < items; ++i) {
        const QModelIndex at = list->model()->index(i, 0);
        QVERIFY2(list->visualRect(at).width() >= list->sizeHintForIndex(at).width(), qPrintable(box->itemText(i)));
    }
    box->hidePopup();
}

QTEST_MAIN(TestDropDown)
#include "test_drop_down.moc"
