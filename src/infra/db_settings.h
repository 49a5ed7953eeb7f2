#pragma once

#include <QString>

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
    int idleTransactionS = 10;
};
