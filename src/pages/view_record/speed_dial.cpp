/*
 * Builds and animates a floating button that opens upward into a column of entries over a veil.
 * Presses on the main button, the veil and the entries all lead to setOpen(), which flips m_open,
 * shows or hides the veil and the entries, starts the turn of the plus and calls place(). place()
 * fits the veil to the page and the dial to its contents before the corner helper positions it.
 * The veil is a sibling of the dial, not its child, so their stacking rests on the raise() calls.
 */
#include "pages/view_record/speed_dial.h"

#include "utils/app_colors.h"
#include "utils/floating_corner.h"
#include "utils/fonts.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kMainDiameter = 56;
constexpr int kEntryDiameter = 42;
constexpr int kMargin = 16;

// The main button: a circle in the main colour with a white plus that turns
// by 45 degrees into a cross as the dial opens.
class MainButton final : public QAbstractButton {
public:
    explicit MainButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("speedDialButton"));
        // The 8 extra pixels leave room for the shadow: the circle spans y 2 to 58 and its shadow,
        // 3 lower, ends at 61 of 64.
        setFixedSize(kMainDiameter + 8, kMainDiameter + 8);
        setCursor(Qt::PointingHandCursor);
    }
    void setTurn(qreal turn)
    {
        m_turn = turn;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(4, 2, kMainDiameter, kMainDiameter);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(circle.translated(0, 3));
        p.setBrush(isDown() ? AppColors::orange800 : AppColors::mainColor);
        p.drawEllipse(circle);
        // Moving the origin to the circle's centre lets the plus turn about its own middle; at
        // m_turn 0.5 it stands at 22.5 degrees.
        p.translate(circle.center());
        p.rotate(45 * m_turn);
        p.setPen(QPen(AppColors::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(-10, 0), QPointF(10, 0));
        p.drawLine(QPointF(0, -10), QPointF(0, 10));
    }

private:
    qreal m_turn = 0;
};

// An entry's round button: white, with the entry's icon.
class EntryButton final : public QAbstractButton {
public:
    EntryButton(const QIcon &icon, QWidget *parent) : QAbstractButton(parent)
    {
        setIcon(icon);
        setFixedSize(kEntryDiameter + 6, kEntryDiameter + 6);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(3, 1, kEntryDiameter, kEntryDiameter);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(circle.translated(0, 2));
        p.setBrush(isDown() ? AppColors::grey300 : AppColors::white);
        p.drawEllipse(circle);
        const QSize iconSize(22, 22);
        // The circle's centre is (24, 22), so half of the 22 pixel icon taken off puts its top
        // left corner at (13, 11).
        const QPointF at = circle.center() - QPointF(iconSize.width() / 2.0, iconSize.height() / 2.0);
        icon().paint(&p, QRect(at.toPoint(), iconSize));
    }
};

// Lies over the page while the dial is open; a press on it closes the dial.
class Veil final : public QWidget {
public:
    Veil(QWidget *page, std::function<void()> pressed) : QWidget(page), m_pressed(std::move(pressed))
    {
        setObjectName(QStringLiteral("speedDialVeil"));
        // Hidden explicitly, or the veil would appear together with the page when that is first
        // shown.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 170)); }
    // The event stays accepted, so the press that closes the dial does not go on to the page
    // beneath.
    void mousePressEvent(QMouseEvent *) override { m_pressed(); }

private:
    std::function<void()> m_pressed;
};

} // namespace

SpeedDial::SpeedDial(QList<Entry> entries, QWidget *page) : QWidget(page), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("speedDial"));
    // The page is the veil's parent because the veil must cover the page, while a child of the
    // dial would be clipped to the dial's small area.
    m_veil = new Veil(page, [this] { setOpen(false); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_entriesBox = new QWidget(this);
    auto *entryColumn = new QVBoxLayout(m_entriesBox);
    // The right margin of 8 lines the circles up: an entry's centre lies 24 + 8 = 32 pixels from
    // the right edge, as does the centre of the 64 pixel main button.
    entryColumn->setContentsMargins(0, 0, 8, 0);
    entryColumn->setSpacing(10);
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        if (!entry.label.isEmpty()) {
            auto *label = new QPushButton(entry.label, m_entriesBox);
            label->setObjectName(QStringLiteral("speedDialLabel"));
            label->setFont(Fonts::montserrat(14, QFont::Bold));
            label->setCursor(Qt::PointingHandCursor);
            label->setStyleSheet(QStringLiteral("QPushButton { background: white; color: black; border: none;"
                                                " border-radius: 6px; padding: 5px 10px; }"
                                                "QPushButton:pressed { background: %1; }")
                                     .arg(AppColors::css(AppColors::grey300)));
            // The index is captured by value, so label and button of one row trigger the same
            // entry after the loop has ended.
            connect(label, &QPushButton::clicked, this, [this, i] { trigger(i); });
            row->addWidget(label);
        }
        auto *button = new EntryButton(entry.icon, m_entriesBox);
        button->setObjectName(QStringLiteral("speedDialEntry"));
        button->setAccessibleName(entry.label);
        connect(button, &QAbstractButton::clicked, this, [this, i] { trigger(i); });
        row->addWidget(button);
        entryColumn->addLayout(row);
        m_entryButtons.append(button);
    }
    // Hidden before the first place(), so that the closed dial takes only the size of its main
    // button.
    m_entriesBox->hide();
    column->addWidget(m_entriesBox);

    auto *mainRow = new QHBoxLayout;
    mainRow->addStretch(1);
    auto *main = new MainButton(this);
    m_mainButton = main;
    mainRow->addWidget(main);
    column->addLayout(mainRow);
    connect(main, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });

    m_turn = new QVariantAnimation(this);
    m_turn->setDuration(200);
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [main](const QVariant &value) { main->setTurn(value.toReal()); });

    page->installEventFilter(this);
    // place() uses m_corner, so the corner must exist before the first call.
    m_corner = new FloatingCorner(this, kMargin);
    place();
    show();
    raise();
}

SpeedDial::~SpeedDial()
{
    // The veil belongs to the page and may already be gone with it; the QPointer is then null and
    // the delete does nothing.
    delete m_veil.data();
}

void SpeedDial::setOpen(bool open)
{
    // An unchanged value returns before the signal, which ends the round when a listener of
    // openChanged calls setOpen() back.
    if (open == m_open)
        return;
    m_open = open;
    m_veil->setVisible(open);
    m_entriesBox->setVisible(open);
    m_turn->stop();
    m_turn->setStartValue(open ? 0.0 : 1.0);
    m_turn->setEndValue(open ? 1.0 : 0.0);
    m_turn->start();
    // Placed only after the entries were shown or hidden, because the size hint depends on them.
    place();
    raise();
    Q_EMIT openChanged(open);
}

void SpeedDial::setVeilTop(int pixels)
{
    m_veilTop = pixels;
    place();
}

QStringList SpeedDial::labels() const
{
    QStringList labels;
    for (const Entry &entry : m_entries)
        labels << entry.label;
    return labels;
}

void SpeedDial::trigger(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    // Closed first, so the veil is down and openChanged has gone out before the action opens
    // anything.
    setOpen(false);
    if (const std::function<void()> &action = m_entries.at(index).action)
        action();
}

bool SpeedDial::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is only watched: false lets the page handle its own resize.
    return false;
}

void SpeedDial::place()
{
    QWidget *page = parentWidget();
    if (!page)
        return;
    // With m_veilTop 56 on a page 800 high, the veil starts at y 56 and is 744 high.
    m_veil->setGeometry(page->rect().adjusted(0, m_veilTop, 0, 0));
    if (m_open) {
        // The order matters: the veil goes above the page's other widgets, then the dial above the
        // veil, or the entries could not be pressed.
        m_veil->raise();
        raise();
    }
    adjustSize();
    resize(sizeHint());
    m_corner->place();
}
