#pragma once

#include "utils/pdf_document.h"

#include <QList>

// The rows the questionnaire's PDF is made of, which keep every line
// between the margins: blocks side by side at their own widths, one of them
// taking what is left of the line and wrapping in it, so a long label or a
// long typed text wraps (an unbroken word by character) while what follows
// it stays at the end of the line.
namespace MedicalHistoryPdfRows {

enum class Spread {
    Packed,  // from the left edge, `gap` apart
    Evenly,  // the free width spread evenly before, between and after them
    AtRight, // against the right edge
};

// `flexible`: the index of the block that takes the rest of the line, or -1.
// Aligned at their tops. On flowing pages a row too tall for the room left
// on a sheet continues on the next when only its flexible block needs more
// lines, there at the same place.
Pdf::BlockPtr row(QList<Pdf::BlockPtr> blocks, qreal gap, int flexible = -1, Spread spread = Spread::Packed);
// Blocks one under the other, `spacing` apart, as wide as the widest, each
// placed across by `alignment`. On flowing pages a stack too tall for the
// room left continues on the next sheet, where a block of it that splits
// (a row with a flexible block) carries its lines over.
Pdf::BlockPtr stack(QList<Pdf::BlockPtr> blocks, qreal spacing, Qt::Alignment alignment = Qt::AlignLeft);

} // namespace MedicalHistoryPdfRows
