/*
 * Lays out PDF blocks side by side or one under the other and breaks them between sheets. Both
 * kinds compute their layout anew from the width they are given, in measuring, painting and
 * splitting alike, so these agree as long as the width is the same. A split returns what stays on
 * the sheet and what goes on; a null first part moves the whole block to the next sheet. Blocks
 * hand themselves back through shared_from_this(), so they must be owned by a shared pointer, as
 * row() and stack() see to.
 */
#include "pages/view_record/dental_forms/medical_history_pdf_rows.h"

#include <algorithm>

namespace MedicalHistoryPdfRows {

namespace {

using Pdf::BlockPtr;
using Pdf::Context;

// Blocks side by side, aligned at their tops. place() decides every width and left edge, and the
// other methods only read its result.
class Row final : public Pdf::Block {
public:
    Row(QList<BlockPtr> blocks, qreal gap, int flexible, Spread spread)
        : m_blocks(std::move(blocks)), m_gap(gap), m_flexible(flexible), m_spread(spread)
    {
    }

    // Evenly and AtRight need the whole line, because they share out its free width; a packed row
    // asks only for what its blocks and gaps use.
    qreal width(const Context &context, qreal available) const override
    {
        if (m_spread != Spread::Packed)
            return available;
        const Placement p = place(context, available);
        return std::min(available, p.used);
    }

    // Each block is measured at the width place() gave it, since a wrapped label is taller than
    // the same label on one line.
    qreal height(const Context &context, qreal width) const override
    {
        const Placement p = place(context, width);
        qreal tallest = 0;
        for (qsizetype i = 0; i < m_blocks.size(); ++i)
            tallest = std::max(tallest, m_blocks[i]->height(context, p.widths[i]));
        return tallest;
    }

    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        const Placement p = place(context, box.width());
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            const qreal h = m_blocks[i]->height(context, p.widths[i]);
            m_blocks[i]->paint(painter, context, QRectF(box.left() + p.lefts[i], box.top(), p.widths[i], h));
        }
    }

    // Only the flexible block can be divided. A row without one, or one that fits the room, is
    // left to the base class.
    std::pair<BlockPtr, BlockPtr> split(const Context &context, qreal width, qreal room) override
    {
        if (m_flexible < 0 || height(context, width) <= room)
            return Block::split(context, width, room);
        const Placement p = place(context, width);
        // A fixed block taller than the room cannot be cut here, so the whole row moves on.
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            if (i != m_flexible && m_blocks[i]->height(context, p.widths[i]) > room)
                return {nullptr, shared_from_this()};
        }
        // Without both parts there is nothing to divide between the sheets, so the row stays whole
        // and moves on.
        auto [head, tail] = m_blocks[m_flexible]->split(context, p.widths[m_flexible], room);
        if (!head || !tail)
            return {nullptr, shared_from_this()};
        // The part kept here takes the whole place of the block it came
        // from, so the row's other blocks stay where they were.
        QList<BlockPtr> first = m_blocks;
        first[m_flexible] = Pdf::column({head}, p.widths[m_flexible]);
        // The continuation holds only the flexible block's remaining lines, indented to the left
        // edge they had on the first sheet.
        return {std::make_shared<Row>(first, m_gap, m_flexible, m_spread), Pdf::indent(p.lefts[m_flexible], tail)};
    }

private:
    struct Placement {
        QList<qreal> widths;
        QList<qreal> lefts;
        qreal used = 0;
    };

    // Fixed blocks are measured first and the flexible one gets the rest. With a width of 500, a
    // gap of 10 and marks 100 wide, a long label gets 390 and the marks start at 400; a label of
    // 200 keeps its 200 and the marks start at 210.
    Placement place(const Context &context, qreal width) const
    {
        Placement p;
        const qsizetype n = m_blocks.size();
        const qreal gaps = m_gap * qreal(std::max<qsizetype>(0, n - 1));
        qreal fixed = 0;
        p.widths.resize(n);
        for (qsizetype i = 0; i < n; ++i) {
            if (i == m_flexible)
                continue;
            p.widths[i] = std::min(width, m_blocks[i]->width(context, width));
            fixed += p.widths[i];
        }
        if (m_flexible >= 0) {
            // At least 1, so the flexible block is never measured at a zero or negative width when
            // the others fill the line.
            const qreal rest = std::max<qreal>(1, width - fixed - gaps);
            p.widths[m_flexible] = std::min(rest, m_blocks[m_flexible]->width(context, rest));
        }
        p.used = gaps;
        for (const qreal w : p.widths)
            p.used += w;
        const qreal free = std::max<qreal>(0, width - p.used);
        qreal x = 0;
        qreal between = m_gap;
        // The free width is shared among n + 1 places, on top of the gap. Three blocks of 100 with
        // a gap of 8 in 500 leave 184, so each share is 46 and the blocks start at 46, 200 and
        // 354, with 46 left at the right.
        if (m_spread == Spread::Evenly) {
            x = free / qreal(n + 1);
            between += x;
        } else if (m_spread == Spread::AtRight) {
            x = free;
        }
        for (qsizetype i = 0; i < n; ++i) {
            p.lefts << x;
            x += p.widths[i] + between;
        }
        return p;
    }

    QList<BlockPtr> m_blocks;
    qreal m_gap;
    int m_flexible;
    Spread m_spread;
};

// As wide as its widest block; laid out as the layer's column of that width.
class Stack final : public Pdf::Block {
public:
    Stack(QList<BlockPtr> blocks, qreal spacing, Qt::Alignment alignment)
        : m_blocks(std::move(blocks)), m_spacing(spacing), m_alignment(alignment)
    {
    }

    qreal width(const Context &context, qreal available) const override
    {
        qreal widest = 0;
        for (const BlockPtr &b : m_blocks)
            widest = std::max(widest, b->width(context, available));
        return std::min(widest, available);
    }

    qreal height(const Context &context, qreal width) const override
    {
        return column(width)->height(context, width);
    }

    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        column(box.width())->paint(painter, context, box);
    }

    // The blocks that fit stay on this sheet, the one that reaches past the
    // room gives what of it fits, and the rest goes on; the spacing at the
    // break is not carried over.
    std::pair<BlockPtr, BlockPtr> split(const Context &context, qreal width, qreal room) override
    {
        if (height(context, width) <= room)
            return {shared_from_this(), nullptr};
        QList<BlockPtr> head;
        qreal used = 0;
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            const BlockPtr &b = m_blocks[i];
            // With a spacing of 6 and blocks 20 tall, the tops are 0, 26 and 52. In a room of 50
            // the third goes on whole; in a room of 60 it is offered the last 8.
            const qreal top = used + (i > 0 ? m_spacing : 0);
            // Measured at the block's own width, not the stack's, and split at that same width
            // below.
            const qreal w = b->width(context, width);
            const qreal h = b->height(context, w);
            if (top + h <= room) {
                head << b;
                used = top + h;
                continue;
            }
            QList<BlockPtr> tail = m_blocks.mid(i + 1);
            if (top < room) {
                auto [part, rest] = b->split(context, w, room - top);
                if (part)
                    head << part;
                if (rest)
                    tail.prepend(rest);
            } else {
                tail.prepend(b);
            }
            // Nothing fitted, not even part of the first block, so the same stack is returned
            // instead of an empty head.
            if (head.isEmpty())
                return {nullptr, shared_from_this()};
            if (tail.isEmpty())
                return {std::make_shared<Stack>(head, m_spacing, m_alignment), nullptr};
            return {std::make_shared<Stack>(head, m_spacing, m_alignment),
                    std::make_shared<Stack>(tail, m_spacing, m_alignment)};
        }
        // Reached when the blocks fit by this sum although height() came out above the room; the
        // stack then stays whole.
        return {shared_from_this(), nullptr};
    }

private:
    // Puts a gap before every block but the first, so no spacing stands above or below the stack.
    BlockPtr column(qreal width) const
    {
        QList<BlockPtr> spaced;
        for (const BlockPtr &b : m_blocks) {
            if (!spaced.isEmpty())
                spaced << Pdf::gap(m_spacing);
            spaced << b;
        }
        return Pdf::column(spaced, width, m_alignment);
    }

    QList<BlockPtr> m_blocks;
    qreal m_spacing;
    Qt::Alignment m_alignment;
};

} // namespace

// Takes the list by value and moves it into the row; flexible must be -1 or an index in that list.
Pdf::BlockPtr row(QList<Pdf::BlockPtr> blocks, qreal gap, int flexible, Spread spread)
{
    return std::make_shared<Row>(std::move(blocks), gap, flexible, spread);
}

Pdf::BlockPtr stack(QList<Pdf::BlockPtr> blocks, qreal spacing, Qt::Alignment alignment)
{
    return std::make_shared<Stack>(std::move(blocks), spacing, alignment);
}

} // namespace MedicalHistoryPdfRows
