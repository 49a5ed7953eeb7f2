#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's consent to the terms of a prosthesis package: the
// package cost as the staff type it and nine clauses, signed by the
// patient, exported as two pages (the second the signature row alone).
class ProsthesisForm final : public SignedFormPage {
    Q_OBJECT
public:
    ProsthesisForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

protected:
    void buildContent(FormContent &content) override;
    std::optional<QString> checkInputs() const override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
