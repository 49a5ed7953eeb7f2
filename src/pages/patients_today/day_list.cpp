#include "pages/patients_today/day_list.h"

#include "infra/mysql_service.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/divider.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace DayList {

namespace {

enum ListIndex { RowsShown = 0, Loading = 1 }; // the pages of makeListPage

} // namespace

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

Page::Page(const QString &name, const QString &headerText, bool withBack, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);

    QVBoxLayout *column = whitePageColumn(this);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("dayListHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 10, 10, 7);
    row->setSpacing(0);
    if (withBack) {
        m_back = new QToolButton(m_header);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
        m_back->setIconSize(QSize(28, 28));
        m_back->setAutoRaise(true);
        m_back->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_back);
        row->addSpacing(15);
    } else {
        row->addSpacing(10);
    }
    auto *text = new QLabel(headerText, m_header);
    text->setObjectName(QStringLiteral("headerText"));
    text->setFont(Fonts::poppins(21));
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, AppColors::mainColor);
    text->setPalette(textPalette);
    row->addWidget(text, 1);
    column->addWidget(m_header);

    m_list = makeListPage(this, QStringLiteral("dayList"));
    column->addWidget(m_list.pages, 1);
    showRows({});
}

QCoro::Task<std::optional<ResultSet>> Page::load(QString sql, QVariantMap params)
{
    PageGuard<Page> page(this);
    const quint64 load = ++m_load;
    m_busy = true;
    showRows({});

    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(sql, params);
    } catch (...) {
        result.reset();
    }
    if (!page || page->m_load != load)
        co_return std::nullopt;
    page->m_busy = false;
    if (!result) {
        page->showRows({});
        SnackBar::show(page.get(), failedText);
    }
    co_return result;
}

void Page::showRows(const QList<QWidget *> &rows)
{
    m_header->setVisible(!m_busy);
    m_list.pages->setCurrentIndex(m_busy ? Loading : RowsShown);
    while (m_list.rows->count() > 1) {
        QLayoutItem *item = m_list.rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (QWidget *row : rows) {
        m_list.rows->insertWidget(m_list.rows->count() - 1, row);
        m_list.rows->insertWidget(m_list.rows->count() - 1, new Divider(rowParent()));
    }
}

QWidget *Page::rowParent() const
{
    return m_list.rows->parentWidget();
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
