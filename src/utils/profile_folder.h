#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The few places of the user's own machine the program touches: the profile
// folder (USERPROFILE on Windows), the Downloads folder under it and the
// desktop's file manager.
namespace ProfileFolder {

// The user's profile folder: USERPROFILE when set and not empty. Elsewhere
// than on Windows an unset USERPROFILE falls back to the home folder; on
// Windows none.
std::optional<QString> path();
// `folder` and `name` joined with the platform's separator.
QString join(const QString &folder, const QString &name);
// "<profile>\Downloads" (always this name, whatever the user's own Downloads
// folder is called).
QString downloads(const QString &profile);

} // namespace ProfileFolder

namespace FileManager {

// "explorer" on Windows, the desktop's opener elsewhere.
QString program();
// Tests put a program of their own in its place; an empty text restores it.
void setProgramForTests(const QString &program);

// Starts the file manager on `folder` (an argument, never a shell line) and
// ends once that program has ended or could not be started. Never fails.
QCoro::Task<void> openFolder(QString folder);

} // namespace FileManager
