/*
 * Shows the grants of one account as rows, with a loading page and an empty page beside the list
 * in one stack that shows one of them at a time. The constructor builds the pages and starts on
 * the spinner; the owner then switches with showLoading and hands over data with showGrants, which
 * rebuilds the rows. The widget changes no data itself: a click on a withdraw button emits
 * withdrawRequested with the grant's number, and the row stays until the next showGrants.
 */
#include "pages/app_users/permission_list.h"

#include "utils/app_colors.h"
#include "utils/divider.h"
#include "utils/fonts.h"
#include "utils/drawn_icons.h"
#include "utils/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These indexes follow the order of the addWidget calls on m_pages in the constructor; the two
// must change together.
constexpr int kLoadingPage = 0;
constexpr int kListPage = 1;
constexpr int kEmptyPage = 2;

QLabel *colouredLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppColors::css(color)));
    return label;
}

} // namespace

PermissionList::PermissionList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("permissionList"));
    setMinimumWidth(sizeHint().width());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    auto *loading = new QWidget(m_pages);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_listPage = new QWidget;
    m_rows = new QVBoxLayout(m_listPage);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays the last item for good: it pushes the rows to the top, and showGrants
    // counts on it.
    m_rows->addStretch(1);
    scroll->setWidget(m_listPage);
    m_pages->addWidget(scroll);

    auto *empty = colouredLabel(QStringLiteral("No permissions yet"), Fonts::poppins(17), AppColors::mainColor, m_pages);
    empty->setObjectName(QStringLiteral("noPermissions"));
    empty->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(empty);

    m_pages->setFixedHeight(300);
    showLoading();
}

// The old rows stay on the hidden page, so a button whose click led here is not deleted while its
// signal is still being handled.
void PermissionList::showLoading()
{
    m_pages->setCurrentIndex(kLoadingPage);
}

void PermissionList::showGrants(const QList<Grant> &grants)
{
    // One item left means only the stretch. Two grants make 2 rows, 2 dividers and the stretch, 5
    // items, so four are taken. takeAt gives up the layout item alone, so its widget is deleted
    // separately.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const Grant &grant : grants) {
        // count() - 1 is the place just before the stretch, which keeps the grants in the order
        // given.
        m_rows->insertWidget(m_rows->count() - 1, makeRow(grant));
        m_rows->insertWidget(m_rows->count() - 1, new Divider(m_listPage));
    }
    m_pages->setCurrentIndex(grants.isEmpty() ? kEmptyPage : kListPage);
}

QWidget *PermissionList::makeRow(const Grant &grant)
{
    auto *row = new QWidget(m_listPage);
    row->setObjectName(QStringLiteral("grantRow"));
    row->setProperty("permissionID", grant.value(QStringLiteral("permissionID")));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 0, 8);
    line->setSpacing(14);
    auto *icon = new QLabel(row);
    icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::DoneDownload, AppColors::white, 24, devicePixelRatioF()));
    line->addWidget(icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(colouredLabel(grant.value(QStringLiteral("branch")), Fonts::poppins(17), AppColors::white, row));
    texts->addWidget(colouredLabel(grant.value(QStringLiteral("department")), Fonts::poppins(14), AppColors::mainColor, row));
    line->addLayout(texts, 1);

    auto *withdraw = new QToolButton(row);
    withdraw->setObjectName(QStringLiteral("withdrawButton"));
    withdraw->setIcon(DrawnIcons::icon(DrawnIcons::Glyph::Delete, QColor::fromRgba(0xFFF44336u)));
    withdraw->setIconSize(QSize(24, 24));
    withdraw->setAutoRaise(true);
    withdraw->setCursor(Qt::PointingHandCursor);
    const int id = grant.value(QStringLiteral("permissionID")).toInt();
    connect(withdraw, &QToolButton::clicked, this, [this, id] { Q_EMIT withdrawRequested(id); });
    line->addWidget(withdraw);
    return row;
}
