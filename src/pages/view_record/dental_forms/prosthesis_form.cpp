/*
 * Turns one set of wording into a signed consent with a cost field, both on screen and as a PDF.
 * The constructor hands the form description to a new state object and lets the base page load it.
 * The page content, the input check and the PDF then read that same state, with the cost kept in
 * its texts under a single key. The wording is shared too, so a changed clause shows on the page
 * and in the export alike.
 */
#include "pages/view_record/dental_forms/prosthesis_form.h"

#include "utils/format.h"
#include "utils/money_text.h"

namespace {

// Serves as input key, state key, column name and SQL parameter name at once, so a new value must
// also be carried into the INSERT text in formDescription().
const QString kCost = QStringLiteral("packageCost");

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its consent otherwise changes it here.
struct ProsthesisTexts {
    QString title = QStringLiteral("Dental Prosthesis Consent");
    QString nameLabel = QStringLiteral("Name of Patient: ");
    QString dateLabel = QStringLiteral("Date: ");
    QString costLabel = QStringLiteral("Package Cost: ");
    QStringList clauses = {
        QStringLiteral("1. This will include all cost of materials needed for the patient's case, from the first "
                       "impression to the final fitting."),
        QStringLiteral("2. 50% downpayment is required to proceed with the case; the balance is paid on the day "
                       "of installation."),
        QStringLiteral("3. Prices/cost shall be kept confidential at all times."),
        QStringLiteral("4. There shall be NO REFUND OF FEES once the work on the prosthesis has started."),
        QStringLiteral("5. Any corrections, alterations, change of denture design or material asked for after "
                       "approval shall be charged separately."),
        QStringLiteral("6. The dentist shall not be held liable for delays caused by the dental laboratory or by "
                       "missed appointments."),
        QStringLiteral("7. The center/dentist shall not be held liable if instance of delayed installation is due "
                       "to the patient's own schedule or condition."),
        QStringLiteral("8. The dentist shall not be liable of any other dental conditions that arise outside the "
                       "prosthesis treated under this package."),
        QStringLiteral("9. The center/dentist reserves the right to refuse treatment when these terms are not "
                       "met."),
    };
};

const ProsthesisTexts &texts()
{
    // Built on the first call and kept until the program ends, so callers may hold references into
    // it, as the clause loops do.
    static const ProsthesisTexts t;
    return t;
}

class ProsthesisFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    // Gives the constructor a member of this class whose address it can pass to loading(); the
    // work is done by getForm().
    QCoro::Task<void> getProsthesisForm(int pxID) { return getForm(pxID); }
};

} // namespace

// Static because the constructor calls it while preparing the base class's argument, before the
// page itself exists.
FormDescription ProsthesisForm::formDescription()
{
    FormDescription description;
    description.title = texts().title;
    description.table = QStringLiteral("prosthesisForm");
    // The parameter names must match the entries below: :pxImage comes from the pad and
    // :packageCost from the column pair.
    description.insertSql = QStringLiteral("INSERT INTO prosthesisForm (PatientID, pxSignature, signDate, packageCost)"
                                    " VALUES (:pxID, :pxImage, :signDate, :packageCost);");
    description.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    description.columns = {{kCost, kCost}};
    description.nameBlock = false;
    description.rowAlignment = Qt::AlignTop;
    description.pdfSuffix = QStringLiteral("_prostho_form.pdf");
    description.pdfPaging = PdfPaging::SinglePages;
    return description;
}

// The name and email are moved into the state here, so later code must read them through
// patient(), not from the parameters.
ProsthesisForm::ProsthesisForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new ProsthesisFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &ProsthesisFormState::getProsthesisForm), parent)
{
    setObjectName(QStringLiteral("prosthesisForm"));
}

void ProsthesisForm::buildContent(FormContent &content)
{
    content.paragraph(texts().nameLabel + patient().pxName);
    content.gap(5);
    content.paragraph(texts().dateLabel
                      + Format::dateTime(formState()->shownDate(), QStringLiteral("MMM dd, yyyy")));
    content.gap(5);
    // The filter cuts what is typed or pasted from now on; a stored cost
    // shows as read.
    MoneyText::keepLeadingAmount(content.labelledInput(texts().costLabel, kCost, 300));
    content.gap(20);
    for (const QString &clause : texts().clauses) {
        content.paragraph(clause);
        content.gap(10);
    }
    // Adds to the 10 left by the last clause, giving 30 above the signature row.
    content.gap(20);
    content.signatureRow();
}

std::optional<QString> ProsthesisForm::checkInputs() const
{
    // Only an empty text is refused; the amount is not parsed, so "0" passes this check.
    if (formState()->texts.value(kCost).isEmpty())
        return QStringLiteral("Please enter package cost");
    return std::nullopt;
}

QList<QList<Pdf::BlockPtr>> ProsthesisForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle body{12, false};
    // A lambda rather than a stored block, so that each page gets a signature row built for it.
    // Index 0 is the form's only pad.
    auto row = [&pdf, body] {
        return Pdf::row({pdf.buildSignatureSection(0), pdf.dateBlock(body)}, Qt::AlignBottom);
    };
    QList<Pdf::BlockPtr> first{
        Pdf::text(texts().title, {16, true}),
        Pdf::gap(20),
        FormPdf::textWithValue(texts().nameLabel, pdf.pxName(), {}, body),
        Pdf::gap(5),
        Pdf::text(texts().dateLabel + pdf.signDate(), body),
        Pdf::gap(5),
        FormPdf::textWithValue(texts().costLabel, formState()->texts.value(kCost), {}, body),
        Pdf::gap(15),
    };
    for (const QString &clause : texts().clauses)
        first << Pdf::text(clause, body) << Pdf::gap(6);
    // The last clause already left 6, so the row stands 30 below it, as on the screen.
    first << Pdf::gap(24) << row();
    return {first, {row()}};
}
