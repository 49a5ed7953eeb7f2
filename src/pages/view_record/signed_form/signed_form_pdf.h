#pragma once

#include "pages/view_record/signed_form/form_description.h"
#include "utils/pdf_document.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a form's PDF layout is given: the patient's name, the sign date as
// printed, the stored signatures (one per pad, all present) and the PDF
// styles and blocks every form shares.
class FormPdf {
public:
    FormPdf(const FormDescription &description, QString pxName, QString signDate, QList<QByteArray> signatures);

    const QString &pxName() const { return m_pxName; }
    // "MMM dd, yyyy" in en_US ("Jan 05, 2025").
    const QString &signDate() const { return m_signDate; }

    // 10 points.
    static Pdf::TextStyle pdfBodyStyle();
    // 12 points; bold where the form's Part says so.
    static Pdf::TextStyle pdfHeadingStyle(bool bold = false);

    // A text of the form that carries a value between its own words:
    // `before` + `value` + `after`, wrapped. On a fixed page too full for it
    // only the value gives way, cut short and ending in "…"; the form's own
    // words are always printed whole.
    static Pdf::BlockPtr textWithValue(const QString &before, const QString &value, const QString &after,
                                       Pdf::TextStyle style);

    // The signature of pad `pad` fitted into 150 x 80 points, 5 points, a
    // 150-point line and the caption at 10 points on one line, centred.
    Pdf::BlockPtr buildSignatureSection(int pad) const;
    // The name above a 100-point line and "Patient Name".
    Pdf::BlockPtr nameBlock() const;
    // The sign date above a 100-point line and "Date".
    Pdf::BlockPtr dateBlock() const;
    // The same with the date and "Date" in `style`.
    Pdf::BlockPtr dateBlock(Pdf::TextStyle style) const;
    // The row the forms' PDFs end with: the name block when the form has
    // one, a signature block per pad and the date block, spread over the
    // whole width.
    Pdf::BlockPtr signatureRow() const;

private:
    const FormDescription &m_description;
    QString m_pxName;
    QString m_signDate;
    QList<QByteArray> m_signatures;
};
