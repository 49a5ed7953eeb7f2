#pragma once

#include <QString>

#include <functional>

class QLineEdit;

// What an amount entry of the record dialogs keeps of what is typed: its
// longest leading part made of ASCII digits, at most one point and more
// digits, after one minus sign where minus is allowed (an Admin's
// correction). "12.3.4" keeps "12.3", "1a2" keeps "1"; without minus "-5"
// keeps nothing.
namespace AmountFilter {

QString leading(const QString &text, bool allowMinus);

// Cuts every edit the user makes in `edit` to its leading amount and hands
// what was kept to `typed`. Text the program puts in the entry is shown as
// it is: an amount filled in from a price is the program's own.
void cutTyped(QLineEdit *edit, bool allowMinus, std::function<void(const QString &)> typed);

} // namespace AmountFilter
