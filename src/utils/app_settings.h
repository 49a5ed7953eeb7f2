#pragma once

#include "infra/db_settings.h"

#include <QString>

// Operator settings: where the database lives, how long we wait for it,
// and the few other places the program reaches. Kept in Brindell/settings.ini
// under the per-user configuration folder; the file is created with defaults
// on first start.
struct AppSettings {
    DatabaseSettings database;
    QString probeHost = QStringLiteral("www.google.com");
    QString driveFolder;
    // The service-account key file: empty for the default file in the
    // configuration folder, absolute as given, else relative to the
    // configuration folder (see driveCredentialsPath()).
    QString driveCredentials;
    QString driveTokenUrl = QStringLiteral("https://oauth2.googleapis.com/token");
    QString driveUploadUrl = QStringLiteral("https://www.googleapis.com/upload/drive/v3/files");
    TimeLimits limits;

    // The folder that holds settings.ini and preferences.ini.
    static QString configFolder();
    static QString settingsPath();
    // Reads the file at `path`, writing one with defaults first when missing.
    static AppSettings loadOrCreate(const QString &path = settingsPath());
    void save(const QString &path) const;

    // Where the key file named by driveCredentials is. The key is a secret of
    // the installation: it lives beside settings.ini, never among the
    // program's own files.
    QString driveCredentialsPath() const;

    // The settings the running program uses; loaded once at start-up,
    // replaceable by tests.
    static AppSettings &current();
};
