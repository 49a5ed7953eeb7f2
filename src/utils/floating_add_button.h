#pragma once

#include <QAbstractButton>

// The round add button floating over the bottom right corner of a page: a
// white plus on mainColor. It keeps its corner when the page is resized and
// stands clear of a snack bar (FloatingCorner).
class FloatingAddButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int diameter = 56;
    static constexpr int margin = 16;

    explicit FloatingAddButton(QWidget *page);
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
