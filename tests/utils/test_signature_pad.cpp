/*
 * Draws strokes on a SignaturePad through the fixture's drawStroke and sign, then reads back its
 * stroke state and its PNG capture. Captures are compared byte for byte with those of a second
 * pad, blank or drawn in another way, or decoded to look at size, background and ink. Each test
 * makes its own pads, so no state passes between them.
 */
#include "utils/signature_pad.h"

#include "pages/view_record/signed_form/form_fixture.h"

#include <QImage>
#include <QTest>

using FormTest::drawStroke;

// The pad's stroke model: what counts as a signature, clearing, and the
// captured picture (the model rendered, not the widget on screen).
class TestSignaturePad final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void holdsStroke_data();
    void holdsStroke();
    void clearEmptiesThePad();
    void captureIsThePadAtRatioOne();
    void captureFollowsEveryStroke();
    void fasterStrokesAreThinner();

private:
    static int darkPixels(const QByteArray &png);
};

void TestSignaturePad::holdsStroke_data()
{
    QTest::addColumn<QList<QList<QPointF>>>("strokes");
    QTest::addColumn<bool>("holds");
    QTest::newRow("nothing") << QList<QList<QPointF>>{} << false;
    QTest::newRow("a tap: a dot") << QList<QList<QPointF>>{{{50, 50}}} << false;
    QTest::newRow("moves back to where it began") << QList<QList<QPointF>>{{{50, 50}, {50, 50}}} << false;
    // Two strokes, a tap and then a line: one real line is enough, whatever taps came before it.
    QTest::newRow("taps, then a line") << QList<QList<QPointF>>{{{10, 10}}, {{20, 20}, {80, 40}}} << true;
    QTest::newRow("a short line") << QList<QList<QPointF>>{{{50, 50}, {51, 50}}} << true;
}

void TestSignaturePad::holdsStroke()
{
    QFETCH(QList<QList<QPointF>>, strokes);
    QFETCH(bool, holds);
    SignaturePad pad;
    for (const QList<QPointF> &s : strokes)
        drawStroke(&pad, s);
    QCOMPARE(pad.holdsStroke(), holds);
    // Taps count as strokes even though they do not make a signature: a single tap gives a count
    // of 1 with holdsStroke still false.
    QCOMPARE(pad.strokeCount(), strokes.size());
}

void TestSignaturePad::clearEmptiesThePad()
{
    SignaturePad pad;
    FormTest::sign(&pad);
    QVERIFY(pad.holdsStroke());
    const QByteArray blank = SignaturePad().capturePng();
    QVERIFY(pad.capturePng() != blank);
    pad.clear();
    QVERIFY(!pad.holdsStroke());
    QCOMPARE(pad.capturePng(), blank);
}

void TestSignaturePad::captureFollowsEveryStroke()
{
    // The pad captures itself while idle after the pen lifts; a later
    // stroke or a clear must not leave that capture standing.
    const QList<QPointF> second{{30, 80}, {120, 20}, {200, 90}};
    // The reference pad: both strokes are drawn with no wait between them, and the capture is
    // taken once at the end.
    SignaturePad straight;
    FormTest::sign(&straight);
    drawStroke(&straight, second);
    const QByteArray expected = straight.capturePng();

    SignaturePad idled;
    FormTest::sign(&idled);
    // Runs the event loop for a moment, so that the capture made while idle can take place before
    // the second stroke.
    QTest::qWait(20);
    const QByteArray first = idled.capturePng();
    drawStroke(&idled, second);
    // Shows that the second stroke does change the picture. Otherwise the next comparison would
    // pass with an outdated capture too.
    QVERIFY(first != expected);
    QCOMPARE(idled.capturePng(), expected);
    QTest::qWait(20);
    QCOMPARE(idled.capturePng(), expected);
    idled.clear();
    QTest::qWait(20);
    QCOMPARE(idled.capturePng(), SignaturePad().capturePng());
}

void TestSignaturePad::captureIsThePadAtRatioOne()
{
    // Never shown: the capture does not depend on the widget being painted.
    SignaturePad pad;
    FormTest::sign(&pad);
    const QByteArray png = pad.capturePng();
    QVERIFY(png.startsWith(QByteArray::fromHex("89504e470d0a1a0a")));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(250, 100));
    QCOMPARE(image.devicePixelRatio(), 1.0);
    QCOMPARE(image.pixel(0, 0), 0xFFEEEEEEu);
    // The last pixel of a 250 by 100 picture. Together with the first it shows the opaque grey
    // background reaching opposite corners.
    QCOMPARE(image.pixel(249, 99), 0xFFEEEEEEu);
    QVERIFY(darkPixels(png) > 50);
}

void TestSignaturePad::fasterStrokesAreThinner()
{
    const QList<QPointF> line{{10, 50}, {60, 50}, {110, 50}, {160, 50}, {210, 50}, {240, 50}};
    SignaturePad slow;
    // Both pads get the same points; only the last argument differs, 400 for the slow stroke and 1
    // for the fast one.
    drawStroke(&slow, line, 400);
    SignaturePad fast;
    drawStroke(&fast, line, 1);
    // Slow: near 5 pixels wide; fast: near 0.8.
    const int slowInk = darkPixels(slow.capturePng());
    const int fastInk = darkPixels(fast.capturePng());
    // Widths of 5 and 0.8 would give about six times the ink, so asking for three times leaves
    // room for round ends and soft edges.
    QVERIFY2(slowInk > 3 * fastInk, qPrintable(QStringLiteral("%1 vs %2").arg(slowInk).arg(fastInk)));
}

// Counts pixels with a grey value below 128. The background, at 238, stays out. Data that does not
// decode gives an image of height 0, and so a count of 0.
int TestSignaturePad::darkPixels(const QByteArray &png)
{
    const QImage image = QImage::fromData(png, "PNG");
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

QTEST_MAIN(TestSignaturePad)
#include "test_signature_pad.moc"
