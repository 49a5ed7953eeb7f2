/*
 * Draws a thin line along the bottom of a rectangle, for the widget itself and for delegates
 * through the same static function.
 */
#include "utils/divider.h"

#include "utils/app_colors.h"

#include <QPainter>

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintBelow(QPainter *painter, const QRect &rowRect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(AppColors::grey800, thickness));
    // Half the thickness up from the lower edge, so the stroke stays inside the row: with bottom()
    // at 39, y is 39.7 and the line covers 39.4 to 40.
    const qreal y = rowRect.bottom() + 1 - thickness / 2;
    painter->drawLine(QPointF(rowRect.left(), y), QPointF(rowRect.right() + 1, y));
    painter->restore();
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBelow(&p, rect());
}
