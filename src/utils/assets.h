#pragma once

#include <QString>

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

} // namespace Assets
