#pragma once

#include "utils/day_picker.h"

#include <QCoroTask>

class QWidget;
class ViewRecordState;

// The Date field's picker of the record dialogs: for an Admin, opens the
// picker over the dialog it was opened from (starting on today) and writes a
// picked day into the state's Date text ("yMMMd"). True when a day was
// written; other roles get no picker and nothing changes.
QCoro::Task<bool> pickRecordDate(QWidget *anchor, ViewRecordState *state,
                                 DayPicker::Look look = DayPicker::Look::Light);
