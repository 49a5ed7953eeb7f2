#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>

class QBuffer;
class QPainter;
class QPaintDevice;
class QPdfWriter;
class QFont;

// A small page-layout layer over QPdfWriter for the signed forms: blocks of
// wrapped text, gaps, rules, pictures, rows and columns laid out on A4
// portrait pages, measured in points (the writer works at 72 dpi). A fixed
// page holds its content on its one sheet; flowing pages continue on as many
// sheets as the content needs. There is no header, footer or page number.
//
// Every text is set in the one TrueType font handed to the document, which
// is embedded in the file; its bold is drawn from that same font (the screen
// has a bold face of the same family, which must not slip into the file).
namespace Pdf {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct TextStyle {
    qreal points = 10;
    bool bold = false;
};

// What blocks measure and paint with: the document's font at a style, on the
// writer's 72 dpi.
class Context {
public:
    Context(QString family, QPaintDevice *device) : m_family(std::move(family)), m_device(device) {}
    QFont font(const TextStyle &style) const;
    QPaintDevice *device() const { return m_device; }

private:
    QString m_family;
    QPaintDevice *m_device;
};

class Block;
using BlockPtr = std::shared_ptr<Block>;

class Block : public std::enable_shared_from_this<Block> {
public:
    virtual ~Block() = default;
    // The width the block takes of `available` (in a row or a column).
    virtual qreal width(const Context &, qreal available) const { return available; }
    virtual qreal height(const Context &context, qreal width) const = 0;
    virtual void paint(QPainter &painter, const Context &context, const QRectF &box) const = 0;
    // Flowing pages: what fits into `room` and what is left for the next
    // sheet (either may be none). A block that cannot be split moves whole.
    virtual std::pair<BlockPtr, BlockPtr> split(const Context &context, qreal width, qreal room);
    // Fixed pages: gives up to `excess` points of height by shortening what
    // may be shortened (typed values); returns the height given up.
    virtual qreal shorten(const Context &, qreal width, qreal excess) { return 0; }
};

enum class Shortening { Never, Allowed };

// Text wrapped to the width at word boundaries, a word too long for a line
// broken anywhere; "\n" starts a new line. `fixedWidth` 0: as wide as the
// widest line (in a row) or the place given (elsewhere). A text that may be
// shortened loses lines from its end, the last kept one ending in "…".
BlockPtr text(const QString &text, TextStyle style, Qt::Alignment alignment = Qt::AlignLeft,
              qreal fixedWidth = 0, Shortening shortening = Shortening::Never);
BlockPtr gap(qreal points);
// A horizontal line `length` long, centred in its place.
BlockPtr rule(qreal length, qreal thickness = 0.8);
// PNG (or any Qt-readable) bytes fitted whole into a box, proportions kept,
// centred. Throws Error when the bytes are no picture.
BlockPtr image(const QByteArray &bytes, qreal boxWidth, qreal boxHeight);
// Blocks one under the other in a column `width` wide (0: the place given),
// each placed by `alignment` across the column.
BlockPtr column(QList<BlockPtr> blocks, qreal width = 0, Qt::Alignment alignment = Qt::AlignLeft);
// Blocks side by side across the whole width, the first at the left edge,
// the last at the right, the rest spread evenly between; `vertical`:
// Qt::AlignBottom or Qt::AlignTop.
BlockPtr row(QList<BlockPtr> blocks, Qt::Alignment vertical = Qt::AlignBottom);
BlockPtr indent(qreal left, BlockPtr block);

class Document {
public:
    static constexpr qreal singlePageMargin = 56.69; // 2 cm
    static constexpr qreal flowingMargin = 60;

    // `trueTypeFont`: the bytes of the font file. Throws Error when it is no
    // font.
    explicit Document(const QByteArray &trueTypeFont);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    const Context &context() const { return *m_context; }
    // One sheet. What may be shortened is shortened until the content fits;
    // throws Error when it still does not.
    void addSinglePage(QList<BlockPtr> blocks);
    // As many sheets as the blocks need.
    void addFlowingPages(QList<BlockPtr> blocks);
    int pageCount() const { return m_pages; }
    // The file's bytes; the document takes no more pages.
    QByteArray finish();

private:
    void startSheet();
    QRectF contentBox(qreal margin) const;

    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<Context> m_context;
    int m_pages = 0;
};

} // namespace Pdf
