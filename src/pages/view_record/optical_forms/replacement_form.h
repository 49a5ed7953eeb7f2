#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// The optical patient's acknowledgement of the one-time replacement
// eyeglasses: a name line and three paragraphs, signed once by the patient,
// exported as one page.
class ReplacementForm final : public SignedFormPage {
    Q_OBJECT
public:
    ReplacementForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    // The table, statements, pad, messages and file of the form.
    static SignedFormSpec formSpec();

protected:
    void buildContent(FormContent &content) override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
