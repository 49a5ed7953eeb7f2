/*
 * Runs one record viewer at a time: open() writes the session and the selected patient, builds the
 * page on a navigator and waits for its first load, then dial() triggers an entry and keeps the
 * dialog that comes up. The viewer and the dialog are watched through QPointer, so once either is
 * destroyed its pointer reads as null, and idle() can be asked after a close as well.
 */
#include "reliability/support/fault_viewer.h"

#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"

namespace Faults {

QStringList viewerTables()
{
    return {"patientinfo",         "opticalPatientInfo",    "PatientBalances",
            "opticalPatientBalances", "TreatmentRecord",    "opticalTreatmentRecord",
            "opticalInventoryFrame",  "opticalInventoryLens", "branches"};
}

ViewerDesk::ViewerDesk() = default;

ViewerDesk::~ViewerDesk()
{
    close();
}

ViewRecord *ViewerDesk::open(const QString &role, const QString &department, int pxId)
{
    close();
    AccInfo::acc->setString(SessionKeys::role, role);
    AccInfo::acc->setString(SessionKeys::department, department);
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(pxId));
    auto *viewer = new ViewRecord;
    m_viewer = viewer;
    m_nav = PageTest::showOnNavigator(viewer, QSize(1000, 760));
    // The first load is several statements: room for a slow machine.
    PageTest::waitUntil(
        [viewer] {
            // A failed load ends the wait early. isLoading being false is not taken as enough: the
            // branch choices must have arrived too.
            return viewer->loadFailed() || (!viewer->state()->isLoading && !viewer->state()->branchChoices.isEmpty());
        },
        30000);
    spinFor(20);
    return viewer->loadFailed() || viewer->state()->isLoading ? nullptr : viewer;
}

AlertDialog *ViewerDesk::dial(const QString &label)
{
    SpeedDial *dial = m_viewer ? m_viewer->speedDial() : nullptr;
    if (!dial)
        return nullptr;
    // indexOf gives -1 for a label the dial does not offer, which becomes a null dialog rather
    // than a trigger.
    const int index = int(dial->labels().indexOf(label));
    if (index < 0)
        return nullptr;
    dial->trigger(index);
    PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; });
    // Read again after the wait: if no dialog came up in time this stores null, replacing the one
    // from an earlier call.
    m_dialog = MessageLog::instance().topDialog();
    return m_dialog;
}

bool ViewerDesk::idle() const
{
    if (!m_viewer)
        return true;
    const ViewRecordState *s = m_viewer->state();
    return !s->isChanging() && !s->isAddingRecord && !s->isAddingOpticalRecord && !s->isSellingFrame
        && !s->isSellingLens;
}

void ViewerDesk::close()
{
    m_nav.reset();
    PageTest::settleAfterClose();
}

} // namespace Faults
