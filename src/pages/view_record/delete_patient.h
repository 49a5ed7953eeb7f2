#pragma once

#include <QCoroTask>
#include <QStringList>

class ViewRecord;

// The Admin's delete of the whole patient: the red icon asks first, then one
// transaction removes the patient's rows from every table of the viewer's
// department, the signed forms included. Stock sold to the patient stays
// sold. On success the viewer gives way to the main screen's patient list.
namespace DeletePatient {

// The tables of a patient in the order their rows are deleted; none for a
// department other than "Dental" or "Optical".
QStringList patientTables(const QString &department);

// The red delete icon: "CONFIRM PATIENT DELETE"; YES runs delPx. Ends when
// the delete has.
QCoro::Task<void> showAlertDialogConfirmPxDel(ViewRecord *page);

// The transaction. Does nothing while another change of the viewer runs. On
// failure the viewer stays as it was and says "An error has occured.".
QCoro::Task<void> delPx(ViewRecord *page);

} // namespace DeletePatient
