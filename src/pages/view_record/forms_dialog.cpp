/*
 * Shows a panel of buttons in a two-column grid, each of which closes the panel and then runs its
 * own action. showFormsDialog() wraps every choice in a press handler and has formButton() put a
 * self-painted button inside a cell of fixed height. The handlers hold a guarded pointer to the
 * dialog and a copy of the action, so they depend neither on the caller's list nor on the dialog
 * still being there.
 */
#include "pages/view_record/forms_dialog.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/fonts.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>

namespace FormsDialog {

namespace {

constexpr int kPanelWidth = 600;
constexpr int kPanelMargin = 20;
constexpr int kColumns = 2;
// Each cell is four times as wide as high; the button keeps a margin of 6.
constexpr int kCellWidth = (kPanelWidth - 2 * kPanelMargin) / kColumns;
// With the values above a cell is (600 - 2 * 20) / 2 = 280 wide and 280 / 4 = 70 high, which
// leaves the button 268 by 58 inside its margins.
constexpr int kCellHeight = kCellWidth / 4;
constexpr int kButtonMargin = 6;
constexpr int kButtonRadius = 8;
constexpr int kButtonPadding = 16;
constexpr int kIconSize = 20;
constexpr int kIconGap = 10;

QWidget *formButton(const QString &label, std::function<void()> onPress, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setFixedHeight(kCellHeight);
    cell->setMinimumWidth(0);
    auto *layout = new QGridLayout(cell);
    layout->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    auto *button = new FormButton(label, cell);
    layout->addWidget(button, 0, 0);
    // The button is also the context of the connection, so the action is released along with the
    // button.
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(onPress));
    return cell;
}

} // namespace

FormButton::FormButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(Assets::path(QStringLiteral("images/dial_file_open.svg")))
{
    setText(label);
    setFont(Fonts::poppins(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // The class gives no size hint of its own; expanding both ways lets the cell's layout decide
    // the button's size.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Raised as at elevation 2.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 70));
    // The button takes ownership of the effect.
    setGraphicsEffect(shadow);
}

void FormButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = AppColors::sideMenuBG;
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(isDown() ? AppColors::lightGrey : AppColors::white);
    // The inset of half a pixel puts the 1-pixel border on pixel centres and keeps it from being
    // cut at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);

    const QRect inner = rect().adjusted(kButtonPadding, 0, -kButtonPadding, 0);
    // The 1 makes up for center() rounding down: at a height of 58 the centre is 28, the icon
    // starts at 28 - 10 + 1 = 19, and 19 pixels remain below it.
    const QRect iconRect(inner.left(), inner.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
    m_icon.paint(&p, iconRect);
    const QRect textRect = inner.adjusted(kIconSize + kIconGap, 0, 0, 0);
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

AlertDialog *showFormsDialog(QWidget *anchor, const QList<Choice> &choices)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setObjectName(QStringLiteral("formsDialog"));
    dialog->setPanelLook(AppColors::lightGrey, 10, kPanelWidth, kPanelMargin);
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < choices.size(); ++i) {
        const Choice &choice = choices.at(i);
        QPointer<AlertDialog> guard(dialog);
        // Copied because `choices` is only a reference, while the press comes after this function
        // has returned.
        std::function<void()> open = choice.open;
        // The chooser is gone before the page it leads to is built.
        auto press = [guard, open] {
            // A second press, or one that arrives while the dialog is closing, must not run the
            // action again.
            if (!guard || !guard->isOpen())
                return;
            guard->done(AlertDialog::Dismissed);
            // Calling an empty std::function would throw; a choice without an action just closes
            // the chooser.
            if (open)
                open();
        };
        // The index fills the rows from left to right: choice 3 lands in row 1, column 1.
        layout->addWidget(formButton(choice.label, press, grid), i / kColumns, i % kColumns);
    }
    // Equal stretch keeps the columns the same width however long the labels are.
    for (int c = 0; c < kColumns; ++c)
        layout->setColumnStretch(c, 1);
    dialog->setContent(grid);
    // Nobody waits for the outcome: the dialog deletes itself on closing.
    dialog->open();
    return dialog;
}

} // namespace FormsDialog
