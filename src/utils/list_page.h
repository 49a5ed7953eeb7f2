#pragma once

#include <QString>

class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The body of a page that shows a scrolling list of rows or, while the list
// loads, a centred spinner: page 0 of `pages` is the list, page 1 the spinner.
struct ListPage {
    QStackedWidget *pages = nullptr;
    QVBoxLayout *rows = nullptr; // ends in a stretch: insert rows before it
};

ListPage makeListPage(QWidget *parent, const QString &listObjectName);
