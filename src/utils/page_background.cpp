#include "utils/page_background.h"

#include "utils/app_colors.h"

#include <QLinearGradient>
#include <QPainter>

GradientBackground::GradientBackground(QWidget *parent) : QWidget(parent) {}

void GradientBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, AppColors::pageGradientTop);
    gradient.setColorAt(1, AppColors::deepOrangeAccent);
    p.fillRect(rect(), gradient);
}
