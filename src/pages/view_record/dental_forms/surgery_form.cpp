/*
 * Builds the consent form for a tooth extraction twice from one set of wordings: as a page of
 * widgets and as a PDF. The constructor creates a state object holding the form's description, the
 * patient and the age handed in, and passes it on together with its load method. Reading a stored
 * row may replace that age; the page and the PDF both take it from the state through age(). The
 * dentist's name is shared in the same way, as a text of the state under one key. When values are
 * gathered for storing, the state adds the patient's name and the age to those of its base class.
 */
#include "pages/view_record/dental_forms/surgery_form.h"

#include "pages/view_record/dental_forms/consent_description.h"
#include "pages/view_record/signed_form/signed_form_error.h"
#include "utils/format.h"

#include <QRegularExpression>

namespace {

// Key of the dentist's name among the state's texts. The column mapping, the input, the paragraph
// that follows it, the check and the PDF must all use this same key.
const QString kDentist = QStringLiteral("dentistName");

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its consent otherwise changes it here.
struct SurgeryTexts {
    QString title = QStringLiteral("Tooth Extraction/Surgery Consent Form");
    QString pdfTitle = QStringLiteral("TOOTH EXTRACTION / SURGERY CONSENT FORM");
    QString nameLabel = QStringLiteral("Patient's Name: ");
    QString ageLabel = QStringLiteral("Age: ");
    QString dateLabel = QStringLiteral("Date: ");
    QString dentistLabel = QStringLiteral("Dr.  ");
    QString pdfDentistLabel = QStringLiteral("Dr. ");
    // The blank that ends this part and the one that starts adviceAfter surround the name, so
    // advice() joins the pieces as they are: "Lee" gives "... Dr. Lee has advised me ...".
    QString adviceBefore = QStringLiteral(
        "After careful oral examination, a review of radiographs and study of dental condition, Dr. ");
    QString adviceAfter = QStringLiteral(
        " has advised me that I require an extraction because of advanced bone loss, infection, decay, fracture or "
        "crowding, or to permit further planned treatment.");
    QStringList paragraphs = {
        QStringLiteral("I have been informed of the following possible alternative treatments: no treatment, root "
                       "canal treatment, periodontal treatment or a restoration, and of what may follow if I choose "
                       "any of them or none."),
        QStringLiteral("I understand that during and following treatment I may experience pain or discomfort, "
                       "swelling, bleeding, bruising, a dry socket or an infection, and that further care may be "
                       "needed for them."),
        QStringLiteral("I understand that during surgery injury to nerves in my jaw may occur, leaving numbness or "
                       "tingling of the lip, chin, tongue or gums that is usually temporary but may, in rare cases, "
                       "be lasting."),
        QStringLiteral("I have provided complete and accurate medical and personal history, including the "
                       "medicines I take and the allergies I have, and I will follow the instructions given to me "
                       "before and after the surgery."),
        QStringLiteral("I hereby declare that I have read and fully understood the contents and meaning of this "
                       "Waiver and Consent Form, that my questions have been answered, and that I freely consent to "
                       "the treatment."),
        QStringLiteral("In connection herewith, I waive any right in pursuing any administrative, civil or criminal "
                       "cases that I may file against Brindell Dental and Optical Center Inc. and that I have not "
                       "authorized and will not authorize any party or person to pursue or file a case in my "
                       "behalf."),
    };

    QString advice(const QString &dentist) const { return adviceBefore + dentist + adviceAfter; }
};

// The texts are built on the first call and shared afterwards, so they are ready whenever
// formDescription() is called, even during the start-up of other static objects.
const SurgeryTexts &texts()
{
    static const SurgeryTexts t;
    return t;
}

// The stored age: an optional minus and ASCII digits, within an integer.
int parseAge(const QString &text)
{
    // The anchors make the pattern cover the whole text. toInt() alone would also take " 42" or
    // "+42", which this refuses.
    static const QRegularExpression whole(QStringLiteral("\\A-?[0-9]+\\z"));
    bool ok = false;
    // A text that fails the pattern leaves ok false, so the one test below covers both kinds of
    // failure: "42" gives 42, "4.5" and an empty text fail the pattern, and "99999999999" passes
    // it but overflows, which makes toInt() clear ok.
    const int age = whole.match(text).hasMatch() ? text.toInt(&ok) : 0;
    if (!ok)
        throw SignedFormError(QStringLiteral("the stored age is no whole number: ") + text);
    return age;
}

// Adds the age to the shared form state, on the reading side in readOwnColumns() and on the
// storing side in ownValues(); a further column of this form's own needs both.
class SurgeryFormState final : public SignedFormState {
public:
    // Both ages start as the one handed in, so age() has a value before any row is read. Inside
    // the parentheses pxAge is the parameter, not the member.
    SurgeryFormState(FormDescription description, FormPatient patient, int pxAge)
        : SignedFormState(std::move(description), std::move(patient)), handedAge(pxAge), pxAge(pxAge)
    {
    }

    QCoro::Task<void> getSurgeryForm(int pxID) { return getForm(pxID); }

    // The viewer's age, shown until a stored one is read (and after a load
    // that failed).
    const int handedAge;
    // The age in force, which is shown, printed and stored.
    int pxAge;

protected:
    void readOwnColumns(const ResultRow &row) override
    {
        SignedFormState::readOwnColumns(row);
        const std::optional<QString> stored = row.value(QStringLiteral("age"));
        // A row without an age falls back to handedAge and not to the current pxAge, so an age
        // from an earlier read cannot linger. If parseAge() throws, pxAge keeps its previous
        // value.
        pxAge = stored ? parseAge(*stored) : handedAge;
    }

    QVariantMap ownValues() const override
    {
        QVariantMap values = SignedFormState::ownValues();
        // These two keys must match the placeholders :pxName and :age of the INSERT in
        // formDescription().
        values.insert(QStringLiteral("pxName"), patient().pxName);
        values.insert(QStringLiteral("age"), pxAge);
        return values;
    }
};

} // namespace

FormDescription SurgeryForm::formDescription()
{
    FormDescription description = ConsentDescription::twoSigners(
        texts().title, QStringLiteral("surgeryForm"),
        QStringLiteral("INSERT INTO surgeryForm (PatientID, pxSignature, dentistSignature, signDate, patientName,"
                       " dentistName, age) VALUES (:pxID, :pxImage, :dentImage, :signDate, :pxName, :dentName,"
                       " :age);"),
        QStringLiteral("dentImage"), QStringLiteral("_surgery_consent_form.pdf"), PdfPaging::Flowing);
    // Ties the text under kDentist to the placeholder :dentName of the statement above; renaming
    // one means renaming the other.
    description.columns = {{kDentist, QStringLiteral("dentName")}};
    description.clearPadsOnClose = true;
    return description;
}

// formDescription() is static, so it can be called here while the base class is not yet
// constructed.
SurgeryForm::SurgeryForm(QString pxName, QString pxEmail, int pxID, int pxAge, QWidget *parent)
    : SignedFormPage(loading(new SurgeryFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}, pxAge), &SurgeryFormState::getSurgeryForm), parent)
{
    setObjectName(QStringLiteral("surgeryForm"));
}

// The cast is unchecked. It relies on the constructor having handed over a SurgeryFormState;
// another state type there would make this read undefined.
int SurgeryForm::age() const
{
    return static_cast<const SurgeryFormState *>(formState())->pxAge;
}

// Follows the same order as pdfPages(), with an input where the PDF prints the dentist's name. The
// two are written separately, so a part added to one has to be added to the other by hand.
void SurgeryForm::buildContent(FormContent &content)
{
    content.paragraph(texts().nameLabel + patient().pxName);
    content.gap(5);
    content.paragraph(texts().ageLabel + QString::number(age()));
    content.gap(5);
    content.paragraph(texts().dateLabel
                      + Format::dateTime(formState()->shownDate(), QStringLiteral("MMM dd, yyyy")));
    content.gap(5);
    content.labelledInput(texts().dentistLabel, kDentist, 300);
    content.gap(20);
    // The function captures nothing and reads the shared texts, so it stays valid after this
    // method has returned. It makes the whole paragraph anew from the name it is given.
    content.followingParagraph(kDentist, [](const QString &dentist) { return texts().advice(dentist); });
    for (const QString &paragraph : texts().paragraphs) {
        content.gap(15);
        content.paragraph(paragraph);
    }
    content.gap(30);
    content.signatureRow();
}

std::optional<QString> SurgeryForm::checkInputs() const
{
    if (formState()->texts.value(kDentist).isEmpty())
        return QStringLiteral("Please enter dentist name");
    return std::nullopt;
}

// Returns one list holding all the blocks, to go with the Flowing paging chosen in
// formDescription(); there are no page breaks set by hand.
QList<QList<Pdf::BlockPtr>> SurgeryForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    const QString dentist = formState()->texts.value(kDentist);
    QList<Pdf::BlockPtr> blocks{
        Pdf::text(texts().pdfTitle, FormPdf::pdfHeadingStyle()),
        Pdf::gap(20),
        Pdf::text(texts().nameLabel + pdf.pxName(), body),
        Pdf::gap(5),
        Pdf::text(texts().ageLabel + QString::number(age()), body),
        Pdf::gap(5),
        Pdf::text(texts().dateLabel + pdf.signDate(), body),
        Pdf::gap(5),
        Pdf::text(texts().pdfDentistLabel + dentist, body),
        Pdf::gap(15),
        Pdf::text(texts().advice(dentist), body),
    };
    // Each gap goes before its paragraph, so none trails after the last one and the signature row
    // keeps its own distance of 30.
    for (const QString &paragraph : texts().paragraphs)
        blocks << Pdf::gap(10) << Pdf::text(paragraph, body);
    blocks << Pdf::gap(30) << pdf.signatureRow();
    return {blocks};
}
