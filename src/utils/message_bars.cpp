#include "utils/message_bars.h"

#include "infra/async.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

const QString kSnackBarName = QStringLiteral("snackBar");
const QString kOverlayBarName = QStringLiteral("overlayBar");

// A bar across the bottom of its window that follows the window's size. It
// takes no mouse input, so what lies under it stays usable.
class BottomBar final : public QWidget {
public:
    BottomBar(QWidget *window, const QString &name, const QString &text, const QFont &font,
              const QColor &background, bool aboveLaterDialogs)
        : QWidget(window), m_background(background), m_aboveLaterDialogs(aboveLaterDialogs)
    {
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
        place();
        show();
        raise();
    }

    QString text() const { return m_label->text(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        // Keep above dialogs opened after the bar.
        if (m_aboveLaterDialogs && watched == parentWidget() && event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_background);
    }

private:
    void place()
    {
        const QWidget *window = parentWidget();
        const int width = window->width();
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry(0, window->height() - height, width, height);
    }

    QColor m_background;
    bool m_aboveLaterDialogs;
    QLabel *m_label;
};

QWidget *hostOf(QWidget *anchor)
{
    return anchor ? anchor->window() : nullptr;
}

} // namespace

void SnackBar::show(QWidget *anchor, const QString &text, Style style, int durationMs)
{
    MessageLog::instance().record({ShownMessage::Kind::SnackBar, {}, text, {}});
    QWidget *window = hostOf(anchor);
    if (!window)
        return;
    for (QWidget *old : window->findChildren<QWidget *>(kSnackBarName, Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    const QFont font = style == Style::Message ? Fonts::message(14) : QFont();
    auto *bar = new BottomBar(window, kSnackBarName, text, font, AppColors::snackBarBG, false);
    QTimer::singleShot(durationMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

QCoro::Task<void> OverlayBar::show(QWidget *page, QString text, int durationMs)
{
    MessageLog::instance().record({ShownMessage::Kind::OverlayBar, {}, text, {}});
    QPointer<QWidget> bar;
    if (QWidget *window = hostOf(page)) {
        QColor background = AppColors::grey900;
        background.setAlpha(235);
        bar = new BottomBar(window, kOverlayBarName, text, Fonts::message(15), background, true);
    }
    // The closing timer hangs on the application, not on the bar: the wait
    // ends on time even when the window (and the bar with it) is gone.
    Async::Shared<Async::Nothing> closed;
    QTimer::singleShot(durationMs, QCoreApplication::instance(), [bar, closed]() mutable {
        if (bar) {
            bar->hide();
            bar->deleteLater();
        }
        closed.resolve(Async::Nothing{});
    });
    co_await closed;
}
