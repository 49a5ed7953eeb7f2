/*
 * Fills a FormDescription with what consents signed by a patient and a dentist have in common,
 * taking the differing parts as arguments. Callers may set further fields on the result, as the
 * cosmetic form does for its extra columns.
 */
#include "pages/view_record/dental_forms/consent_description.h"

namespace ConsentDescription {

FormDescription twoSigners(const QString &title, const QString &table, const QString &insertSql,
                          const QString &dentistParameter, const QString &pdfSuffix, PdfPaging paging)
{
    FormDescription description;
    description.title = title;
    description.table = table;
    description.insertSql = insertSql;
    // Patient first, then dentist. The column names and pxImage are fixed, so the form's table and
    // insert must use them.
    description.pads = {{QStringLiteral("Patient/Parent/Guardian Signature"), QStringLiteral("pxSignature"),
                  QStringLiteral("pxImage")},
                 {QStringLiteral("Dentist Signature"), QStringLiteral("dentistSignature"), dentistParameter}};
    description.nameBlock = false;
    description.rowAlignment = Qt::AlignTop;
    description.pdfRowAlignment = Qt::AlignBottom;
    description.pdfSuffix = pdfSuffix;
    description.pdfPaging = paging;
    return description;
}

} // namespace ConsentDescription
