#pragma once

#include <QString>

class QIcon;

// Files shipped beside the program (fonts, pictures, credentials).
namespace Assets {

// The folder that holds the shipped files, tried in this order: `assets/`
// under the parent of the executable's folder, `assets/` in the current
// directory, then the source tree's `assets/` (a development build). Empty
// when none exists.
QString folder();

// The full path of `relative` (e.g. "images/user_icon.png") inside that
// folder; the file itself need not exist. With no asset folder at all the
// path is relative to the current directory, so the caller's open fails the
// ordinary way.
QString path(const QString &relative);

// The icon of the picture at `relative`, one for the whole program. Every
// QIcon made from a file anew gets keys of its own in the toolkit's pixmap
// cache for the sizes it is drawn at (a picture, SVG above all, is drawn
// there once per icon): a page that made its icons afresh each time it
// opened left a set there for every opening.
QIcon icon(const QString &relative);

} // namespace Assets
