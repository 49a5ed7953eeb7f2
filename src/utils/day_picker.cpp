/*
 * Shows a calendar panel over a dimmed window and delivers the picked day, or none, through one
 * shared outcome. open() places and shows the picker and returns a task waiting on that outcome.
 * The OK button and an activated day go through accept(), the ways of closing without a day
 * through dismiss(), and both end in finish(), which settles the outcome once and schedules the
 * picker's deletion. Callers therefore must not count on the picker existing after it has ended.
 * If it is destroyed before that, the destructor settles the outcome with no day.
 */
#include "utils/day_picker.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString headlineText(const QDate &day)
{
    return Format::date(day, QStringLiteral("ddd, MMM d"));
}

constexpr int kPanelWidth = 360;

// The header and picked day, and the buttons, of the looks that have colours.
struct Colours {
    QColor header;
    QColor buttons;
};

// No colours for Plain: the code below tests for this and then leaves out its colour style sheets,
// arrows and weekend formats, so the toolkit's look remains.
std::optional<Colours> coloursOf(DayPicker::Look look)
{
    switch (look) {
    case DayPicker::Look::Light: return Colours{AppColors::grey800, AppColors::orange800};
    case DayPicker::Look::Accent: return Colours{AppColors::mainColorFix, AppColors::mainColor};
    case DayPicker::Look::Plain: break;
    }
    return std::nullopt;
}

QPushButton *actionButton(QWidget *parent, const QString &label, const QString &name,
                          const std::optional<Colours> &colours)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Fonts::montserrat(14, QFont::Bold));
    if (colours) {
        QColor pressed = colours->buttons;
        // The pressed background is the button's own colour at alpha 30 of 255, about 12 percent.
        pressed.setAlpha(30);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " padding: 8px 12px; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(AppColors::css(colours->buttons), AppColors::css(pressed)));
    }
    return button;
}

// A month arrow in the buttons' colour, pointing back or forward.
QIcon chevron(bool back, const QColor &color)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The two directions mirror each other across the 40 pixel width: a tip at 13 and tail at 25
    // become 27 and 15.
    const qreal tip = back ? 13 : 27;
    const qreal tail = back ? 25 : 15;
    p.drawPolyline(QPolygonF{QPointF(tail, 9), QPointF(tip, 20), QPointF(tail, 31)});
    p.end();
    // Set after the painting, so the coordinates above count real pixels. The 40 pixel picture
    // then measures 20 by 20 logical pixels, the icon size the arrows are given.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

// The parent is the anchor's whole window, not the anchor, so the dimming covers everything in it.
// Without an anchor the picker becomes a frameless window of its own. It stays hidden until
// open().
DayPicker::DayPicker(QWidget *anchor, Look look, QDate start)
    : QWidget(anchor ? anchor->window() : nullptr)
{
    setObjectName(QStringLiteral("recordDatePicker"));
    const std::optional<Colours> colours = coloursOf(look);
    if (parentWidget()) {
        // The picker is in no layout of the window, so it watches the window's resizes to follow
        // its size.
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(420, 520);
    }
    setFocusPolicy(Qt::StrongFocus);
    hide();

    // Placed by place(), not by a layout: over the window's middle, or over
    // the dialog it was opened from.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("datePickerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#datePickerPanel { background: white; border-radius: 4px; }"));
    m_panel->setMinimumWidth(kPanelWidth);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *header = new QWidget(m_panel);
    header->setObjectName(QStringLiteral("datePickerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    if (colours)
        header->setStyleSheet(QStringLiteral("#datePickerHeader { background: %1; border-top-left-radius: 4px;"
                                             " border-top-right-radius: 4px; } QLabel { color: white; }")
                                  .arg(AppColors::css(colours->header)));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 16, 24, 16);
    auto *caption = new QLabel(QStringLiteral("SELECT DATE"), header);
    caption->setFont(Fonts::montserrat(12, QFont::Bold));
    headerColumn->addWidget(caption);
    m_headline = new QLabel(header);
    m_headline->setObjectName(QStringLiteral("datePickerHeadline"));
    m_headline->setFont(Fonts::montserrat(28, QFont::Normal));
    headerColumn->addWidget(m_headline);
    column->addWidget(header);

    m_calendar = new QCalendarWidget(m_panel);
    m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    // The locale first: it decides the first day of the week, and a
    // selection made before would stay in the old columns.
    m_calendar->setLocale(Format::locale());
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The limits come before the selection below, so that the starting day meets the picker's own
    // range.
    m_calendar->setMinimumDate(firstDay);
    m_calendar->setMaximumDate(lastDay);
    m_calendar->setSelectedDate(start.isValid() ? start : Format::today());
    m_calendar->setMinimumHeight(260);
    m_calendar->setGridVisible(false);
    if (colours) {
        m_calendar->setStyleSheet(
            QStringLiteral("QCalendarWidget QWidget { color: black; background: white;"
                           " alternate-background-color: white; }"
                           "QCalendarWidget QAbstractItemView { selection-background-color: %1;"
                           " selection-color: white; }"
                           "QCalendarWidget QToolButton { color: %2; font-weight: bold; }"
                           "QCalendarWidget QAbstractItemView:disabled { color: %3; }")
                .arg(AppColors::css(colours->header), AppColors::css(colours->buttons),
                     AppColors::css(AppColors::grey400)));
        // The month arrows in the buttons' colour as well.
        for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            // These are the toolkit's internal object names. If one is not found, that arrow just
            // keeps its standard icon.
            if (auto *arrow = m_calendar->findChild<QToolButton *>(QLatin1String(name))) {
                const bool previous = qstrcmp(name, "qt_calendar_prevmonth") == 0;
                arrow->setIcon(chevron(previous, colours->buttons));
                arrow->setIconSize(QSize(20, 20));
            }
        }
        // The calendar paints weekends red by default; this makes them black like the other days.
        QTextCharFormat weekend;
        weekend.setForeground(AppColors::black);
        m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    }
    column->addWidget(m_calendar);
    // Filled in by hand once, because the starting day was selected before the signal below was
    // connected.
    m_headline->setText(headlineText(m_calendar->selectedDate()));
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_headline->setText(headlineText(m_calendar->selectedDate())); });
    // Sent for a double click or Enter on a day, which picks it without the OK button.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &day) { accept(day); });

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(8, 4, 8, 0);
    actions->addStretch(1);
    auto *cancel = actionButton(m_panel, QStringLiteral("CANCEL"), QStringLiteral("datePickerCancel"), colours);
    auto *ok = actionButton(m_panel, QStringLiteral("OK"), QStringLiteral("datePickerOk"), colours);
    connect(cancel, &QPushButton::clicked, this, &DayPicker::dismiss);
    connect(ok, &QPushButton::clicked, this, [this] { accept(m_calendar->selectedDate()); });
    actions->addWidget(cancel);
    actions->addWidget(ok);
    column->addLayout(actions);
}

DayPicker::~DayPicker()
{
    // The window went away under an open picker: its waiter still ends.
    if (!m_finished) {
        m_finished = true;
        // The timer's function holds its own copy of the outcome, since the member is gone by the
        // time it runs.
        Async::Shared<std::optional<QDate>> outcome = m_outcome;
        QTimer::singleShot(0, QCoreApplication::instance(), [outcome]() mutable { outcome.resolve(std::nullopt); });
    }
}

void DayPicker::setCovered(QWidget *covered)
{
    // A hidden picker needs no placing here, as open() places it before showing it.
    m_covered = covered;
    if (isVisible())
        place();
}

// Calling again while the picker is open does not show it anew; the further task waits for the
// same outcome.
QCoro::Task<std::optional<QDate>> DayPicker::open()
{
    if (!m_finished && !isVisible()) {
        place();
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
    }
    return awaitOutcome(m_outcome);
}

// Static and with its own copy of the outcome, so the suspended coroutine holds no pointer to the
// picker, which may be deleted while someone is still waiting.
QCoro::Task<std::optional<QDate>> DayPicker::awaitOutcome(Async::Shared<std::optional<QDate>> outcome)
{
    co_return co_await outcome;
}

// An invalid day or one outside the range is ignored and the picker stays open; both end days are
// allowed.
void DayPicker::accept(const QDate &day)
{
    if (day.isValid() && day >= firstDay && day <= lastDay)
        finish(day);
}

void DayPicker::dismiss()
{
    finish(std::nullopt);
}

// The first call wins and later ones do nothing, for instance a second click before the deletion.
// m_finished also tells the destructor that the outcome is already on its way.
void DayPicker::finish(std::optional<QDate> day)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    // The waiter resumes from the event loop, never inside this click.
    Async::Shared<std::optional<QDate>> outcome = m_outcome;
    // The application is the timer's context, not the picker: the deletion requested below would
    // otherwise cancel the timer if it came first, and the waiter would hang.
    QTimer::singleShot(0, QCoreApplication::instance(), [outcome, day]() mutable { outcome.resolve(day); });
    deleteLater();
}

void DayPicker::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppColors::dialogScrim);
}

void DayPicker::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the click does not travel on to the window underneath. Clicks on bare parts
    // of the panel also arrive here from the child, hence the test against its geometry.
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void DayPicker::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the picker stop here instead of passing on to the window behind it.
    event->accept();
    if (event->key() == Qt::Key_Escape)
        dismiss();
}

bool DayPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed; the window still handles it itself.
    return false;
}

// Recomputes the picker's and the panel's geometry from scratch, so it can be called again after a
// resize or a change of the covered dialog.
void DayPicker::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    const QRect room = rect();
    QSize size = m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint()).expandedTo(m_panel->minimumSize());
    QPoint centre = room.center();
    // A covered dialog counts only while it is visible and in the same window, since mapTo() needs
    // the window to be its ancestor.
    if (m_covered && m_covered->isVisible() && window() == m_covered->window()) {
        // At least as large as the dialog and over its middle: no edge of
        // the dialog (its title, its actions) shows beside the picker.
        const QRect covered(m_covered->mapTo(window(), QPoint(0, 0)), m_covered->size());
        size = size.expandedTo(covered.size());
        centre = covered.center();
    }
    // Must come before the clamps: a panel larger than the window would make their upper limit
    // smaller than the lower one, which std::clamp does not allow.
    size = size.boundedTo(room.size());
    QRect panel(QPoint(0, 0), size);
    // In a window 800 pixels wide, a 360 pixel panel centred at x 700 gets its left edge at 521;
    // the clamp pulls it back to 440, where its right side meets the window's.
    panel.moveCenter(centre);
    // Kept inside the window.
    panel.moveLeft(std::clamp(panel.left(), room.left(), room.right() + 1 - panel.width()));
    panel.moveTop(std::clamp(panel.top(), room.top(), room.bottom() + 1 - panel.height()));
    m_panel->setGeometry(panel);
}

