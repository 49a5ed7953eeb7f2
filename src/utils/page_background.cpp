/*
 * Paints the backgrounds of whole pages: a gradient stretched to the widget's current height at
 * each paint, or a plain palette fill under a column that starts with the title bar.
 */
#include "utils/page_background.h"

#include "utils/app_colors.h"
#include "utils/title_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

GradientBackground::GradientBackground(QWidget *parent) : QWidget(parent) {}

void GradientBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, AppColors::pageGradientTop);
    gradient.setColorAt(1, AppColors::deepOrangeAccent);
    p.fillRect(rect(), gradient);
}

QVBoxLayout *whitePageColumn(QWidget *page)
{
    // Without this flag the widget would not fill itself with its palette's Window colour.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, AppColors::white);
    page->setPalette(pal);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TitleBar::forPage(page));
    return column;
}
