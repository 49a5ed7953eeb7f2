#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's consent to cosmetic treatment (bleaching, whitening,
// bonding, veneers): the attending dentist's name and the teeth concerned,
// seven risks and the consent that names the dentist, signed by the patient
// (or a parent or guardian) and the dentist, exported as two pages.
class CosmeticForm final : public SignedFormPage {
    Q_OBJECT
public:
    CosmeticForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

    QFont headingStyle() const override;
    QFont titleStyle() const override;

protected:
    void buildContent(FormContent &content) override;
    std::optional<QString> checkInputs() const override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
