/*
 * Shows, stores and prints the treatment contract in one of two wordings. The load reads the
 * patient's contract row into the state and sets the flag for an old contract; the page content
 * and the PDF both choose their wording by that flag, so the two agree. The texts of the state,
 * keyed by column name, supply the terms in print.
 */
#include "pages/view_record/dental_forms/orthodontic_contract.h"

#include "pages/view_record/dental_forms/orthodontic_cutover.h"
#include "pages/view_record/dental_forms/orthodontic_wording.h"
#include "utils/format.h"

namespace {

class OrthodonticContractState final : public OrthoCutover::FormState {
public:
    using FormState::FormState;

protected:
    // Unlike the consent's load, this one reads the row whatever its date: the flag only selects
    // the wording.
    QCoro::Task<void> fetch(int pxID) override
    {
        QPointer<OrthodonticContractState> self(this);
        const std::optional<ResultRow> contract = co_await OrthoCutover::firstContract(pxID);
        if (!self)
            co_return;
        // Without a row the contract is still to be signed, and the sign date starts as the
        // present moment.
        if (contract)
            readRow(*contract);
        else
            signDate = Format::now();
        // Comes before changed(), so that a listener finds the terms and the flag of the same
        // load.
        noteContract(contract);
        Q_EMIT changed();
    }
};

const OrthodonticContractState *contractState(const SignedFormPage *page)
{
    return static_cast<const OrthodonticContractState *>(page->formState());
}

// Until a load has found an old contract the flag is false, and the current wording is returned.
const OrthoWording::Wording &shownWording(const SignedFormPage *page)
{
    return contractState(page)->isOldContract ? OrthoWording::old() : OrthoWording::current();
}

} // namespace

FormDescription OrthodonticContract::formDescription()
{
    FormDescription description;
    description.title = QStringLiteral("Orthodontic Treatment Contract");
    description.table = QStringLiteral("orthoContract");
    description.insertSql = QStringLiteral("INSERT INTO orthoContract (PatientID, pxSignature, signDate, totalPackage,"
                                    " downpayment, monthly, treatmentTime) VALUES (:pxID, :pxImage, :signDate,"
                                    " :totPackage, :dp, :monthly, :time);");
    description.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    // Each pair is the table's column and the insert's parameter: totalPackage is bound as
    // :totPackage, treatmentTime as :time. The column name is also what the wording's term blocks
    // refer to, so it has to be spelled alike in both places.
    description.columns = {{QStringLiteral("totalPackage"), QStringLiteral("totPackage")},
                    {QStringLiteral("downpayment"), QStringLiteral("dp")},
                    {QStringLiteral("monthly"), QStringLiteral("monthly")},
                    {QStringLiteral("treatmentTime"), QStringLiteral("time")}};
    description.successMessage = QStringLiteral("Contract saved successfully!");
    description.headName = HeadName::BeforeAction;
    description.headNameGap = 20;
    description.pdfSuffix = QStringLiteral("_ortho.pdf");
    description.pdfPaging = PdfPaging::SinglePages;
    return description;
}

OrthodonticContract::OrthodonticContract(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new OrthodonticContractState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &OrthodonticContractState::getContract), parent)
{
    setObjectName(QStringLiteral("orthodonticContract"));
}

bool OrthodonticContract::isOldContract() const
{
    return contractState(this)->isOldContract;
}

void OrthodonticContract::buildContent(FormContent &content)
{
    OrthoWording::show(content, shownWording(this));
}

QList<QList<Pdf::BlockPtr>> OrthodonticContract::pdfPages(const FormPdf &pdf) const
{
    return OrthoWording::pdfPages(shownWording(this), QStringLiteral("ORTHODONTIC TREATMENT CONTRACT"),
                                  formState()->texts, pdf);
}
