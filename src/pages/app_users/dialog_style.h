#pragma once

class QComboBox;
class QLabel;
class QString;

// Looks shared by the dialogs of the users page (dark panel, white text).
namespace UserDialogStyle {

// A drop-down on the dark panel; `placeholder` stands in it while nothing is
// chosen.
void styleComboBox(QComboBox *box, const QString &placeholder);
// Chooses `text` in `box`, or nothing when it is not offered.
void choose(QComboBox *box, const QString &text);
QLabel *whiteLabel(const QString &text, int pixelSize);

} // namespace UserDialogStyle
