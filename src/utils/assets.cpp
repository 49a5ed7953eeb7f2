#include "utils/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Assets {

QString folder()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        QDir exeDir(QCoreApplication::applicationDirPath());
        candidates << exeDir.absoluteFilePath(QStringLiteral("../assets"));
    }
    candidates << QDir::current().absoluteFilePath(QStringLiteral("assets"));
#ifdef BRINDELL_SOURCE_DIR
    candidates << QStringLiteral(BRINDELL_SOURCE_DIR "/assets");
#endif
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString path(const QString &relative)
{
    const QString base = folder();
    if (base.isEmpty())
        return QStringLiteral("assets/") + relative;
    return base + QLatin1Char('/') + relative;
}

} // namespace Assets
