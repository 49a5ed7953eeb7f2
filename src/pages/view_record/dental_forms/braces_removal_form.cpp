/*
 * Describes the braces removal consent to the shared signed-form page: its wording, its table and
 * insert, its screen layout and its PDF layout. The constructor passes formDescription to a state
 * object whose loader is getForm, and the base page gets both through loading. buildContent and
 * pdfPages then lay out the same texts, so a change of wording reaches screen and PDF together,
 * while a change of order or spacing has to be made in both.
 */
#include "pages/view_record/dental_forms/braces_removal_form.h"

#include "pages/view_record/dental_forms/consent_description.h"

namespace {

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its release otherwise changes it here.
struct BracesRemovalTexts {
    QString title = QStringLiteral("CONSENT TO BRACES REMOVAL");
    QString requestBefore = QStringLiteral("I, ");
    QString requestAfter = QStringLiteral(
        ", knowingly and voluntarily request Brindell Dental and Optical Center (the \u201CCenter\u201D) the removal "
        "of my dental braces which were installed by my previous clinic and dentist. I understand that the Center "
        "and its dentists advised me not to have my braces removed.");
    QString release = QStringLiteral(
        "I assure the Center that I no longer have existing liabilities to my previous clinic and dentist relating "
        "to such braces. I understand the risks of ending my orthodontic treatment early, and I release the Center, "
        "its dentists, staff and authorized representatives from every claim that arises from the pre-termination "
        "of my braces, and I agree to indemnify and hold them free and harmless from any such claim, action and "
        "liability that may arise or result from such pre-termination.");

    // The name goes between the two parts with nothing added: requestBefore ends in a space and
    // requestAfter starts with a comma, so "X" gives "I, X, knowingly and voluntarily".
    QString request(const QString &pxName) const { return requestBefore + pxName + requestAfter; }
};

// Built on the first call and kept until the program ends, so callers may hold references into it.
const BracesRemovalTexts &texts()
{
    static const BracesRemovalTexts t;
    return t;
}

class BracesRemovalFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    // Gives the inherited getForm a member of this class, whose address the constructor hands to
    // loading.
    QCoro::Task<void> getBracesRemovalForm(int pxID) { return getForm(pxID); }
};

} // namespace

// Static because the constructor calls it while the base class is still being initialised. The
// insert's :pxImage has to match the patient pad's parameter set in twoSigners, and :dentImage the
// one passed here.
FormDescription BracesRemovalForm::formDescription()
{
    return ConsentDescription::twoSigners(
        texts().title, QStringLiteral("bracesRemovalForm"),
        QStringLiteral("INSERT INTO bracesRemovalForm (PatientID, pxSignature, dentistSignature, signDate)"
                       " VALUES (:pxID, :pxImage, :dentImage, :signDate);"),
        QStringLiteral("dentImage"), QStringLiteral("_braces_removal_form.pdf"), PdfPaging::Flowing);
}

BracesRemovalForm::BracesRemovalForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new BracesRemovalFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &BracesRemovalFormState::getBracesRemovalForm), parent)
{
    setObjectName(QStringLiteral("bracesRemovalForm"));
}

// The page's title isn't added here, whereas pdfPages puts it at the head of the PDF.
void BracesRemovalForm::buildContent(FormContent &content)
{
    content.paragraph(texts().request(patient().pxName));
    content.gap(15);
    content.paragraph(texts().release);
    content.gap(30);
    content.signatureRow();
}

// One inner list holds the whole form; the description's Flowing paging goes with it. The name
// comes from the FormPdf, not from patient().
QList<QList<Pdf::BlockPtr>> BracesRemovalForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    return {{
        Pdf::text(texts().title, FormPdf::pdfHeadingStyle()),
        Pdf::gap(30),
        Pdf::text(texts().request(pdf.pxName()), body),
        Pdf::gap(15),
        Pdf::text(texts().release, body),
        Pdf::gap(30),
        pdf.signatureRow(),
    }};
}
