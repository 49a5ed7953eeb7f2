/*
 * Lays out text, pictures and rules as blocks and draws them on A4 sheets of a PDF held in memory.
 * Callers build blocks with the factory functions and hand them to a Document, whose Context gives
 * the blocks the font and device they measure with. Heights are asked for at a given width and
 * painting repeats the measuring, so a block's height() and paint() must agree. A single page that
 * is too full calls shorten(), while flowing pages call split() and carry the rest to a new sheet.
 * finish() comes last and returns the bytes.
 */
#include "utils/pdf_document.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Pdf {

namespace {

// --- The embedded font ------------------------------------------------------
//
// The font is registered under a family of its own, so that asking it for
// bold draws the regular outlines emboldened instead of finding the screen's
// bold file of the same family. Only the family names of the font's name
// table change; the outlines and the PostScript name stay as shipped.

const QString kFamily = QStringLiteral("Poppins Document");

quint16 u16(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        throw Error(QStringLiteral("font file truncated"));
    return qFromBigEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        throw Error(QStringLiteral("font file truncated"));
    return qFromBigEndian<quint32>(data.constData() + at);
}

void put16(QByteArray &data, quint16 value)
{
    char b[2];
    qToBigEndian(value, b);
    data.append(b, 2);
}

void set32(QByteArray &data, qsizetype at, quint32 value)
{
    qToBigEndian(value, data.data() + at);
}

// Sums the table as big-endian 32-bit words, wrapping on overflow, as the font format asks. The
// zero padding goes on a copy: a 10-byte table is summed as 12 bytes while its own length stays
// 10.
quint32 tableChecksum(const QByteArray &table)
{
    QByteArray padded = table;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    return sum;
}

// Platforms 0 and 3 store UTF-16 in big-endian order, two bytes per QChar, so the 16 characters of
// kFamily take 32 bytes. Platform 1 takes one byte per character, and a name of any other platform
// keeps its bytes.
QByteArray encodedName(quint16 platform, const QString &name, const QByteArray &original)
{
    if (platform == 0 || platform == 3) {
        QByteArray out;
        for (QChar c : name)
            put16(out, c.unicode());
        return out;
    }
    if (platform == 1)
        return name.toLatin1();
    return original;
}

// Rebuilds the font's name table with the new family and returns a changed copy of the font. The
// old table's bytes stay where they are; only its directory entry is pointed at the new one, so no
// other table moves.
QByteArray withFamily(const QByteArray &font, const QString &family)
{
    const quint32 version = u32(font, 0);
    if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u)
        throw Error(QStringLiteral("not a TrueType font"));
    const quint16 tables = u16(font, 4);
    qsizetype entry = -1;
    for (quint16 i = 0; i < tables; ++i) {
        // The directory follows a 12-byte header in entries of 16 bytes, so entry 2 begins at 44.
        // An entry holds the tag, then checksum, offset and length at 4, 8 and 12. Past the end of
        // the data mid() gives a shorter text, which matches nothing.
        const qsizetype at = 12 + 16 * qsizetype(i);
        if (font.mid(at, 4) == "name")
            entry = at;
    }
    if (entry < 0)
        throw Error(QStringLiteral("font has no name table"));
    const qsizetype nameAt = u32(font, entry + 8);
    const quint16 count = u16(font, nameAt + 2);
    const qsizetype strings = nameAt + u16(font, nameAt + 4);

    struct Record {
        quint16 platform, encoding, language, id;
        QByteArray text;
    };
    QList<Record> records;
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = nameAt + 6 + 12 * qsizetype(i);
        Record r{u16(font, at), u16(font, at + 2), u16(font, at + 4), u16(font, at + 6), {}};
        const qsizetype length = u16(font, at + 8);
        const qsizetype offset = strings + u16(font, at + 10);
        if (offset + length > font.size())
            throw Error(QStringLiteral("font name table truncated"));
        r.text = font.mid(offset, length);
        if (r.language >= 0x8000)
            continue; // language-tag records belong to format 1, which is not written
        // 1 family, 4 full name, 16 typographic family.
        if (r.id == 1 || r.id == 4 || r.id == 16)
            r.text = encodedName(r.platform, family, r.text);
        records.append(r);
    }

    QByteArray table;
    put16(table, 0);
    put16(table, quint16(records.size()));
    // The string storage begins right after the header and the records: with 3 records at 6 + 36 =
    // 42.
    put16(table, quint16(6 + 12 * records.size()));
    QByteArray storage;
    for (const Record &r : records) {
        put16(table, r.platform);
        put16(table, r.encoding);
        put16(table, r.language);
        put16(table, r.id);
        put16(table, quint16(r.text.size()));
        // The offset is the storage's size before this text is appended, so texts of 32 and 16
        // bytes get offsets 0 and 32.
        put16(table, quint16(storage.size()));
        storage.append(r.text);
    }
    table.append(storage);

    // The new table goes at the end; the directory entry points there.
    QByteArray out = font;
    // Tables must start on a 4-byte boundary, so a font of 1001 bytes is padded to 1004 first.
    while (out.size() % 4)
        out.append('\0');
    const qsizetype newAt = out.size();
    out.append(table);
    set32(out, entry + 4, tableChecksum(table));
    set32(out, entry + 8, quint32(newAt));
    set32(out, entry + 12, quint32(table.size()));
    return out;
}

// --- Text lines --------------------------------------------------------------

struct Line {
    QString text;
    qreal width;
    qreal ascent;
    qreal height;
    // The glyphs the layout already shaped, drawn as they are: drawing the
    // text again would shape every line a second time. None for a line made
    // up after the layout (the shortened one), which is drawn as text.
    QList<QGlyphRun> glyphs;
};

QList<Line> layoutLines(const QString &text, const QFont &font, QPaintDevice *device, qreal width)
{
    QString prepared = text;
    // QTextLayout breaks a line at a line separator, not at a line feed. The swap is one character
    // for one, so positions stay the same.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        QString part = prepared.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator))
            part.chop(1);
        lines.append({part, line.naturalTextWidth(), line.ascent(), line.height(),
                      part.isEmpty() ? QList<QGlyphRun>() : line.glyphRuns(line.textStart(), part.size())});
    }
    layout.endLayout();
    // Callers get at least one line, so a text without any still has the height of the font.
    if (lines.isEmpty()) {
        const QFontMetricsF metrics(font, device);
        lines.append({QString(), 0, metrics.ascent(), metrics.height(), {}});
    }
    return lines;
}

// --- Blocks --------------------------------------------------------------------

class TextBlock final : public Block {
public:
    TextBlock(QString text, TextStyle style, Qt::Alignment alignment, qreal fixedWidth, Shortening shortening)
        : m_text(std::move(text)), m_style(style), m_alignment(alignment), m_fixedWidth(fixedWidth),
          m_shortening(shortening)
    {
    }

    // Without a fixed width the block is as wide as its widest line, rounded up so that laying it
    // out again at that width does not wrap it further: 80.2 becomes 81, unless less is available.
    qreal width(const Context &context, qreal available) const override
    {
        if (m_fixedWidth > 0)
            return std::min(m_fixedWidth, available);
        qreal widest = 0;
        for (const Line &line : lines(context, available))
            widest = std::max(widest, line.width);
        return std::min(std::ceil(widest), available);
    }

    qreal height(const Context &context, qreal width) const override
    {
        qreal total = 0;
        for (const Line &line : lines(context, width))
            total += line.height;
        return total;
    }

    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        painter.setFont(context.font(m_style));
        painter.setPen(Qt::black);
        qreal y = box.top();
        for (const Line &line : lines(context, box.width())) {
            qreal x = box.left();
            if (m_alignment & Qt::AlignHCenter)
                x += (box.width() - line.width) / 2;
            else if (m_alignment & Qt::AlignRight)
                x += box.width() - line.width;
            if (!line.glyphs.isEmpty()) {
                // The glyph positions already include the line's ascent, so a run is drawn from
                // the line's top, while drawText() below wants the baseline.
                for (const QGlyphRun &run : line.glyphs)
                    painter.drawGlyphRun(QPointF(x, y), run);
            } else {
                painter.drawText(QPointF(x, y + line.ascent), line.text);
            }
            y += line.height;
        }
    }

    // Cuts between laid-out lines, never inside one: with lines of 12 and room for 30, two go to
    // the head and the rest to the tail.
    std::pair<BlockPtr, BlockPtr> split(const Context &context, qreal width, qreal room) override
    {
        const QList<Line> all = lines(context, width);
        qreal used = 0;
        int fit = 0;
        while (fit < all.size() && used + all[fit].height <= room)
            used += all[fit++].height;
        if (fit == all.size())
            return {shared_from_this(), nullptr};
        if (fit == 0)
            return {nullptr, shared_from_this()};
        QStringList head, tail;
        // The wrapped lines are joined by line feeds, so each part breaks where the whole text did
        // when laid out at the same width.
        for (int i = 0; i < all.size(); ++i)
            (i < fit ? head : tail) << all[i].text;
        return {std::make_shared<TextBlock>(head.join(QLatin1Char('\n')), m_style, m_alignment, m_fixedWidth,
                                            m_shortening),
                std::make_shared<TextBlock>(tail.join(QLatin1Char('\n')), m_style, m_alignment, m_fixedWidth,
                                            m_shortening)};
    }

    // Drops lines from the bottom until `excess` is covered and returns the height freed, which
    // can be more: of five lines of 12 with an excess of 20, two go and 24 is freed. At least one
    // line stays. The limit is kept in m_maxLines, so later measuring and painting see the shorter
    // text.
    qreal shorten(const Context &context, qreal width, qreal excess) override
    {
        if (m_shortening != Shortening::Allowed || excess <= 0)
            return 0;
        const QList<Line> all = lines(context, width);
        int keep = int(all.size());
        qreal freed = 0;
        while (keep > 1 && freed < excess)
            freed += all[--keep].height;
        if (keep == all.size())
            return 0;
        m_maxLines = keep;
        return freed;
    }

private:
    // A page asks a block for its height several times before it paints it
    // (to fit, to shorten, to place): the lines of the last width asked for
    // are kept, as laying text out is most of a page's cost.
    struct Laid {
        QFont font;
        QPaintDevice *device = nullptr;
        qreal width = 0;
        int maxLines = 0;
        QList<Line> lines;
    };

    QList<Line> lines(const Context &context, qreal available) const
    {
        // The fixed width is applied here too, as the document passes the full width of its
        // content box to height() and paint().
        const qreal width = m_fixedWidth > 0 ? std::min(m_fixedWidth, available) : available;
        const QFont font = context.font(m_style);
        if (m_laid && m_laid->width == width && m_laid->maxLines == m_maxLines && m_laid->device == context.device()
            && m_laid->font == font)
            return m_laid->lines;
        m_laid = Laid{font, context.device(), width, m_maxLines, layOut(font, context.device(), width)};
        return m_laid->lines;
    }

    QList<Line> layOut(const QFont &font, QPaintDevice *device, qreal width) const
    {
        QList<Line> all = layoutLines(m_text, font, device, width);
        if (m_maxLines > 0 && all.size() > m_maxLines) {
            // The last kept line carries what follows it, cut with "…".
            QStringList rest;
            for (qsizetype i = m_maxLines - 1; i < all.size(); ++i)
                rest << all[i].text;
            const QFontMetricsF metrics(font, device);
            Line &last = all[m_maxLines - 1];
            last.text = metrics.elidedText(rest.join(QLatin1Char(' ')) + QChar(0x2026), Qt::ElideRight, width);
            last.width = metrics.horizontalAdvance(last.text);
            last.glyphs.clear();
            all.resize(m_maxLines);
        }
        return all;
    }

    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_alignment;
    qreal m_fixedWidth;
    Shortening m_shortening;
    // 0 sets no limit; once a limit is set, shorten() can only lower it.
    int m_maxLines = 0;
    mutable std::optional<Laid> m_laid;
};

class GapBlock final : public Block {
public:
    explicit GapBlock(qreal points) : m_points(points) {}
    qreal height(const Context &, qreal) const override { return m_points; }
    void paint(QPainter &, const Context &, const QRectF &) const override {}
    // A gap at the end of a sheet is not carried over to the next.
    std::pair<BlockPtr, BlockPtr> split(const Context &, qreal, qreal) override { return {nullptr, nullptr}; }

private:
    qreal m_points;
};

class RuleBlock final : public Block {
public:
    RuleBlock(qreal length, qreal thickness) : m_length(length), m_thickness(thickness) {}
    qreal width(const Context &, qreal available) const override { return std::min(m_length, available); }
    qreal height(const Context &, qreal) const override { return m_thickness; }
    void paint(QPainter &painter, const Context &, const QRectF &box) const override
    {
        const qreal length = std::min(m_length, box.width());
        const qreal left = box.left() + (box.width() - length) / 2;
        painter.fillRect(QRectF(left, box.top(), length, m_thickness), Qt::black);
    }

private:
    qreal m_length;
    qreal m_thickness;
};

class ImageBlock final : public Block {
public:
    ImageBlock(QImage image, qreal w, qreal h) : m_image(std::move(image)), m_w(w), m_h(h) {}
    qreal width(const Context &, qreal available) const override { return std::min(m_w, available); }
    qreal height(const Context &, qreal) const override { return m_h; }
    void paint(QPainter &painter, const Context &, const QRectF &box) const override
    {
        // The picture is scaled up or down to fit the box and keeps its proportions: one of 300 by
        // 100 in a box of 150 by 100 becomes 150 by 50 and starts 25 below the top. The block's
        // height stays m_h all the same.
        QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(std::min(m_w, box.width()), m_h), Qt::KeepAspectRatio);
        const QRectF target(box.left() + (box.width() - size.width()) / 2, box.top() + (m_h - size.height()) / 2,
                            size.width(), size.height());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
    qreal m_w;
    qreal m_h;
};

// Stacks blocks from top to bottom. A column keeps the default split(), so a flowing page moves it
// whole to the next sheet.
class ColumnBlock final : public Block {
public:
    ColumnBlock(QList<BlockPtr> blocks, qreal width, Qt::Alignment alignment)
        : m_blocks(std::move(blocks)), m_width(width), m_alignment(alignment)
    {
    }
    qreal width(const Context &, qreal available) const override
    {
        return m_width > 0 ? std::min(m_width, available) : available;
    }
    qreal height(const Context &context, qreal width) const override
    {
        qreal total = 0;
        for (const BlockPtr &b : m_blocks)
            total += b->height(context, b->width(context, width));
        return total;
    }
    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        qreal y = box.top();
        for (const BlockPtr &b : m_blocks) {
            const qreal w = b->width(context, box.width());
            const qreal h = b->height(context, w);
            qreal x = box.left();
            if (m_alignment & Qt::AlignHCenter)
                x += (box.width() - w) / 2;
            else if (m_alignment & Qt::AlignRight)
                x += box.width() - w;
            b->paint(painter, context, QRectF(x, y, w, h));
            y += h;
        }
    }
    qreal shorten(const Context &context, qreal width, qreal excess) override
    {
        qreal freed = 0;
        // The last blocks give way first, and each is asked only for what is still missing.
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend() && freed < excess; ++it)
            freed += (*it)->shorten(context, (*it)->width(context, width), excess - freed);
        return freed;
    }

private:
    QList<BlockPtr> m_blocks;
    qreal m_width;
    Qt::Alignment m_alignment;
};

// Sets blocks side by side; when they fit, two or more spread from the left edge to the right one.
// Each block is measured against the whole row's width, not against what its neighbours leave.
class RowBlock final : public Block {
public:
    RowBlock(QList<BlockPtr> blocks, Qt::Alignment vertical) : m_blocks(std::move(blocks)), m_vertical(vertical) {}
    qreal height(const Context &context, qreal width) const override
    {
        qreal tallest = 0;
        for (const BlockPtr &b : m_blocks)
            tallest = std::max(tallest, b->height(context, b->width(context, width)));
        return tallest;
    }
    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        QList<qreal> widths;
        qreal used = 0;
        for (const BlockPtr &b : m_blocks) {
            widths << b->width(context, box.width());
            used += widths.last();
        }
        // What is left over is shared among the gaps: blocks of 100, 150 and 50 in a row of 500
        // leave 200, so 100 between neighbours. A single block stays at the left, without a
        // division by zero.
        const qreal between = m_blocks.size() > 1 ? std::max<qreal>(0, box.width() - used) / (m_blocks.size() - 1) : 0;
        const qreal tallest = height(context, box.width());
        qreal x = box.left();
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            const qreal h = m_blocks[i]->height(context, widths[i]);
            // Anything but AlignTop sets the blocks on the bottom edge.
            const qreal y = m_vertical & Qt::AlignTop ? box.top() : box.top() + tallest - h;
            m_blocks[i]->paint(painter, context, QRectF(x, y, widths[i], h));
            x += widths[i] + between;
        }
    }

    qreal shorten(const Context &context, qreal width, qreal excess) override
    {
        // The row is as tall as its tallest block: each block taller than
        // the height aimed at gives up what it stands out by.
        const qreal before = height(context, width);
        // With a row of 60 and an excess of 15 the target is 45: a block of 60 is asked for 15,
        // one of 50 for 5, and one of 40 is left alone.
        const qreal target = before - excess;
        for (const BlockPtr &b : m_blocks) {
            const qreal w = b->width(context, width);
            const qreal h = b->height(context, w);
            if (h > target)
                b->shorten(context, w, h - target);
        }
        // Measured again rather than summed, since the row only gets lower when its tallest block
        // does.
        return before - height(context, width);
    }

private:
    QList<BlockPtr> m_blocks;
    Qt::Alignment m_vertical;
};

// Passes on the width less m_left throughout; measuring and painting must use the same width, or
// lines would wrap differently from the height counted.
class IndentBlock final : public Block {
public:
    IndentBlock(qreal left, BlockPtr block) : m_left(left), m_block(std::move(block)) {}
    qreal height(const Context &context, qreal width) const override
    {
        return m_block->height(context, width - m_left);
    }
    void paint(QPainter &painter, const Context &context, const QRectF &box) const override
    {
        m_block->paint(painter, context, box.adjusted(m_left, 0, 0, 0));
    }
    std::pair<BlockPtr, BlockPtr> split(const Context &context, qreal width, qreal room) override
    {
        auto [head, tail] = m_block->split(context, width - m_left, room);
        // Both parts are wrapped again so that the rest stays indented on the next sheet.
        return {head ? std::make_shared<IndentBlock>(m_left, head) : nullptr,
                tail ? std::make_shared<IndentBlock>(m_left, tail) : nullptr};
    }
    qreal shorten(const Context &context, qreal width, qreal excess) override
    {
        return m_block->shorten(context, width - m_left, excess);
    }

private:
    qreal m_left;
    BlockPtr m_block;
};

qreal totalHeight(const Context &context, const QList<BlockPtr> &blocks, qreal width)
{
    qreal total = 0;
    for (const BlockPtr &b : blocks)
        total += b->height(context, width);
    return total;
}

} // namespace

QFont Context::font(const TextStyle &style) const
{
    QFont font(m_family);
    font.setPointSizeF(style.points);
    // Bold is drawn from the regular outlines: the family has no bold face.
    // (Font merging stays on: without it Qt drops the asked-for weight to
    // the face's own and draws no bold at all. A glyph the font lacks is then
    // taken from another font rather than lost.)
    font.setBold(style.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The default for blocks that cannot be cut: all of it or nothing. shared_from_this() needs a
// block owned by a shared_ptr, which is why the functions below use make_shared.
std::pair<BlockPtr, BlockPtr> Block::split(const Context &context, qreal width, qreal room)
{
    if (height(context, width) <= room)
        return {shared_from_this(), nullptr};
    return {nullptr, shared_from_this()};
}

BlockPtr text(const QString &text, TextStyle style, Qt::Alignment alignment, qreal fixedWidth, Shortening shortening)
{
    return std::make_shared<TextBlock>(text, style, alignment, fixedWidth, shortening);
}

BlockPtr gap(qreal points)
{
    return std::make_shared<GapBlock>(points);
}

BlockPtr rule(qreal length, qreal thickness)
{
    return std::make_shared<RuleBlock>(length, thickness);
}

BlockPtr image(const QByteArray &bytes, qreal boxWidth, qreal boxHeight)
{
    // Decoding happens when the block is built, so an unreadable picture throws before this block
    // reaches a page.
    QImage picture = QImage::fromData(bytes);
    if (picture.isNull())
        throw Error(QStringLiteral("the signature image cannot be read"));
    return std::make_shared<ImageBlock>(std::move(picture), boxWidth, boxHeight);
}

BlockPtr column(QList<BlockPtr> blocks, qreal width, Qt::Alignment alignment)
{
    return std::make_shared<ColumnBlock>(std::move(blocks), width, alignment);
}

BlockPtr row(QList<BlockPtr> blocks, Qt::Alignment vertical)
{
    return std::make_shared<RowBlock>(std::move(blocks), vertical);
}

BlockPtr indent(qreal left, BlockPtr block)
{
    return std::make_shared<IndentBlock>(left, std::move(block));
}

namespace {

// The document font stays registered from one document to the next while
// its bytes are the same: registering or removing a font empties Qt's whole
// font cache, so every document would lay out with fonts loaded anew, and
// every widget on the screen after it too.
struct RegisteredFont {
    // The bytes as the caller gave them, before the family was renamed; they are what the next
    // request is compared with.
    QByteArray source;
    int id = -1;
    QString family;
};

RegisteredFont &registeredFont()
{
    static RegisteredFont font;
    return font;
}

QString documentFamily(const QByteArray &trueTypeFont)
{
    RegisteredFont &font = registeredFont();
    if (font.id >= 0 && font.source == trueTypeFont)
        return font.family;
    // The renaming comes first because it can throw: a font that cannot be parsed then leaves the
    // current registration as it was.
    const QByteArray renamed = withFamily(trueTypeFont, kFamily);
    if (font.id >= 0) {
        QFontDatabase::removeApplicationFont(font.id);
        // Cleared at once, so that a failure below leaves no id of a removed font behind.
        font = RegisteredFont{};
    }
    const int id = QFontDatabase::addApplicationFontFromData(renamed);
    if (id < 0)
        throw Error(QStringLiteral("the font cannot be loaded"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        throw Error(QStringLiteral("the font has no family"));
    }
    font = RegisteredFont{trueTypeFont, id, families.first()};
    return font.family;
}

} // namespace

Document::Document(const QByteArray &trueTypeFont)
{
    const QString family = documentFamily(trueTypeFont);

    // The writer writes through the buffer into m_bytes, so both must outlive it.
    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    m_buffer->open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(m_buffer.get());
    // At 72 dots per inch one painter unit is one point, so block sizes and font sizes share a
    // scale.
    m_writer->setResolution(72);
    m_writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                        QPageLayout::Point));
    m_writer->setCreator(QStringLiteral("Brindell"));
    m_context = std::make_unique<Context>(family, m_writer.get());
}

Document::~Document()
{
    // The painter must end before the writer it draws on is destroyed, and the writer before its
    // buffer. After finish() nothing is left to do here.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
}

void Document::startSheet()
{
    // Opening the painter gives the first page; newPage() is for the sheets after it.
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get()))
            throw Error(QStringLiteral("the PDF document cannot be started"));
    } else if (!m_writer->newPage()) {
        throw Error(QStringLiteral("the PDF document cannot take another page"));
    }
    ++m_pages;
}

QRectF Document::contentBox(qreal margin) const
{
    // A4 is 595 by 842 points here; a margin of 50, say, would leave 495 by 742.
    const QSizeF points = QPageSize(QPageSize::A4).size(QPageSize::Point);
    return QRectF(margin, margin, points.width() - 2 * margin, points.height() - 2 * margin);
}

// Puts all blocks on one sheet or throws. Shortening changes the blocks themselves, which the
// caller's pointers share.
void Document::addSinglePage(QList<BlockPtr> blocks)
{
    const QRectF box = contentBox(singlePageMargin);
    const Context &c = *m_context;
    qreal excess = totalHeight(c, blocks, box.width()) - box.height();
    // From the last block up: with an excess of 30, a last block that frees 24 leaves 6 to ask of
    // the one above.
    for (auto it = blocks.rbegin(); it != blocks.rend() && excess > 0; ++it)
        excess -= (*it)->shorten(c, box.width(), excess);
    // Checked before startSheet(), so a page that does not fit leaves no blank sheet.
    if (totalHeight(c, blocks, box.width()) > box.height())
        throw Error(QStringLiteral("the page's content does not fit on its sheet"));
    startSheet();
    qreal y = box.top();
    for (const BlockPtr &b : blocks) {
        const qreal h = b->height(c, box.width());
        b->paint(*m_painter, c, QRectF(box.left(), y, box.width(), h));
        y += h;
    }
}

void Document::addFlowingPages(QList<BlockPtr> blocks)
{
    const QRectF box = contentBox(flowingMargin);
    const Context &c = *m_context;
    startSheet();
    qreal y = box.top();
    bool sheetEmpty = true;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        BlockPtr block = blocks[i];
        while (block) {
            const qreal room = box.bottom() - y;
            const qreal h = block->height(c, box.width());
            if (h <= room) {
                block->paint(*m_painter, c, QRectF(box.left(), y, box.width(), h));
                y += h;
                sheetEmpty = false;
                break;
            }
            auto [head, tail] = block->split(c, box.width(), room);
            if (head) {
                const qreal hh = head->height(c, box.width());
                head->paint(*m_painter, c, QRectF(box.left(), y, box.width(), hh));
                sheetEmpty = false;
            }
            // No tail means nothing is carried over, as with a gap at the end of a sheet; the next
            // block then starts a new sheet if it needs one.
            if (!tail)
                break;
            // A block that gives no head on an empty sheet would give none on the next either;
            // without this the loop would add sheets forever.
            if (!head && sheetEmpty)
                throw Error(QStringLiteral("a block is taller than a whole page"));
            startSheet();
            y = box.top();
            sheetEmpty = true;
            block = tail;
        }
    }
}

QByteArray Document::finish()
{
    // A document without content still gets one blank sheet.
    if (!m_painter)
        startSheet();
    // Ending the painter writes out the rest of the PDF, so the bytes are complete only
    // afterwards. The writer is released below, so no page can be added after this call.
    if (!m_painter->end())
        throw Error(QStringLiteral("the PDF document cannot be finished"));
    m_painter.reset();
    m_writer.reset();
    m_buffer->close();
    return m_bytes;
}

} // namespace Pdf
