#pragma once

#include <QString>

#include <optional>

struct st_mysql;

// A database server of one test's own, in a folder of its own, started and
// stopped with the project's server script, so that a test can take it away
// under the running program and bring it back on the same port. Once started
// its connection values are the BRINDELL_TEST_DB_* variables of this process,
// so TestDatabase and the service reach it.
//
// The test's own look at it goes through the server's socket as the OS user,
// on a connection that is opened anew after every restart.
class DeskServer {
public:
    explicit DeskServer(QString folder);
    ~DeskServer();
    DeskServer(const DeskServer &) = delete;
    DeskServer &operator=(const DeskServer &) = delete;

    // False (with the script's output in `error()`) when the script failed.
    bool start();
    bool stop();
    int port() const { return m_port; }
    QString error() const { return m_error; }

    // Statements on the socket connection, in `database` when one is given.
    void useDatabase(const QString &database) { m_database = database; }
    void exec(const QString &sql);
    QString scalar(const QString &sql);
    // Records every statement any client sends from now on into `path`.
    void logStatementsTo(const QString &path);

private:
    bool runScript(const QStringList &arguments);
    st_mysql *admin();
    void dropAdmin();

    QString m_folder;
    QString m_database;
    int m_port = 0;
    QString m_error;
    st_mysql *m_admin = nullptr;
};

// The project's server script: beside the schema's folder, else in the
// source tree this build was made from.
QString serverScriptPath();
