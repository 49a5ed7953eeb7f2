#include "pages/view_record/optical_forms/replacement_form.h"

namespace {

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its acknowledgement otherwise changes it here.
struct ReplacementTexts {
    QString title = QStringLiteral("Acknowledgment and Consent Form\nfor Replacement Eyeglasses");
    QString nameLabel = QStringLiteral("Name of Patient: ");
    QStringList paragraphs = {
        QStringLiteral("I, the undersigned, hereby confirm that I have received my one-time replacement eyeglasses."),
        QStringLiteral("I acknowledge that the replacement eyeglasses have been checked, and I am satisfied with their "
                       "condition and fit. I also confirm that the prescription details of the replacement eyeglasses "
                       "match my requirements."),
        QStringLiteral("By signing this form, I release the provider from any further obligation regarding this "
                       "specific replacement, unless further concerns are raised within the warranty or adjustment "
                       "period."),
    };
};

const ReplacementTexts &texts()
{
    static const ReplacementTexts t;
    return t;
}

// Its state: the machinery's, under the form's own names.
class ReplacementFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    QCoro::Task<void> getReplacementForm(int pxID) { return getForm(pxID); }
};

} // namespace

SignedFormSpec ReplacementForm::formSpec()
{
    SignedFormSpec spec;
    spec.title = texts().title;
    spec.table = QStringLiteral("opticalReplacementForm");
    spec.insertSql = QStringLiteral("INSERT INTO opticalReplacementForm (PatientID, pxSignature, signDate)"
                                    " VALUES (:pxID, :pxImage, :signDate);");
    spec.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    spec.pdfSuffix = QStringLiteral("_replacement.pdf");
    spec.pdfPaging = PdfPaging::SinglePages;
    return spec;
}

ReplacementForm::ReplacementForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(new ReplacementFormState(formSpec(), {std::move(pxName), std::move(pxEmail), pxID}), parent)
{
    setObjectName(QStringLiteral("replacementForm"));
    static_cast<ReplacementFormState *>(formState())->getReplacementForm(pxID);
}

void ReplacementForm::buildContent(FormContent &content)
{
    content.heading(texts().nameLabel + patient().pxName);
    content.gap(25);
    for (qsizetype i = 0; i < texts().paragraphs.size(); ++i) {
        if (i > 0)
            content.gap(15);
        content.paragraph(texts().paragraphs[i]);
    }
    content.gap(30);
    content.signatureRow();
}

QList<QList<Pdf::BlockPtr>> ReplacementForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle heading = FormPdf::pdfHeadingStyle(true);
    QList<Pdf::BlockPtr> page{
        Pdf::text(texts().title, heading),
        Pdf::gap(20),
        Pdf::text(texts().nameLabel + pdf.pxName(), heading, Qt::AlignLeft, 0, Pdf::Shortening::Allowed),
        Pdf::gap(25),
    };
    for (qsizetype i = 0; i < texts().paragraphs.size(); ++i) {
        if (i > 0)
            page << Pdf::gap(15);
        page << Pdf::text(texts().paragraphs[i], FormPdf::pdfBodyStyle());
    }
    page << Pdf::gap(30) << pdf.signatureRow() << Pdf::gap(15);
    return {page};
}
