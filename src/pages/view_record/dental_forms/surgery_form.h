#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's consent to a tooth extraction or other oral surgery:
// the patient's name and age, the advising dentist's name and seven
// paragraphs, signed by the patient (or a parent or guardian) and the
// dentist, exported as flowing pages. Both pads are cleared on close.
class SurgeryForm final : public SignedFormPage {
    Q_OBJECT
public:
    // `pxAge`: the age the record viewer shows, in whole years.
    SurgeryForm(QString pxName, QString pxEmail, int pxID, int pxAge, QWidget *parent = nullptr);

    static FormDescription formDescription();
    // The age shown and stored: the stored row's, else the viewer's.
    int age() const;

protected:
    void buildContent(FormContent &content) override;
    std::optional<QString> checkInputs() const override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
