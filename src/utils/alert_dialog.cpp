/*
 * Shows a modal panel on a scrim laid over the anchor's window and hands the result to whoever
 * awaits it. A builder or caller sets title, message, content and actions, then calls open(),
 * which sizes and places the panel and returns a task. A closing button, a press outside or Escape
 * goes through done(), which hides the dialog, posts the result to the event loop and schedules
 * the deletion. The flag m_finished lets only one result through, and the destructor uses it to
 * answer a waiter whose window has gone.
 */
#include "utils/alert_dialog.h"

#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/spinner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The minimum beats the window inset: in a window 300 wide the inset leaves 220, yet the panel
// stays 280 wide.
constexpr int kMinPanelWidth = 280;
constexpr int kMaxPanelWidth = 560;
constexpr int kWindowInset = 40; // keeps the panel off the window's sides
constexpr int kWindowMargin = 24; // and off its top and bottom
constexpr int kPanelPadding = 24;

// The rounded background behind the dialog's widgets. setPanelLook() writes its two fields
// directly, and they are read at the next paint.
class Panel final : public QWidget {
public:
    explicit Panel(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("dialogPanel")); }

    QColor background = AppColors::grey900;
    qreal radius = 4;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // Presses on the panel are the panel's, never "outside".
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// Changes one role in a copy of the label's own palette, so its other colours stay as they were.
void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The waiter resumes from the event loop, never from inside the click or
// the deletion that closed the dialog.
void resolveLater(Async::Shared<int> outcome, int result)
{
    // Without an application object no event loop is left to post to, so the waiter is resumed at
    // once.
    if (!QCoreApplication::instance()) {
        outcome.resolve(result);
        return;
    }
    // The timer's context is the application, not the dialog, because the dialog may be deleted
    // before the timer fires. The lambda holds its own copy of the outcome for the same reason.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [outcome, result]() mutable { outcome.resolve(result); });
}

// The label starts hidden, so an unset title or message takes no room in the layout and counts as
// zero width in fitPanel().
QLabel *makeLabel(QWidget *parent, const QString &name, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLabelColor(label, AppColors::white);
    label->hide();
    return label;
}

} // namespace

// The parent is the anchor's top-level window, not the anchor, so the scrim covers the whole
// window and the dialog is destroyed along with it.
AlertDialog::AlertDialog(QWidget *anchor)
    : QWidget(anchor ? anchor->window() : nullptr), m_host(anchor ? anchor->window() : nullptr)
{
    setObjectName(QStringLiteral("alertDialog"));
    if (!m_host) {
        // Nothing to lay it over: a window of its own.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(480, 360);
    } else {
        // Lets eventFilter() see the window's resizes, so that the scrim keeps covering it.
        m_host->installEventFilter(this);
        setGeometry(m_host->rect());
    }
    setFocusPolicy(Qt::StrongFocus);
    hide();

    // Placed by hand, not by a layout: a layout would re-centre the panel
    // whenever its content changes height (placePanel).
    m_panel = new Panel(this);
    m_panel->setMinimumWidth(kMinPanelWidth);
    // Layout requests of the panel reach eventFilter(), which places it again when its content
    // changes height.
    m_panel->installEventFilter(this);

    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(kPanelPadding, 20, kPanelPadding, 8);
    m_panelLayout->setSpacing(16);
    m_title = makeLabel(m_panel, QStringLiteral("dialogTitle"), Fonts::montserrat(20));
    m_message = makeLabel(m_panel, QStringLiteral("dialogMessage"), Fonts::montserrat(15));
    m_panelLayout->addWidget(m_title);
    m_panelLayout->addWidget(m_message);

    m_actionsArea = new QStackedWidget(m_panel);
    auto *buttons = new QWidget(m_actionsArea);
    m_actionsRow = new QHBoxLayout(buttons);
    m_actionsRow->setContentsMargins(0, 0, 0, 0);
    m_actionsRow->setSpacing(8);
    m_actionsRow->addStretch(1);
    auto *busy = new QWidget(m_actionsArea);
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 4, 0, 4);
    busyRow->addStretch(1);
    busyRow->addWidget(new Spinner(busy));
    // The order matters: setBusy() picks the pages by index, 0 for the buttons and 1 for the
    // spinner.
    m_actionsArea->addWidget(buttons);
    m_actionsArea->addWidget(busy);
    m_actionsArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_panelLayout->addWidget(m_actionsArea);
}

AlertDialog::~AlertDialog()
{
    // The window went away under an open dialog: its waiter still ends.
    if (!m_finished) {
        // finished() is not emitted on this path; only the awaited outcome reports the dismissal.
        m_finished = true;
        MessageLog::instance().dialogClosed(this);
        resolveLater(m_outcome, Dismissed);
    }
}

// An empty title hides the label. The panel's width is measured only on opening and on a window
// resize, so a longer title set in between wraps within the old width.
void AlertDialog::setTitle(const QString &title, const QColor &color)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setLabelColor(m_title, color);
}

void AlertDialog::setMessage(const QString &text, const QColor &color)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    setLabelColor(m_message, color);
}

// Puts the widget just above the actions; the layout makes it a child of the panel, which then
// owns it. Null only removes the old content, which is hidden first because deleteLater() leaves
// it alive until the event loop runs.
void AlertDialog::setContent(QWidget *content)
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        m_panelLayout->insertWidget(m_panelLayout->indexOf(m_actionsArea), content);
}

// Returns the button's position in order of adding, which is also the result open() yields when
// that button closes the dialog. With `closes` false a click only emits actionTriggered(), and the
// listener decides when to call done().
int AlertDialog::addAction(const QString &label, const QColor &color, bool closes)
{
    auto *button = new QPushButton(label, m_panel);
    button->setObjectName(QStringLiteral("dialogAction"));
    button->setFont(Fonts::montserrat(14));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 8px 10px; }"
                                         "QPushButton:hover { background: rgba(255, 255, 255, 20); }"
                                         "QPushButton:pressed { background: rgba(255, 255, 255, 40); }")
                              .arg(AppColors::css(color)));
    const int index = int(m_actions.size());
    m_actions.append(button);
    m_closes.append(closes);
    // The row is [stretch, buttons..., stretch when centred].
    m_actionsRow->insertWidget(m_centred ? m_actionsRow->count() - 1 : m_actionsRow->count(), button);
    connect(button, &QPushButton::clicked, this, [this, index] {
        // The dialog lives on until its deferred deletion, so a late click must not trigger an
        // action again.
        if (m_finished)
            return;
        // Listeners run before the dialog closes. If one calls done() with another result, that
        // one stands and the call below does nothing.
        Q_EMIT actionTriggered(index);
        if (m_closes.value(index))
            done(index);
    });
    return index;
}

// Centring adds a stretch after the buttons. The early return protects the row: removing the last
// item when no trailing stretch exists would take a button out instead.
void AlertDialog::setActionsAlignment(ActionsAlign align)
{
    const bool centred = align == ActionsAlign::Centre;
    if (centred == m_centred)
        return;
    m_centred = centred;
    if (centred)
        m_actionsRow->addStretch(1);
    else
        delete m_actionsRow->takeAt(m_actionsRow->count() - 1);
}

// The given width replaces the measuring in fitPanel() but is still held between the minimum and
// the window's room. Nothing is resized or repainted here, so call it before open().
void AlertDialog::setPanelLook(const QColor &background, qreal radius, int width, int margin)
{
    auto *panel = static_cast<Panel *>(m_panel);
    panel->background = background;
    panel->radius = radius;
    m_panelWidth = width;
    m_panelLayout->setContentsMargins(margin, margin, margin, margin);
    // A chooser closes through its own buttons or a click outside.
    m_actionsArea->hide();
}

// Swaps the buttons for the spinner. Escape and presses outside are governed by m_dismissible
// alone, not by this.
void AlertDialog::setBusy(bool busy)
{
    m_actionsArea->setCurrentIndex(busy ? 1 : 0);
}

// The dialog is shown during the call itself, not when the task is awaited. A repeated call does
// not show it again but waits on the same outcome.
QCoro::Task<int> AlertDialog::open()
{
    if (!m_opened && !m_finished) {
        m_opened = true;
        MessageLog::instance().dialogOpened(this);
        if (m_host)
            setGeometry(m_host->rect());
        // Width comes before placement, since the height of wrapped text depends on it.
        fitPanel();
        // A window resize before opening has already stored a top edge; dropping it makes the
        // panel open centred.
        m_panelTop.reset();
        placePanel();
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
    }
    return awaitOutcome(m_outcome);
}

// Takes the outcome by value and touches no member, so the suspended coroutine does not depend on
// the dialog still existing.
QCoro::Task<int> AlertDialog::awaitOutcome(Async::Shared<int> outcome)
{
    co_return co_await outcome;
}

void AlertDialog::done(int result)
{
    if (m_finished)
        return;
    // Set before anything is signalled, so a listener of finished() that calls done() again
    // changes nothing.
    m_finished = true;
    MessageLog::instance().dialogClosed(this);
    hide();
    Q_EMIT finished(result);
    resolveLater(m_outcome, result);
    // Deferred because done() often runs inside a click of one of the dialog's own buttons.
    deleteLater();
}

void AlertDialog::fitPanel()
{
    // As wide as the longest line of text, the content or the actions ask
    // for, within bounds the window leaves room for.
    auto lineWidth = [](const QLabel *label) {
        if (label->isHidden())
            return 0;
        int widest = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        return widest + 2;
    };
    const int room = width() - 2 * kWindowInset;
    if (m_panelWidth) {
        // A width of 600 in a window 500 wide becomes 420, the room left by the insets.
        m_panel->setFixedWidth(std::max(kMinPanelWidth, std::min(*m_panelWidth, room)));
        return;
    }
    int wanted = std::max(lineWidth(m_title), lineWidth(m_message));
    if (m_content)
        wanted = std::max(wanted, m_content->sizeHint().width());
    wanted = std::max(wanted, m_actionsArea->sizeHint().width());
    // The outer maximum keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow. In a window 1000 wide, text 200 wide gives 202 + 48 = 250, raised to 280;
    // text 700 wide gives 750, cut to 560.
    const int widest = std::max(kMinPanelWidth, std::min(kMaxPanelWidth, room));
    m_panel->setFixedWidth(std::clamp(wanted + 2 * kPanelPadding, kMinPanelWidth, widest));
}

void AlertDialog::placePanel()
{
    // Centred when it opens; after that its top edge stays where it was, so
    // a form that grows (a look-up result, a second row of choices) grows
    // downwards and its buttons do not slide away under the pointer. Only
    // when the bottom would leave the window does the panel move up.
    const int panelWidth = m_panel->width();
    // Wrapped labels make the height depend on the width; a negative answer falls back to the size
    // hint.
    int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(panelWidth) : -1;
    if (wanted < 0)
        wanted = m_panel->sizeHint().height();
    const int room = std::max(0, height() - 2 * kWindowMargin);
    const int panelHeight = std::min(wanted, room);
    int top = m_panelTop.value_or((height() - panelHeight) / 2);
    // In a window 600 high, a panel of 200 opens at 200. Grown to 400 it moves up to 176, so its
    // bottom keeps the margin of 24; that top is stored, and shrinking again does not move it back
    // down.
    top = std::max(kWindowMargin, std::min(top, height() - kWindowMargin - panelHeight));
    m_panelTop = top;
    m_panel->setGeometry((width() - panelWidth) / 2, top, panelWidth, panelHeight);
}

QString AlertDialog::title() const
{
    return m_title->text();
}

QString AlertDialog::message() const
{
    return m_message->text();
}

QStringList AlertDialog::actionLabels() const
{
    QStringList labels;
    for (const QAbstractButton *b : m_actions)
        labels << b->text();
    return labels;
}

// The first button with exactly this label, in order of adding, or null when none has it.
QAbstractButton *AlertDialog::actionButton(const QString &label) const
{
    for (QAbstractButton *b : m_actions) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

bool AlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        fitPanel();
        // A new window size is a new start: centred again.
        m_panelTop.reset();
        placePanel();
    }
    // The panel's content asked for another height (the panel's own layout
    // has already taken the change in).
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && m_opened)
        placePanel();
    // The events are only observed; the window and the panel still handle them themselves.
    return false;
}

void AlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::dialogScrim);
}

void AlertDialog::mousePressEvent(QMouseEvent *event)
{
    // Whatever is under the scrim gets nothing.
    event->accept();
    // The position and the panel's geometry are both in the dialog's coordinates, so they compare
    // directly.
    if (m_dismissible && !m_panel->geometry().contains(event->position().toPoint()))
        done(Dismissed);
}

void AlertDialog::keyPressEvent(QKeyEvent *event)
{
    // Other keys are accepted too, so they do not travel on to the window underneath.
    event->accept();
    if (event->key() == Qt::Key_Escape && m_dismissible)
        done(Dismissed);
}

// Yields 0 for CANCEL, 1 for YES, or Dismissed. The dialog deletes itself when it closes, so
// nobody keeps a pointer here.
QCoro::Task<int> AlertDialog::confirmDelete(QWidget *anchor, QString title, QString message)
{
    return makeConfirmDelete(anchor, title, message)->open();
}

// Returned unopened, so the caller can connect to its signals before calling open().
AlertDialog *AlertDialog::makeConfirmDelete(QWidget *anchor, const QString &title, const QString &message)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setTitle(title, AppColors::mainColor);
    dialog->setMessage(message);
    dialog->addAction(QStringLiteral("CANCEL"), AppColors::white);
    dialog->addAction(QStringLiteral("YES"), AppColors::mainColor);
    return dialog;
}

QCoro::Task<int> AlertDialog::notice(QWidget *anchor, QString title, QString message, ActionsAlign align)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setTitle(title);
    dialog->setMessage(message);
    dialog->addAction(QStringLiteral("OK"), AppColors::orange800);
    dialog->setActionsAlignment(align);
    return dialog->open();
}

// The cancel label is added first: 0 means cancelled, 1 accepted, whatever the labels say.
QCoro::Task<int> AlertDialog::confirm(QWidget *anchor, QString title, QString message,
                                      QString cancelLabel, QString acceptLabel, QColor cancelColor,
                                      QColor acceptColor)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setTitle(title);
    dialog->setMessage(message);
    dialog->addAction(cancelLabel, cancelColor);
    dialog->addAction(acceptLabel, acceptColor);
    return dialog->open();
}

// Cancel has index 0 and closes; submit has index 1 and leaves the dialog open, so the caller can
// check the input on actionTriggered() and call done() once it is accepted.
AlertDialog *AlertDialog::makeInput(QWidget *anchor, const QString &title, QWidget *content,
                                    const QString &submitLabel, const QString &cancelLabel)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setTitle(title);
    dialog->setContent(content);
    dialog->addAction(cancelLabel, AppColors::white);
    dialog->addAction(submitLabel, AppColors::mainColor, false);
    return dialog;
}

// CLOSE is the only action, so the result is 0 or Dismissed unless the caller ends it through
// done() with another value.
AlertDialog *AlertDialog::makeList(QWidget *anchor, const QString &title, QWidget *content,
                                   const QColor &closeColor)
{
    auto *dialog = new AlertDialog(anchor);
    dialog->setTitle(title);
    dialog->setContent(content);
    dialog->addAction(QStringLiteral("CLOSE"), closeColor);
    return dialog;
}
