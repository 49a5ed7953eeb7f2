#include "pages/view_record/dental_forms/medical_history_pdf.h"

#include "pages/view_record/dental_forms/medical_history_columns.h"
#include "pages/view_record/dental_forms/medical_history_pdf_rows.h"
#include "pages/view_record/dental_forms/medical_history_state.h"

using namespace MedicalHistoryColumns;
using MedicalHistoryPdfRows::Spread;
using Pdf::BlockPtr;

namespace {

constexpr qreal kIndent = 35;
const QString kDot = QStringLiteral("\u2022");

class PdfLayout final : public Layout {
public:
    explicit PdfLayout(const MedicalHistoryState &state) : m_state(state) {}

    QList<BlockPtr> out;

    BlockPtr line(const QString &text) const { return Pdf::text(text, m_style); }

    // "(•) Yes" and "( ) No", 24 apart; no dot for an unanswered question.
    BlockPtr yesNo(Answer answer) const
    {
        const QString yes = answer == Answer::Yes ? kDot : QStringLiteral(" ");
        const QString no = answer == Answer::No ? kDot : QStringLiteral(" ");
        return MedicalHistoryPdfRows::row({line(QStringLiteral("(") + yes + QStringLiteral(") Yes")),
                                           line(QStringLiteral("(") + no + QStringLiteral(") No"))},
                                          24);
    }
    // The label, 10, the marks; a label too long for its line wraps and the
    // marks stay at the line's end.
    BlockPtr questionYN(const Column &question) const
    {
        return MedicalHistoryPdfRows::row({line(question.pdfLabel), yesNo(m_state.answer(question.name))}, 10, 0);
    }
    // "[•] " or "[ ] " and the label.
    BlockPtr check(const Column &mark) const
    {
        const QString box = m_state.answer(mark.name) == Answer::Yes ? kDot : QStringLiteral(" ");
        return line(QStringLiteral("[") + box + QStringLiteral("] ") + mark.pdfLabel);
    }
    // The label immediately followed by the typed text, untrimmed.
    BlockPtr inlineField(const Column &text) const
    {
        return line(text.pdfLabel + m_state.texts.value(text.name));
    }

    void physician(const Column &text) override { out << inlineField(text) << Pdf::gap(20); }

    void question(const Column &answer, const Column *followUp) override
    {
        out << questionYN(answer);
        if (followUp) {
            // Printed whatever the answer: after a no its text is empty.
            out << Pdf::gap(5)
                << Pdf::indent(kIndent, MedicalHistoryPdfRows::row({line(followUp->pdfLabel),
                                                                    line(m_state.texts.value(followUp->name))},
                                                                   5, 1));
        }
        out << Pdf::gap(10);
    }

    // The other allergy stands beside "Others" only when it holds more than
    // blanks, and then as typed.
    void allergies(const QList<QList<const Column *>> &columns, const Column &otherText) override
    {
        const QString other = m_state.texts.value(otherText.name);
        QList<BlockPtr> stacks;
        for (const QList<const Column *> &marks : columns) {
            QList<BlockPtr> items;
            for (const Column *mark : marks) {
                const bool withText = mark == columns.last().last() && !other.trimmed().isEmpty();
                items << (withText ? MedicalHistoryPdfRows::row({check(*mark), line(other)}, 8, 1) : check(*mark));
            }
            stacks << MedicalHistoryPdfRows::stack(items, 6);
        }
        out << line(allergyHeading()) << Pdf::gap(8)
            << MedicalHistoryPdfRows::row(stacks, 8, int(stacks.size()) - 1, Spread::Evenly) << Pdf::gap(10);
    }

    void field(const Column &text) override { out << inlineField(text) << Pdf::gap(10); }

    // Printed for every patient, whatever the sex.
    void womenOnly(const QList<const Column *> &questions) override
    {
        QList<BlockPtr> rows;
        for (const Column *q : questions)
            rows << questionYN(*q);
        out << line(womenHeading()) << Pdf::gap(10)
            << Pdf::indent(kIndent, MedicalHistoryPdfRows::stack(rows, 6, Qt::AlignHCenter)) << Pdf::gap(10);
    }

    // One column in the page's reading order; each mark a block of its own,
    // so that the list breaks between sheets where it must.
    void conditions(const QList<QList<const Column *>> &columns) override
    {
        out << line(conditionHeading()) << Pdf::gap(8);
        for (const QList<const Column *> &marks : columns) {
            for (const Column *mark : marks)
                out << Pdf::indent(kIndent, check(*mark));
        }
        out << Pdf::gap(30);
    }

private:
    const MedicalHistoryState &m_state;
    const Pdf::TextStyle m_style = FormPdf::pdfHeadingStyle();
};

} // namespace

namespace MedicalHistoryPdf {

QList<Pdf::BlockPtr> blocks(const MedicalHistoryState &state, const FormPdf &pdf)
{
    PdfLayout layout(state);
    layout.out << layout.line(state.description().title) << Pdf::gap(12)
               << layout.line(QStringLiteral("Name of Patient: ") + pdf.pxName()) << Pdf::gap(5);
    walk(layout);
    layout.out << MedicalHistoryPdfRows::row({pdf.buildSignatureSection(0)}, 0, -1, Spread::AtRight);
    return layout.out;
}

} // namespace MedicalHistoryPdf
