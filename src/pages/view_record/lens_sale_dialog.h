#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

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

// The lens and branch a look-up is for: the type and grade texts of the
// choices, and recordBranch.
struct LensKey {
    QString type;
    QString grade;
    QString branch;
    bool operator==(const LensKey &) const = default;
};
LensKey lensKey(const ViewRecordState &state);

// A stock row as it holds its values.
struct LensStock {
    QString price;
    QString quantity;
    int lensID = 0;
};

// The last stock row of `key`; none when the branch holds no such lens.
// It writes nothing: a caller takes the row only while its key still
// describes the dialog. Throws DbError.
QCoro::Task<std::optional<LensStock>> checkLens(LensKey key);

} // namespace LensSaleDialog
