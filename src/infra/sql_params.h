#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Statement parameters are written into the SQL text before it is sent: the
// server receives plain SQL. Values are escaped here and only here, and the
// placeholders are found in the statement as the caller wrote it, so a value
// can never turn into SQL or into another placeholder.
namespace SqlParams {

// The text a value takes in a statement (NULL, TRUE, 42, 2.5, 'O''Hara', ...).
QString literal(const QVariant &value);
// The shortest text that reads back as `value`, with ".0" on whole numbers and
// exponent form from 1e21 upward and below 1e-6.
QString realText(double value);
// "[137, 80, 78, 71]": how a list of bytes (a signature image) is stored.
QString byteListText(const QByteArray &bytes);
// Replaces every :name outside a quoted literal by its value's text. Throws
// DbError (Parameter) "There is no parameter with name: <name>" when a
// placeholder has no value. With no values the text is returned unchanged.
QString bind(const QString &sql, const QVariantMap &values);

} // namespace SqlParams
