/*
 * Carries a stored change from waiting for the pass to its outcome, and offers ready-made stores.
 * run() puts the pass in a Hold, awaits the store, then shows and reloads, asking present() after
 * these waits. Hold ties the ended step to the pass, and can move into reloadHolding() so that the
 * pass outlasts run().
 */
#include "infra/stored_change.h"

#include "infra/change_gate.h"
#include "infra/mysql_service.h"

#include <stdexcept>
#include <utility>

namespace StoredChange {

namespace {

// The pass and what is told when it goes.
class Hold {
public:
    Hold(ChangeGate::Pass pass, std::function<void()> ended) : m_pass(std::move(pass)), m_ended(std::move(ended)) {}
    Hold(Hold &&) = default;
    Hold &operator=(Hold &&) = delete;
    ~Hold() { release(); }

    // Explicit calls and the destructor may both come here: once the pass is gone nothing happens.
    // The callback is emptied before it is called, so it cannot run twice.
    void release()
    {
        if (!m_pass.held())
            return;
        // Letting the pass go may start the next change at once.
        if (m_ended)
            std::exchange(m_ended, nullptr)();
        m_pass.release();
    }

private:
    ChangeGate::Pass m_pass;
    std::function<void()> m_ended;
};

// Both arguments are taken by value: they must live in this coroutine after run() has returned.
QCoro::Task<void> reloadHolding(std::function<QCoro::Task<void>()> reload, Hold hold)
{
    try {
        co_await reload();
    } catch (...) {
        // The reload tells of its own failure; nobody awaits this one.
    }
    hold.release();
}

} // namespace

QCoro::Task<Outcome> run(Steps steps)
{
    ChangeGate::Pass pass = co_await ChangeGate::enter();
    Hold hold(std::move(pass), std::move(steps.ended));
    try {
        co_await steps.store();
    } catch (...) {
        hold.release();
        co_return steps.present() ? Outcome::Failed : Outcome::Gone;
    }
    // This return leaves the release to Hold's destructor, which runs before the caller resumes.
    if (!steps.present())
        co_return Outcome::Gone;
    if (steps.shown)
        steps.shown();
    if (!steps.reload)
        co_return Outcome::Stored;
    if (steps.reloadRuns == Reload::LeftRunning) {
        reloadHolding(std::move(steps.reload), std::move(hold));
        co_return Outcome::Stored;
    }
    try {
        co_await steps.reload();
    } catch (...) {
        hold.release();
        co_return steps.present() ? Outcome::NotReloaded : Outcome::Gone;
    }
    hold.release();
    co_return steps.present() ? Outcome::Stored : Outcome::Gone;
}

QCoro::Task<void> statement(QString sql, QVariantMap params)
{
    co_await MySQLService::instance().execute(std::move(sql), std::move(params));
}

QCoro::Task<void> statements(QStringList sql, QVariantMap params)
{
    for (const QString &one : sql)
        co_await MySQLService::instance().execute(one, params);
}

// A count of "0" inserts; "1", or no row at all (read as "null"), counts as taken. `check` must
// outlive the task.
QCoro::Task<void> insertUnlessTaken(QString countSql, QVariantMap countParams, QString insertSql,
                                    QVariantMap insertParams, NameCheck *check)
{
    const ResultSet found = co_await MySQLService::instance().execute(countSql, countParams);
    check->counted = true;
    check->taken = (found.isEmpty() ? QStringLiteral("null") : found.first().textAt(0)) != QLatin1String("0");
    if (check->taken)
        throw std::runtime_error("the name is taken");
    co_await MySQLService::instance().execute(insertSql, insertParams);
}

} // namespace StoredChange
