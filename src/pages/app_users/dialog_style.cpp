#include "pages/app_users/dialog_style.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>

namespace UserDialogStyle {

void styleComboBox(QComboBox *box, const QString &placeholder)
{
    box->setPlaceholderText(placeholder);
    box->setCurrentIndex(-1);
    box->setFont(Fonts::poppins(15));
    box->setMinimumWidth(220);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("QComboBox { color: white; background: %1; border: none;"
                                      " border-bottom: 1px solid %2; padding: 6px 8px; }"
                                      "QComboBox:focus { border-bottom: 2px solid %3; }"
                                      "QComboBox QAbstractItemView { color: white; background: %1;"
                                      " selection-background-color: %3; }")
                           .arg(AppColors::css(AppColors::grey850), AppColors::css(AppColors::grey600),
                                AppColors::css(AppColors::mainColor)));
    // The placeholder is drawn in the text colour's placeholder role.
    QPalette palette = box->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::grey400);
    box->setPalette(palette);
}

void choose(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QLabel *whiteLabel(const QString &text, int pixelSize)
{
    auto *label = new QLabel(text);
    label->setFont(Fonts::poppins(pixelSize));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace UserDialogStyle
