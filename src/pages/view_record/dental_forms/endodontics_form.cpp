/*
 * Builds the root canal consent twice over, as a page on screen and as a PDF, from one shared set
 * of texts. The constructor makes the description, gives it with the patient's details to a new
 * form state, and hands that state to the base page together with the load to run. The typed fee
 * is kept in the state's texts, where checkInputs() and pdfPages() read it. A wording changed in
 * the shared texts therefore changes the screen and the print together.
 */
#include "pages/view_record/dental_forms/endodontics_form.h"

#include "pages/view_record/dental_forms/consent_description.h"
#include "utils/money_text.h"

#include <QLineEdit>

namespace {

// One key for the input, the paragraph that follows it, the entry in the state's texts and the
// pair in description.columns. Spelled differently in one place, the typed fee would part from
// what is checked or printed.
const QString kFee = QStringLiteral("fee");

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its consent otherwise changes it here.
struct EndodonticsTexts {
    QString title = QStringLiteral("CONSENT TO PERFORM ENDODONTICS (ROOT CANAL TREATMENT)");
    QString nameLabel = QStringLiteral("Patient Name: ");
    QString feeLabel = QStringLiteral("Fee: ");
    QString opening = QStringLiteral(
        "This authorization and consent for treatment is given to the Center and its dentists to perform root canal "
        "treatment on the tooth or teeth that need it, together with the x-rays, medications and other procedures "
        "that the treatment calls for, as they were explained to me.");
    QString leadIn = QStringLiteral(
        "The dentist has advised me that there are certain risks and potential consequences of any treatment and "
        "such risks would include but not limited to:");
    QStringList risks = {
        QStringLiteral("A certain percentage of root canals fail, necessitating re-treatment, root surgery, or "
                       "extraction because of differences in physiological responses;"),
        QStringLiteral("Post-operative discomfort, swelling, restricted jaw opening which may persist several days "
                       "or longer;"),
        QStringLiteral("Breakage of root canal instruments during treatment, which may be left in the canal or call "
                       "for further treatment to remove;"),
        QStringLiteral("Perforation of the root canal instruments through the side or the tip of the root, which may "
                       "call for further treatment or the removal of the tooth;"),
        QStringLiteral("Premature loss of tooth due to progressive periodontal (gum) disease;"),
        QStringLiteral("Root canal treatment heavily depends on radiographic data, so several x-rays may be taken "
                       "during the treatment;"),
        QStringLiteral("Successful completion of the root canal procedure cannot be guaranteed, and the tooth may "
                       "still have to be removed;"),
        QStringLiteral("In most cases, a crown and post filling is recommended after the treatment, to keep the "
                       "tooth from breaking."),
    };
    QString feeBefore = QStringLiteral("The endodontic fee is PHP");
    // The leading blank parts the fee from the words after it: "1500" gives "The endodontic fee is
    // PHP1500 and does not cover alloy, plastic restoration or crown."
    QString feeAfter = QStringLiteral(" and does not cover alloy, plastic restoration or crown.");
    QString closing = QStringLiteral(
        "I have read and understood all the above, and had all my questions answered to my satisfaction. I agree to "
        "proceed with the recommended root canal therapy.");

    // No blank after "PHP" and no formatting: the fee as typed.
    QString feeSentence(const QString &fee) const { return feeBefore + fee + feeAfter; }
};

const EndodonticsTexts &texts()
{
    // Built on the first call and kept until the program ends, so references into it may be held
    // and used later.
    static const EndodonticsTexts t;
    return t;
}

// Adds no data of its own. The load is the base's getForm() under another name, and the page's
// constructor passes a pointer to that member to loading().
class EndodonticsFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    QCoro::Task<void> getEndodonticsForm(int pxID) { return getForm(pxID); }
};

} // namespace

// Static because the constructor calls it while its base class is still being set up, when no
// member of the page may be used.
FormDescription EndodonticsForm::formDescription()
{
    // The name "dentImage" given after the INSERT repeats the statement's :dentImage placeholder;
    // rename both together.
    FormDescription description = ConsentDescription::twoSigners(
        texts().title, QStringLiteral("endodonticsForm"),
        QStringLiteral("INSERT INTO endodonticsForm (PatientID, pxSignature, dentistSignature, signDate, fee)"
                       " VALUES (:pxID, :pxImage, :dentImage, :signDate, :fee);"),
        QStringLiteral("dentImage"), QStringLiteral("_endodontics_consent_form.pdf"), PdfPaging::Flowing);
    // Both halves are the same word here because the INSERT's column, its placeholder and the key
    // in the state's texts are spelled alike.
    description.columns = {{kFee, kFee}};
    description.headName = HeadName::UnderTitleBeforeAction;
    return description;
}

// The name and the address are moved into the state, so the constructor's body must not read the
// parameters again.
EndodonticsForm::EndodonticsForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new EndodonticsFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &EndodonticsFormState::getEndodonticsForm), parent)
{
    setObjectName(QStringLiteral("endodonticsForm"));
}

void EndodonticsForm::buildContent(FormContent &content)
{
    // The filter cuts what is typed from now on; a stored fee shows as read.
    MoneyText::keepLeadingAmount(content.labelledInput(texts().feeLabel, kFee, 300));
    content.gap(20);
    content.paragraph(texts().opening);
    content.gap(15);
    content.paragraph(texts().leadIn);
    content.gap(10);
    // Each risk brings its own gap, the last one too: 5 there and the 10 below make 15 before the
    // fee sentence.
    for (const QString &risk : texts().risks) {
        content.paragraph(QStringLiteral("\u25CF\t") + risk);
        content.gap(5);
    }
    content.gap(10);
    // The function captures nothing and reads the static texts, so it can be kept and called for
    // as long as the page needs it.
    content.followingParagraph(kFee, [](const QString &fee) { return texts().feeSentence(fee); });
    content.gap(15);
    content.paragraph(texts().closing);
    content.gap(30);
    content.signatureRow();
}

// Returns the refusal to show, or nothing when the form may be saved. A fee missing from the texts
// reads as an empty string and is refused like a cleared one; "0" passes.
std::optional<QString> EndodonticsForm::checkInputs() const
{
    if (formState()->texts.value(kFee).isEmpty())
        return QStringLiteral("Please input the fee amount");
    return std::nullopt;
}

QList<QList<Pdf::BlockPtr>> EndodonticsForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    const QString fee = formState()->texts.value(kFee);
    QList<Pdf::BlockPtr> blocks{
        Pdf::text(texts().title, FormPdf::pdfHeadingStyle()),
        Pdf::gap(20),
        Pdf::text(texts().nameLabel + pdf.pxName(), body),
        Pdf::gap(5),
        Pdf::text(texts().feeLabel + fee, body),
        Pdf::gap(15),
        Pdf::text(texts().opening, body),
        Pdf::gap(10),
        Pdf::text(texts().leadIn, body),
        Pdf::gap(6),
    };
    for (const QString &risk : texts().risks)
        blocks << Pdf::text(QStringLiteral("\u2022\t") + risk, body) << Pdf::gap(4);
    blocks << Pdf::gap(6) << Pdf::text(texts().feeSentence(fee), body) << Pdf::gap(10)
           << Pdf::text(texts().closing, body) << Pdf::gap(30) << pdf.signatureRow();
    // One list for the whole document: the description asks for PdfPaging::Flowing, so no page
    // break is chosen here.
    return {blocks};
}
