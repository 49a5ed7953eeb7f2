#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// The lists that drop down from the choice boxes of the dialogs and pages:
// the kit's list font (Poppins, in the box's own size and weight), rows of a
// fixed height, a list that fills its popup edge to edge, and a popup that
// stays inside the window: at most the box's maxVisibleItems rows show, more
// scroll.
//
// Call it once the box has its style sheet: it adds to that sheet.
namespace DropDown {

inline constexpr int rowHeight = 32;

void fit(QComboBox *box);

// Shows `choices` with `current` chosen (none when it is not among them),
// refilling the box only when its items differ, and telling no one: a page
// redrawing its state is no user's choice.
void setChoices(QComboBox *box, const QStringList &choices, const QString &current);

} // namespace DropDown
