/*
 * Finds the user's desktop folder, tests a patient's name for use in a file name and writes a
 * form's bytes there, reporting each failure as a SignedFormError.
 */
#include "pages/view_record/signed_form/desktop_file.h"

#include "pages/view_record/signed_form/signed_form_error.h"
#include "utils/profile_folder.h"

#include <QFileInfo>
#include <QSaveFile>

namespace DesktopFile {

QString folder(const QString &missingProfileText)
{
    const std::optional<QString> profile = ProfileFolder::path();
    if (!profile)
        throw SignedFormError(missingProfileText);
    return ProfileFolder::join(*profile, QStringLiteral("Desktop"));
}

bool isAllowedName(const QString &name)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : name) {
        // One bad character is enough: "a/b" is refused. An empty name passes, as the loop has
        // nothing to test.
        if (c.category() == QChar::Other_Control || refused.contains(c))
            return false;
    }
    return true;
}

void write(const QString &desktop, const QString &patientName, const QString &suffix, const QByteArray &bytes)
{
    if (!isAllowedName(patientName))
        throw SignedFormError(QStringLiteral("the patient's name cannot stand in a file name: ") + patientName);
    if (!QFileInfo(desktop).isDir())
        throw SignedFormError(QStringLiteral("the desktop folder does not exist: ") + desktop);
    const QString path = ProfileFolder::join(desktop, patientName + suffix);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SignedFormError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // commit runs only after a complete write. If either fails, the QSaveFile is destroyed
    // uncommitted, its temporary file is dropped and an existing file of that name keeps its
    // content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw SignedFormError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace DesktopFile
