#include "utils/message_bars.h"

#include "infra/async.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/snack_bar_place.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

const QString kSnackBarName = QStringLiteral("snackBar");
const QString kOverlayBarName = QStringLiteral("overlayBar");

// The page a bar belongs to: the anchor's own, or, for the window or its
// navigator, the page shown at the moment.
QWidget *pageOf(QWidget *anchor)
{
    auto *navigator = qobject_cast<Navigator *>(anchor);
    if (!navigator && anchor == anchor->window())
        navigator = anchor->findChild<Navigator *>();
    if (navigator)
        return navigator->currentPage();
    return anchor == anchor->window() ? nullptr : anchor;
}

// A bar across the bottom of its window that follows the window's size. It
// takes no mouse input, so what lies under it stays usable. It ends with its
// page: a bar left over from one page (or one user, through logout) never
// stands over the next. An overlay bar is laid over everything, later dialogs
// included; a snack bar tells where it lies, so that floating buttons stand
// clear of it.
class BottomBar final : public QWidget {
public:
    enum class Kind { Snack, Overlay };

    BottomBar(QWidget *window, QWidget *page, Kind kind, const QString &text, const QFont &font,
              const QColor &background)
        : QWidget(window), m_page(page), m_background(background), m_kind(kind)
    {
        const QString name = kind == Kind::Snack ? kSnackBarName : kOverlayBarName;
        setObjectName(name);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        m_label = new QLabel(text, this);
        m_label->setObjectName(name + QStringLiteral("Text"));
        m_label->setWordWrap(true);
        m_label->setFont(font);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, AppColors::white);
        m_label->setPalette(palette);
        row->addWidget(m_label);
        window->installEventFilter(this);
        if (page) {
            // Retiring marks the page or one of its holders; a page the
            // navigator takes away is already hidden by then.
            for (QWidget *w = page; w && w != window; w = w->parentWidget())
                w->installEventFilter(this);
            connect(page, &QObject::destroyed, this, &BottomBar::end);
        }
        place();
        show();
        raise();
    }

    QString text() const { return m_label->text(); }

    void end()
    {
        hide();
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        // Keep above dialogs opened after the bar.
        if (m_kind == Kind::Overlay && watched == parentWidget() && event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
        if (event->type() == QEvent::DynamicPropertyChange && m_page && PageLife::isRetired(m_page) && isVisible())
            end();
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_background);
    }

    void showEvent(QShowEvent *) override { tellPlace(); }
    void hideEvent(QHideEvent *) override { tellPlace(); }
    void moveEvent(QMoveEvent *) override { tellPlace(); }
    void resizeEvent(QResizeEvent *) override { tellPlace(); }

private:
    void place()
    {
        const QWidget *window = parentWidget();
        const int width = window->width();
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry(0, window->height() - height, width, height);
    }

    void tellPlace()
    {
        if (m_kind == Kind::Snack)
            Q_EMIT SnackBarPlace::instance().moved();
    }

    QPointer<QWidget> m_page;
    QColor m_background;
    Kind m_kind;
    QLabel *m_label;
};

// Ends its wait at the latest when it goes.
struct EndsWhenDropped {
    Async::Shared<Async::Nothing> wait;
    ~EndsWhenDropped() { wait.resolve(Async::Nothing{}); }
};

QWidget *hostOf(QWidget *anchor)
{
    return anchor ? anchor->window() : nullptr;
}

// Ends when `bar` is gone (at once without a bar). The waiter resumes from
// the event loop, never inside a deletion.
QCoro::Task<void> closedOf(QWidget *bar)
{
    Async::Shared<Async::Nothing> closed;
    if (!bar) {
        closed.resolve(Async::Nothing{});
    } else {
        QObject::connect(bar, &QObject::destroyed, [closed] {
            Async::Shared<Async::Nothing> later = closed;
            if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
                later.resolve(Async::Nothing{});
                return;
            }
            // A bar gone after the loop's last turn (its window closed as the
            // program ends) never gets that turn: the wait then ends when the
            // toolkit drops the queued call, so its coroutine still finishes.
            auto resume = std::make_shared<EndsWhenDropped>();
            resume->wait = later;
            QTimer::singleShot(0, QCoreApplication::instance(), [resume] { resume->wait.resolve(Async::Nothing{}); });
        });
    }
    co_await closed;
}

BottomBar *placeSnackBar(QWidget *anchor, const QString &text, SnackBar::Style style, int durationMs)
{
    MessageLog::instance().record({ShownMessage::Kind::SnackBar, {}, text, {}, style == SnackBar::Style::Plain});
    QWidget *window = hostOf(anchor);
    if (!window)
        return nullptr;
    for (QWidget *old : window->findChildren<QWidget *>(kSnackBarName, Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    const QFont font = style == SnackBar::Style::Message ? Fonts::message(14) : QFont();
    auto *bar = new BottomBar(window, pageOf(anchor), BottomBar::Kind::Snack, text, font, AppColors::snackBarBG);
    QTimer::singleShot(durationMs, bar, &BottomBar::end);
    return bar;
}

} // namespace

SnackBarPlace &SnackBarPlace::instance()
{
    static SnackBarPlace place;
    return place;
}

QRect SnackBarPlace::in(const QWidget *window)
{
    if (!window)
        return {};
    for (const QWidget *bar : window->findChildren<QWidget *>(kSnackBarName, Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            return bar->geometry();
    return {};
}

void SnackBar::show(QWidget *anchor, const QString &text, Style style, int durationMs)
{
    placeSnackBar(anchor, text, style, durationMs);
}

QCoro::Task<void> SnackBar::showUntilClosed(QWidget *anchor, QString text, Style style, int durationMs)
{
    co_await closedOf(placeSnackBar(anchor, text, style, durationMs));
}

QCoro::Task<void> OverlayBar::show(QWidget *page, QString text, int durationMs)
{
    MessageLog::instance().record({ShownMessage::Kind::OverlayBar, {}, text, {}});
    QWidget *window = hostOf(page);
    BottomBar *bar = nullptr;
    if (window) {
        // Opaque: a see-through bar shows the table's text through it, and
        // two tones where it crosses the side menu.
        bar = new BottomBar(window, pageOf(page), BottomBar::Kind::Overlay, text, Fonts::message(15),
                            AppColors::grey900);
        QTimer::singleShot(durationMs, bar, &BottomBar::end);
    }
    // The wait ends when the bar is gone: on time, with its page, or with
    // the window.
    co_await closedOf(bar);
}
