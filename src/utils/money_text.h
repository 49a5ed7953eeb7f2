#pragma once

#include <QString>

class QLineEdit;

// What an amount or a count entry keeps of what was typed or pasted, cut
// after every change so the entry never holds more than it may.
namespace MoneyText {

// The leading amount of `text`: ASCII digits, then at most one point and two
// decimals ("1500.505" keeps "1500.50"); empty when it does not start with a
// digit.
QString leading(const QString &text);
// The ASCII digits of `text`, every other character dropped.
QString digitsOnly(const QString &text);
// The ASCII digits and points of `text`, anywhere and any number of them
// (the expense amount, read as a number only when it is added).
QString digitsAndPoints(const QString &text);

// Cut the entry's text after each change.
void keepLeadingAmount(QLineEdit *edit);
void keepDigitsAndPoints(QLineEdit *edit);

// Cut only what the user types or pastes: a text the program puts in the
// entry (a stored value filled in) is shown as it is.
void cutTypedToLeadingAmount(QLineEdit *edit);
void cutTypedToDigits(QLineEdit *edit);

} // namespace MoneyText
