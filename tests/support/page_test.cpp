/*
 * Sets up a session for page tests, shows pages in a real window, and drives and inspects them as
 * a user would. openSession() comes first, since signIn() writes through the session holder. The
 * waits turn the event loop in short spins, so timers, painting and replies go on while a
 * condition is polled. waitPastOverlayBar() also runs a Heartbeat and lengthens its limit by the
 * lateness that measures, so a busy machine does not fail the test by itself.
 */
#include "support/page_test.h"

#include "support/task_runner.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace PageTest {

void openSession(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    PreferencesStore::openSharedAt(dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init();
    SelectedPatient::init();
    Fonts::loadAll();
}

void signIn(const QString &role, const QString &department)
{
    AccInfo::acc->setString(SessionKeys::role, role);
    AccInfo::acc->setString(SessionKeys::department, department);
}

void signIn(const QString &role, const QString &department, const QStringList &dental, const QStringList &optical)
{
    signIn(role, department);
    AccInfo::acc->setStringList(SessionKeys::dentalPermissions, dental);
    AccInfo::acc->setStringList(SessionKeys::opticalPermissions, optical);
}

std::unique_ptr<Navigator> showOnNavigator(QWidget *page, QSize size, QList<QWidget *> beneath)
{
    auto navigator = std::make_unique<Navigator>();
    navigator->resize(size);
    // Something lies under the page in every case; the last widget of a given list is the one
    // directly below it.
    if (beneath.isEmpty())
        beneath.append(new QWidget);
    for (QWidget *below : beneath)
        navigator->push(below);
    navigator->push(page);
    navigator->show();
    if (!QTest::qWaitForWindowExposed(navigator.get()))
        qWarning("window not exposed");
    return navigator;
}

void settleAfterClose(int ms)
{
    // Delivers the pending deleteLater() calls at once, for all objects, instead of leaving them
    // to a later return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(ms);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tried before the clock, so one that already holds costs no spin, and one
    // that comes true during the last spin still counts.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        spinFor(10);
    }
    return true;
}

struct Heartbeat::Beats {
    QTimer timer;
    QElapsedTimer sinceLast;
    qint64 largestLateMs = 0;
    qint64 totalLateMs = 0;
};

Heartbeat::Heartbeat() : m_beats(std::make_unique<Beats>())
{
    constexpr int beatMs = 100;
    Beats *beats = m_beats.get();
    beats->timer.setTimerType(Qt::PreciseTimer);
    beats->timer.callOnTimeout([beats] {
        // A beat 340 ms after the one before is 240 ms late; an early one counts as 0, so it
        // cannot offset a late one.
        const qint64 late = std::max<qint64>(0, beats->sinceLast.restart() - beatMs);
        beats->largestLateMs = std::max(beats->largestLateMs, late);
        beats->totalLateMs += late;
    });
    beats->sinceLast.start();
    beats->timer.start(beatMs);
}

// Defined here because the unique_ptr needs the complete Beats to delete it.
Heartbeat::~Heartbeat() = default;

qint64 Heartbeat::largestLateMs() const
{
    return m_beats->largestLateMs;
}

qint64 Heartbeat::totalLateMs() const
{
    return m_beats->totalLateMs;
}

bool waitPastOverlayBar(const std::function<bool()> &done, int barMs)
{
    // After the bar's own close: its deletion and the few turns of the loop
    // in which the waiting attempt ends.
    constexpr qint64 marginMs = 2000;
    // Watched past the bound on failure, to tell a late end from none.
    constexpr qint64 watchFurtherMs = 10000;

    // Turns null when the bar is deleted, which lets the report tell a hidden bar from one that is
    // gone.
    QPointer<QWidget> bar;
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QWidget *shown : window->findChildren<QWidget *>(QStringLiteral("overlayBar"), Qt::FindDirectChildrenOnly))
            if (shown->isVisible())
                bar = shown;
    const bool barAtStart = bar;
    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    qint64 hiddenAt = -1;
    qint64 goneAt = -1;
    qint64 endedAt = -1;
    // Notes the first time of each event only; once done() has held it is not asked again. With no
    // bar at the start, hidden and gone are both noted at the first look.
    const auto look = [&] {
        const qint64 now = clock.elapsed();
        if (hiddenAt < 0 && (!bar || !bar->isVisible()))
            hiddenAt = now;
        if (goneAt < 0 && !bar)
            goneAt = now;
        if (endedAt < 0 && done())
            endedAt = now;
    };
    look();
    // The limit is worked out anew on each turn: a 3000 ms bar with 240 ms of lateness so far
    // gives 5240 ms.
    while (endedAt < 0 && clock.elapsed() <= barMs + marginMs + heartbeat.totalLateMs()) {
        spinFor(10);
        look();
    }
    if (endedAt >= 0)
        return true;
    const qint64 boundMs = clock.elapsed();
    // This further watch serves the warning only; an end seen here still returns false.
    while (endedAt < 0 && clock.elapsed() < boundMs + watchFurtherMs) {
        spinFor(10);
        look();
    }
    const auto at = [](qint64 ms) { return ms < 0 ? QStringLiteral("not yet") : QStringLiteral("%1 ms").arg(ms); };
    qWarning("not ended within %lld ms after the wait began (a %d ms bar)%s: bar hidden %s, gone %s; ended %s;"
             " a 100 ms heartbeat ran at most %lld ms late, %lld ms in all",
             boundMs, barMs, barAtStart ? "" : ", no bar showing when it began", qPrintable(at(hiddenAt)),
             qPrintable(at(goneAt)), qPrintable(at(endedAt)), heartbeat.largestLateMs(), heartbeat.totalLateMs());
    return false;
}

AlertDialog *dialogTitled(const QString &title)
{
    // Only the topmost dialog counts: one with the right title beneath another gives null.
    AlertDialog *top = MessageLog::instance().topDialog();
    return top && top->title() == title ? top : nullptr;
}

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // With the old text selected, the first key replaces it. Empty text has no keys to send, so
    // Backspace removes the selection instead.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A failed check marks the test as failed but returns from this function only; the caller goes
    // on.
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // setCurrentIndex() does not send activated, which Qt keeps for the user's own choice.
    Q_EMIT box->activated(index);
}

QRect placeInWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QWidget *snackBarIn(const QWidget *window)
{
    for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            return bar;
    return nullptr;
}

bool standsAboveSnackBar(const QWidget *floating)
{
    const QWidget *bar = snackBarIn(floating->window());
    // bottom() is the last row inside the rectangle: a widget at y 100 and 40 high ends at 139, so
    // a bar starting at 140 is just clear of it. The bar's geometry is in window coordinates
    // because it is a direct child.
    return bar && placeInWindow(floating).bottom() < bar->geometry().top();
}

} // namespace PageTest
