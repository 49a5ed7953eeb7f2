#pragma once

#include <QString>

#include <algorithm>

// Where the database lives and how long the service waits for it. No address
// or password is built in: with none set, sign-in fails like any unreachable
// server.
struct DatabaseSettings {
    QString address;
    int port = 3306;
    QString account = QStringLiteral("admins");
    QString password;
    QString name = QStringLiteral("rezevurove");
    QString caFile;
};

struct TimeLimits {
    int pingMs = 3000;
    int statementMs = 5000;
    int connectMs = 10000;
    int idleS = 300;
    int warmupS = 300;
    // A MariaDB server ends a session left this long inside a transaction
    // (a desk that lost its link or its power mid-change), freeing its rows.
    // The program itself never pauses there for more than a round trip.
    // What the server is sent is bounded: see serverIdleTransactionS().
    int idleTransactionS = 4;

    // The idle-in-transaction limit sent to the server: ended by the server
    // before the desk, its statement limit run out, tells a COMMIT failed
    // (at most the statement limit less a second), yet never while a healthy
    // desk pauses between two statements of a change for a ping's round trip
    // (at least the ping limit and a second, which wins where the two meet).
    int serverIdleTransactionS() const
    {
        const int atMost = (statementMs - 1000) / 1000;
        const int atLeast = (pingMs + 1000 + 999) / 1000;
        return std::max(std::min(idleTransactionS, atMost), atLeast);
    }
    // How long a statement waits for another session's lock: past the desk's
    // own limit and its cancel, so that a live desk always gives up first.
    int lockWaitS() const { return (statementMs + pingMs + 999) / 1000; }
    // The bound a MariaDB server puts on every statement of the session:
    // after the desk's own limit, so that its KILL comes first whenever one
    // can be made, and within the cancel that follows, so that the server's
    // word arrives while the desk still waits for it.
    int serverStatementBoundMs() const { return statementMs + pingMs / 2; }
};
