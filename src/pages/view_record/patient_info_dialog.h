#pragma once

#include "pages/view_record/view_record_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class AlertDialog;
class QAbstractButton;
class QWidget;
class ViewRecord;

// The viewer's patient information: "Patient Info" shows the patient as the
// viewer loaded it and edits five contact fields ("Submit"), flips a dental
// patient's type ("Change"), and leads to the branch editor ("Edit") and, for
// an Admin, to the copy into the other department. Every write goes to the
// table the viewer loaded from as one change of the viewer, which holds the
// program's change pass through the reload that shows it.
namespace PatientInfo {

inline const QString failedText = QStringLiteral("An error has occurred.");

// Opens "Patient Info" over the viewer, showing the values of this moment
// and the five field texts of the state (which the information icon has just
// refilled from the loaded values).
void showAlertDialogPxRecord(ViewRecord *page);

// "Submit": the checks, then the UPDATE of the five fields. On success the
// dialog closes and the viewer reloads; on failure the dialog stays as typed.
QCoro::Task<void> submitPxRecord(ViewRecord *page, QPointer<AlertDialog> dialog);
// "Change": flips the stored type code, then the viewer gives way to a fresh
// one of the same patient and department.
QCoro::Task<void> changePxType(ViewRecord *page, QPointer<AlertDialog> dialog);

// What the three dialogs share: the title in mainColor, Montserrat 23 at
// weight 900, and the dialog closing when the viewer goes away.
AlertDialog *makeDialog(ViewRecord *page, const QString &title, QWidget *content);
// A button that writes is off while a change of the viewer runs: the write
// would otherwise wait behind it unseen, or run twice.
void offWhileChanging(QAbstractButton *button, ViewRecordState *state);

} // namespace PatientInfo
