/*
 * Turns dates, numbers and typed text into each other through one fixed locale, and works on money
 * as decimal digits instead of binary fractions. The parse functions return an empty optional when
 * the text does not fit, so callers must check before use. The clock functions read two
 * process-wide overrides, and a fixed moment takes precedence over a fixed day.
 */
#include "utils/format.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace Format {

QLocale locale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString date(const QDate &date, const QString &pattern)
{
    return locale().toString(date, pattern);
}

QString dateTime(const QDateTime &dateTime, const QString &pattern)
{
    return locale().toString(dateTime, pattern);
}

std::optional<QDate> parseDate(const QString &text, const QString &pattern)
{
    // Fields the pattern lacks take Qt's defaults, so "January 2025" read by "MMMM yyyy" is
    // January 1, 2025.
    const QDate parsed = locale().toDate(text, pattern);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString number(double value, int decimals)
{
    return locale().toString(value, 'f', decimals);
}

QString integer(qint64 value)
{
    return locale().toString(value);
}

namespace {

// Adds one to a string of decimal digits, growing it on a carry out.
void incrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached only when each digit was a 9: "999" has become "000" and now turns into "1000".
    digits.insert(digits.begin(), '1');
}

} // namespace

// Works on text: 1.005 prints as "1.005", its third decimal 5 rounds up, "100" becomes "101" and
// the result is 1.01. The sign is set aside first, so -1.005 gives -1.01.
double roundMoney(double value)
{
    if (!std::isfinite(value) || value == 0.0)
        return value;
    // The shortest fixed text that reads back as `value`: the decimal the
    // user typed or the database sent, not the binary neighbour below it.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                            std::chars_format::fixed);
    if (error != std::errc())
        return value;
    const std::string text(buffer, end);
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (fraction.size() <= 2)
        return value;
    // The third decimal settles it alone: from 5 on, the rest is at least half a cent, whatever
    // digits follow.
    const bool up = fraction[2] >= '5';
    std::string cents = whole + fraction.substr(0, 2);
    if (up)
        incrementDigits(cents);
    // `whole` has at least one digit, so `cents` has at least three and both cuts stay in range,
    // also after a carry ("999" to "1000" gives "10.00").
    const std::string rounded = (value < 0 ? "-" : "") + cents.substr(0, cents.size() - 2) + '.'
                                + cents.substr(cents.size() - 2);
    return std::strtod(rounded.c_str(), nullptr);
}

std::optional<double> parseMoney(const QString &text, bool allowNegative)
{
    static const QRegularExpression positive(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    static const QRegularExpression signedAmount(
        QStringLiteral("^-?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    // Only ASCII digits: \d would also take other scripts' digits.
    if (!(allowNegative ? signedAmount : positive).match(text).hasMatch())
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // The end check also refuses "12" followed by a line break, which `$` in the pattern lets
    // through.
    if (error != std::errc() || end != latin.constData() + latin.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {
std::optional<QDate> &fixedToday()
{
    static std::optional<QDate> fixed;
    return fixed;
}

std::optional<QDateTime> &fixedNow()
{
    static std::optional<QDateTime> fixed;
    return fixed;
}
} // namespace

QString shortDatePattern()
{
    return QStringLiteral("MMM d, yyyy");
}

std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QDate today()
{
    if (fixedNow())
        return fixedNow()->date();
    return fixedToday().value_or(QDate::currentDate());
}

void setTodayForTests(std::optional<QDate> fixed)
{
    fixedToday() = fixed;
}

QDateTime now()
{
    if (fixedNow())
        return *fixedNow();
    return QDateTime(today(), QTime::currentTime());
}

void setNowForTests(std::optional<QDateTime> fixed)
{
    fixedNow() = fixed;
}

int ageInYears(const QDate &birthdate, const QDate &onDay)
{
    // Integer division truncates towards zero, so negative spans are rounded by hand: -1 day gives
    // -(365 / 365) = -1, and -366 gives -(730 / 365) = -2. An invalid date makes the span 0, hence
    // age 0.
    const qint64 days = birthdate.daysTo(onDay);
    // Rounded down, also for a birthdate after `onDay`.
    return int(days >= 0 ? days / 365 : -((-days + 364) / 365));
}

} // namespace Format
