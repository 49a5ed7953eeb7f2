#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's orthodontic treatment contract: its four terms (the
// package price, the down payment, the payment per visit and the estimated
// duration) and the patient's signature, stored once. A contract signed
// before the cut-over shows and prints its old wording (three pages), every
// other one the current wording (five pages).
class OrthodonticContract final : public SignedFormPage {
    Q_OBJECT
public:
    OrthodonticContract(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

    // A load found a contract signed before the cut-over.
    bool isOldContract() const;

protected:
    void buildContent(FormContent &content) override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
