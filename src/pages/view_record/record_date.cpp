/*
 * Runs the day picker for a record dialog: the role is checked first, the dialog under the picker
 * is found and its panel handed over, and after the wait the picked day is formatted into the
 * state's text.
 */
#include "pages/view_record/record_date.h"

#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"

#include <QPointer>

namespace {

// The dialog the picker was opened from: the one holding `anchor`, else the
// newest dialog open over the anchor's window.
AlertDialog *dialogOpenedFrom(QWidget *anchor)
{
    for (QWidget *w = anchor; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<AlertDialog *>(w))
            return dialog;
    }
    if (!anchor)
        return nullptr;
    // The anchor may sit outside the dialogs, so the window's direct children are tried, last in
    // the list first.
    const QList<AlertDialog *> dialogs = anchor->window()->findChildren<AlertDialog *>(Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
        if ((*it)->isOpen() && (*it)->isVisible())
            return *it;
    }
    return nullptr;
}

} // namespace

QCoro::Task<bool> pickRecordDate(QWidget *anchor, ViewRecordState *state, DayPicker::Look look)
{
    if (!state || !state->isAdmin)
        co_return false;
    // The state can be destroyed while the picker is open; the guard then reads null and nothing
    // is written.
    QPointer<ViewRecordState> guard(state);
    auto *picker = new DayPicker(anchor, look);
    if (AlertDialog *dialog = dialogOpenedFrom(anchor))
        picker->setCovered(dialog->panel());
    const std::optional<QDate> day = co_await picker->open();
    if (!day || !guard)
        co_return false;
    guard->dateText.setText(Format::date(*day, Format::shortDatePattern()));
    co_return true;
}
