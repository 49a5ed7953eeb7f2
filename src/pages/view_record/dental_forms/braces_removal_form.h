#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's request to have braces another clinic put on removed
// against the Center's advice, with the patient's release and indemnity;
// signed by the patient (or a parent or guardian) and the dentist, exported
// as flowing pages.
class BracesRemovalForm final : public SignedFormPage {
    Q_OBJECT
public:
    BracesRemovalForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

protected:
    void buildContent(FormContent &content) override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
