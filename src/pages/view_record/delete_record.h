#pragma once

#include <QCoroTask>
#include <QString>

class ViewRecord;

// The Admin's delete of one treatment record: the long press asks first, then
// one transaction takes the record's effect off the balance, deletes the
// record (and the balance row with the patient's last record) and, for an
// optical sale, puts the sold frames or lenses back into the stock of the
// record's branch, read back from the sale text.
namespace DeleteRecord {

// After the long press made the row the chosen record: "CONFIRM RECORD
// DELETE"; YES runs delPxRecord. Ends when the delete has.
QCoro::Task<void> showAlertDialogDelRecord(ViewRecord *page);

// The transaction on the viewer's chosen record, then the reload. Does
// nothing while another change of the viewer runs. "Record deleted." once it
// has committed; "An error has occured." when it rolled back.
QCoro::Task<void> delPxRecord(ViewRecord *page);

// The confirmation both deletes of the viewer ask: `title` in the main
// colour, CANCEL then YES. YES stays disabled while another change of the
// viewer runs, so a delete is never asked to start beside one.
QCoro::Task<int> askFirst(ViewRecord *page, const QString &title, const QString &message);

// The failure text of both deletes; a failed reload after a committed delete
// reports the viewer's own "An error has occurred." instead.
inline const QString failedText = QStringLiteral("An error has occured.");
inline const QString reloadFailedText = QStringLiteral("An error has occurred.");

} // namespace DeleteRecord
