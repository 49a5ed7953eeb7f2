/*
 * Builds both halves of a LIKE test for one whole name in a "/"-joined list: the SQL condition
 * with its named placeholder, and the escaped value to bind to it.
 */
#include "utils/branch_match.h"

namespace BranchMatch {

QString condition(const QString &column, const QString &parameter)
{
    return QStringLiteral("CONCAT('/', ") + column + QStringLiteral(", '/') LIKE :") + parameter;
}

QString pattern(const QString &branchName)
{
    // The escaped text goes between wildcards that stay active: "A_1" becomes "%/A\_1/%".
    return QStringLiteral("%/") + escapeLike(branchName) + QStringLiteral("/%");
}

QString escapeLike(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

} // namespace BranchMatch
