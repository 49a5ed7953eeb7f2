#pragma once

#include "pages/view_record/signed_form/signed_form_pdf.h"

#include <QList>

class MedicalHistoryState;

// The questionnaire as one flowing document: every line at 12 points, the
// answers marked, the texts as typed, and at the end, at the right, the
// stored signature with its caption. It prints the page as it stands.
namespace MedicalHistoryPdf {

QList<Pdf::BlockPtr> blocks(const MedicalHistoryState &state, const FormPdf &pdf);

} // namespace MedicalHistoryPdf
