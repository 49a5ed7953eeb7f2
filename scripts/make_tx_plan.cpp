// Draws assets/images/tx_plan.jpg, the picture the treatment-plan page draws
// over: both dental arches seen from above, each tooth with its two-digit
// (FDI) number, the patient's right on the viewer's left. The JPEG is
// committed; run this only to redraw it:
//
//     ninja -C build brindell_make_tx_plan
//     QT_QPA_PLATFORM=offscreen build/brindell_make_tx_plan assets/images/tx_plan.jpg
//
// The numbers are set in Poppins from assets/fonts when it is there.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <vector>

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr qreal kCentreX = kWidth / 2.0;
constexpr qreal kArchA = 390; // half the width of an arch
constexpr qreal kArchB = 265; // its depth
constexpr qreal kUpperCentreY = 405;
constexpr qreal kLowerCentreY = 430;
constexpr qreal kFirstAngle = 8; // degrees above the arch's open end

const QColor kInk(0x42, 0x42, 0x42);
const QColor kOutline(0x61, 0x61, 0x61);
const QColor kToothFill(0xFA, 0xFA, 0xFA);

// A tooth by its place in a quadrant, 1 (central incisor) to 8 (third molar):
// its share of the arch's length and its depth across the arch.
qreal toothWidth(int place)
{
    static const qreal widths[] = {0.80, 0.66, 0.72, 0.70, 0.68, 1.0, 0.95, 0.88};
    return widths[place - 1];
}

qreal toothDepth(int place)
{
    static const qreal depths[] = {34, 32, 38, 44, 44, 60, 58, 54};
    return depths[place - 1];
}

struct ArchPoint {
    QPointF at;
    qreal normalDegrees; // pointing away from the arch's centre
};

// The arch as half an ellipse; `up` for the upper one, whose front teeth are
// at the top. `t` runs from 0 (viewer's left end) to 1 (right end) by length.
class Arch {
public:
    Arch(qreal centreY, bool up) : m_centreY(centreY), m_up(up)
    {
        constexpr int steps = 2000;
        QPointF previous = point(angleAt(0));
        m_lengths.push_back(0);
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = point(angleAt(qreal(i) / steps));
            m_lengths.push_back(m_lengths.back() + QLineF(previous, p).length());
            previous = p;
        }
    }

    qreal length() const { return m_lengths.back(); }

    ArchPoint at(qreal t) const
    {
        const qreal wanted = t * m_lengths.back();
        size_t i = 0;
        while (i + 1 < m_lengths.size() && m_lengths[i + 1] < wanted)
            ++i;
        const qreal u = qreal(i) / (m_lengths.size() - 1);
        const qreal angle = angleAt(u);
        const QPointF p = point(angle);
        // The outward normal of the ellipse at that angle.
        const qreal rad = qDegreesToRadians(angle);
        const qreal nx = qCos(rad) / kArchA;
        const qreal ny = (m_up ? -qSin(rad) : qSin(rad)) / kArchB;
        return {p, qRadiansToDegrees(qAtan2(ny, nx))};
    }

private:
    static qreal angleAt(qreal u) { return 180 - kFirstAngle - u * (180 - 2 * kFirstAngle); }
    QPointF point(qreal degrees) const
    {
        const qreal rad = qDegreesToRadians(degrees);
        const qreal dy = kArchB * qSin(rad);
        return {kCentreX + kArchA * qCos(rad), m_up ? m_centreY - dy : m_centreY + dy};
    }

    qreal m_centreY;
    bool m_up;
    std::vector<qreal> m_lengths;
};

void drawTooth(QPainter &p, const ArchPoint &where, int place, qreal length)
{
    p.save();
    p.translate(where.at);
    p.rotate(where.normalDegrees);
    // Local x points away from the arch's centre, y along the arch.
    const qreal depth = toothDepth(place);
    const QRectF body(-depth / 2, -length / 2, depth, length);
    p.setPen(QPen(kOutline, 2));
    p.setBrush(kToothFill);
    p.drawRoundedRect(body, place <= 3 ? length / 2.2 : 12, place <= 3 ? depth / 2.2 : 12);
    p.setPen(QPen(kOutline.lighter(140), 1.5));
    if (place >= 6) { // the cusps of a molar
        p.drawLine(QPointF(-depth / 3, 0), QPointF(depth / 3, 0));
        p.drawLine(QPointF(0, -length / 3.5), QPointF(0, length / 3.5));
    } else if (place >= 4) { // the groove of a premolar
        p.drawLine(QPointF(0, -length / 3.5), QPointF(0, length / 3.5));
    }
    p.restore();
}

void drawNumber(QPainter &p, const ArchPoint &where, int place, int number)
{
    const qreal rad = qDegreesToRadians(where.normalDegrees);
    const qreal reach = toothDepth(place) / 2 + 24;
    const QPointF centre = where.at + QPointF(qCos(rad), qSin(rad)) * reach;
    p.setPen(kInk);
    p.drawText(QRectF(centre - QPointF(20, 14), QSizeF(40, 28)), Qt::AlignCenter, QString::number(number));
}

// One arch, from the viewer's left: the patient's right quadrant from its
// third molar in, then the left quadrant out.
void drawArch(QPainter &p, const Arch &arch, int rightQuadrant, int leftQuadrant)
{
    std::vector<int> numbers;
    for (int place = 8; place >= 1; --place)
        numbers.push_back(rightQuadrant * 10 + place);
    for (int place = 1; place <= 8; ++place)
        numbers.push_back(leftQuadrant * 10 + place);
    qreal total = 0;
    for (int n : numbers)
        total += toothWidth(n % 10);
    // Teeth take 94% of the arch; the rest is the gap between them.
    const qreal gapShare = 0.06 / numbers.size();
    qreal covered = 0;
    for (int n : numbers) {
        const int place = n % 10;
        const qreal share = toothWidth(place) / total * 0.94;
        const ArchPoint where = arch.at(covered + gapShare / 2 + share / 2);
        drawTooth(p, where, place, share * arch.length());
        drawNumber(p, where, place, n);
        covered += share + gapShare;
    }
}

QString family(const QString &file, const QString &fallback)
{
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? fallback : families.first();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: brindell_make_tx_plan <output.jpg>\n";
        return 2;
    }
    const QString fonts = QStringLiteral(BRINDELL_SOURCE_DIR "/assets/fonts/");
    const QString regular = family(fonts + QStringLiteral("Poppins-Medium.ttf"), QStringLiteral("DejaVu Sans"));
    const QString bold = family(fonts + QStringLiteral("Poppins-SemiBold.ttf"), regular);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QFont title(bold);
    title.setPixelSize(34);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(kInk);
    p.drawText(QRectF(0, 18, kWidth, 50), Qt::AlignCenter, QStringLiteral("TREATMENT PLAN"));

    QFont label(regular);
    label.setPixelSize(20);
    label.setWeight(QFont::Medium);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(label);
    p.setPen(kOutline.lighter(130));
    const qreal middle = (kUpperCentreY + kLowerCentreY) / 2;
    p.drawText(QRectF(0, kUpperCentreY - 150, kWidth, 30), Qt::AlignCenter, QStringLiteral("UPPER"));
    p.drawText(QRectF(0, kLowerCentreY + 120, kWidth, 30), Qt::AlignCenter, QStringLiteral("LOWER"));
    p.drawText(QRectF(24, middle - 15, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("RIGHT"));
    p.drawText(QRectF(kWidth - 224, middle - 15, 200, 30), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("LEFT"));
    p.setPen(QPen(kOutline.lighter(160), 1.5, Qt::DashLine));
    p.drawLine(QPointF(kCentreX, kUpperCentreY - 100), QPointF(kCentreX, kLowerCentreY + 100));
    p.drawLine(QPointF(kCentreX - 120, middle), QPointF(kCentreX + 120, middle));

    QFont numbers(regular);
    numbers.setPixelSize(19);
    numbers.setWeight(QFont::Medium);
    p.setFont(numbers);
    drawArch(p, Arch(kUpperCentreY, true), 1, 2);
    drawArch(p, Arch(kLowerCentreY, false), 4, 3);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 92)) {
        err << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
