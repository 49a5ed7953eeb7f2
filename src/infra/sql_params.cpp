/*
 * Turns a statement with :name parameters and a map of values into one finished SQL text, the
 * values written in as literals. bind() walks the statement once, looks up each parameter it meets
 * outside quotes and has literal() pick the written form from the value's type. Numbers and
 * booleans go in bare, while strings, dates and byte lists pass through quoted(). No state is kept
 * between calls, and a name missing from a map that holds values ends in a DbError.
 */
#include "infra/sql_params.h"

#include "infra/db_error.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace {

QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        // A lone quote would end the literal early, and a backslash at the end would take the
        // closing quote with it where the server reads backslash escapes. O'Neil becomes
        // 'O''Neil'.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\''))
            out += QLatin1String("''");
        else
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString dateTimeText(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                       .arg(d.year(), 4, 10, QLatin1Char('0'))
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(t.hour(), 2, 10, QLatin1Char('0'))
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.second(), 2, 10, QLatin1Char('0'))
                       .arg(t.msec(), 3, 10, QLatin1Char('0'));
    // Only a UTC time gets a mark; any other is written as its own clock reading, without an
    // offset.
    if (dt.timeSpec() == Qt::UTC)
        text += QLatin1Char('Z');
    return text;
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

namespace SqlParams {

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");

    // Shortest round-trip digits and exponent, then laid out by magnitude.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    const double magnitude = std::fabs(value);
    std::string out = negative ? "-" : "";
    // Zero is below 1e-6 as well, so it is kept out of this branch and comes out as 0.0. 1e21 is
    // written 1e+21.
    if (magnitude != 0.0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        // 1234.5 has digits 12345 and exponent 3, so four digits stand before the point. 100 has
        // the one digit 1 and exponent 2: it is padded with zeros and written 100.0.
        std::string whole = digits;
        if (whole.size() < size_t(exponent) + 1)
            whole.append(size_t(exponent) + 1 - whole.size(), '0');
        std::string frac = whole.substr(size_t(exponent) + 1);
        whole.resize(size_t(exponent) + 1);
        out += whole + "." + (frac.empty() ? "0" : frac);
    } else {
        // 0.00025 has digits 25 and exponent -4, hence three zeros after the point.
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return QString::fromStdString(out);
}

QString byteListText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 5 + 2);
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            out += QLatin1String(", ");
        // The cast keeps bytes above 127 positive: 0xFF is written 255, not -1.
        out += QString::number(static_cast<unsigned char>(bytes.at(i)));
    }
    out += QLatin1Char(']');
    return out;
}

QString literal(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return realText(value.toDouble());
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QDateTime:
        return quoted(dateTimeText(value.toDateTime()));
    case QMetaType::QByteArray:
        return quoted(byteListText(value.toByteArray()));
    default:
        return quoted(value.toString());
    }
}

QString bind(const QString &sql, const QVariantMap &values)
{
    // With an empty map the text goes back unscanned, so a :name left in it raises no error here.
    if (values.isEmpty())
        return sql;

    QString out;
    out.reserve(sql.size() + 64);
    int singleQuotes = 0;
    int doubleQuotes = 0;
    qsizetype copiedUpTo = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            ++singleQuotes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++doubleQuotes;
            continue;
        }
        if (c != QLatin1Char(':') || i + 1 >= n || !isWordChar(sql.at(i + 1)))
            continue;
        qsizetype end = i + 1;
        while (end < n && isWordChar(sql.at(end)))
            ++end;
        // An odd count means the scan stands inside a quoted text, where the :30 of '12:30' must
        // stay as it is. A doubled quote adds two and leaves the parity alone.
        if (singleQuotes % 2 == 0 && doubleQuotes % 2 == 0) {
            const QString name = sql.mid(i + 1, end - i - 1);
            const auto it = values.constFind(name);
            if (it == values.constEnd())
                throw DbError(DbError::Kind::Parameter,
                              QStringLiteral("There is no parameter with name: ") + name);
            // The scan reads sql and never out, so a value that itself contains :name is not
            // replaced in turn.
            out += QStringView(sql).mid(copiedUpTo, i - copiedUpTo);
            out += literal(it.value());
            copiedUpTo = end;
        }
        // The loop's own ++i then lands on end, the first character after the name.
        i = end - 1;
    }
    out += QStringView(sql).mid(copiedUpTo);
    return out;
}

} // namespace SqlParams
