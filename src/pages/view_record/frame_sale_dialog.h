#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class AlertDialog;
class ViewRecord;
class ViewRecordState;

// "Add Frame": the user picks one of the patient's branches, looks a frame
// number up in that branch's stock, types a quantity and, if wanted, the
// amount to charge. The sale takes the quantity off the stock row and stores
// one optical record named after the frame, with amount paid 0 and the amount
// charged added to the balance, all in one transaction.
//
// Every value of the dialog lives in the viewer's state, so it outlives one
// opening of the dialog; a sale that is under way when the dialog is closed
// by a tap outside goes on and ends as usual.
namespace FrameSaleDialog {

// Opens the dialog over the viewer. It deletes itself when it closes.
AlertDialog *showAlertDialogAddFrame(ViewRecord *page);

// The frame and branch a look-up is for: the Frame Number text as typed,
// and recordBranch.
struct FrameKey {
    QString number;
    QString branch;
    bool operator==(const FrameKey &) const = default;
};
FrameKey frameKey(const ViewRecordState &state);

// A stock row: its type, its price (NaN when it does not read as a number)
// and its quantity (none when that is not a whole number).
struct FrameStock {
    QString type;
    double price = 0;
    std::optional<int> quantity;
};

// The last stock row of `key`; none when the branch holds no such frame.
// It writes nothing: a caller takes the row only while its key still
// describes the dialog. Throws DbError.
QCoro::Task<std::optional<FrameStock>> checkFrame(FrameKey key);

} // namespace FrameSaleDialog
