#pragma once

// The application palette the program sets at start (the accent on
// selections and highlights), for tests of how widgets draw under it: with
// it, every new widget's palette has an identity of its own.

#include "utils/app_colors.h"

#include <QApplication>
#include <QPalette>

inline void useProgramPalette()
{
    QPalette accent = QApplication::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        accent.setColor(group, QPalette::Highlight, AppColors::mainColor);
        accent.setColor(group, QPalette::HighlightedText, AppColors::white);
    }
    QApplication::setPalette(accent);
}
