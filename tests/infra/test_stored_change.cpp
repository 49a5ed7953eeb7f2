#include "infra/async.h"
#include "infra/change_gate.h"
#include "infra/stored_change.h"

#include "support/task_runner.h"

#include <QStringList>
#include <QTest>

#include <stdexcept>

// The program's one change pass and the steps every change of stored data
// runs through, without a server: each step is a wait the test ends.
class TestStoredChange final : public QObject {
    Q_OBJECT

    using Go = Async::Shared<Async::Nothing>;

    // A step that notes its name, waits for `go`, then throws when `fail`.
    static QCoro::Task<void> step(QString name, QStringList *log, Go go, bool fail)
    {
        log->append(name);
        co_await go;
        if (fail)
            throw std::runtime_error("refused");
        log->append(name + QStringLiteral(" done"));
    }

    // Steps that note into `log` what ran, with the store waiting for `go`.
    static StoredChange::Steps noted(QString name, QStringList *log, Go go, bool fail = false)
    {
        return {
            .store = [=] { return step(name, log, go, fail); },
            .shown = [=] { log->append(name + QStringLiteral(" shown")); },
            .reload = [=] { return step(name + QStringLiteral(" reload"), log, Go::completed({}), false); },
            .ended = [=] { log->append(name + QStringLiteral(" ended")); },
        };
    }

    // Runs a change and notes, as it is told the outcome, whether the pass
    // is still held.
    static QCoro::Task<void> askAndNote(StoredChange::Steps steps, StoredChange::Outcome *outcome, bool *heldWhenTold)
    {
        *outcome = co_await StoredChange::run(std::move(steps));
        *heldWhenTold = ChangeGate::busy();
    }

private Q_SLOTS:
    void passesGoInTheOrderAsked()
    {
        QStringList log;
        Go first, second, third;
        auto a = startTask(StoredChange::run(noted("a", &log, first)));
        auto b = startTask(StoredChange::run(noted("b", &log, second)));
        auto c = startTask(StoredChange::run(noted("c", &log, third)));
        QVERIFY(ChangeGate::busy());
        QCOMPARE(ChangeGate::waiting(), 2);
        // The later ones are ready first: they still wait their turn.
        third.resolve({});
        second.resolve({});
        QCOMPARE(log, QStringList{"a"});
        first.resolve({});
        QCOMPARE(awaitTask(a), StoredChange::Outcome::Stored);
        QCOMPARE(awaitTask(b), StoredChange::Outcome::Stored);
        QCOMPARE(awaitTask(c), StoredChange::Outcome::Stored);
        // Each in turn, its reload and its clean-up included, before the
        // next begins.
        QStringList inTurn;
        for (const char *name : {"a", "b", "c"})
            for (const char *step : {"", " done", " shown", " reload", " reload done", " ended"})
                inTurn << QLatin1String(name) + QLatin1String(step);
        QCOMPARE(log, inTurn);
        QVERIFY(!ChangeGate::busy());
    }

    // A failed change lets the pass go before its asker hears of it, so
    // whatever it then waits for (a bar) holds up no other change.
    void aFailureReleasesFirst()
    {
        QStringList log;
        Go go;
        StoredChange::Outcome outcome = StoredChange::Outcome::Stored;
        bool heldWhenTold = true;
        auto failing = startTask(askAndNote(noted("a", &log, go, true), &outcome, &heldWhenTold));
        go.resolve({});
        awaitTask(failing);
        QCOMPARE(outcome, StoredChange::Outcome::Failed);
        QVERIFY(!heldWhenTold);
        // Neither shown nor reloaded, and ended once.
        QCOMPARE(log, (QStringList{"a", "a ended"}));
        // The next change runs as usual.
        QCOMPARE(runTask(StoredChange::run(noted("b", &log, Go::completed({})))), StoredChange::Outcome::Stored);
        QVERIFY(!ChangeGate::busy());
    }

    // Gone or not, what was asked for is stored; only what shows is left out.
    void anAskerGoneMidChangeReleases_data()
    {
        QTest::addColumn<bool>("goneWhileWaiting");
        QTest::newRow("gone during the store") << false;
        QTest::newRow("gone while waiting") << true;
    }
    void anAskerGoneMidChangeReleases()
    {
        QFETCH(bool, goneWhileWaiting);
        QStringList log;
        bool present = true;
        Go before, go;
        auto earlier = startTask(StoredChange::run(noted("earlier", &log, before)));
        StoredChange::Steps steps = noted("a", &log, go);
        steps.present = [&present] { return present; };
        auto change = startTask(StoredChange::run(std::move(steps)));
        if (goneWhileWaiting)
            present = false;
        before.resolve({});
        awaitTask(earlier);
        present = false;
        go.resolve({});
        QCOMPARE(awaitTask(change), StoredChange::Outcome::Gone);
        QStringList own;
        for (const QString &line : std::as_const(log))
            if (line.startsWith(QLatin1String("a")))
                own << line;
        QCOMPARE(own, (QStringList{"a", "a done", "a ended"}));
        QVERIFY(!ChangeGate::busy());
    }

    void reloadAwaitedOrLeftRunning()
    {
        QStringList log;
        Go reloaded;
        StoredChange::Steps steps = noted("a", &log, Go::completed({}));
        steps.reload = [&log, reloaded] { return step("reload", &log, reloaded, false); };
        steps.reloadRuns = StoredChange::Reload::LeftRunning;
        QCOMPARE(runTask(StoredChange::run(std::move(steps))), StoredChange::Outcome::Stored);
        // Returned after the message; the pass stays with the reload.
        QVERIFY(ChangeGate::busy());
        QCOMPARE(log.last(), QStringLiteral("reload"));
        reloaded.resolve({});
        QVERIFY(!ChangeGate::busy());
        QCOMPARE(log.last(), QStringLiteral("a ended"));

        // An awaited reload that throws: stored, not shown again, released.
        log.clear();
        Go failedReload;
        steps = noted("b", &log, Go::completed({}));
        steps.reload = [&log, failedReload] { return step("reload", &log, failedReload, true); };
        auto change = startTask(StoredChange::run(std::move(steps)));
        QVERIFY(ChangeGate::busy());
        failedReload.resolve({});
        QCOMPARE(awaitTask(change), StoredChange::Outcome::NotReloaded);
        QVERIFY(!ChangeGate::busy());
    }
};

QTEST_GUILESS_MAIN(TestStoredChange)
#include "test_stored_change.moc"
