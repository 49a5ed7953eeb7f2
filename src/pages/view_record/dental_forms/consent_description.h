#pragma once

#include "pages/view_record/signed_form/form_description.h"

// What the dental consents signed by the patient and the dentist share:
// the two pads and their captions, no name block, the screen's row aligned
// at its top and the PDF's at its bottom, spread to both ends.
namespace ConsentDescription {

// `table`, `insertSql`, `pdfSuffix` and `paging` as the form's; the
// dentist's image goes under `dentistParameter` ("dentImage" or
// "dentistImage").
FormDescription twoSigners(const QString &title, const QString &table, const QString &insertSql,
                          const QString &dentistParameter, const QString &pdfSuffix, PdfPaging paging);

} // namespace ConsentDescription
