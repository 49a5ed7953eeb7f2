#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's general consent to treatment: ten headed sections on
// kinds of treatment and their risks and two closing paragraphs, signed by
// the patient (or a parent or guardian) and the dentist, exported as three
// pages, the last holding only the signatures. Its save messages are its
// own.
class InformedConsent final : public SignedFormPage {
    Q_OBJECT
public:
    InformedConsent(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();

protected:
    void buildContent(FormContent &content) override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
