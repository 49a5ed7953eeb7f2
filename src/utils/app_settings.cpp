/*
 * Reads and writes the program's settings as an INI file and works out where its files are. The
 * member initialisers are the defaults: loadOrCreate starts from them, writes them out when there
 * is no file, and otherwise replaces each with the stored value. Reading goes partly through
 * groups while save() spells keys out in full, but group "database" with key "port" and
 * "database/port" are the same entry. A new setting therefore needs the same key in both
 * functions. The running program shares one instance through current().
 */
#include "utils/app_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString AppSettings::configFolder()
{
    // $XDG_CONFIG_HOME (else ~/.config) on Linux, the roaming AppData folder on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Brindell");
}

QString AppSettings::settingsPath()
{
    return configFolder() + QStringLiteral("/settings.ini");
}

AppSettings AppSettings::loadOrCreate(const QString &path)
{
    AppSettings s;
    if (!QFileInfo::exists(path)) {
        // The folder may be missing too on a first start, so it is made before the file is
        // written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        s.save(path);
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    s.database.address = ini.value(QStringLiteral("address"), s.database.address).toString();
    // The second argument covers a key that is absent, so a file written before a setting existed
    // still loads with its default.
    s.database.port = ini.value(QStringLiteral("port"), s.database.port).toInt();
    s.database.account = ini.value(QStringLiteral("account"), s.database.account).toString();
    s.database.password = ini.value(QStringLiteral("password"), s.database.password).toString();
    s.database.name = ini.value(QStringLiteral("name"), s.database.name).toString();
    s.database.caFile = ini.value(QStringLiteral("ca_file"), s.database.caFile).toString();
    ini.endGroup();
    s.probeHost = ini.value(QStringLiteral("probe/host"), s.probeHost).toString();
    s.driveFolder = ini.value(QStringLiteral("drive/folder"), s.driveFolder).toString();
    s.driveCredentials = ini.value(QStringLiteral("drive/credentials"), s.driveCredentials).toString();
    // Earlier versions wrote their default, a file among the program's own,
    // into every new settings.ini: it stands for the default.
    if (s.driveCredentials == QLatin1String("assets/google_service_account.json"))
        s.driveCredentials.clear();
    s.driveTokenUrl = ini.value(QStringLiteral("drive/token_url"), s.driveTokenUrl).toString();
    s.driveUploadUrl = ini.value(QStringLiteral("drive/upload_url"), s.driveUploadUrl).toString();
    ini.beginGroup(QStringLiteral("limits"));
    s.limits.pingMs = ini.value(QStringLiteral("ping_ms"), s.limits.pingMs).toInt();
    s.limits.statementMs = ini.value(QStringLiteral("statement_ms"), s.limits.statementMs).toInt();
    s.limits.connectMs = ini.value(QStringLiteral("connect_ms"), s.limits.connectMs).toInt();
    s.limits.idleS = ini.value(QStringLiteral("idle_s"), s.limits.idleS).toInt();
    s.limits.warmupS = ini.value(QStringLiteral("warmup_s"), s.limits.warmupS).toInt();
    s.limits.idleTransactionS = ini.value(QStringLiteral("idle_transaction_s"), s.limits.idleTransactionS).toInt();
    ini.endGroup();
    return s;
}

void AppSettings::save(const QString &path) const
{
    QSettings ini(path, QSettings::IniFormat);
    // Replaces only the keys named here; other entries already in the file are kept.
    ini.setValue(QStringLiteral("database/address"), database.address);
    ini.setValue(QStringLiteral("database/port"), database.port);
    ini.setValue(QStringLiteral("database/account"), database.account);
    ini.setValue(QStringLiteral("database/password"), database.password);
    ini.setValue(QStringLiteral("database/name"), database.name);
    ini.setValue(QStringLiteral("database/ca_file"), database.caFile);
    ini.setValue(QStringLiteral("probe/host"), probeHost);
    ini.setValue(QStringLiteral("drive/folder"), driveFolder);
    ini.setValue(QStringLiteral("drive/credentials"), driveCredentials);
    ini.setValue(QStringLiteral("drive/token_url"), driveTokenUrl);
    ini.setValue(QStringLiteral("drive/upload_url"), driveUploadUrl);
    ini.setValue(QStringLiteral("limits/ping_ms"), limits.pingMs);
    ini.setValue(QStringLiteral("limits/statement_ms"), limits.statementMs);
    ini.setValue(QStringLiteral("limits/connect_ms"), limits.connectMs);
    ini.setValue(QStringLiteral("limits/idle_s"), limits.idleS);
    ini.setValue(QStringLiteral("limits/warmup_s"), limits.warmupS);
    ini.setValue(QStringLiteral("limits/idle_transaction_s"), limits.idleTransactionS);
    // Writes the file now rather than when the QSettings object goes away, so it is on disk before
    // its permissions are set.
    ini.sync();
    // The file holds the database password: readable by its owner only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString AppSettings::driveCredentialsPath() const
{
    // An absolute path is returned as it is, without checking that the file exists.
    if (QDir::isAbsolutePath(driveCredentials))
        return driveCredentials;
    const QDir folder(configFolder());
    if (driveCredentials.isEmpty())
        return folder.filePath(QStringLiteral("google_service_account.json"));
    // A relative path counts from the configuration folder, not the working directory:
    // "keys/a.json" is looked up in its "keys" subfolder, and cleanPath resolves any ".." parts.
    return QDir::cleanPath(folder.absoluteFilePath(driveCredentials));
}

AppSettings &AppSettings::current()
{
    // Built on the first call with the defaults alone; no file is read here. The reference can be
    // written to, so assigning a loaded AppSettings to it changes what later callers see. No lock
    // guards such a change.
    static AppSettings settings;
    return settings;
}
