#include "pages/view_record/signed_form/signed_form_pdf.h"

#include <algorithm>
#include <memory>

namespace {

// The name and date blocks stand level with the signature's caption: their
// first text starts this far down.
constexpr qreal kBlockTop = 37;
constexpr qreal kShortLine = 100;
constexpr qreal kSideBlockWidth = 110;
constexpr qreal kSignatureWidth = 150;
constexpr qreal kSignatureHeight = 80;

class ValueText final : public Pdf::Block {
public:
    ValueText(QString before, QString value, QString after, Pdf::TextStyle style)
        : m_before(std::move(before)), m_value(std::move(value)), m_after(std::move(after)), m_style(style),
          m_kept(m_value.size())
    {
    }

    qreal width(const Pdf::Context &context, qreal available) const override
    {
        return text(m_kept)->width(context, available);
    }
    qreal height(const Pdf::Context &context, qreal width) const override
    {
        return text(m_kept)->height(context, width);
    }
    void paint(QPainter &painter, const Pdf::Context &context, const QRectF &box) const override
    {
        text(m_kept)->paint(painter, context, box);
    }
    std::pair<Pdf::BlockPtr, Pdf::BlockPtr> split(const Pdf::Context &context, qreal width, qreal room) override
    {
        return text(m_kept)->split(context, width, room);
    }

    qreal shorten(const Pdf::Context &context, qreal width, qreal excess) override
    {
        if (excess <= 0 || m_kept == 0)
            return 0;
        const qreal before = height(context, width);
        // Without its value the text is as short as it gets: a value that
        // frees nothing stays whole.
        const qreal shortest = text(0)->height(context, width);
        if (shortest >= before)
            return 0;
        const qreal target = std::max(before - excess, shortest);
        // The longest part of the value that brings the text down to that.
        qsizetype low = 0;
        qsizetype high = m_kept - 1;
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (text(middle)->height(context, width) <= target)
                low = middle;
            else
                high = middle - 1;
        }
        m_kept = low;
        return before - height(context, width);
    }

private:
    Pdf::BlockPtr text(qsizetype kept) const
    {
        QString value = m_value;
        if (kept < m_value.size()) {
            // A character outside the basic plane is kept whole or not at all.
            if (kept > 0 && m_value.at(kept - 1).isHighSurrogate())
                --kept;
            value = m_value.left(kept) + QChar(0x2026);
        }
        return Pdf::text(m_before + value + m_after, m_style);
    }

    QString m_before;
    QString m_value;
    QString m_after;
    Pdf::TextStyle m_style;
    qsizetype m_kept;
};

// The signature above its line and its caption. The caption stays on one
// line, wider than the line where it must be: a caption wrapped to two lines
// would lift its signature above the others of a row that stands on its
// bottom edge. The block is as wide as the wider of the two, so the caption
// stays inside the margins when the block is the first or last of its row.
class SignatureSection final : public Pdf::Block {
public:
    SignatureSection(Pdf::BlockPtr image, Pdf::BlockPtr caption)
        : m_image(std::move(image)), m_caption(std::move(caption))
    {
    }

    qreal width(const Pdf::Context &context, qreal available) const override
    {
        constexpr qreal unbounded = 1e6;
        return std::min(available, std::max(kSignatureWidth, m_caption->width(context, unbounded)));
    }
    qreal height(const Pdf::Context &context, qreal width) const override
    {
        return column(width)->height(context, width);
    }
    void paint(QPainter &painter, const Pdf::Context &context, const QRectF &box) const override
    {
        column(box.width())->paint(painter, context, box);
    }

private:
    Pdf::BlockPtr column(qreal width) const
    {
        return Pdf::column({m_image, Pdf::gap(5), Pdf::rule(kSignatureWidth), m_caption}, width, Qt::AlignHCenter);
    }

    Pdf::BlockPtr m_image;
    Pdf::BlockPtr m_caption;
};

} // namespace

FormPdf::FormPdf(const FormDescription &description, QString pxName, QString signDate, QList<QByteArray> signatures)
    : m_description(description), m_pxName(std::move(pxName)), m_signDate(std::move(signDate)), m_signatures(std::move(signatures))
{
}

Pdf::TextStyle FormPdf::pdfBodyStyle()
{
    return {10, false};
}

Pdf::TextStyle FormPdf::pdfHeadingStyle(bool bold)
{
    return {12, bold};
}

Pdf::BlockPtr FormPdf::textWithValue(const QString &before, const QString &value, const QString &after,
                                     Pdf::TextStyle style)
{
    return std::make_shared<ValueText>(before, value, after, style);
}

Pdf::BlockPtr FormPdf::buildSignatureSection(int pad) const
{
    return std::make_shared<SignatureSection>(
        Pdf::image(m_signatures.value(pad), kSignatureWidth, kSignatureHeight),
        Pdf::text(m_description.pads.value(pad).caption, pdfBodyStyle(), Qt::AlignHCenter));
}

Pdf::BlockPtr FormPdf::nameBlock() const
{
    // A name too long for a fixed page gives way before the form's own text.
    return Pdf::column({Pdf::gap(kBlockTop),
                        Pdf::text(m_pxName, pdfBodyStyle(), Qt::AlignHCenter, kSideBlockWidth, Pdf::Shortening::Allowed),
                        Pdf::rule(kShortLine),
                        Pdf::text(QStringLiteral("Patient Name"), pdfBodyStyle(), Qt::AlignHCenter)},
                       kSideBlockWidth, Qt::AlignHCenter);
}

Pdf::BlockPtr FormPdf::dateBlock() const
{
    return dateBlock(pdfBodyStyle());
}

Pdf::BlockPtr FormPdf::dateBlock(Pdf::TextStyle style) const
{
    return Pdf::column({Pdf::gap(kBlockTop), Pdf::text(m_signDate, style, Qt::AlignHCenter), Pdf::rule(kShortLine),
                        Pdf::text(QStringLiteral("Date"), style, Qt::AlignHCenter)},
                       kSideBlockWidth, Qt::AlignHCenter);
}

Pdf::BlockPtr FormPdf::signatureRow() const
{
    QList<Pdf::BlockPtr> blocks;
    if (m_description.nameBlock)
        blocks << nameBlock();
    for (int pad = 0; pad < m_description.pads.size(); ++pad)
        blocks << buildSignatureSection(pad);
    blocks << dateBlock();
    return Pdf::row(blocks, m_description.pdfRowAlignment);
}
