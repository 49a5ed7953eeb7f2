#pragma once

#include <QByteArray>
#include <QString>

// Where a form's PDF goes: the "Desktop" folder under the user's profile
// folder, in a file named after the patient with the form's suffix.
namespace DesktopFile {

// The desktop folder: the profile folder (utils/profile_folder.h) joined with
// "Desktop". Throws SignedFormError with `missingProfileText` when there is
// no profile folder.
QString folder(const QString &missingProfileText);

// Whether `name` may stand in a file name: no \ / : * ? " < > | and no
// control character (Windows refuses them, and a "/" or "\" would leave the
// desktop folder).
bool isAllowedName(const QString &name);

// Writes `bytes` as the whole file `patientName` + `suffix` in `desktop`, in
// one piece (a temporary file renamed over the old one), replacing a file of
// that name. The folder is not created. Throws SignedFormError.
void write(const QString &desktop, const QString &patientName, const QString &suffix, const QByteArray &bytes);

} // namespace DesktopFile
