#pragma once

#include <QString>

// The roles of the accounts, compared as exact text wherever a page scopes
// what it shows or offers by the signed-in role.
namespace Roles {

inline const QString admin = QStringLiteral("Admin");
inline const QString supervisor = QStringLiteral("Supervisor");
inline const QString branchHead = QStringLiteral("Branch Head");
inline const QString receptionist = QStringLiteral("Receptionist");
inline const QString doctor = QStringLiteral("Doctor");

} // namespace Roles
