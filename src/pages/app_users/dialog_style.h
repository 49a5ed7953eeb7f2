#pragma once

#include <QComboBox>

class QLabel;
class QString;

// A drop-down of the dark dialogs: the text, a line under it and a small
// arrow at its right end.
class ChoiceBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Looks shared by the dialogs of the users page (dark panel, white text).
namespace UserDialogStyle {

// A drop-down on the dark panel; `placeholder` stands in it while nothing is
// chosen.
void styleComboBox(QComboBox *box, const QString &placeholder);
// Chooses `text` in `box`, or nothing when it is not offered.
void choose(QComboBox *box, const QString &text);
QLabel *whiteLabel(const QString &text, int pixelSize);

} // namespace UserDialogStyle
