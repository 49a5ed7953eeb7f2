/*
 * Paints icons from vector shapes laid out in a square of 24 units and keeps the finished pictures
 * for reuse. icon() asks pixmap() for two resolutions, and pixmap() goes through kept(), which
 * looks for an equal picture and calls drawn() only when there is none. drawn() prepares a
 * transparent, scaled canvas and hands its painter to the callback, here draw() with one glyph.
 * The kept pictures sit in one static list without a lock, so these functions belong on the GUI
 * thread.
 */
#include "utils/drawn_icons.h"

#include <QFont>
#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace {

// Joins a round head and a body with curved shoulders into one path. The sides stop 3 units below
// shoulderY and the curves rise to 1.5 above it at cx. For Person the head spans y 4 to 12 and the
// body runs from 13.5 down to 20.
QPainterPath personPath(qreal cx, qreal headY, qreal headR, qreal left, qreal right,
                        qreal shoulderY, qreal bottom)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, headY), headR, headR);
    QPainterPath body;
    body.moveTo(left, bottom);
    body.lineTo(left, shoulderY + 3);
    body.cubicTo(left, shoulderY, cx - 4, shoulderY - 1.5, cx, shoulderY - 1.5);
    body.cubicTo(cx + 4, shoulderY - 1.5, right, shoulderY, right, shoulderY + 3);
    body.lineTo(right, bottom);
    body.closeSubpath();
    return path.united(body);
}

// Three strokes through the centre at 90, 150 and 210 degrees make six arms 60 degrees apart. The
// caller sets the pen.
void drawAsterisk(QPainter &p, QPointF centre, qreal radius)
{
    for (int i = 0; i < 3; ++i) {
        // Saved and restored in each round, so the shifts and turns do not add up.
        p.save();
        p.translate(centre);
        p.rotate(90 + i * 60);
        p.drawLine(QPointF(-radius, 0), QPointF(radius, 0));
        p.restore();
    }
}

// The text glyphs, bold and centred in the 24-unit square.
void drawGlyphText(QPainter &p, const QColor &color, const QString &text, qreal unitSize)
{
    QFont font = p.font();
    font.setWeight(QFont::Bold);
    // Fonts take whole pixel sizes: draw ten times larger and scale down.
    font.setPixelSize(int(unitSize * 10));
    // Under this scale the 240 unit square below is the 24 unit one again: a unitSize of 10 is set
    // as a 100 pixel font and comes out 10 units high.
    p.save();
    p.scale(0.1, 0.1);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, 240, 240), Qt::AlignCenter, text);
    p.restore();
}

// Starts with a filled brush and no outline; a case that needs strokes switches the pen and brush
// itself. The painter's state is not restored at the end, so a caller that goes on drawing must
// set its own.
void draw(QPainter &p, DrawnIcons::Glyph glyph, const QColor &color)
{
    using DrawnIcons::Glyph;
    const QPen stroke(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    switch (glyph) {
    case Glyph::Person:
        p.drawPath(personPath(12, 8, 4, 4, 20, 15, 20));
        break;
    case Glyph::AccountCircle: {
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 9.5), 3, 3);
        QPainterPath shoulders;
        shoulders.moveTo(6.5, 17.5);
        shoulders.cubicTo(8, 15, 10, 14.5, 12, 14.5);
        shoulders.cubicTo(14, 14.5, 16, 15, 17.5, 17.5);
        shoulders.cubicTo(16, 19.2, 14, 20, 12, 20);
        shoulders.cubicTo(10, 20, 8, 19.2, 6.5, 17.5);
        p.drawPath(shoulders);
        break;
    }
    case Glyph::Lock: {
        p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(8, 10);
        shackle.lineTo(8, 7);
        // Starts at the left end of the box, (8, 7), and the negative sweep runs clockwise over
        // the top to (16, 7), where the right leg begins.
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 10);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // This mode erases what lies under the shape, so the keyhole is a real hole showing the
        // background. Only the opacity of the white brush matters, not its colour.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawEllipse(QPointF(12, 15.5), 1.6, 1.6);
        // Back to normal painting, or later shapes on this painter would erase too.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case Glyph::Password:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        drawAsterisk(p, QPointF(5, 10), 2.8);
        drawAsterisk(p, QPointF(12, 10), 2.8);
        drawAsterisk(p, QPointF(19, 10), 2.8);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(2, 17, 20, 2));
        break;
    case Glyph::AddModerator: {
        QPainterPath shield;
        shield.moveTo(11, 2);
        shield.lineTo(19, 5);
        shield.lineTo(19, 11);
        shield.cubicTo(19, 16, 15.5, 20, 11, 22);
        shield.cubicTo(6.5, 20, 3, 16, 3, 11);
        shield.lineTo(3, 5);
        shield.closeSubpath();
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPath(shield);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(17, 14, 2, 8));
        p.drawRect(QRectF(14, 17, 8, 2));
        break;
    }
    case Glyph::Edit: {
        // The shaft and the end piece are separate polygons with a narrow gap between them, which
        // keeps them apart at small sizes.
        QPolygonF pencil;
        pencil << QPointF(3, 21) << QPointF(3, 17.25) << QPointF(14.06, 6.19) << QPointF(17.81, 9.94)
               << QPointF(6.75, 21);
        p.drawPolygon(pencil);
        QPolygonF cap;
        cap << QPointF(15.13, 5.12) << QPointF(17.25, 3) << QPointF(21, 6.75) << QPointF(18.88, 8.87);
        p.drawPolygon(cap);
        break;
    }
    case Glyph::DoneDownload:
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF() << QPointF(5.5, 10.5) << QPointF(10, 15) << QPointF(18.5, 6.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(5, 18, 14, 2));
        break;
    case Glyph::Delete:
        p.drawRoundedRect(QRectF(6, 7, 12, 14), 1.5, 1.5);
        p.drawRect(QRectF(5, 4, 14, 2));
        p.drawRect(QRectF(9.5, 3, 5, 2));
        break;
    case Glyph::Home: {
        QPolygonF house;
        house << QPointF(12, 3) << QPointF(22, 12) << QPointF(19, 12) << QPointF(19, 20) << QPointF(14, 20)
              << QPointF(14, 14) << QPointF(10, 14) << QPointF(10, 20) << QPointF(5, 20) << QPointF(5, 12)
              << QPointF(2, 12);
        p.drawPolygon(house);
        break;
    }
    case Glyph::Add:
        p.drawRect(QRectF(11, 5, 2, 14));
        p.drawRect(QRectF(5, 11, 14, 2));
        break;
    case Glyph::Remove:
        p.drawRect(QRectF(5, 11, 14, 2));
        break;
    case Glyph::Email:
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The flap's lines are cut out of the filled envelope, like the keyhole of the lock.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawPolyline(QPolygonF() << QPointF(4.5, 7.5) << QPointF(12, 12.5) << QPointF(19.5, 7.5));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case Glyph::Clear:
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Money:
        drawGlyphText(p, color, QStringLiteral("$"), 20);
        break;
    case Glyph::Numbers:
        drawGlyphText(p, color, QStringLiteral("123"), 10);
        break;
    case Glyph::Letters:
        drawGlyphText(p, color, QStringLiteral("Abc"), 10);
        break;
    case Glyph::Calendar: {
        QPainterPath sheet;
        sheet.addRoundedRect(QRectF(3, 4, 18, 17), 2, 2);
        QPainterPath inside;
        inside.addRect(QRectF(5, 9, 14, 10));
        // Subtracting the inner rectangle leaves a frame 2 units wide at the sides and bottom and
        // 5 at the top; the rings and the day square are drawn over it.
        p.drawPath(sheet.subtracted(inside));
        p.drawRoundedRect(QRectF(6.5, 2, 2, 4), 1, 1);
        p.drawRoundedRect(QRectF(15.5, 2, 2, 4), 1, 1);
        p.drawRect(QRectF(7, 11, 3, 3));
        break;
    }
    }
}

} // namespace

namespace DrawnIcons {

QPixmap pixmap(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio)
{
    // The glyph's number makes the name, so other users of kept() need names that do not collide
    // with "glyph-" and a number. Capturing the colour by reference works because kept() calls the
    // function before it returns.
    return kept(QStringLiteral("glyph-%1").arg(int(glyph)), color, size, devicePixelRatio,
                [glyph, &color](QPainter &p) { draw(p, glyph, color); });
}

// Gives the icon a picture for ordinary and for double-density screens: at size 20 these are 20
// and 40 real pixels wide, both 20 logical ones.
QIcon icon(Glyph glyph, const QColor &color, int size)
{
    QIcon result;
    result.addPixmap(pixmap(glyph, color, size, 1.0));
    result.addPixmap(pixmap(glyph, color, size, 2.0));
    return result;
}

QPixmap drawn(int size, qreal devicePixelRatio, const std::function<void(QPainter &)> &paint)
{
    QPixmap image(QSize(size, size) * devicePixelRatio);
    // Set before the painter opens, so that it works in logical pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until it is filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24 units onto the logical size: at size 48 and ratio 2 the scale is 2, and the
    // picture has 96 real pixels a side.
    p.scale(size / 24.0, size / 24.0);
    paint(p);
    return image;
}

// The callback runs only when no equal picture is kept, so the name must identify what it draws:
// two different drawings under one name, colour, size and ratio would both show the first.
QPixmap kept(const QString &name, const QColor &color, int size, qreal devicePixelRatio,
             const std::function<void(QPainter &)> &paint)
{
    struct Key {
        QString name;
        QRgb color;
        int size;
        qreal ratio;
        bool operator==(const Key &) const = default;
    };
    // The program draws a few dozen glyphs in a few colours at a few sizes.
    constexpr qsizetype kMostKept = 96;
    static QList<std::pair<Key, QPixmap>> pictures;
    // rgba() includes the opacity, so colours that differ only in alpha are kept apart.
    const Key key{name, color.rgba(), size, devicePixelRatio};
    for (const auto &[known, picture] : std::as_const(pictures))
        if (known == key)
            return picture;
    const QPixmap picture = drawn(size, devicePixelRatio, paint);
    // Once the list is full nothing is thrown out; further pictures are returned as usual but
    // drawn again at the next request.
    if (pictures.size() < kMostKept)
        pictures.append({key, picture});
    return picture;
}

} // namespace DrawnIcons
