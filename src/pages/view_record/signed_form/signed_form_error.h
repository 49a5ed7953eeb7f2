#pragma once

#include <QString>

#include <stdexcept>

// A signed form's own failures (a stored value that does not read back, a
// file that cannot be written); their text is what the export prints.
class SignedFormError final : public std::runtime_error {
public:
    explicit SignedFormError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
