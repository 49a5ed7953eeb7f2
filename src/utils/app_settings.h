#pragma once

#include <QString>

// Operator settings: where the database lives and how long we wait for it.
// Kept in Brindell/settings.ini under the per-user configuration folder; the
// file is created with defaults on first start. No address or password is
// built in: with none set, sign-in fails like any unreachable server.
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

struct AppSettings {
    DatabaseSettings database;
    QString probeHost = QStringLiteral("www.google.com");
    QString driveFolder;
    QString driveCredentials = QStringLiteral("assets/google_service_account.json");
    TimeLimits limits;

    // The folder that holds settings.ini and preferences.ini.
    static QString configFolder();
    static QString settingsPath();
    // Reads the file at `path`, writing one with defaults first when missing.
    static AppSettings loadOrCreate(const QString &path = settingsPath());
    void save(const QString &path) const;

    // The settings the running program uses; loaded once at start-up,
    // replaceable by tests.
    static AppSettings &current();
};
