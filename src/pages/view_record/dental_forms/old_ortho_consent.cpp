/*
 * Shows, stores and prints the informed consent for patients whose contract predates the cut-over.
 * The constructor creates the state and names getContract as its load; that load looks at the
 * contract first and queries the consent's own row only if the contract is an old one. The flag
 * set on the way decides in notApplicableText whether the page has anything to offer. Text and
 * page breaks come from OrthoWording.
 */
#include "pages/view_record/dental_forms/old_ortho_consent.h"

#include "infra/mysql_service.h"
#include "pages/view_record/dental_forms/orthodontic_cutover.h"
#include "pages/view_record/dental_forms/orthodontic_wording.h"
#include "utils/format.h"

namespace {

// Its flag tells that the consent applies: the patient's contract was signed
// before the cut-over.
class OldOrthoPxConsentState final : public OrthoCutover::FormState {
public:
    using FormState::FormState;

protected:
    // The contract first; the consent's own row only when it applies. A
    // failed consent query leaves the applicable form unsigned.
    QCoro::Task<void> fetch(int pxID) override
    {
        // The state may be destroyed while a query is awaited. The QPointer is then null, so it is
        // tested after each wait, before any member is touched.
        QPointer<OldOrthoPxConsentState> self(this);
        const std::optional<ResultRow> contract = co_await OrthoCutover::firstContract(pxID);
        if (!self)
            co_return;
        // A contract signed on 6 January 2026, or none at all, ends the load here with the flag
        // unchanged and no second query.
        if (!noteContract(contract)) {
            Q_EMIT changed();
            co_return;
        }
        QVariantMap params;
        params.insert(QStringLiteral("pxID"), pxID);
        const ResultSet consent = co_await MySQLService::instance().execute(description().select(), params);
        if (!self)
            co_return;
        if (consent.isEmpty())
            signDate = Format::now();
        else
            readRow(consent.first());
        Q_EMIT changed();
    }
};

} // namespace

FormDescription OldOrthoPxConsent::formDescription()
{
    FormDescription description;
    description.title = QStringLiteral("Orthodontic Informed Consent");
    description.table = QStringLiteral("oldOrthoPxConsent");
    description.insertSql = QStringLiteral("INSERT INTO oldOrthoPxConsent (PatientID, pxSignature, signDate)"
                                    " VALUES (:pxID, :pxImage, :signDate);");
    // The last name has to match :pxImage in the insert above.
    description.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    description.headName = HeadName::UnderTitle;
    description.pdfSuffix = QStringLiteral("_ortho_informed_consent.pdf");
    description.pdfPaging = PdfPaging::SinglePages;
    return description;
}

OldOrthoPxConsent::OldOrthoPxConsent(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new OldOrthoPxConsentState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &OldOrthoPxConsentState::getContract), parent)
{
    setObjectName(QStringLiteral("oldOrthoPxConsent"));
}

std::optional<QString> OldOrthoPxConsent::notApplicableText() const
{
    // The cast holds because the constructor creates no other type of state.
    if (static_cast<const OldOrthoPxConsentState *>(formState())->isOldContract)
        return std::nullopt;
    return QStringLiteral("This form is not applicable for this patient.");
}

void OldOrthoPxConsent::buildContent(FormContent &content)
{
    OrthoWording::show(content, OrthoWording::consent());
}

QList<QList<Pdf::BlockPtr>> OldOrthoPxConsent::pdfPages(const FormPdf &pdf) const
{
    // With an empty title the first page opens with the consent's own heading; the empty map will
    // do because sections E and F contain no terms.
    return OrthoWording::pdfPages(OrthoWording::consent(), {}, {}, pdf);
}
