#pragma once

#include <QFont>
#include <QString>

// The program's three families: Montserrat for messages, dialogs and labels,
// Poppins for lists, tables and forms, Lora for the product name. Sizes are
// in pixels, as the pages are laid out in pixels.
namespace Fonts {

// Registers the program's fonts with the application. An unreadable file
// costs one line on standard error; text then falls back to the system's
// default family. Returns how many files were loaded.
int loadAll();

QFont montserrat(int pixelSize, QFont::Weight weight = QFont::Black);
QFont poppins(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont lora(int pixelSize, QFont::Weight weight = QFont::Normal);

// The font of message texts: Montserrat at the heaviest weight.
QFont message(int pixelSize = 14);

} // namespace Fonts
