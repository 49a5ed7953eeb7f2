/*
 * Builds a row of buttons and a spin box that drive one annotation view, with most icons painted
 * here from simple shapes. The constructor puts the view's current mode, colour, width and fill
 * into the controls before it connects their signals, so the set-up writes nothing back. From then
 * on control runs one way, from a control to the view: a change made to the view elsewhere does
 * not move the controls. The view is the context of the connections, so they end when it is
 * destroyed.
 */
#include "utils/annotation_tools.h"

#include "utils/annotation_view.h"
#include "utils/drawn_icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>
#include <QToolButton>

#include <functional>

namespace {

constexpr int kIconSize = 22;

// The parent owns the button, so callers may drop the pointer. The icon size is the one the glyphs
// are drawn for.
QToolButton *toolButton(QWidget *parent, const QString &name, const QString &tip, const QIcon &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QIcon glyph(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    // One pixmap for normal screens and one for double density, so the icon has a sharp version to
    // pick on either.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(DrawnIcons::drawn(kIconSize, ratio, paint));
    return icon;
}

QPen outline()
{
    return QPen(QColor(0x42, 0x42, 0x42), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QIcon modeIcon(AnnotationView::Mode mode)
{
    return glyph([mode](QPainter &p) {
        p.setPen(outline());
        switch (mode) {
        case AnnotationView::Mode::FreeHand: {
            QPainterPath path(QPointF(3, 17));
            path.cubicTo(7, 4, 11, 22, 14, 11);
            path.cubicTo(16, 5, 19, 8, 21, 6);
            p.drawPath(path);
            break;
        }
        case AnnotationView::Mode::Line:
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
            break;
        case AnnotationView::Mode::Rectangle:
            p.drawRect(QRectF(4, 6, 16, 12));
            break;
        case AnnotationView::Mode::Oval:
            p.drawEllipse(QRectF(3, 6, 18, 12));
            break;
        }
    });
}

QIcon swatch(const QColor &color)
{
    return glyph([color](QPainter &p) {
        // The thin grey ring keeps the white swatch visible on a light background.
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
        p.setBrush(color);
        p.drawEllipse(QRectF(4, 4, 16, 16));
    });
}

QIcon fillIcon()
{
    return glyph([](QPainter &p) {
        p.setPen(outline());
        // Pen and brush share one grey, which gives a solid square, unlike the outlined rectangle
        // of the drawing mode.
        p.setBrush(QColor(0x42, 0x42, 0x42));
        p.drawRect(QRectF(5, 5, 14, 14));
    });
}

QIcon undoIcon()
{
    return glyph([](QPainter &p) {
        p.setPen(outline());
        // The path runs right from the arrow's tip at (9, 7), bends round and ends at the lower
        // left; the two lines after it form the head at that tip.
        QPainterPath path(QPointF(9, 7));
        path.lineTo(17, 7);
        path.cubicTo(22, 7, 22, 17, 17, 17);
        path.lineTo(8, 17);
        p.drawPath(path);
        p.drawLine(QPointF(9, 7), QPointF(12, 4));
        p.drawLine(QPointF(9, 7), QPointF(12, 10));
    });
}

} // namespace

AnnotationTools::AnnotationTools(AnnotationView *view, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("annotationTools"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);

    // A button group is exclusive by default: checking one mode unchecks the one before.
    auto *modes = new QButtonGroup(this);
    const struct {
        AnnotationView::Mode mode;
        const char *name;
        const char *tip;
    } modeChoices[] = {
        {AnnotationView::Mode::FreeHand, "modeFreeHand", "Free hand"},
        {AnnotationView::Mode::Line, "modeLine", "Line"},
        {AnnotationView::Mode::Rectangle, "modeRectangle", "Rectangle"},
        {AnnotationView::Mode::Oval, "modeOval", "Oval"},
    };
    for (const auto &choice : modeChoices) {
        QToolButton *button = toolButton(this, QLatin1String(choice.name), QLatin1String(choice.tip),
                                         modeIcon(choice.mode));
        button->setCheckable(true);
        button->setChecked(view->mode() == choice.mode);
        modes->addButton(button);
        const AnnotationView::Mode mode = choice.mode;
        // toggled also fires for the button that goes off, so only the one switched on may set the
        // mode.
        connect(button, &QToolButton::toggled, view, [view, mode](bool on) {
            if (on)
                view->setMode(mode);
        });
        row->addWidget(button);
    }
    row->addSpacing(12);

    auto *colours = new QButtonGroup(this);
    const struct {
        QColor color;
        const char *name;
    } colourChoices[] = {
        {Qt::red, "colorRed"},     {Qt::black, "colorBlack"},   {Qt::blue, "colorBlue"},
        {QColor(0x2E, 0x7D, 0x32), "colorGreen"}, {Qt::yellow, "colorYellow"}, {Qt::white, "colorWhite"},
    };
    for (const auto &choice : colourChoices) {
        QToolButton *button = toolButton(this, QLatin1String(choice.name), choice.color.name(), swatch(choice.color));
        button->setCheckable(true);
        // A view colour outside this list leaves all the swatches unchecked until the user picks
        // one.
        button->setChecked(view->color() == choice.color);
        colours->addButton(button);
        const QColor color = choice.color;
        connect(button, &QToolButton::toggled, view, [view, color](bool on) {
            if (on)
                view->setColor(color);
        });
        row->addWidget(button);
    }
    row->addSpacing(12);

    auto *width = new QSpinBox(this);
    width->setObjectName(QStringLiteral("strokeWidth"));
    width->setToolTip(QStringLiteral("Stroke width"));
    width->setRange(1, 40);
    // Set after the range, so the box holds it to 1 to 40. A fraction is cut, 4.5 showing as 4,
    // while the view keeps 4.5 until the box changes.
    width->setValue(int(view->strokeWidth()));
    connect(width, &QSpinBox::valueChanged, view, [view](int value) { view->setStrokeWidth(value); });
    row->addWidget(width);

    QToolButton *fill = toolButton(this, QStringLiteral("fillShapes"), QStringLiteral("Fill"), fillIcon());
    fill->setCheckable(true);
    fill->setChecked(view->fill());
    connect(fill, &QToolButton::toggled, view, [view](bool on) { view->setFill(on); });
    row->addWidget(fill);
    // Takes up the spare width, which sets undo and clear apart at the far end of the row.
    row->addStretch(1);

    QToolButton *undo = toolButton(this, QStringLiteral("undoShape"), QStringLiteral("Undo"), undoIcon());
    connect(undo, &QToolButton::clicked, view, [view] { view->undo(); });
    row->addWidget(undo);
    QToolButton *clear = toolButton(this, QStringLiteral("clearShapes"), QStringLiteral("Clear"),
                                    DrawnIcons::icon(DrawnIcons::Glyph::Delete, QColor(0x42, 0x42, 0x42), kIconSize));
    connect(clear, &QToolButton::clicked, view, [view] { view->clear(); });
    row->addWidget(clear);
}
