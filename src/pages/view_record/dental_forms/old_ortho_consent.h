#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// The informed consent and acknowledgement of orthodontic treatment for a
// patient whose contract was signed in the old wording, which lacks them:
// the current contract's sections E and F, signed by the patient and
// exported as two pages. For every other patient it is not applicable and
// offers nothing.
class OldOrthoPxConsent final : public SignedFormPage {
    Q_OBJECT
public:
    OldOrthoPxConsent(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

protected:
    void buildContent(FormContent &content) override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
    std::optional<QString> notApplicableText() const override;
};
