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
};
