#pragma once

#include <QColor>
#include <QString>
#include <QTextLayout>
#include <QWidget>

// The product name in two colours, split after its fifth letter: one line of
// text laid out once, drawn as a label centres its text. A rich-text label
// draws the same pixels but builds a whole text document, whose first layout
// loads the system's fallback font.
class ProductName final : public QWidget {
    Q_OBJECT
public:
    ProductName(const QFont &font, const QColor &head, const QColor &tail, QWidget *parent = nullptr);

    QString text() const { return m_layout.text(); }
    // The first five letters, then the rest.
    QColor headColor() const { return m_head; }
    QColor tailColor() const { return m_tail; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_head;
    QColor m_tail;
    QTextLayout m_layout;
    QSizeF m_textSize;
};
