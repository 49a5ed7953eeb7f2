#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Short messages at the bottom of the window. A bar belongs to the page of
// its anchor (for the window or its navigator: the page shown then) and ends
// with it, so none carries over to the next page or, through logout, to the
// next user.

// The snack bar: one at a time per window (a new one replaces the one shown),
// for the default 4 seconds. Texts are Montserrat at weight 900 unless the
// plain style is asked for (the signed forms' save results).
class SnackBar final {
public:
    enum class Style { Message, Plain };
    static constexpr int defaultDurationMs = 4000;

    // `anchor`: the page showing it, or any widget of the window.
    static void show(QWidget *anchor, const QString &text, Style style = Style::Message,
                     int durationMs = defaultDurationMs);
    // The same bar, and a task that ends when it has closed: on time,
    // replaced by the next one, or with its page or the window. A message
    // that must not cut another short waits for it:
    //     auto said = SnackBar::showUntilClosed(page, "Saved.");
    //     ...
    //     co_await said;
    //     SnackBar::show(page, "The list could not be read.");
    static QCoro::Task<void> showUntilClosed(QWidget *anchor, QString text, Style style = Style::Message,
                                             int durationMs = defaultDurationMs);
};

// The overlay bar laid over the bottom of the current page, above any open
// dialog: white Montserrat, size 15, weight 900, on an opaque grey 900. The
// task ends when the bar has closed, also when its page or the window went
// away meanwhile, so a caller can wait for it:
//     co_await OverlayBar::show(this, "Fill up all fields");
class OverlayBar final {
public:
    static constexpr int defaultDurationMs = 3000;

    static QCoro::Task<void> show(QWidget *page, QString text, int durationMs = defaultDurationMs);
};
