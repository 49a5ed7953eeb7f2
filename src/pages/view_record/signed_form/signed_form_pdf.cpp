#include "pages/view_record/signed_form/signed_form_pdf.h"

namespace {

// The name and date blocks stand level with the signature's caption: their
// first text starts this far down.
constexpr qreal kBlockTop = 37;
constexpr qreal kShortLine = 100;
constexpr qreal kSideBlockWidth = 110;
constexpr qreal kSignatureWidth = 150;
constexpr qreal kSignatureHeight = 80;

} // namespace

FormPdf::FormPdf(const SignedFormSpec &spec, QString pxName, QString signDate, QList<QByteArray> signatures)
    : m_spec(spec), m_pxName(std::move(pxName)), m_signDate(std::move(signDate)), m_signatures(std::move(signatures))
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

Pdf::BlockPtr FormPdf::buildSignatureSection(int pad) const
{
    return Pdf::column({Pdf::image(m_signatures.value(pad), kSignatureWidth, kSignatureHeight), Pdf::gap(5),
                        Pdf::rule(kSignatureWidth),
                        Pdf::text(m_spec.pads.value(pad).caption, pdfBodyStyle(), Qt::AlignHCenter)},
                       kSignatureWidth, Qt::AlignHCenter);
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
    return Pdf::column({Pdf::gap(kBlockTop), Pdf::text(m_signDate, pdfBodyStyle(), Qt::AlignHCenter),
                        Pdf::rule(kShortLine), Pdf::text(QStringLiteral("Date"), pdfBodyStyle(), Qt::AlignHCenter)},
                       kSideBlockWidth, Qt::AlignHCenter);
}

Pdf::BlockPtr FormPdf::signatureRow() const
{
    QList<Pdf::BlockPtr> blocks;
    if (m_spec.nameBlock)
        blocks << nameBlock();
    for (int pad = 0; pad < m_spec.pads.size(); ++pad)
        blocks << buildSignatureSection(pad);
    blocks << dateBlock();
    return Pdf::row(blocks, m_spec.pdfRowAlignment);
}
