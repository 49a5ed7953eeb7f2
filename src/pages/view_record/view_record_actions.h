#pragma once

#include "pages/view_record/speed_dial.h"

#include <QList>

class ViewRecord;

// Where the record viewer's entries, icons and long press lead: the one place
// that wires the viewer to its dialogs, which live in their own files and
// work on the viewer's state, and to the form pages with the patient's values.
namespace ViewRecordActions {

// The speed dial of the viewer's department, in its order.
QList<SpeedDial::Entry> dialEntries(ViewRecord *page);

// The information icon, after the five contact fields were filled in from
// the loaded patient.
void showPatientInfo(ViewRecord *page);
// The Admin's red delete icon of the header.
void confirmPatientDelete(ViewRecord *page);
// The Admin's long press on a record, after it became the chosen record.
void confirmRecordDelete(ViewRecord *page);

} // namespace ViewRecordActions
