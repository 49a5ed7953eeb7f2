/*
 * Lays out the title bar above an empty stretch; it loads, stores and connects nothing.
 */
#include "pages/expenses.h"

#include "utils/title_bar.h"

#include <QVBoxLayout>

Expenses::Expenses(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleBar::forPage(this));
    layout->addStretch(1);
}
