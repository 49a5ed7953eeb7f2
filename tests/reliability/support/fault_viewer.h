#pragma once

// The record viewer as the fault matrix drives it: one viewer at a time on a
// navigator of its own, its dial's dialogs, and the state that tells when an
// attempt has ended.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class AlertDialog;
class Navigator;
class QWidget;
class ViewRecord;
class ViewRecordState;

namespace Faults {

// Every table a change of the viewer reads or writes.
QStringList viewerTables();

class ViewerDesk {
public:
    ViewerDesk();
    ~ViewerDesk();

    // A viewer of patient `pxId` for `role` of `department`, once loaded.
    ViewRecord *open(const QString &role, const QString &department, int pxId);
    // Taps a dial entry by its label; the dialog it opened.
    AlertDialog *dial(const QString &label);
    void close();

    ViewRecord *viewer() const { return m_viewer; }
    AlertDialog *dialog() const { return m_dialog; }
    // No change of the viewer runs and no dialog of it is busy.
    bool idle() const;

private:
    std::unique_ptr<Navigator> m_nav;
    QPointer<ViewRecord> m_viewer;
    QPointer<AlertDialog> m_dialog;
};

} // namespace Faults
