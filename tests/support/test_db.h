#pragma once

#include "infra/db_connection.h"
#include "utils/app_settings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct st_mysql;

// A fresh database made from db/schema.sql on the test server that the test
// command started (see scripts/run_tests.sh), dropped when the fixture ends.
// Fixture rows and checks go through a blocking admin connection of its own;
// the code under test goes through MySQLService, pointed here by useService().
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // The server of the run, from the BRINDELL_TEST_DB_* variables.
    static DatabaseSettings serverSettings();
    static QString serverBase();

    const QString &name() const { return m_name; }
    DatabaseSettings settings() const;
    // Points MySQLService at this database with fresh state and these limits.
    void useService(const TimeLimits &limits = TimeLimits{}) const;

    void exec(const QString &sql);
    // Rows as texts; SQL NULL is std::nullopt.
    QList<QList<std::optional<QString>>> rows(const QString &sql);
    // The first column of the first row ("" when there is none, "NULL" for NULL).
    QString scalar(const QString &sql);
    int count(const QString &table, const QString &where = {});
    // Ends every other session on this database, as a server restart or a
    // dropped network would.
    void killSessions();

private:
    st_mysql *m_admin = nullptr;
    QString m_name;
};

// Records every statement text that the service hands to its connections.
// Wraps the real client; nothing is faked.
class StatementRecorder {
public:
    StatementRecorder();
    ~StatementRecorder();

    // Everything sent, pings ("SELECT 1") and the session set-up included.
    QStringList all() const { return *m_log; }
    // What callers sent: without pings and the SET NAMES of each connect.
    QStringList statements() const;
    void clear() { m_log->clear(); }
    int connects() const { return *m_connects; }

private:
    std::shared_ptr<QStringList> m_log;
    std::shared_ptr<int> m_connects;
};
