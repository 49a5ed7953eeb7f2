#pragma once

#include <QString>

// The names under which the signed-in session lives in the preferences store.
namespace SessionKeys {

inline const QString role = QStringLiteral("role");
inline const QString department = QStringLiteral("department");
inline const QString name = QStringLiteral("name");
inline const QString username = QStringLiteral("username");
inline const QString dentalPermissions = QStringLiteral("dentalPermissions");
inline const QString opticalPermissions = QStringLiteral("opticalPermissions");
inline const QString pxID = QStringLiteral("pxID");
inline const QString bFilter = QStringLiteral("bFilter");

} // namespace SessionKeys
