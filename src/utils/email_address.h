#pragma once

#include <QString>

// Whether a patient's stored e-mail address is well formed: a local part, an
// at sign, a domain and a final part of two letters or more, the whole text
// and nothing else (no blanks at either end, no line break). The text "null"
// that stands for a patient without an address is not one.
namespace EmailAddress {

bool isValid(const QString &text);

} // namespace EmailAddress
