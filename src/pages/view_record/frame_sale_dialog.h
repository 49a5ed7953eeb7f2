#pragma once

#include <QCoroTask>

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

// The stock of the typed frame number in recordBranch: foundFrameType, price
// and quantity of the last matching row. Without a row they keep their
// values, so callers empty foundFrameType first. Throws DbError.
QCoro::Task<void> checkFrame(ViewRecordState *state);

} // namespace FrameSaleDialog
