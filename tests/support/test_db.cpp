#include "support/test_db.h"

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <mysql.h>

#include <stdexcept>

namespace {

QString env(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string("tests need a database server: ") + name
                                 + " is not set (run scripts/run_tests.sh)");
    return value;
}

[[noreturn]] void fail(st_mysql *m, const QString &what)
{
    throw std::runtime_error(QString(what + QStringLiteral(": ") + QString::fromUtf8(mysql_error(m))).toStdString());
}

void drainResults(st_mysql *m, const QString &what)
{
    do {
        if (MYSQL_RES *res = mysql_store_result(m))
            mysql_free_result(res);
        else if (mysql_field_count(m) != 0)
            fail(m, what);
    } while (mysql_next_result(m) == 0);
    if (mysql_errno(m))
        fail(m, what);
}

} // namespace

DatabaseSettings TestDatabase::serverSettings()
{
    DatabaseSettings s;
    s.address = env("BRINDELL_TEST_DB_HOST");
    s.port = env("BRINDELL_TEST_DB_PORT").toInt();
    s.account = env("BRINDELL_TEST_DB_ACCOUNT");
    s.password = env("BRINDELL_TEST_DB_PASSWORD");
    s.caFile = env("BRINDELL_TEST_DB_CA");
    s.name.clear();
    return s;
}

QString TestDatabase::serverBase()
{
    return env("BRINDELL_TEST_DB_BASE");
}

TestDatabase::TestDatabase()
{
    const DatabaseSettings server = serverSettings();
    m_name = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));

    m_admin = mysql_init(nullptr);
    const my_bool yes = 1;
    mysql_options(m_admin, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(m_admin, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    const QByteArray ca = server.caFile.toLocal8Bit();
    mysql_options(m_admin, MYSQL_OPT_SSL_CA, ca.constData());
    mysql_options(m_admin, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m_admin, server.address.toUtf8().constData(), server.account.toUtf8().constData(),
                            server.password.toUtf8().constData(), nullptr, unsigned(server.port), nullptr,
                            CLIENT_MULTI_STATEMENTS))
        fail(m_admin, QStringLiteral("admin connect"));
    exec(QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"));
    exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(m_name));
    exec(QStringLiteral("USE `%1`").arg(m_name));

    QString schemaPath = qEnvironmentVariable("BRINDELL_SCHEMA");
    if (schemaPath.isEmpty())
        schemaPath = QStringLiteral(BRINDELL_SOURCE_DIR "/db/schema.sql");
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error(QString(QStringLiteral("cannot read ") + schemaPath).toStdString());
    const QByteArray text = schema.readAll();
    if (mysql_real_query(m_admin, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m_admin, QStringLiteral("loading the schema"));
    drainResults(m_admin, QStringLiteral("loading the schema"));
}

TestDatabase::~TestDatabase()
{
    if (!m_admin)
        return;
    try {
        killSessions();
        exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
    } catch (...) {
    }
    mysql_close(m_admin);
}

DatabaseSettings TestDatabase::settings() const
{
    DatabaseSettings s = serverSettings();
    s.name = m_name;
    return s;
}

void TestDatabase::useService(const TimeLimits &limits) const
{
    MySQLService &service = MySQLService::instance();
    service.forget();
    service.setClock({});
    service.setConnectionFactory({});
    service.configure(settings(), limits);
    AppSettings::current().database = settings();
    AppSettings::current().limits = limits;
}

void TestDatabase::exec(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_admin, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m_admin, sql);
    drainResults(m_admin, sql);
}

QList<QList<std::optional<QString>>> TestDatabase::rows(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_admin, text.constData(), static_cast<unsigned long>(text.size())))
        fail(m_admin, sql);
    QList<QList<std::optional<QString>>> out;
    MYSQL_RES *res = mysql_store_result(m_admin);
    if (!res) {
        if (mysql_field_count(m_admin))
            fail(m_admin, sql);
        return out;
    }
    const unsigned int n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *len = mysql_fetch_lengths(res);
        QList<std::optional<QString>> r;
        for (unsigned int i = 0; i < n; ++i)
            r.append(row[i] ? std::optional<QString>(QString::fromUtf8(row[i], qsizetype(len[i]))) : std::nullopt);
        out.append(r);
    }
    mysql_free_result(res);
    while (mysql_next_result(m_admin) == 0) {
        if (MYSQL_RES *more = mysql_store_result(m_admin))
            mysql_free_result(more);
    }
    return out;
}

QString TestDatabase::scalar(const QString &sql)
{
    const auto r = rows(sql);
    if (r.isEmpty() || r.first().isEmpty())
        return {};
    return r.first().first().value_or(QStringLiteral("NULL"));
}

int TestDatabase::count(const QString &table, const QString &where)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return scalar(sql).toInt();
}

void TestDatabase::killSessions()
{
    const auto ids = rows(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                                         "AND ID <> CONNECTION_ID()")
                              .arg(m_name));
    for (const auto &row : ids) {
        try {
            exec(QStringLiteral("KILL ") + row.first().value_or(QStringLiteral("0")));
        } catch (...) {
            // already gone
        }
    }
}

namespace {

class RecordingConnection final : public DbConnection {
public:
    RecordingConnection(std::shared_ptr<QStringList> log, std::shared_ptr<int> connects)
        : m_inner(makeMariaDbConnection()), m_log(std::move(log)), m_connects(std::move(connects))
    {
    }
    QCoro::Task<void> open(DatabaseSettings settings, int connectLimitMs) override
    {
        ++*m_connects;
        m_log->append(QStringLiteral("SET NAMES utf8mb4 COLLATE utf8mb4_general_ci"));
        co_await m_inner->open(settings, connectLimitMs);
    }
    QCoro::Task<ResultSet> run(QString sql) override
    {
        m_log->append(sql);
        ResultSet r = co_await m_inner->run(sql);
        co_return r;
    }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<DbConnection> m_inner;
    std::shared_ptr<QStringList> m_log;
    std::shared_ptr<int> m_connects;
};

} // namespace

StatementRecorder::StatementRecorder()
    : m_log(std::make_shared<QStringList>()), m_connects(std::make_shared<int>(0))
{
    auto log = m_log;
    auto connects = m_connects;
    MySQLService::instance().setConnectionFactory(
        [log, connects]() { return std::make_shared<RecordingConnection>(log, connects); });
}

StatementRecorder::~StatementRecorder()
{
    MySQLService::instance().setConnectionFactory({});
}

QStringList StatementRecorder::statements() const
{
    QStringList out;
    for (const QString &s : *m_log)
        if (s != QLatin1String("SELECT 1") && !s.startsWith(QLatin1String("SET NAMES utf8mb4")))
            out << s;
    return out;
}
