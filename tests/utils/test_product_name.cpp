#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/product_name.h"

#include <QImage>
#include <QLabel>
#include <QTest>

// The product name is drawn without a text document; it must look exactly
// like the two-coloured label it stands in for, wherever it is placed.
class TestProductName final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::loadAll() > 0); }
    void drawsTheRichTextLabelsPixels_data();
    void drawsTheRichTextLabelsPixels();
};

namespace {

QImage shot(QWidget &w, const QSize &size)
{
    w.resize(size);
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, AppColors::loginTitleBG);
    w.setPalette(palette);
    w.setAutoFillBackground(true);
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TestProductName::drawsTheRichTextLabelsPixels_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("head");
    QTest::addColumn<QColor>("tail");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("height");
    // The sign-in page's title bar; the side menu's header; a box lower than
    // the text (no centring below the top).
    QTest::newRow("sign-in bar") << 27 << AppColors::grey600 << AppColors::orange800 << QMargins(7, 0, 0, 0) << 40;
    QTest::newRow("menu header") << 33 << AppColors::grey400 << AppColors::orange800 << QMargins() << 65;
    QTest::newRow("tight box") << 27 << AppColors::grey600 << AppColors::orange800 << QMargins(3, 2, 1, 0) << 20;
}

void TestProductName::drawsTheRichTextLabelsPixels()
{
    QFETCH(int, pixelSize);
    QFETCH(QColor, head);
    QFETCH(QColor, tail);
    QFETCH(QMargins, margins);
    QFETCH(int, height);

    QLabel label;
    label.setFont(Fonts::lora(pixelSize));
    label.setTextFormat(Qt::RichText);
    label.setText(QStringLiteral("<span style=\"color:%1\">Brind</span><span style=\"color:%2\">ell</span>")
                      .arg(head.name(), tail.name()));
    label.setContentsMargins(margins);

    ProductName name(Fonts::lora(pixelSize), head, tail);
    name.setContentsMargins(margins);
    QCOMPARE(name.text(), QStringLiteral("Brindell"));
    QCOMPARE(name.sizeHint(), label.sizeHint());

    const QSize size(label.sizeHint().width() + 10, height);
    const QImage expected = shot(label, size);
    const QImage drawn = shot(name, size);
    QCOMPARE(drawn.size(), expected.size());
    QVERIFY2(drawn == expected, "the drawn name differs from the label's pixels");
}

QTEST_MAIN(TestProductName)
#include "test_product_name.moc"
