/*
 * Puts a styled combo box and an arrow picture side by side into a row the caller owns, and hands
 * back the box alone, so the caller connects to it and fills it.
 */
#include "pages/financials/choice_box.h"

#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"
#include "utils/month_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

QComboBox *addChoiceBox(QWidget *parent, QHBoxLayout *row, const QString &name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFont(Fonts::poppins(20, QFont::Light));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The built-in drop-down part is shrunk to no width, since the label added below draws the
    // arrow instead.
    box->setStyleSheet(QStringLiteral("QComboBox { color: black; background: transparent; border: none; padding-right: 4px; }"
                                      "QComboBox::drop-down { border: none; width: 0px; }"
                                      "QComboBox QAbstractItemView { background: %1; color: black; }")
                           .arg(AppColors::css(AppColors::grey300)));
    DropDown::fit(box);
    row->addWidget(box);
    auto *arrow = new QLabel(parent);
    arrow->setPixmap(MonthPicker::dropArrowIcon(AppColors::mainColor, 24).pixmap(24, 24));
    // Mouse events pass through the picture to what lies beneath it in `parent`.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow);
    return box;
}
