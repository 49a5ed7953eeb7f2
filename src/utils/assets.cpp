#include "utils/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>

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

QIcon icon(const QString &relative)
{
    // Never freed: pixmaps must not outlive the toolkit, and the program's
    // few pictures live as long as it does.
    static auto *made = new QHash<QString, QIcon>;
    const auto found = made->constFind(relative);
    if (found != made->constEnd())
        return *found;
    return *made->insert(relative, QIcon(path(relative)));
}

} // namespace Assets
