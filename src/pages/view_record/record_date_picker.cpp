/*
 * Shows a calendar panel on a scrim over the anchor's window and hands the chosen day to a waiting
 * coroutine. The constructor builds the widget hidden, open() shows it and returns a task on the
 * shared outcome, and each way of closing ends in finish(), which settles that outcome once and
 * schedules the widget's deletion. A picker is therefore good for one use and needs no owner to
 * delete it. pickRecordDate wraps this for Admins and writes the day into the record state.
 */
#include "pages/view_record/record_date_picker.h"

#include "pages/view_record/view_record_state.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// With English names, 5 March 2024 reads "Tue, Mar 5".
QString headlineText(const QDate &day)
{
    return Format::date(day, QStringLiteral("ddd, MMM d"));
}

QPushButton *actionButton(QWidget *parent, const QString &label, const QString &name, bool light)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Fonts::montserrat(14, QFont::Bold));
    if (light)
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " padding: 8px 12px; }"
                                             "QPushButton:pressed { background: rgba(239, 108, 0, 30); }")
                                  .arg(AppColors::css(AppColors::orange800)));
    return button;
}

// A month arrow: an orange 800 chevron pointing back or forward.
QIcon chevron(bool back)
{
    // Drawn at 40 pixels and marked as ratio 2 only after painting, so the coordinates are raw
    // pixels and the icon measures 20 by 20, the icon size set on the arrows. The two shapes
    // mirror each other around x = 20: tip 13 against 27, tail 25 against 15.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::orange800, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = back ? 13 : 27;
    const qreal tail = back ? 25 : 15;
    p.drawPolyline(QPolygonF{QPointF(tail, 9), QPointF(tip, 20), QPointF(tail, 31)});
    p.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

RecordDatePicker::RecordDatePicker(QWidget *anchor, Look look) : QWidget(anchor ? anchor->window() : nullptr)
{
    setObjectName(QStringLiteral("recordDatePicker"));
    const bool light = look == Look::Light;
    if (parentWidget()) {
        // The filter lets the scrim follow the window's size; without a window the picker becomes
        // a frameless window of its own.
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(420, 520);
    }
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the picker from appearing along with its parent before open() is
    // called.
    hide();

    auto *outer = new QVBoxLayout(this);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("datePickerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#datePickerPanel { background: white; border-radius: 4px; }"));
    m_panel->setFixedWidth(360);
    outer->addWidget(m_panel, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *header = new QWidget(m_panel);
    header->setObjectName(QStringLiteral("datePickerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    if (light)
        header->setStyleSheet(QStringLiteral("#datePickerHeader { background: %1; border-top-left-radius: 4px;"
                                             " border-top-right-radius: 4px; } QLabel { color: white; }")
                                  .arg(AppColors::css(AppColors::grey800)));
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
    m_calendar->setMinimumDate(firstDay);
    m_calendar->setMaximumDate(lastDay);
    m_calendar->setSelectedDate(Format::today());
    m_calendar->setMinimumHeight(260);
    m_calendar->setGridVisible(false);
    if (light) {
        m_calendar->setStyleSheet(
            QStringLiteral("QCalendarWidget QWidget { color: black; background: white;"
                           " alternate-background-color: white; }"
                           "QCalendarWidget QAbstractItemView { selection-background-color: %1;"
                           " selection-color: white; }"
                           "QCalendarWidget QToolButton { color: %2; font-weight: bold; }"
                           "QCalendarWidget QAbstractItemView:disabled { color: %3; }")
                .arg(AppColors::css(AppColors::grey800), AppColors::css(AppColors::orange800),
                     AppColors::css(AppColors::grey400)));
        // The month arrows in orange 800 as well.
        for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            // These are the object names Qt gives the calendar's inner buttons; if one is not
            // found, that arrow keeps its default picture.
            if (auto *arrow = m_calendar->findChild<QToolButton *>(QLatin1String(name))) {
                const bool previous = qstrcmp(name, "qt_calendar_prevmonth") == 0;
                arrow->setIcon(chevron(previous));
                arrow->setIconSize(QSize(20, 20));
            }
        }
        // QCalendarWidget paints Saturday and Sunday in red by default, and that text format has
        // to be replaced per weekday.
        QTextCharFormat weekend;
        weekend.setForeground(AppColors::black);
        m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    }
    column->addWidget(m_calendar);
    // The first headline is set by hand, because today was selected before the signal below was
    // connected.
    m_headline->setText(headlineText(m_calendar->selectedDate()));
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_headline->setText(headlineText(m_calendar->selectedDate())); });
    // Enter or a double-click on a day picks it at once, without "OK".
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &day) { accept(day); });

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(8, 4, 8, 0);
    actions->addStretch(1);
    auto *cancel = actionButton(m_panel, QStringLiteral("CANCEL"), QStringLiteral("datePickerCancel"), light);
    auto *ok = actionButton(m_panel, QStringLiteral("OK"), QStringLiteral("datePickerOk"), light);
    connect(cancel, &QPushButton::clicked, this, &RecordDatePicker::dismiss);
    connect(ok, &QPushButton::clicked, this, [this] { accept(m_calendar->selectedDate()); });
    actions->addWidget(cancel);
    actions->addWidget(ok);
    column->addLayout(actions);
}

RecordDatePicker::~RecordDatePicker()
{
    // The window went away under an open picker: its waiter still ends.
    if (!m_finished) {
        m_finished = true;
        // The timer's function holds its own handle to the outcome, since m_outcome is gone by the
        // time it runs. The application is the context object for the same reason: a timer bound
        // to this widget would be cancelled with it.
        Async::Shared<std::optional<QDate>> outcome = m_outcome;
        QTimer::singleShot(0, QCoreApplication::instance(), [outcome]() mutable { outcome.resolve(std::nullopt); });
    }
}

QCoro::Task<std::optional<QDate>> RecordDatePicker::open()
{
    // Not a coroutine itself, so the picker is shown during the call. The waiting is done in the
    // static awaitOutcome, which takes the outcome by value and never touches the picker, because
    // the widget may be deleted before the waiter resumes. A second call while the picker is
    // visible or finished only waits on the same outcome.
    if (!m_finished && !isVisible()) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
    }
    return awaitOutcome(m_outcome);
}

QCoro::Task<std::optional<QDate>> RecordDatePicker::awaitOutcome(Async::Shared<std::optional<QDate>> outcome)
{
    co_return co_await outcome;
}

void RecordDatePicker::accept(const QDate &day)
{
    // A day outside the range, such as 2 January 2100, is ignored and the picker stays open.
    if (day.isValid() && day >= firstDay && day <= lastDay)
        finish(day);
}

void RecordDatePicker::dismiss()
{
    finish(std::nullopt);
}

void RecordDatePicker::finish(std::optional<QDate> day)
{
    // The first close wins: a later press or key before the deferred deletion finds the flag set
    // and cannot replace the day already chosen. The flag also tells the destructor that the
    // waiter is taken care of.
    if (m_finished)
        return;
    m_finished = true;
    hide();
    // The waiter resumes from the event loop, never inside this click.
    Async::Shared<std::optional<QDate>> outcome = m_outcome;
    QTimer::singleShot(0, QCoreApplication::instance(), [outcome, day]() mutable { outcome.resolve(day); });
    deleteLater();
}

void RecordDatePicker::paintEvent(QPaintEvent *)
{
    // The panel is a child widget and is painted after this, so the scrim darkens only what
    // surrounds it.
    QPainter(this).fillRect(rect(), AppColors::dialogScrim);
}

void RecordDatePicker::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from travelling on to the window underneath. Presses on bare parts
    // of the panel also arrive here, passed up from the child, so the position is tested before
    // closing.
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void RecordDatePicker::keyPressEvent(QKeyEvent *event)
{
    // Every key that reaches the picker stops here, so the window behind it does not react to
    // typing.
    event->accept();
    if (event->key() == Qt::Key_Escape)
        dismiss();
}

bool RecordDatePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the window handle its own resize as usual.
    return false;
}

QCoro::Task<bool> pickRecordDate(QWidget *anchor, ViewRecordState *state, RecordDatePicker::Look look)
{
    if (!state || !state->isAdmin)
        co_return false;
    // The state may be destroyed during the wait, hence the guard. The picker pointer is not used
    // after the wait either, as the picker deletes itself on closing.
    QPointer<ViewRecordState> guard(state);
    auto *picker = new RecordDatePicker(anchor, look);
    const std::optional<QDate> day = co_await picker->open();
    if (!day || !guard)
        co_return false;
    guard->dateText.setText(Format::date(*day, QStringLiteral("MMM d, yyyy")));
    co_return true;
}
