/*
 * Builds a stack of two pages: a frameless, vertically scrolling column for rows, then a centred
 * spinner. The scroll area is added first, so a new stack shows the list until its caller switches
 * to index 1.
 */
#include "utils/list_page.h"

#include "utils/spinner.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

ListPage makeListPage(QWidget *parent, const QString &listObjectName)
{
    ListPage page;
    page.pages = new QStackedWidget(parent);
    auto *scroll = new QScrollArea(page.pages);
    scroll->setObjectName(listObjectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    page.rows = new QVBoxLayout(body);
    page.rows->setContentsMargins(0, 0, 0, 0);
    page.rows->setSpacing(0);
    // Takes up the spare height, so a few rows stay together at the top.
    page.rows->addStretch(1);
    scroll->setWidget(body);
    page.pages->addWidget(scroll);

    auto *loading = new QWidget(page.pages);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    page.pages->addWidget(loading);
    return page;
}
