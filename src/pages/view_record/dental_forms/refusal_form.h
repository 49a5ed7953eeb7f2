#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// A dental patient's refusal of a treatment the dentist recommended: the
// dentist's name, the treatment, its purpose, its benefits and the risks of
// refusing it as the staff type them, signed by the patient, exported as
// flowing pages.
class RefusalForm final : public SignedFormPage {
    Q_OBJECT
public:
    RefusalForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();
    // What a treatment text may hold, counted in characters as the patient
    // reads them (a character outside the basic plane counts once).
    static constexpr int textLimit = 500;

protected:
    void buildContent(FormContent &content) override;
    std::optional<QString> checkInputs() const override;
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;
};
