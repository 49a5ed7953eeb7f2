#include "utils/email_address.h"

#include <QRegularExpression>

namespace EmailAddress {

bool isValid(const QString &text)
{
    // \A and \z, not ^ and $: "$" would also accept a line break at the end.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace EmailAddress
