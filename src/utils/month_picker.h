#pragma once

#include "utils/app_colors.h"

#include <QColor>
#include <QCoroTask>
#include <QDate>
#include <QIcon>

#include <optional>

class QToolButton;
class QWidget;

// The month-and-year picker of the money pages: a year with its arrows over
// the twelve months of that year, in one of the kit's alert dialogs. Months
// outside the offered range cannot be chosen.
namespace MonthPicker {

struct Range {
    QDate opening; // the month chosen when the picker opens (any day of it)
    QDate first;   // the first month offered (any day of it)
    QDate last;    // the last month offered (any day of it)
};

struct Scheme {
    QColor accent = AppColors::mainColor; // the chosen month, the year arrows, OK
    QColor text = AppColors::white;       // the other months, the year, CANCEL
};

// Ends with the first day of the chosen month, or none when the picker was
// closed without one (CANCEL, Escape, a tap beside it).
QCoro::Task<std::optional<QDate>> pick(QWidget *anchor, Range range, Scheme scheme = {});

// The drop-down arrow beside a month or date text that opens its picker.
QIcon dropArrowIcon(const QColor &color, int size = 28);
QToolButton *dropArrowButton(QWidget *parent, const QColor &color, int size = 28);

} // namespace MonthPicker
