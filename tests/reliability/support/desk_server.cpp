/*
 * Starts and stops a database server through a bash script and queries it over its Unix socket.
 * start() copies the values the script leaves in the folder's env file into this process's
 * environment and remembers the port, so a later start asks for the same one. exec() and scalar()
 * share one connection, opened on first use, so the server must be running by then. That
 * connection is dropped before every start and stop, because it does not survive the server it was
 * made to.
 */
#include "reliability/support/desk_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <mysql.h>

#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

// For a schema at /src/db/schema.sql this tries /src/scripts/db_server.sh. The source tree is used
// when the variable is empty or no such file exists.
QString serverScriptPath()
{
    const QString schema = qEnvironmentVariable("BRINDELL_SCHEMA");
    if (!schema.isEmpty()) {
        const QString beside = QFileInfo(schema).absoluteDir().filePath(QStringLiteral("../scripts/db_server.sh"));
        if (QFile::exists(beside))
            return QDir::cleanPath(beside);
    }
    return QStringLiteral(BRINDELL_SOURCE_DIR "/scripts/db_server.sh");
}

DeskServer::DeskServer(QString folder) : m_folder(std::move(folder)) {}

// The stop script runs even if the server was never started or has already been stopped, and its
// result is ignored.
DeskServer::~DeskServer()
{
    dropAdmin();
    stop();
}

bool DeskServer::runScript(const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), QStringList{serverScriptPath()} + arguments);
    const bool ended = script.waitForFinished(120000);
    // Holds both output streams, and is replaced on every run, successful ones included.
    m_error = QString::fromLocal8Bit(script.readAll());
    return ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

bool DeskServer::start()
{
    dropAdmin();
    QStringList arguments{QStringLiteral("start"), m_folder};
    if (m_port) // back on the port the program knows
        arguments << QStringLiteral("--port") << QString::number(m_port);
    if (!runScript(arguments))
        return false;
    QFile env(m_folder + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly))
        return false;
    // Lines of the form: export NAME=value (the values hold no blanks or quotes).
    for (const QByteArray &raw : env.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("export "))
            continue;
        // For "export BRINDELL_TEST_DB_PORT=3307" the name starts at 7, after "export ", and the
        // equals sign is at 28, so the name is 21 characters long and the value starts at 29.
        const qsizetype equals = line.indexOf('=');
        qputenv(line.mid(7, equals - 7).constData(), line.mid(equals + 1));
    }
    // An unset or non-numeric variable gives 0, which makes the start count as failed.
    m_port = qEnvironmentVariableIntValue("BRINDELL_TEST_DB_PORT");
    return m_port != 0;
}

bool DeskServer::stop()
{
    dropAdmin();
    return runScript({QStringLiteral("stop"), m_folder});
}

// The database name is applied only while connecting, so useDatabase() has no effect on a
// connection that is already open.
st_mysql *DeskServer::admin()
{
    if (m_admin)
        return m_admin;
    m_admin = mysql_init(nullptr);
    const QByteArray socket = (m_folder + QStringLiteral("/sock")).toLocal8Bit();
    // The script gives the OS user who started the server the socket login.
    const passwd *account = getpwuid(geteuid());
    const QByteArray user = account ? QByteArray(account->pw_name) : QByteArray("root");
    const QByteArray database = m_database.toUtf8();
    mysql_options(m_admin, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m_admin, nullptr, user.constData(), nullptr,
                            database.isEmpty() ? nullptr : database.constData(), 0, socket.constData(), 0)) {
        // The message lives in the handle, so it is copied before dropAdmin() closes that handle.
        const std::string why = mysql_error(m_admin);
        dropAdmin();
        throw std::runtime_error("socket connect: " + why);
    }
    return m_admin;
}

void DeskServer::dropAdmin()
{
    if (m_admin)
        mysql_close(m_admin);
    // Makes repeated calls harmless and lets the next admin() connect again.
    m_admin = nullptr;
}

void DeskServer::exec(const QString &sql)
{
    st_mysql *m = admin();
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())))
        throw std::runtime_error(sql.toStdString() + ": " + mysql_error(m));
    // A result left unread would make the next statement on this connection fail; statements
    // without rows give null here.
    if (MYSQL_RES *res = mysql_store_result(m))
        mysql_free_result(res);
}

QString DeskServer::scalar(const QString &sql)
{
    st_mysql *m = admin();
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())))
        throw std::runtime_error(sql.toStdString() + ": " + mysql_error(m));
    MYSQL_RES *res = mysql_store_result(m);
    QString value;
    if (res) {
        // Only the first column of the first row counts. SQL NULL becomes the text "NULL", while
        // no row at all leaves a null QString.
        if (MYSQL_ROW row = mysql_fetch_row(res))
            value = row[0] ? QString::fromUtf8(row[0]) : QStringLiteral("NULL");
        mysql_free_result(res);
    }
    return value;
}

void DeskServer::logStatementsTo(const QString &path)
{
    // The file is set before logging is switched on, so no statement goes to the server's default
    // log.
    exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(path));
    exec(QStringLiteral("SET GLOBAL general_log = 1"));
}
