#include "utils/fonts.h"

#include "utils/assets.h"

#include <QFileInfo>
#include <QFontDatabase>

#include <cstdio>

namespace Fonts {

int loadAll()
{
    static const char *const files[] = {
        // Every Poppins weight the pages set has its own file: without one,
        // 500 is drawn as 400 and 600 as 700.
        "fonts/Poppins-Light.ttf",      "fonts/Poppins-Regular.ttf",
        "fonts/Poppins-Medium.ttf",     "fonts/Poppins-SemiBold.ttf",
        "fonts/Poppins-Bold.ttf",       "fonts/Montserrat-Regular.ttf",
        "fonts/Montserrat-Bold.ttf",    "fonts/Montserrat-Black.ttf",
        "fonts/Lora-Regular.ttf",
    };
    int loaded = 0;
    for (const char *file : files) {
        const QString path = Assets::path(QString::fromLatin1(file));
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "Font missing, using the default family: %s\n", qPrintable(path));
            continue;
        }
        if (QFontDatabase::addApplicationFont(path) < 0) {
            std::fprintf(stderr, "Font unreadable, using the default family: %s\n", qPrintable(path));
            continue;
        }
        ++loaded;
    }
    return loaded;
}

static QFont make(const QString &family, int pixelSize, QFont::Weight weight)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont montserrat(int pixelSize, QFont::Weight weight)
{
    return make(QStringLiteral("Montserrat"), pixelSize, weight);
}

QFont poppins(int pixelSize, QFont::Weight weight)
{
    return make(QStringLiteral("Poppins"), pixelSize, weight);
}

QFont lora(int pixelSize, QFont::Weight weight)
{
    return make(QStringLiteral("Lora"), pixelSize, weight);
}

QFont message(int pixelSize)
{
    return montserrat(pixelSize, QFont::Black);
}

} // namespace Fonts
