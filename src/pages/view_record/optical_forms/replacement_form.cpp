/*
 * Shows an optical acknowledgement as a page to sign and as a PDF, both from one
 * OpticalAcknowledgement. The data is turned into a FormDescription, which tells the signed-form
 * base which table, pad and file to use. buildContent and pdfPages then walk the same list of
 * texts, so screen and print carry the same wording. Another form reuses all this by passing its
 * own data to the protected constructor.
 */
#include "pages/view_record/optical_forms/replacement_form.h"

namespace {

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its acknowledgement otherwise changes it here.
const OpticalAcknowledgement &replacement()
{
    // Static, so it is built on the first call and lives until the program ends; the page keeps a
    // reference to it in m_form.
    static const OpticalAcknowledgement form{
        QStringLiteral("Acknowledgment and Consent Form\nfor Replacement Eyeglasses"),
        QStringLiteral("opticalReplacementForm"),
        QStringLiteral("Name of Patient: "),
        {
            {QStringLiteral("I, the undersigned, hereby confirm that I have received my one-time replacement "
                            "eyeglasses.")},
            {QStringLiteral("I acknowledge that the replacement eyeglasses have been checked, and I am satisfied with "
                            "their condition and fit. I also confirm that the prescription details of the replacement "
                            "eyeglasses match my requirements.")},
            {QStringLiteral("By signing this form, I release the provider from any further obligation regarding this "
                            "specific replacement, unless further concerns are raised within the warranty or "
                            "adjustment period."),
             false, 30},
        },
        QStringLiteral("_replacement.pdf"),
    };
    return form;
}

} // namespace

FormDescription ReplacementForm::descriptionOf(const OpticalAcknowledgement &form)
{
    FormDescription description;
    description.title = form.title;
    description.table = form.table;
    // A table name can't be a bound parameter, so it is joined in from the form's constant data;
    // the values themselves are bound.
    description.insertSql = QStringLiteral("INSERT INTO ") + form.table
                     + QStringLiteral(" (PatientID, pxSignature, signDate) VALUES (:pxID, :pxImage, :signDate);");
    // The column pxSignature and the parameter pxImage must match the names in the INSERT above.
    description.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    description.clearPadsOnClose = form.clearPadsOnClose;
    description.pdfSuffix = form.pdfSuffix;
    description.pdfPaging = PdfPaging::SinglePages;
    return description;
}

FormDescription ReplacementForm::formDescription()
{
    return descriptionOf(replacement());
}

ReplacementForm::ReplacementForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : ReplacementForm(replacement(), {std::move(pxName), std::move(pxEmail), pxID}, parent)
{
    setObjectName(QStringLiteral("replacementForm"));
}

// The description is made from the parameter, not from m_form, because the base class is
// initialised before the members. For the same reason descriptionOf is static.
ReplacementForm::ReplacementForm(const OpticalAcknowledgement &form, FormPatient patient, QWidget *parent)
    : SignedFormPage(loading(new SignedFormState(descriptionOf(form), patient), &SignedFormState::getForm), parent),
      m_form(form)
{
}

void ReplacementForm::buildContent(FormContent &content)
{
    // A form without a name label leaves out the gap along with the line, so its first text starts
    // at the top.
    if (!m_form.nameLabel.isEmpty()) {
        content.heading(m_form.nameLabel + patient().pxName);
        content.gap(25);
    }
    for (const AcknowledgementText &t : m_form.texts) {
        if (t.heading)
            content.heading(t.text);
        else
            content.paragraph(t.text);
        // The last text's gap also sets the distance to the signature row, which is why the final
        // paragraph asks for 30 rather than the default 15.
        content.gap(t.gapAfter);
    }
    content.signatureRow();
}

// Mirrors buildContent block by block, with the title added at the top. A change to the order or
// the gaps there has to be made here too.
QList<QList<Pdf::BlockPtr>> ReplacementForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle heading = FormPdf::pdfHeadingStyle(true);
    QList<Pdf::BlockPtr> page{Pdf::text(m_form.title, heading), Pdf::gap(20)};
    if (!m_form.nameLabel.isEmpty()) {
        // The name is the one text here whose length the form doesn't fix, so it alone may be
        // shortened.
        page << Pdf::text(m_form.nameLabel + pdf.pxName(), heading, Qt::AlignLeft, 0, Pdf::Shortening::Allowed)
             << Pdf::gap(25);
    }
    for (const AcknowledgementText &t : m_form.texts)
        page << Pdf::text(t.text, t.heading ? heading : FormPdf::pdfBodyStyle()) << Pdf::gap(t.gapAfter);
    page << pdf.signatureRow() << Pdf::gap(15);
    // Each inner list is one page, so everything goes out as a single page.
    return {page};
}
