#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class ViewRecord;

// Adding a treatment record from the record viewer: a dated procedure with
// the amount charged and the amount paid at one of the patient's branches,
// stored together with its effect on the patient's balance in one
// transaction. The dental and the optical dialog are twins: they differ in
// look and in their busy flag; the tables and the encoder column are the
// viewer's department's. The fields keep their texts in the viewer's state,
// so closing the dialog loses nothing.
namespace AddRecordDialog {

// "Add Record" of the dental dial, and the unlabelled plus of the optical
// one: open the dialog over the viewer and return at once.
void showAlertDialogAdd(ViewRecord *page);
void showAlertDialogOpticalAdd(ViewRecord *page);

// SUBMIT of either twin: check the entries, store the record and the new
// balance, close the dialog, reload the viewer. `redraw` redraws the dialog
// (the spinner in place of its actions while the attempt runs). A tap while
// the twin's attempt or another change of the viewer runs is ignored. Ends
// when the attempt has: after its message bar when the entries were refused
// or the transaction rolled back.
QCoro::Task<void> addRecord(ViewRecord *page, std::function<void()> redraw);
QCoro::Task<void> addOpticalRecord(ViewRecord *page, std::function<void()> redraw);

// A record's effect on the balance: charged minus paid, to the cent, halves
// away from zero. Worked out on the amounts as typed, so that 0.019 - 0.014
// is the half cent it reads as (and gives 0.01), not the 0.00499... that the
// two doubles subtract to.
double addToBalance(const QString &chargedText, const QString &paidText);

inline const QString invalidText = QStringLiteral("Error, please review your entries.");
inline const QString failedText = QStringLiteral("Database error. Transaction rolled back.");
// The record is stored; only the reload that shows it failed.
inline const QString reloadFailedText = QStringLiteral("Record saved, but the records could not be reloaded.");

} // namespace AddRecordDialog
