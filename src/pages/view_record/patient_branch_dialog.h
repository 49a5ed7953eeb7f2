#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class ViewRecord;

// "Patient Branch", the branch editor of "Patient Info": the patient's
// branches, each with a minus, over the chain's other branches, each with a
// plus. Every addition or removal is one UPDATE of the branch column in the
// viewer's table, then the patient and the branch list are read again; the
// dialog stays open until "Close".
namespace PatientBranchDialog {

void showAlertDialogEditPxBranch(ViewRecord *page);

// The plus of an available branch: the column gets "/" and `name` (the name
// alone when the column is empty or without value). `rebuild` redraws the
// dialog (the spinner while it runs).
QCoro::Task<void> addPxBranch(ViewRecord *page, QString name, std::function<void()> rebuild);
// The minus of the patient's branch at `index`: refused when it is the only
// one, else the column keeps the other entries in their order.
QCoro::Task<void> removePxBranch(ViewRecord *page, int index, std::function<void()> rebuild);

} // namespace PatientBranchDialog
