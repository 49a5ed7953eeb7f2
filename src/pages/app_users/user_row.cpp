/*
 * Draws one account row and turns a held left press into longPressed. A press starts a single-shot
 * timer; releasing, leaving the row or moving too far stops it, and its timeout emits the signal.
 * The same timer drives the look, as paintEvent picks the darker shade while it runs. The owner
 * fills the box at the right end through addButton.
 */
#include "pages/app_users/user_row.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/drawn_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

UserRow::UserRow(const QString &username, const QString &name, const QString &role, QWidget *parent)
    : QWidget(parent), m_username(username)
{
    setObjectName(QStringLiteral("userRow"));
    setProperty("username", username);
    // Qt then repaints the row when the pointer enters or leaves; paintEvent depends on that for
    // its hover shade.
    setAttribute(Qt::WA_Hover);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Person, AppColors::grey600, 30, devicePixelRatioF()));
    icon->setFixedSize(30, 30);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLabel = new QLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("userName"));
    nameLabel->setFont(Fonts::poppins(17, QFont::Medium));
    auto *detail = new QLabel(username + QStringLiteral("  |  ") + role, this);
    detail->setObjectName(QStringLiteral("userDetail"));
    detail->setFont(Fonts::poppins(14));
    texts->addWidget(nameLabel);
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    m_buttonBox = new QWidget(this);
    m_buttonBox->setObjectName(QStringLiteral("userButtons"));
    m_buttons = new QHBoxLayout(m_buttonBox);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(0);
    // Comes before the buttons, so they gather at the right end of a box wider than they need.
    m_buttons->addStretch(1);
    row->addWidget(m_buttonBox, 0, Qt::AlignVCenter);

    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(longPressMs);
    // The timer is no longer active here, so this repaint takes the row from the pressed shade
    // back to the hover shade.
    connect(m_pressTimer, &QTimer::timeout, this, [this] {
        update();
        Q_EMIT longPressed();
    });
}

QToolButton *UserRow::addButton(const QString &objectName, const QIcon &icon, const QString &toolTip)
{
    auto *button = new QToolButton(m_buttonBox);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    m_buttons->addWidget(button);
    return button;
}

void UserRow::setButtonBoxWidth(int width)
{
    m_buttonBox->setFixedWidth(width);
}

void UserRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_pressTimer->start();
        update();
    }
    QWidget::mousePressEvent(event);
}

void UserRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release within 500 ms cancels the long press; after the timeout stop() has no effect.
    m_pressTimer->stop();
    update();
    QWidget::mouseReleaseEvent(event);
}

// The distance is the sum of both axes: with a start distance of 10, 6 right and 5 down make 11
// and cancel the press, while 5 and 5 do not.
void UserRow::mouseMoveEvent(QMouseEvent *event)
{
    // A press that wanders off is a drag or a scroll, not a long press.
    if ((event->position().toPoint() - m_pressAt).manhattanLength() > QApplication::startDragDistance())
        m_pressTimer->stop();
    QWidget::mouseMoveEvent(event);
}

void UserRow::leaveEvent(QEvent *event)
{
    m_pressTimer->stop();
    QWidget::leaveEvent(event);
}

void UserRow::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, m_pressTimer->isActive() ? 24 : 10));
}
