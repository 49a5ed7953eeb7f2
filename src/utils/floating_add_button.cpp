/*
 * Paints a round add button by hand and leaves its placing to a FloatingCorner, which the button
 * owns.
 */
#include "utils/floating_add_button.h"

#include "utils/app_colors.h"
#include "utils/drawn_icons.h"
#include "utils/floating_corner.h"

#include <QPainter>

FloatingAddButton::FloatingAddButton(QWidget *page) : QAbstractButton(page)
{
    setObjectName(QStringLiteral("floatingAddButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(diameter, diameter);
    // Comes after the fixed size, because the constructor places the button at once from its
    // current size.
    new FloatingCorner(this, margin);
    raise();
}

void FloatingAddButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft shadow under the disc, then the disc.
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QRectF(2, 4, diameter - 4, diameter - 4));
    p.setBrush(isDown() ? AppColors::orange800 : AppColors::mainColor);
    p.drawEllipse(QRectF(2, 1, diameter - 4, diameter - 4));
    const int glyph = 26;
    // The extra pixel upwards centres the glyph on the disc, not the widget: 14 + 13 and 1 + 26
    // both give 27.
    p.drawPixmap(QRect((diameter - glyph) / 2, (diameter - glyph) / 2 - 1, glyph, glyph),
                 DrawnIcons::pixmap(DrawnIcons::Glyph::Add, AppColors::white, glyph, devicePixelRatioF()));
}
