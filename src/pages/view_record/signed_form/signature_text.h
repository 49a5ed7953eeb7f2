#pragma once

#include <QByteArray>
#include <QString>

// A signature is stored in its text column as its PNG bytes in decimal, in
// brackets and separated by ", " ("[137, 80, 78, 71, ...]"). The statement
// parameters write that text from the bytes (SqlParams::byteListText); this
// reads it back.
namespace SignatureText {

// Drops every "[" and "]", splits at each ",", trims each part and reads it
// as a decimal number from 0 to 255. Throws SignedFormError for anything else
// ("[]", "[1, x]", "[256]", "[1,,2]").
QByteArray decode(const QString &text);

} // namespace SignatureText
