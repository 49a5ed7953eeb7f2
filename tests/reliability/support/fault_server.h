#pragma once

// The faults the fault matrix puts on the real server, each aimed at one
// statement of a change: a refusal (a trigger armed just before the statement,
// or its table renamed away for a read), the service's session killed just
// before it, or the statement held behind a lock of a connection of our own
// that lets go only after the service's limits have run out.

#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

class TestDatabase;

namespace Faults {

// How long the fixture's own statements wait for a lock (seconds).
constexpr int kFixtureLockWaitS = 20;

// What a statement is, as far as a fault needs it: its verb (SELECT,
// INSERT, UPDATE, DELETE, START, COMMIT, ...) and the first table it names.
struct Target {
    QString verb;
    QString table;
    bool isWrite() const
    {
        return verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE");
    }
};
Target targetOf(const QString &sql);

// A refusal that waits, disarmed, in a BEFORE trigger until the statement's
// turn: earlier statements of the same change on the same table pass. The
// switch is a non-transactional table, so arming it is seen at once by an
// open transaction and never waits for its locks.
class Refusal {
public:
    explicit Refusal(TestDatabase &db);
    ~Refusal();
    // Installs the disarmed trigger on `event` of `table`.
    void prepare(const QString &table, const QString &event);
    void arm();
    // Disarms and removes the trigger.
    void remove();

private:
    TestDatabase &m_db;
    QString m_trigger;
};

// A read refused by renaming its table away for the moment. The rename may
// find the table in use by the running transaction; then it is not done.
class TableAway {
public:
    explicit TableAway(TestDatabase &db) : m_db(db) {}
    ~TableAway() { restore(); }
    bool take(const QString &table);
    void restore();

private:
    TestDatabase &m_db;
    QString m_table;
};

// A lock taken on a connection of its own, on a thread of its own (the lock
// may have to wait, and the event loop must go on), released `holdMs` after
// it was taken.
class Hold {
public:
    Hold() = default;
    ~Hold();
    // Takes the lock that holds `target` in database `database`: COMMIT
    // behind FLUSH TABLES WITH READ LOCK, a write behind row and gap locks on
    // its whole table (or the table's write lock), a read behind the table's
    // write lock. Waits until the lock is held or refused; false when it
    // could not be taken (for instance when the change's own transaction
    // already holds that table).
    bool take(const QString &database, const Target &target, int holdMs);
    // Waits until the lock has been released.
    void join();
    // Why the lock could not be taken, or which lock holds the statement.
    QString why() const { return m_why; }
    // The lock has been let go (or was never taken).
    bool released() const { return !m_released || m_released->load(); }

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_released;
    QString m_why;
};

// Statements of this database that the server is still carrying out, and
// transactions still open, on connections other than the fixture's.
int runningStatements(TestDatabase &db);
int openTransactions(TestDatabase &db);

} // namespace Faults
