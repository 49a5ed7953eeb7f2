#pragma once

#include <QString>

// A patient's branch column holds the names of the patient's branches joined
// by "/". Filtering it by one branch must match a whole name in that list:
// "North" must not find the patients of "Northgate" or "South/Northgate".
// The list is wrapped in "/" on both sides and compared with LIKE against the
// name wrapped the same way, with the name's own LIKE wildcards escaped, so a
// branch called "50%_off" matches only itself.
//
//     "WHERE " + BranchMatch::condition() ...      params["branch"] = BranchMatch::pattern(name)
namespace BranchMatch {

// "CONCAT('/', <column>, '/') LIKE :<parameter>"
QString condition(const QString &column = QStringLiteral("branch"),
                  const QString &parameter = QStringLiteral("branch"));

// The value for the condition's parameter: "%/" + the escaped name + "/%".
QString pattern(const QString &branchName);

// `text` with the LIKE escape character "\" and the wildcards "%" and "_"
// each preceded by "\", so LIKE reads them as themselves.
QString escapeLike(const QString &text);

} // namespace BranchMatch
