/*
 * Describes the cosmetic treatment consent, which stores a dentist's name and tooth numbers beside
 * the two signatures. Both entries live in the form state's texts under the keys kDentist and
 * kTooth: buildContent ties the inputs to those keys, checkInputs tests them and pdfPages prints
 * them. formDescription maps the same keys to the table's columns and the insert's parameters. The
 * wording comes from one shared CosmeticTexts, but screen and PDF set their order and gaps
 * separately, so a new section has to be added to both.
 */
#include "pages/view_record/dental_forms/cosmetic_form.h"

#include "pages/view_record/dental_forms/consent_description.h"
#include "utils/fonts.h"

#include <QLabel>

namespace {

// These keys are also the column names in the table. Inputs, the check, the consent paragraph and
// the PDF find a value by the same key, so a changed key has to change in the SQL as well.
const QString kDentist = QStringLiteral("dentistName");
const QString kTooth = QStringLiteral("toothNumber");

// The title carries its own number as text, so adding or moving a risk means renumbering the
// titles by hand.
struct Risk {
    QString title;
    QString paragraph;
};

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its consent otherwise changes it here. Risks 1 to 5 fill the PDF's
// first page, 6 and 7 open its second.
struct CosmeticTexts {
    QString title = QStringLiteral("COSMETIC TREATMENT CONSENT");
    QString heading = QStringLiteral("COSMETIC TREATMENT");
    QString subheading = QStringLiteral("(INCLUDING BLEACHING, WHITENING, BONDING AND VENEER)");
    QString patientLabel = QStringLiteral("Patient: ");
    QString dentistLabel = QStringLiteral("Dentist: Dr. ");
    QString toothLabel = QStringLiteral("Tooth No.(s): ");
    QString opening = QStringLiteral(
        "I UNDERSTAND that treatment of my dentition for which I desire cosmetic improvement, by bleaching, "
        "whitening, bonding or veneers, carries certain risks, as any dental treatment does. The main risks have "
        "been explained to me and are listed below.");
    // A count, not an index: positions 0 to 4 go to the first page and 5 onwards to the second. It
    // has to be reconsidered when risks are added, removed or made much longer, as pdfPages splits
    // by this number and not by the room left.
    int firstPageRisks = 5;
    QList<Risk> risks = {
        {QStringLiteral("1. Reduction or roughening of tooth structure"),
         QStringLiteral("In making preparation of teeth for the reception of cosmetic veneers or bonding, it is often "
                        "necessary to remove or roughen a small amount of the tooth's surface so that the material "
                        "holds to it. This is done as sparingly as possible, but the prepared surface cannot be "
                        "returned to its former state.")},
        {QStringLiteral("2. Sensitivity of the teeth"),
         QStringLiteral("Even though, in the majority of the cases, sensitivity after treatment is mild and passes "
                        "within days, a tooth may stay sensitive to cold, heat or pressure for some time after "
                        "bleaching, bonding or the placing of veneers.")},
        {QStringLiteral("3. Chipping, breaking or loosening of the veneer"),
         QStringLiteral("No matter how well done, this could occur. Biting on hard objects, grinding the teeth and "
                        "accidents add to the risk; a veneer or bonding that chips, breaks or comes loose may have "
                        "to be repaired or replaced.")},
        {QStringLiteral("4. Sensitive or allergic reactions of soft tissues to whitening, bleaching, or bonding agent"),
         QStringLiteral("Even though this is an unusual occurrence, the gums, lips or cheeks may react to the agents "
                        "used with redness, soreness or swelling, which usually passes once the treatment stops.")},
        {QStringLiteral("5. Esthetics/Appearance"),
         QStringLiteral("Every effort possible will be made to match the shade and shape of the treated teeth to my "
                        "wishes and to my other teeth, but the result of bleaching and the colour of bonding or "
                        "veneers cannot be guaranteed, and the shade may change with time.")},
        {QStringLiteral("6. Longevity"),
         QStringLiteral("It is impossible to place any specific time criteria on how long cosmetic treatment will "
                        "last. Bleached teeth may darken again, and bonding and veneers may stain, wear or need "
                        "replacing, depending on my care and habits.")},
        {QStringLiteral("7."),
         QStringLiteral("It is the patient\u2019s responsibility to immediately inform the doctor of any problem after "
                        "treatment, such as lasting sensitivity, a loose or broken veneer or discomfort, and to keep "
                        "the follow-up visits and the home care that were advised.")},
    };
    QString consentHeading = QStringLiteral("INFORMED CONSENT TO TREATMENT:");
    // Ends in "Dr. " with its space, and consentAfter starts with a space, so the name is put
    // between them as typed.
    QString consentBefore = QStringLiteral(
        "I have been given the opportunity to ask any and all questions regarding the nature and purpose of cosmetic "
        "dental treatment and have received answers to my satisfaction. I accept the risks listed above in the hope "
        "of the results I desire, which cannot be promised to me. By signing this form, I am freely giving my "
        "consent to allow and authorize Dr. ");
    QString consentAfter = QStringLiteral(
        " and/or his/her associates to render any treatment deemed necessary, desirable, and/or advisable to me, "
        "including the administration and/or prescribing of any anesthetics and/or medications.");

    // Used for the screen, where the sentence is one string. The PDF passes the same two parts to
    // textWithValue with the name apart, so both parts stay separate fields.
    QString consent(const QString &dentist) const { return consentBefore + dentist + consentAfter; }
};

// The one instance is made on the first call and lasts until the program ends. The references that
// buildContent and pdfPages take to its risks therefore stay valid.
const CosmeticTexts &texts()
{
    static const CosmeticTexts t;
    return t;
}

class CosmeticFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    // Gives the inherited getForm a member of this class, whose address the constructor hands to
    // loading.
    QCoro::Task<void> getCosmeticForm(int pxID) { return getForm(pxID); }
};

// Changes a copy of the label's font and sets it back, so family and weight stay as they were and
// only the size differs. Returns the same label, not a new one.
QLabel *resized(QLabel *label, int pixels)
{
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

} // namespace

// Starts from the shared two-signature description and then sets what this form adds. It is static
// because the constructor calls it before the base class exists.
FormDescription CosmeticForm::formDescription()
{
    FormDescription description = ConsentDescription::twoSigners(
        texts().title, QStringLiteral("cosmeticForm"),
        QStringLiteral("INSERT INTO cosmeticForm (PatientID, pxSignature, dentistSignature, signDate, dentistName,"
                       " toothNumber) VALUES (:pxID, :pxImage, :dentistImage, :signDate, :dentName, :toothNumber);"),
        QStringLiteral("dentistImage"), QStringLiteral("_cosmetic.pdf"), PdfPaging::SinglePages);
    // Names the two text columns beside the signatures and the date, so that a stored form can
    // bring back its dentist and teeth. A column added to the insert belongs here and in the
    // columns below too.
    description.selectSql = QStringLiteral("SELECT pxSignature, dentistSignature, signDate, dentistName, toothNumber"
                                    " FROM cosmeticForm WHERE PatientID = :pxID;");
    // Each pair is a column, which is also the key in texts, and the insert's parameter. They
    // differ for the dentist, dentistName against :dentName, and are the same for the tooth
    // number.
    description.columns = {{kDentist, QStringLiteral("dentName")}, {kTooth, QStringLiteral("toothNumber")}};
    description.inputsCheckedFirst = true;
    description.clearPadsOnClose = true;
    description.missingProfileText = QStringLiteral("Exception: USERPROFILE not found");
    return description;
}

// The strings are moved into the patient's details, so the constructor's parameters must not be
// read in the body.
CosmeticForm::CosmeticForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new CosmeticFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &CosmeticFormState::getCosmeticForm), parent)
{
    setObjectName(QStringLiteral("cosmeticForm"));
}

// Bold 16 for headings; buildContent sets its two top lines to 18 and 14 pixels instead.
QFont CosmeticForm::headingStyle() const
{
    return Fonts::poppins(16, QFont::Bold);
}

QFont CosmeticForm::titleStyle() const
{
    return Fonts::poppins(23);
}

void CosmeticForm::buildContent(FormContent &content)
{
    // The size is set on the label that heading returns, so these two lines differ from the risk
    // titles, which keep the size heading gave them.
    resized(content.heading(texts().heading), 18);
    resized(content.heading(texts().subheading), 14);
    content.gap(15);
    content.paragraph(texts().patientLabel + patient().pxName);
    content.gap(5);
    // The key given here is the one checkInputs and pdfPages read from texts; with another key the
    // entry would count as empty there.
    content.labelledInput(texts().dentistLabel, kDentist, 300);
    content.gap(5);
    content.labelledInput(texts().toothLabel, kTooth, 300);
    content.gap(15);
    content.paragraph(texts().opening);
    for (const Risk &risk : texts().risks) {
        content.gap(10);
        content.heading(risk.title);
        content.paragraph(risk.paragraph);
    }
    content.gap(15);
    content.heading(texts().consentHeading);
    // Bound to kDentist so that the sentence carries the name entered above. The lambda captures
    // nothing and reaches the wording through texts(), so it may be called after buildContent has
    // returned.
    content.followingParagraph(kDentist, [](const QString &dentist) { return texts().consent(dentist); });
    content.gap(30);
    content.signatureRow();
}

// Returns the message to show, or nullopt when both entries hold something. A dentist with an
// empty tooth number gives the message, as does the reverse; the signatures aren't looked at here.
std::optional<QString> CosmeticForm::checkInputs() const
{
    // Blanks count as filled: only a field with no characters is refused.
    if (formState()->texts.value(kDentist).isEmpty() || formState()->texts.value(kTooth).isEmpty())
        return QStringLiteral("Please fill up all fields");
    return std::nullopt;
}

QList<QList<Pdf::BlockPtr>> CosmeticForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle heading{11, true};
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    // Read from the state when the PDF is made, so it prints the entry as it stands then. The name
    // is used both near the top and in the consent at the end.
    const QString dentist = formState()->texts.value(kDentist);
    QList<Pdf::BlockPtr> first{
        Pdf::text(texts().heading, heading),
        Pdf::text(texts().subheading, heading),
        Pdf::gap(10),
        FormPdf::textWithValue(texts().patientLabel, pdf.pxName(), {}, body),
        FormPdf::textWithValue(texts().dentistLabel, dentist, {}, body),
        FormPdf::textWithValue(texts().toothLabel, formState()->texts.value(kTooth), {}, body),
        Pdf::gap(10),
        Pdf::text(texts().opening, body),
    };
    // Starts empty, which the loop relies on to know that a risk is the first block of its page.
    QList<Pdf::BlockPtr> second;
    for (qsizetype i = 0; i < texts().risks.size(); ++i) {
        QList<Pdf::BlockPtr> &page = i < texts().firstPageRisks ? first : second;
        // The gap stands between blocks, not at the top of a page. Risk 1 follows the opening and
        // gets one; the sixth, at i = 5, finds the second page empty and starts it without; the
        // seventh gets one again.
        if (!page.isEmpty())
            page << Pdf::gap(8);
        page << Pdf::text(texts().risks[i].title, heading) << Pdf::text(texts().risks[i].paragraph, body);
    }
    // Added after the loop, so the consent and the signatures follow the last risk on the second
    // page.
    second << Pdf::gap(12) << Pdf::text(texts().consentHeading, heading)
           << FormPdf::textWithValue(texts().consentBefore, dentist, texts().consentAfter, body) << Pdf::gap(30)
           << pdf.signatureRow();
    // Two inner lists, one for each page, in keeping with the description's SinglePages paging.
    return {first, second};
}
