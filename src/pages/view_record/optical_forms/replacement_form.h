#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

// One text of an optical acknowledgement, in the page's order (and the
// PDF's), with the space that follows it.
struct AcknowledgementText {
    QString text;
    bool heading = false;
    int gapAfter = 15;
};

// What tells one optical acknowledgement from another: its table, title,
// wording and file. The page, the load, the save and the one-page PDF are
// the same for all of them.
struct OpticalAcknowledgement {
    QString title;
    QString table;
    // Empty: no name line above the texts.
    QString nameLabel;
    QList<AcknowledgementText> texts;
    QString pdfSuffix;
    bool clearPadsOnClose = false;
};

// The optical patient's acknowledgement of the one-time replacement
// eyeglasses: a name line and three paragraphs, signed once by the patient,
// exported as one page.
class ReplacementForm : public SignedFormPage {
    Q_OBJECT
public:
    ReplacementForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    // The table, statements, pad, messages and file of the form.
    static FormDescription formDescription();

protected:
    // Another acknowledgement on this page: `form` outlives the page.
    ReplacementForm(const OpticalAcknowledgement &form, FormPatient patient, QWidget *parent);
    static FormDescription descriptionOf(const OpticalAcknowledgement &form);

    void buildContent(FormContent &content) override;
    // The texts are the form's own: they stand before the load has ended.
    bool contentReadsLoad() const override { return false; }
    QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const override;

private:
    const OpticalAcknowledgement &m_form;
};
