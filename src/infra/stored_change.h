#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Every change of stored data runs through here, under the program's one
// change pass (ChangeGate): one change at a time in the whole program, in
// the order they were asked for.
//
// The pass covers the database work and nothing else. What a change does
// with the pass held:
//   1. store    the statements and the reads they need: one Transaction::run,
//               or single statements one after the other. It throws to fail
//               (a refusal found by a read included).
//   2. shown    at once, only when the statements ran and the asker is still
//               there: a dialog closes, a bar is shown. It awaits nothing.
//   3. reload   the read that shows the outcome, the pass held to its end;
//               awaited, or left running under the pass.
// A failed change lets the pass go before run() returns Failed: a bar the
// caller then awaits, and a reload after it, hold no other change up.
//
//     StoredChange::Steps change{
//         .present = [page] { return bool(page); },
//         .store = [entry] { return storeEntry(entry); },
//         .shown = [this] { SnackBar::show(this, "Saved."); },
//         .reload = [this] { return getRows(); },
//     };
//     // Named, not a temporary inside the co_await (GCC 12 would lose it).
//     const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(change));
//     if (outcome == StoredChange::Outcome::Failed) {
//         co_await OverlayBar::show(this, "An error has occurred.");
//         ...
//     }
//
// The steps are plain functions that return a task (a coroutine function
// called with values, not a lambda coroutine: its captures would dangle).
// They are called only while the asker is present, store excepted: what was
// asked for is stored also when its page went while the change waited for
// the pass, so the store reaches no page, only values copied before.
namespace StoredChange {

// Whether the one who asked for the change can still show its outcome:
// a page's guard, a state object's QPointer. Asked after every wait.
using Present = std::function<bool()>;

// Present while `owner` exists.
template <class Owner>
Present whileAlive(QPointer<Owner> owner)
{
    return [owner] { return !owner.isNull(); };
}

enum class Outcome {
    Stored,      // stored and shown; the reload, if any, read it back
    NotReloaded, // stored and shown, but the awaited reload threw
    Failed,      // store threw; nothing shown, the pass already let go
    Gone,        // the asker went: nothing shown, the statements may have run
};

enum class Reload {
    Awaited,     // run() returns once the reload has ended
    LeftRunning, // run() returns after `shown`; the pass is held until the reload ends
};

struct Steps {
    Present present = [] { return true; };
    std::function<QCoro::Task<void>()> store;
    std::function<void()> shown = {};
    std::function<QCoro::Task<void>()> reload = {};
    Reload reloadRuns = Reload::Awaited;
    // Called once, however the change ended, just before the pass is let
    // go: its clean-up is done before the next change begins.
    std::function<void()> ended = {};
};

QCoro::Task<Outcome> run(Steps steps);

// A store of one statement through the database service.
QCoro::Task<void> statement(QString sql, QVariantMap params = {});
// Single statements one after the other, with the same values, without a
// transaction: a failure stops the rest.
QCoro::Task<void> statements(QStringList sql, QVariantMap params);

// A name checked before it is inserted: `countSql` first, and when the first
// value it reads is not "0" the name is taken, nothing is inserted and the
// store fails. `check` tells how far it got.
struct NameCheck {
    bool counted = false;
    bool taken = false;
};
QCoro::Task<void> insertUnlessTaken(QString countSql, QVariantMap countParams, QString insertSql,
                                    QVariantMap insertParams, NameCheck *check);

} // namespace StoredChange
