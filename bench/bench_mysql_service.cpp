// The service's own cost on top of the round trips it must make.
//
// Both sides make the same round trips to the same local TLS server: three
// pings ("SELECT 1": the health check, its ping, and the queue's connection
// check) and the statement. The baseline does them with plain blocking
// Connector/C calls; the service through its queue, timers, parameter text and
// result reading on the event loop.
//
// Runs alternate (service, baseline, baseline, service, ...) in pairs, and each pair
// gives one ratio, so that load from other processes falls on both sides of a
// pair alike; the median of the pairs' ratios is the figure, their spread
// shows how noisy the machine was.
//  - Wall time, against a baseline that pays only for the wire (its text
//    bound once): target below 1.15.
//  - Client CPU time, against a baseline that binds the text and reads every
//    answer into a result set as the service does: target below 1.3.

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"
#include "infra/sql_params.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

TestDatabase *db = nullptr;

QString statementWith60Placeholders()
{
    QString sql = QStringLiteral("SELECT ");
    for (int i = 0; i < 60; ++i)
        sql += (i ? QStringLiteral(", :p") : QStringLiteral(":p")) + QString::number(i);
    return sql;
}

QVariantMap sixtyValues()
{
    QVariantMap values;
    for (int i = 0; i < 60; ++i) {
        switch (i % 4) {
        case 0: values.insert(QStringLiteral("p%1").arg(i), QStringLiteral("O'Hara \\ %1").arg(i)); break;
        case 1: values.insert(QStringLiteral("p%1").arg(i), i * 1.25); break;
        case 2: values.insert(QStringLiteral("p%1").arg(i), i); break;
        default: values.insert(QStringLiteral("p%1").arg(i), QVariant()); break;
        }
    }
    return values;
}

const QString kStatement = QStringLiteral(
    "SELECT :id AS id, :name AS name, :amount AS amount, 'Main Branch' AS branch");
const QVariantMap kValues{{"id", 42}, {"name", QStringLiteral("Ana O'Hara")}, {"amount", 1299.5}};

// Many short pairs rather than a few long ones: a burst of load from another
// process then spoils a pair or two instead of shifting the median.
constexpr int kPairs = 41;
constexpr int kStatementsPerRun = 150;

void BM_ParameterText60(benchmark::State &state)
{
    const QString sql = statementWith60Placeholders();
    const QVariantMap values = sixtyValues();
    for (auto _ : state)
        benchmark::DoNotOptimize(SqlParams::bind(sql, values));
}

struct Cost {
    double wallUs = 0;
    double cpuUs = 0;
};

double cpuNowUs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Times `statements` rounds of `body` and gives the cost of one.
Cost measure(int statements, const std::function<void()> &body)
{
    const double cpuStart = cpuNowUs();
    const auto wallStart = std::chrono::steady_clock::now();
    body();
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuNowUs() - cpuStart;
    return {wall / statements, cpu / statements};
}

// All of a run's statements in one task on one loop, as a page's statements
// run inside the program's own loop.
QCoro::Task<int> serviceStatements(int count)
{
    MySQLService &service = MySQLService::instance();
    int read = 0;
    for (int i = 0; i < count; ++i) {
        ResultSet rs = co_await service.execute(kStatement, kValues);
        read += int(rs.first().text(QStringLiteral("name")).size());
    }
    co_return read;
}

class BlockingClient {
public:
    explicit BlockingClient(const DatabaseSettings &s)
    {
        m_mysql = mysql_init(nullptr);
        const my_bool yes = 1;
        mysql_options(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
        mysql_options(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
        const QByteArray ca = s.caFile.toLocal8Bit();
        mysql_options(m_mysql, MYSQL_OPT_SSL_CA, ca.constData());
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m_mysql, s.address.toUtf8().constData(), s.account.toUtf8().constData(),
                                s.password.toUtf8().constData(), s.name.toUtf8().constData(), unsigned(s.port),
                                nullptr, 0)) {
            std::fprintf(stderr, "baseline connect failed: %s\n", mysql_error(m_mysql));
            std::exit(1);
        }
        mysql_query(m_mysql, "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci");
        m_wireText = SqlParams::bind(kStatement, kValues).toUtf8();
    }
    ~BlockingClient() { mysql_close(m_mysql); }

    // The wire alone: the statement's text made once, the answers fetched
    // and dropped.
    void wireOnly(int count)
    {
        for (int i = 0; i < count; ++i) {
            for (int ping = 0; ping < 3; ++ping)
                fetch("SELECT 1", 8);
            fetch(m_wireText.constData(), static_cast<unsigned long>(m_wireText.size()));
        }
    }

    // What a caller of the service gets, made without the service: the text
    // bound for every statement, every answer read into a result set.
    void bindAndRead(int count)
    {
        int read = 0;
        for (int i = 0; i < count; ++i) {
            for (int ping = 0; ping < 3; ++ping)
                benchmark::DoNotOptimize(queryToResult(QStringLiteral("SELECT 1").toUtf8()));
            const ResultSet rs = queryToResult(SqlParams::bind(kStatement, kValues).toUtf8());
            read += int(rs.first().text(QStringLiteral("name")).size());
        }
        benchmark::DoNotOptimize(read);
    }

private:
    void fetch(const char *sql, unsigned long length)
    {
        mysql_real_query(m_mysql, sql, length);
        MYSQL_RES *res = mysql_store_result(m_mysql);
        MYSQL_ROW row = mysql_fetch_row(res);
        benchmark::DoNotOptimize(row);
        mysql_free_result(res);
    }

    ResultSet queryToResult(const QByteArray &text)
    {
        mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size()));
        MYSQL_RES *res = mysql_store_result(m_mysql);
        ResultSet result = readMariaDbResult(res);
        result.affectedRows = qint64(mysql_affected_rows(m_mysql));
        mysql_free_result(res);
        return result;
    }

    MYSQL *m_mysql = nullptr;
    QByteArray m_wireText;
};

struct Spread {
    double median = 0, low = 0, high = 0, q1 = 0, q3 = 0;
};

double quantile(std::vector<double> sorted, double q)
{
    const double at = q * double(sorted.size() - 1);
    const size_t below = size_t(at);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - double(below));
}

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {quantile(values, 0.5), values.front(), values.back(), quantile(values, 0.25), quantile(values, 0.75)};
}

void printRatio(const char *what, const std::vector<double> &ratios, double target)
{
    const Spread s = spreadOf(ratios);
    std::printf("%s: median %.3f over %zu pairs (min %.3f, quartiles %.3f-%.3f, max %.3f); target below %.2f: %s\n",
                what, s.median, ratios.size(), s.low, s.q1, s.q3, s.high, target,
                s.median <= target ? "met" : "NOT met");
}

// Service and baseline in alternating pairs; one ratio per pair.
void comparePairs(BlockingClient &blocking)
{
    std::vector<double> wallRatios, cpuRatios, serviceCpu, baselineCpu, serviceWall, wireWall;
    const auto service = [] { return measure(kStatementsPerRun, [] { runTask(serviceStatements(kStatementsPerRun), 60000); }); };
    // Warm both sides up: the connection, the server's caches, the allocator.
    service();
    blocking.wireOnly(kStatementsPerRun);
    blocking.bindAndRead(kStatementsPerRun);

    // Within a pair the side that goes first alternates, so that a drift of
    // the load favours neither.
    const auto inPair = [&](int pair, const std::function<Cost()> &baseline) {
        std::pair<Cost, Cost> costs;
        if (pair % 2) {
            costs.second = baseline();
            costs.first = service();
        } else {
            costs.first = service();
            costs.second = baseline();
        }
        return costs;
    };
    for (int pair = 0; pair < kPairs; ++pair) {
        const auto [s, b] = inPair(pair, [&] { return measure(kStatementsPerRun, [&] { blocking.wireOnly(kStatementsPerRun); }); });
        wallRatios.push_back(s.wallUs / b.wallUs);
        serviceWall.push_back(s.wallUs);
        wireWall.push_back(b.wallUs);
    }
    for (int pair = 0; pair < kPairs; ++pair) {
        const auto [s, b] = inPair(pair, [&] { return measure(kStatementsPerRun, [&] { blocking.bindAndRead(kStatementsPerRun); }); });
        cpuRatios.push_back(s.cpuUs / b.cpuUs);
        serviceCpu.push_back(s.cpuUs);
        baselineCpu.push_back(b.cpuUs);
    }
    std::printf("\nOne statement (three pings and the statement), medians over %d pairs of %d statements:\n",
                kPairs, kStatementsPerRun);
    std::printf("  wall: service %.1f us, plain blocking %.1f us\n", spreadOf(serviceWall).median,
                spreadOf(wireWall).median);
    std::printf("  client CPU: service %.1f us, plain blocking with binding and result reading %.1f us\n",
                spreadOf(serviceCpu).median, spreadOf(baselineCpu).median);
    printRatio("service / blocking round trip (wall)", wallRatios, 1.15);
    printRatio("service / blocking client CPU per statement", cpuRatios, 1.3);
}

} // namespace

BENCHMARK(BM_ParameterText60);

int main(int argc, char **argv)
{
    // The event dispatcher the program itself runs on (see src/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    TestDatabase database;
    db = &database;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    db->useService();
    {
        BlockingClient blocking(db->settings());
        comparePairs(blocking);
    }
    MySQLService::instance().forget();
    return 0;
}
