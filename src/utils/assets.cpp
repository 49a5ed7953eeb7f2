#include "utils/assets.h"

#include <QHash>
#include <QIcon>

namespace Assets {

QString path(const QString &relative)
{
    return QStringLiteral(":/assets/") + relative;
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
