#include "utils/fonts.h"

#include "utils/assets.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>

#include <cstdio>

namespace Fonts {

int loadAll()
{
    // Every font the build compiled in (the build fails without one of the
    // files the pages need). Each is registered from the resource's own
    // bytes, stored uncompressed, so no copy of the fonts is kept in memory.
    const QDir folder(Assets::path(QStringLiteral("fonts")));
    int loaded = 0;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        const QResource font(folder.filePath(name));
        const QByteArray bytes = font.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), qsizetype(font.size()))
            : font.uncompressedData();
        if (QFontDatabase::addApplicationFontFromData(bytes) < 0) {
            std::fprintf(stderr, "Font unreadable, using the default family: %s\n", qPrintable(name));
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
