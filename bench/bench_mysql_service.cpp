// The service's own cost on top of the round trips it must make.
//
// Both sides make the same round trips to the same local TLS server: three
// pings ("SELECT 1": the health check, its ping, and the queue's connection
// check) and the statement. The baseline does them with plain blocking
// Connector/C calls; the service through its queue, timers, parameter text and
// result reading on the event loop.
//
// Where the processes run decides what a loopback round trip measures. On
// this kind of machine (a VM whose idle cpus sleep) a process woken from
// another cpu waits tens to hundreds of microseconds at random for that cpu to
// wake, so unpinned runs of the same build differ by a factor of four and the
// ratio says nothing about our code. With the benchmark and every server
// thread on ONE cpu nobody waits for a wake-up: the time of a round trip is the
// client's and the server's work and the switches between them, which is what
// the service can cut, and runs agree within a few per cent: printed for
// information. The same pairs with the server on a cpu of its own follow,
// closer to a clinic's desk and server on two machines (each side's wake-up
// cost dilutes the ratio): that is the judged figure. The cpus are the two idlest at start; when
// pinning is refused the benchmark runs unpinned and says so.
//
// Runs alternate (service, baseline, baseline, service, ...) in pairs, and
// each pair gives one ratio, so that load from other processes falls on both
// sides of a pair alike; the median of the pairs' ratios is the figure, their
// spread shows how noisy the machine was.
//  - Wall time, against a baseline that pays only for the wire (its text
//    bound once, the answers fetched and dropped): target at most 1.25 with
//    the server on a cpu of its own; on one cpu for information only (a desk
//    and its server are different machines). The
//    client's and the server's cpu time per statement are printed beside it,
//    which tells how much of the wall gap is the service's binding and
//    reading, how much its loop and how much the server's (on one cpu the
//    two add up to the wall time; on two they overlap, and the server's
//    count holds its background threads too, so the rest may fall below 0).
//  - Client CPU time, against a baseline that binds the text and reads the
//    statement's answer into a result set as the service does, and drops the
//    pings' answers unread as the service does: for information only (a
//    round trip's cpu is microseconds against a network's milliseconds).
//
// `--side=service` or `--side=blocking` (with `--statements=N`) runs one side
// alone and nothing else, for an instruction count under callgrind. Slowed by
// callgrind, the client mostly finds each answer already there, which a
// program on a real network never does: `--relay-ms=N` puts our latency relay
// (N ms each way, on a thread of its own: count with --separate-threads=yes)
// in between, so that every round trip waits on the event loop.

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"
#include "infra/sql_params.h"

#include "support/latency_relay.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <csignal>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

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

// --- Where the processes run ----------------------------------------------------

std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> threads;
    const QStringList names = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        threads.push_back(pid_t(name.toInt()));
    return threads;
}

// The server's process: from the pid file our server script writes, else the
// owner of the socket listening on the server's port.
std::optional<pid_t> serverPid()
{
    QFile pidFile(TestDatabase::serverBase() + QStringLiteral("/pid"));
    if (!TestDatabase::serverBase().isEmpty() && pidFile.open(QIODevice::ReadOnly)) {
        const int pid = QString::fromLatin1(pidFile.readAll()).trimmed().toInt();
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0)
            return pid_t(pid);
    }
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString port = QStringLiteral("%1").arg(TestDatabase::serverSettings().port, 4, 16, QLatin1Char('0')).toUpper();
    QString inode;
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (f.size() > 9 && f[1].endsWith(QLatin1Char(':') + port) && f[3] == QLatin1String("0A"))
            inode = f[9];
    }
    if (inode.isEmpty())
        return std::nullopt;
    const QString wanted = QStringLiteral("socket:[%1]").arg(inode);
    for (const QString &proc : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const int pid = proc.toInt();
        if (pid <= 0)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray path = QFile::encodeName(fds.filePath(fd));
            if (readlink(path.constData(), target, sizeof target - 1) > 0 && wanted == QLatin1String(target))
                return pid_t(pid);
        }
    }
    return std::nullopt;
}

// Cpu time of a whole process in microseconds, all its threads together
// (the scheduler's own count, finer than the clock ticks of /proc/<pid>/stat).
double processCpuUs(pid_t pid)
{
    double ns = 0;
    for (pid_t tid : threadsOf(pid)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
        if (f.open(QIODevice::ReadOnly))
            ns += QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    return ns / 1e3;
}

// The two cpus that were idlest over a short look, among those we may use.
std::vector<int> idlestCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const auto idleTimes = [] {
        std::map<int, long long> idle;
        QFile f(QStringLiteral("/proc/stat"));
        if (!f.open(QIODevice::ReadOnly))
            return idle;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 4 && fields[0].startsWith("cpu") && fields[0].size() > 3)
                idle[fields[0].mid(3).toInt()] = fields[4].toLongLong();
        }
        return idle;
    };
    const auto before = idleTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto after = idleTimes();
    std::vector<std::pair<long long, int>> byIdle;
    for (const auto &[cpu, idle] : after)
        if (CPU_ISSET(cpu, &allowed) && before.count(cpu))
            byIdle.push_back({idle - before.at(cpu), cpu});
    std::sort(byIdle.rbegin(), byIdle.rend());
    std::vector<int> cpus;
    for (const auto &entry : byIdle)
        cpus.push_back(entry.second);
    return cpus;
}

// Pins processes' threads to cpus and puts back what was there before.
class Pinning {
public:
    ~Pinning() { restore(); }

    bool pin(pid_t pid, int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        bool all = true;
        for (pid_t tid : threadsOf(pid)) {
            if (!m_saved.count(tid)) {
                cpu_set_t was;
                CPU_ZERO(&was);
                if (sched_getaffinity(tid, sizeof was, &was) == 0)
                    m_saved[tid] = was;
            }
            all = sched_setaffinity(tid, sizeof one, &one) == 0 && all;
        }
        return all;
    }

    void restore()
    {
        for (const auto &[tid, mask] : m_saved)
            sched_setaffinity(tid, sizeof mask, &mask); // a thread gone since is no loss
        m_saved.clear();
    }

private:
    std::map<pid_t, cpu_set_t> m_saved;
};

// --- The two sides --------------------------------------------------------------

struct Cost {
    double wallUs = 0;
    double cpuUs = 0;
    double serverCpuUs = 0;
};

double cpuNowUs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

pid_t theServer = 0;

// Times `statements` rounds of `body` and gives the cost of one.
Cost measure(int statements, const std::function<void()> &body)
{
    const double serverStart = theServer ? processCpuUs(theServer) : 0;
    const double cpuStart = cpuNowUs();
    const auto wallStart = std::chrono::steady_clock::now();
    body();
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuNowUs() - cpuStart;
    const double server = theServer ? processCpuUs(theServer) - serverStart : 0;
    return {wall / statements, cpu / statements, server / statements};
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

void runService(int count)
{
    runTask(serviceStatements(count), 60000);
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
    // bound for every statement and its answer read into a result set; the
    // pings' answers fetched and dropped, as the service drops them.
    void bindAndRead(int count)
    {
        int read = 0;
        for (int i = 0; i < count; ++i) {
            for (int ping = 0; ping < 3; ++ping)
                fetch("SELECT 1", 8);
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

// --- Pairs and their report -----------------------------------------------------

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

double medianOf(const std::vector<Cost> &costs, double Cost::*field)
{
    std::vector<double> values;
    for (const Cost &c : costs)
        values.push_back(c.*field);
    return spreadOf(values).median;
}

// Without a target the figure is printed for information.
void printRatio(const char *what, const std::vector<double> &ratios, std::optional<double> target)
{
    const Spread s = spreadOf(ratios);
    std::printf("  %s: median %.3f over %zu pairs (min %.3f, quartiles %.3f-%.3f, max %.3f); ", what, s.median,
                ratios.size(), s.low, s.q1, s.q3, s.high);
    if (target)
        std::printf("target at most %.2f: %s\n", *target, s.median <= *target ? "met" : "NOT met");
    else
        std::printf("for information\n");
}

void printCosts(const char *who, const std::vector<Cost> &costs)
{
    std::printf("    %-44s wall %6.1f us = client cpu %5.1f + server cpu %5.1f + rest %5.1f\n", who,
                medianOf(costs, &Cost::wallUs), medianOf(costs, &Cost::cpuUs), medianOf(costs, &Cost::serverCpuUs),
                medianOf(costs, &Cost::wallUs) - medianOf(costs, &Cost::cpuUs) - medianOf(costs, &Cost::serverCpuUs));
}

// Service and baseline in alternating pairs; one ratio per pair. The wall
// target holds where the server has a cpu of its own.
void comparePairs(BlockingClient &blocking, const char *where, bool serverOnItsOwnCpu)
{
    const auto service = [] { return measure(kStatementsPerRun, [] { runService(kStatementsPerRun); }); };
    const auto wire = [&] { return measure(kStatementsPerRun, [&] { blocking.wireOnly(kStatementsPerRun); }); };
    const auto same = [&] { return measure(kStatementsPerRun, [&] { blocking.bindAndRead(kStatementsPerRun); }); };
    // Warm both sides up: the connection, the server's caches, the allocator.
    service();
    wire();
    same();

    // Within a pair the side that goes first alternates, so that a drift of
    // the load favours neither.
    const auto pairs = [&](const std::function<Cost()> &baseline, std::vector<Cost> &serviceCosts,
                           std::vector<Cost> &baselineCosts, double Cost::*figure) {
        std::vector<double> ratios;
        for (int pair = 0; pair < kPairs; ++pair) {
            Cost s, b;
            if (pair % 2) {
                b = baseline();
                s = service();
            } else {
                s = service();
                b = baseline();
            }
            serviceCosts.push_back(s);
            baselineCosts.push_back(b);
            ratios.push_back(s.*figure / b.*figure);
        }
        return ratios;
    };
    std::vector<Cost> serviceWall, wireWall, serviceCpu, sameCpu;
    const std::vector<double> wallRatios = pairs(wire, serviceWall, wireWall, &Cost::wallUs);
    const std::vector<double> cpuRatios = pairs(same, serviceCpu, sameCpu, &Cost::cpuUs);

    std::printf("\n%s: one statement (three pings and the statement), medians over %d pairs of %d statements:\n",
                where, kPairs, kStatementsPerRun);
    printCosts("service", serviceWall);
    printCosts("plain blocking, wire only", wireWall);
    printCosts("service (second series)", serviceCpu);
    printCosts("plain blocking, binding and result reading", sameCpu);
    printRatio("service / blocking round trip (wall)", wallRatios,
               serverOnItsOwnCpu ? std::optional<double>(1.25) : std::nullopt);
    printRatio("service / blocking client CPU per statement", cpuRatios, std::nullopt);
}

// One side alone, for an instruction count of that side.
int runOneSide(const std::string &side, int statements, DatabaseSettings settings, int relayMs)
{
    std::optional<LatencyRelay> relay;
    if (relayMs > 0) {
        relay.emplace(settings.address, settings.port);
        relay->setOneWayDelayMs(relayMs);
        settings.port = relay->port();
    }
    MySQLService::instance().forget();
    MySQLService::instance().configure(settings, TimeLimits{});
    // The connection made and the code paged in before the count starts
    // matter little; a short warm-up keeps the two sides alike.
    runService(5);
    if (side == "service") {
        runService(statements);
    } else if (side == "blocking") {
        BlockingClient blocking(settings);
        blocking.bindAndRead(statements);
    } else {
        std::fprintf(stderr, "--side is service or blocking\n");
        return 2;
    }
    return 0;
}

} // namespace

BENCHMARK(BM_ParameterText60);

int main(int argc, char **argv)
{
    // The event dispatcher the program itself runs on (see src/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    std::string side;
    int sideStatements = 2000;
    int relayMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--side=", 7) == 0)
            side = argv[i] + 7;
        else if (std::strncmp(argv[i], "--statements=", 13) == 0)
            sideStatements = std::atoi(argv[i] + 13);
        else if (std::strncmp(argv[i], "--relay-ms=", 11) == 0)
            relayMs = std::atoi(argv[i] + 11);
    }
    QCoreApplication app(argc, argv);
    TestDatabase database;
    if (!side.empty()) {
        database.useService();
        const int code = runOneSide(side, sideStatements, database.settings(), relayMs);
        MySQLService::instance().forget();
        return code;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    Pinning pinning;
    const std::optional<pid_t> server = serverPid();
    const std::vector<int> cpus = idlestCpus();
    const bool canPin = server && cpus.size() >= 2 && pinning.pin(*server, cpus[0]) && pinning.pin(getpid(), cpus[0]);
    if (!canPin) {
        pinning.restore();
        std::printf("\nPinning failed (%s): the figures below are unpinned and vary between runs.\n",
                    server ? "the scheduler refused it" : "no server process found");
    }
    theServer = server.value_or(0);
    database.useService();
    {
        BlockingClient blocking(database.settings());
        if (canPin) {
            // Threads the server made for our connections since.
            pinning.pin(*server, cpus[0]);
            std::printf("\nServer (pid %d) and benchmark on cpu %d.\n", int(*server), cpus[0]);
            comparePairs(blocking, "One cpu", false);
            pinning.pin(getpid(), cpus[1]);
            std::printf("\nServer on cpu %d, benchmark on cpu %d.\n", cpus[0], cpus[1]);
            comparePairs(blocking, "Two cpus", true);
        } else {
            comparePairs(blocking, "Unpinned", false);
        }
    }
    MySQLService::instance().forget();
    pinning.restore();
    return 0;
}
