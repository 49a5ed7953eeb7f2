#pragma once

// What the page tests share: a signed-in session in a folder of the test's
// own, a page shown on a navigator as the program would push it, and ways to
// wait for and act on what the page shows.

#include "utils/message_bars.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

class AlertDialog;
class Navigator;
class QComboBox;
class QLineEdit;
class QTemporaryDir;
class QWidget;

namespace PageTest {

// The preference store (in `dir`), the session holders over it, and the fonts.
void openSession(const QTemporaryDir &dir);
// The session fields sign-in writes, without or with permission lists.
void signIn(const QString &role, const QString &department);
void signIn(const QString &role, const QString &department, const QStringList &dental,
            const QStringList &optical = {});

// `page` pushed on a navigator of its own over `beneath` (a plain page when
// none is given), shown and exposed.
std::unique_ptr<Navigator> showOnNavigator(QWidget *page, QSize size = QSize(1000, 700),
                                           QList<QWidget *> beneath = {});
// After a test's windows were closed: deletes what waits for deletion and lets
// reads still on their way end before the next test's fixture.
void settleAfterClose(int ms = 30);

// Runs the event loop until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()> &done, int ms = 10000);

// A 100 ms timer that notes how late it fired: how long the test's own
// thread was kept from its event loop (a loaded machine, the tests and the
// server beside it). Runs from construction on.
class Heartbeat {
public:
    Heartbeat();
    ~Heartbeat();
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    // The largest lateness of one beat, and all beats' lateness added up.
    qint64 largestLateMs() const;
    qint64 totalLateMs() const;

    struct Beats;

private:
    std::unique_ptr<Beats> m_beats;
};

// Waits until `done` holds, for what ends once the overlay bar showing now
// (on for `barMs`) has closed: within the bar's time and a margin, extended
// by however late the event loop ran meanwhile. On failure it prints when the
// bar was hidden and when it was gone, when `done` came to hold (watched a
// while longer), and the heartbeat's lateness over the wait.
bool waitPastOverlayBar(const std::function<bool()> &done, int barMs = OverlayBar::defaultDurationMs);
// The dialog on top, when it has this title.
AlertDialog *dialogTitled(const QString &title);
// What a user types: key presses, so input filters see them.
void type(QLineEdit *edit, const QString &text);
// A choice made as the user makes it (the box's activated signal).
void choose(QComboBox *box, const QString &text);

// Where `widget` lies in its window.
QRect placeInWindow(const QWidget *widget);
// The snack bar showing in `window`, if any.
QWidget *snackBarIn(const QWidget *window);
// Whether `floating` lies wholly above the snack bar showing in its window;
// false while none shows.
bool standsAboveSnackBar(const QWidget *floating);

} // namespace PageTest
