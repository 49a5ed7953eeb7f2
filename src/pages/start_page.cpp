/*
 * Builds a page with a title bar at the top and empty space below, edge to edge.
 */
#include "pages/start_page.h"

#include "utils/title_bar.h"

#include <QVBoxLayout>

StartPage::StartPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleBar::forPage(this));
    layout->addStretch(1);
}
