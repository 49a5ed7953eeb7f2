#pragma once

#include <QCoroTask>

class AlertDialog;
class ViewRecord;
class ViewRecordState;

// "Add Lens": the user picks a branch, describes the lens with the five pick
// lists of the lens stock (type, coating, sphere, cylinder and, for the types
// that take one, the addition), searches that branch's stock, types a
// quantity and, if wanted, the amount to charge. The sale is stored like a
// frame sale: the quantity off the stock row and one optical record named
// after the lens, with amount paid 0 and the amount charged added to the
// balance, in one transaction.
//
// The choices and texts live in the viewer's state: a dialog closed by a tap
// outside comes back as it was; every attempt to sell ends with all choices
// back on "Select".
namespace LensSaleDialog {

// Opens the dialog over the viewer. It deletes itself when it closes.
AlertDialog *showAlertDialogAddLens(ViewRecord *page);

// The stock row of the lens the choices describe, in recordBranch: lensPrice,
// lensQuantity (as the row holds them) and lensID of the last matching row.
// Without a row they keep their values, so callers empty lensPrice first.
// Throws DbError.
QCoro::Task<void> checkLens(ViewRecordState *state);

} // namespace LensSaleDialog
