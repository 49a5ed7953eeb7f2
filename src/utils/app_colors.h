#pragma once

#include <QColor>
#include <QString>

// The colours every page shares, as ARGB values, and the Material shades the
// pages name (grey 900, orange 800 and so on).
struct AppColors {
    // Accent: title bars, the selected menu entry, titles, confirming actions,
    // spinners, text selection.
    static inline const QColor mainColor = QColor::fromRgba(0xFFF57C00u);
    // The same value; used for field borders, radio fills and some titles.
    static inline const QColor mainColorFix = QColor::fromRgba(0xFFF57C00u);
    static inline const QColor defaultTextColor = QColor::fromRgba(0xFFFFFFFFu);
    static inline const QColor sideMenuBG = QColor::fromRgba(0xFF303030u);
    static inline const QColor loginTitleBG = QColor::fromRgba(0xFF212121u);
    static inline const QColor lightGrey = QColor::fromRgba(0xFFE0E0E0u);
    static inline const QColor revenueColor = QColor::fromRgba(0xFF4CAF50u);
    static inline const QColor totalSalesColor = QColor::fromRgba(0xFFFBC02Du);
    static inline const QColor expensesColor = QColor::fromRgba(0xFFE53935u);
    static inline const QColor opticalColor = QColor::fromRgba(0xFF1E88E5u);
    static inline const QColor dentalColor = QColor::fromRgba(0xFFEF6C00u);
    static inline const QColor calendarButton = QColor::fromRgba(0xFFEF6C00u);

    // Material shades named by the pages.
    static inline const QColor white = QColor::fromRgba(0xFFFFFFFFu);
    static inline const QColor white70 = QColor::fromRgba(0xB3FFFFFFu);
    static inline const QColor black = QColor::fromRgba(0xFF000000u);
    static inline const QColor grey = QColor::fromRgba(0xFF9E9E9Eu);       // grey 500
    static inline const QColor grey300 = QColor::fromRgba(0xFFE0E0E0u);
    static inline const QColor grey400 = QColor::fromRgba(0xFFBDBDBDu);
    static inline const QColor grey600 = QColor::fromRgba(0xFF757575u);
    static inline const QColor grey800 = QColor::fromRgba(0xFF424242u);
    static inline const QColor grey850 = QColor::fromRgba(0xFF303030u);
    static inline const QColor grey900 = QColor::fromRgba(0xFF212121u);
    static inline const QColor orange = QColor::fromRgba(0xFFFF9800u);     // orange 500
    static inline const QColor orange700 = QColor::fromRgba(0xFFF57C00u);
    static inline const QColor orange800 = QColor::fromRgba(0xFFEF6C00u);
    static inline const QColor deepOrange = QColor::fromRgba(0xFFFF5722u); // deep orange 500
    static inline const QColor deepOrangeAccent = QColor::fromRgba(0xFFFF6E40u); // deep orange A200

    // The gradient behind the login and home pages runs from this colour at
    // the top to `deepOrangeAccent` at the bottom.
    static inline const QColor pageGradientTop = QColor::fromRgba(0xFFEE9638u);

    // Message surfaces.
    static inline const QColor snackBarBG = QColor::fromRgba(0xFF323232u);
    static inline const QColor dialogScrim = QColor::fromRgba(0x8A000000u);

    // `color` as a style-sheet value, alpha included: "rgba(245, 124, 0, 255)".
    static QString css(const QColor &color)
    {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    }
};
