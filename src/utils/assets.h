#pragma once

#include <QString>

class QIcon;

// The program's own files (fonts, pictures), compiled into it as resources
// under ":/assets", so the program needs no folder beside it.
namespace Assets {

// The resource path of `relative` (e.g. "images/user_icon.png"); the file
// itself need not exist, and a missing one fails the caller's open the
// ordinary way.
QString path(const QString &relative);

// The icon of the picture at `relative`, one for the whole program. Every
// QIcon made from a file anew gets keys of its own in the toolkit's pixmap
// cache for the sizes it is drawn at (a picture, SVG above all, is drawn
// there once per icon): a page that made its icons afresh each time it
// opened left a set there for every opening.
QIcon icon(const QString &relative);

} // namespace Assets
