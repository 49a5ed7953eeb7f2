#pragma once

#include "pages/view_record/signed_form/signed_form_page.h"

#include <QList>
#include <QString>
#include <QStringList>

// The two wordings of the orthodontic contract as tables of blocks, read by
// the contract page, its two PDFs and the informed consent alike: the
// current one in sections A to F (C1 to C58) and the one signed before the
// cut-over in clauses I to XIII (O1 to O31). A clinic that words its
// contract otherwise changes it here; the signature row that ends both is
// the frame's.
namespace OrthoWording {

enum class Kind {
    Heading,
    Paragraph,
    Item,      // a list item, indented 20
    MoneyTerm, // a label and the input of an amount
    TextTerm,  // a label and a free input
};

struct Block {
    QString label; // "C1", "O12", ...
    Kind kind;
    QString text; // the label of a term
    // Before the block, on the screen and on its PDF page; the first block
    // on either stands at the top.
    int gapBefore = 15;
    QString column = {}; // a term's column of orthoContract
};

struct Wording {
    QList<Block> blocks;
    // The first block of each PDF page.
    QStringList pageStarts;
};

const Wording &current();
const Wording &old();
// Sections E and F of the current wording, their headings without their
// letters: the informed consent of the old wording's patients.
const Wording &consent();

// Before the signature row, on the screen and in the PDFs.
constexpr int signatureRowGap = 30;

// The blocks on the page, the terms' inputs editable until signed; then the
// signature row.
void show(FormContent &content, const Wording &wording);
// One list of blocks per page; `title`, when set, opens the first. Terms
// print as the state holds them, an empty one as its bare label.
QList<QList<Pdf::BlockPtr>> pdfPages(const Wording &wording, const QString &title,
                                     const QMap<QString, QString> &terms, const FormPdf &pdf);

} // namespace OrthoWording
