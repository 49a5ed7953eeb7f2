#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Dates, numbers and money as the program shows them: always en_US, whatever
// the machine's own locale.
namespace Format {

QLocale locale();

// Date and time by pattern, e.g. date(d, "MMMM yyyy") -> "January 2025".
QString date(const QDate &date, const QString &pattern);
QString dateTime(const QDateTime &dateTime, const QString &pattern);
// The short date of the record dialogs and the patient's birthdate,
// "Jan 5, 2025" ("yMMMd" in en_US).
QString shortDatePattern();
// Reads a text back by its pattern; none when it does not match.
std::optional<QDate> parseDate(const QString &text, const QString &pattern);

// Numbers with thousands grouping: number(1234.5, 2) -> "1,234.50".
QString number(double value, int decimals);
QString integer(qint64 value);

// Two decimals, halves away from zero, decided on the shortest decimal text
// of `value` (so 1.005 gives 1.01 although the double is 1.00499999...).
double roundMoney(double value);

// A typed amount: digits with an optional point and more digits ("12",
// "12.5", "12.", ".5"), a leading minus only when `allowNegative`. Anything
// else (blanks, exponents, "NaN", "Infinity", hex, "." or "-" alone, a value
// too large for a double) gives none.
std::optional<double> parseMoney(const QString &text, bool allowNegative = false);

// A whole number as a quantity field holds it: decimal digits with an
// optional sign, blanks around them ignored, within a 32-bit int. None
// otherwise.
std::optional<int> wholeNumber(const QString &text);

// Today's local date; tests may fix it.
QDate today();
void setTodayForTests(std::optional<QDate> fixed);
// The current local date and time: the moment fixed for tests, else the
// current time of day on today().
QDateTime now();
void setNowForTests(std::optional<QDateTime> fixed);

// Age in years as the patient lists show it: whole days since the birthdate
// divided by 365, rounded down (364 days: 0, 365 days: 1).
int ageInYears(const QDate &birthdate, const QDate &onDay = today());

} // namespace Format
