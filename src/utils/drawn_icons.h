#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QPainter;

// The small glyphs of the lists and forms (person, lock, edit, delete and so
// on), drawn by the program on a 24-unit grid in one colour, so that they
// scale to any size and follow the colour of the place they stand in.
namespace DrawnIcons {

enum class Glyph {
    Person,        // head and shoulders
    AccountCircle, // a person inside a ring
    Lock,
    Password,      // three asterisks over a line
    AddModerator,  // a shield with a plus
    Edit,          // a pencil
    DoneDownload,  // a tick over a bar
    Delete,        // a bin
    Home,          // a filled house
    Add,           // a plus
    Remove,        // a minus
    Email,         // an envelope
    Clear,         // a cross
    Money,         // a dollar sign
    Numbers,       // "123"
    Letters,       // "Abc"
    Calendar,      // a sheet with its rings and one marked day
};

QPixmap pixmap(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(Glyph glyph, const QColor &color, int size = 24);

// The canvas the glyphs are drawn on: `paint` draws on the 24-unit grid,
// antialiased, into a clear square of `size` pixels. For a page's own
// pictures.
QPixmap drawn(int size, qreal devicePixelRatio, const std::function<void(QPainter &)> &paint);

// The picture `name` in `color` at `size`, drawn by `paint` the first time it
// is asked for and the same picture every later time. A page that gives a
// button an icon of a picture drawn anew at each opening leaves that picture
// and its hover and disabled forms in the toolkit's picture cache, under keys
// no later opening asks for; a kept picture is found there again. Past a few
// dozen pictures a new one is drawn and not kept. pixmap() and icon() keep
// theirs.
QPixmap kept(const QString &name, const QColor &color, int size, qreal devicePixelRatio,
             const std::function<void(QPainter &)> &paint);

} // namespace DrawnIcons
