/*
 * Lays the name out once in the constructor, as one line with a colour range for each part, and
 * keeps its measured size. sizeHint() and paintEvent() work from that layout and size, so neither
 * lays the text out again.
 */
#include "utils/product_name.h"

#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace {

const QString kName = QStringLiteral("Brindell");
constexpr int kHeadLength = 5;

QTextLayout::FormatRange inColour(int start, int length, const QColor &colour)
{
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = length;
    range.format.setForeground(colour);
    return range;
}

} // namespace

ProductName::ProductName(const QFont &font, const QColor &head, const QColor &tail, QWidget *parent)
    : QWidget(parent), m_head(head), m_tail(tail)
{
    setFont(font);
    m_layout.setText(kName);
    m_layout.setFont(font);
    // Each range is a start and a length: 0 and 5 colour "Brind", 5 and 8 - 5 = 3 colour "ell".
    m_layout.setFormats({inColour(0, kHeadLength, head), inColour(kHeadLength, int(kName.size()) - kHeadLength, tail)});
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    line.setPosition(QPointF(0, 0));
    m_layout.endLayout();
    m_textSize = QSizeF(line.naturalTextWidth(), line.height());
}

QSize ProductName::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(m_textSize.width())) + margins.left() + margins.right(),
                 int(std::ceil(m_textSize.height())) + margins.top() + margins.bottom());
}

void ProductName::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = contentsRect();
    // Centred upright on a whole pixel, the way a label centres its text.
    const int top = std::max((area.height() - int(std::ceil(m_textSize.height()))) / 2, 0);
    // In an area 30 high, text 16.4 high counts as 17 and starts (30 - 17) / 2 = 6 down; in an
    // area shorter than the text it starts at the top.
    m_layout.draw(&p, QPointF(area.left(), area.top() + top));
}
