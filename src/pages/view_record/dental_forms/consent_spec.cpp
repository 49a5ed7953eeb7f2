/*
 * Builds a SignedFormSpec for a form with a patient's and a dentist's signature, copying the
 * caller's title, table, SQL and PDF settings beside fixed pads and alignments.
 */
#include "pages/view_record/dental_forms/consent_spec.h"

namespace ConsentSpec {

SignedFormSpec twoSigners(const QString &title, const QString &table, const QString &insertSql,
                          const QString &dentistParameter, const QString &pdfSuffix, PdfPaging paging)
{
    SignedFormSpec spec;
    spec.title = title;
    spec.table = table;
    spec.insertSql = insertSql;
    // Only the dentist's parameter varies; insertSql has to name it and pxImage.
    spec.pads = {{QStringLiteral("Patient/Parent/Guardian Signature"), QStringLiteral("pxSignature"),
                  QStringLiteral("pxImage")},
                 {QStringLiteral("Dentist Signature"), QStringLiteral("dentistSignature"), dentistParameter}};
    spec.nameBlock = false;
    spec.rowAlignment = Qt::AlignTop;
    spec.pdfRowAlignment = Qt::AlignBottom;
    spec.pdfSuffix = pdfSuffix;
    spec.pdfPaging = paging;
    return spec;
}

} // namespace ConsentSpec
