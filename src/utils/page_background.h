#pragma once

#include <QWidget>

class QVBoxLayout;

// The vertical gradient behind the login and home pages: pageGradientTop at
// the top to the deep-orange accent at the bottom. Use it as the page's own
// widget (or its base) and lay the page out on it.
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The look of most pages: white, with the 30-pixel title bar on top. Paints
// `page` white and gives it its column (no margins, no spacing) with the
// title bar already in it.
QVBoxLayout *whitePageColumn(QWidget *page);
