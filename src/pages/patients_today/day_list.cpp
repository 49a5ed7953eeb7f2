#include "pages/patients_today/day_list.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/divider.h"
#include "utils/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace DayList {

TapRow::TapRow(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void TapRow::paintEvent(QPaintEvent *)
{
    if (m_hovered)
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 10));
}

void TapRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void TapRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

Header makeHeader(QWidget *parent, const QString &text, bool withBack)
{
    Header header;
    header.widget = new QWidget(parent);
    header.widget->setObjectName(QStringLiteral("dayListHeader"));
    auto *row = new QHBoxLayout(header.widget);
    row->setContentsMargins(10, 10, 10, 7);
    row->setSpacing(0);
    if (withBack) {
        header.back = new QToolButton(header.widget);
        header.back->setObjectName(QStringLiteral("backButton"));
        header.back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
        header.back->setIconSize(QSize(28, 28));
        header.back->setAutoRaise(true);
        header.back->setCursor(Qt::PointingHandCursor);
        row->addWidget(header.back);
        row->addSpacing(15);
    } else {
        row->addSpacing(10);
    }
    header.text = new QLabel(text, header.widget);
    header.text->setObjectName(QStringLiteral("headerText"));
    header.text->setFont(Fonts::poppins(21));
    QPalette palette = header.text->palette();
    palette.setColor(QPalette::WindowText, AppColors::mainColor);
    header.text->setPalette(palette);
    row->addWidget(header.text, 1);
    return header;
}

void setRows(const ListPage &list, const QList<QWidget *> &rows)
{
    while (list.rows->count() > 1) {
        QLayoutItem *item = list.rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (QWidget *row : rows) {
        list.rows->insertWidget(list.rows->count() - 1, row);
        list.rows->insertWidget(list.rows->count() - 1, new Divider(list.rows->parentWidget()));
    }
}

QCoro::Task<int> showAlertDialogNone(QWidget *page)
{
    auto *dialog = new AlertDialog(page);
    dialog->setMessage(QStringLiteral("No patients yet"));
    dialog->addAction(QStringLiteral("OK"), AppColors::mainColor);
    dialog->setActionsAlignment(AlertDialog::ActionsAlign::Centre);
    return dialog->open();
}

} // namespace DayList
