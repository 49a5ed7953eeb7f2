/*
 * Gives the dialogs of the users page their common look: a combo box that paints its own arrow,
 * and helpers that style a box, choose an entry by its text and make white labels. The style sheet
 * removes the border and background of the native drop-down part, and ChoiceBox draws its triangle
 * over that area.
 */
#include "pages/app_users/dialog_style.h"

#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>

void ChoiceBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::grey400);
    // Measured from the right edge and the middle of the height. A box of 220 by 40 puts the tip
    // at (206, 23) and the upper corners at (201, 18) and (211, 18).
    const QPointF tip(width() - 14, height() / 2.0 + 3);
    p.drawPolygon(QPolygonF() << QPointF(tip.x() - 5, tip.y() - 5) << QPointF(tip.x() + 5, tip.y() - 5) << tip);
}

namespace UserDialogStyle {

void styleComboBox(QComboBox *box, const QString &placeholder)
{
    box->setPlaceholderText(placeholder);
    // A placeholder shows only while the index is -1, and a box filled before this call may
    // already have an entry chosen.
    box->setCurrentIndex(-1);
    box->setFont(Fonts::poppins(15));
    box->setMinimumWidth(220);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("QComboBox { color: white; background: %1; border: none;"
                                      " border-bottom: 1px solid %2; padding: 6px 8px; }"
                                      "QComboBox:focus { border-bottom: 2px solid %3; }"
                                      "QComboBox::drop-down { border: none; background: transparent; width: 24px; }"
                                      "QComboBox QAbstractItemView { color: white; background: %1;"
                                      " selection-background-color: %3; }")
                           .arg(AppColors::css(AppColors::grey850), AppColors::css(AppColors::grey600),
                                AppColors::css(AppColors::mainColor)));
    // The placeholder is drawn in the text colour's placeholder role.
    QPalette palette = box->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::grey400);
    box->setPalette(palette);
    DropDown::fit(box);
}

void choose(QComboBox *box, const QString &text)
{
    // findText() returns -1 for an unknown text, and that index clears the choice. Case counts:
    // "dental" does not choose "Dental".
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QLabel *whiteLabel(const QString &text, int pixelSize)
{
    // Created without a parent, so the caller has to place it in a layout or otherwise own it.
    auto *label = new QLabel(text);
    label->setFont(Fonts::poppins(pixelSize));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace UserDialogStyle
