#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class AlertDialog;
class ViewRecord;

// "Copy Patient", an Admin's copy of the patient into the other department's
// patient table: the loaded values, refused when that table already holds a
// patient with the same nine identifying values. The source row, balances,
// records and forms stay as they are.
namespace PatientCopyDialog {

void showAlertDialogConfirmPatientCopy(ViewRecord *page);

// "Yes": the duplicate test, then the insert. `rebuild` redraws the dialog
// (its spinner while the copy runs); `dialog` closes after every outcome.
QCoro::Task<void> submitNewPx(ViewRecord *page, std::function<void()> rebuild, QPointer<AlertDialog> dialog);

} // namespace PatientCopyDialog
