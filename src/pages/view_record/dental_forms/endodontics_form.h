#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's consent to root canal treatment and its fee: the
// risks in eight points and the fee sentence, signed by the patient (or a
// parent or guardian) and the dentist, exported as flowing pages.
class EndodonticsForm final : public SignedFormPage {
    Q_OBJECT
public:
    EndodonticsForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

protected:
    void buildContent(FormContent &content) override;
    std::optional<QString> checkInputs() const override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
