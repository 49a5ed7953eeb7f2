#pragma once

#include <QString>

class QComboBox;
class QHBoxLayout;
class QWidget;

// The drop-downs of the money pages' headers: Poppins 20 light in black, no
// underline, a grey 300 menu, and the arrow beside it in the main colour.
// Added to `row`; a choice is the box's activated signal.
QComboBox *addChoiceBox(QWidget *parent, QHBoxLayout *row, const QString &name);
