// The service's own cost on top of the round trips it must make.
//
// Both sides make the same round trips to the same local TLS server: three
// pings ("SELECT 1": the health check, its ping, and the queue's connection
// check) and the statement. The baseline does them with plain blocking
// Connector/C calls; the service through its queue, timers, parameter text and
// result reading on the event loop. Target: service / baseline below 1.15.

#include "infra/mysql_service.h"
#include "infra/sql_params.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <iostream>
#include <map>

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

void BM_ParameterText60(benchmark::State &state)
{
    const QString sql = statementWith60Placeholders();
    const QVariantMap values = sixtyValues();
    for (auto _ : state)
        benchmark::DoNotOptimize(SqlParams::bind(sql, values));
}

void BM_RoundTripService(benchmark::State &state)
{
    db->useService();
    MySQLService &service = MySQLService::instance();
    runTask(service.execute(kStatement, kValues));
    for (auto _ : state) {
        ResultSet rs = runTask(service.execute(kStatement, kValues));
        benchmark::DoNotOptimize(rs.first().text(QStringLiteral("name")));
    }
}

void BM_RoundTripBlocking(benchmark::State &state)
{
    const DatabaseSettings s = db->settings();
    MYSQL *m = mysql_init(nullptr);
    const my_bool yes = 1;
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    const QByteArray ca = s.caFile.toLocal8Bit();
    mysql_options(m, MYSQL_OPT_SSL_CA, ca.constData());
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m, s.address.toUtf8().constData(), s.account.toUtf8().constData(),
                            s.password.toUtf8().constData(), s.name.toUtf8().constData(), unsigned(s.port), nullptr, 0)) {
        state.SkipWithError(mysql_error(m));
        return;
    }
    mysql_query(m, "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci");
    // The same text the service sends, prepared once: the baseline pays only
    // for the wire.
    const QByteArray text = SqlParams::bind(kStatement, kValues).toUtf8();
    auto query = [m](const char *sql, unsigned long len) {
        mysql_real_query(m, sql, len);
        MYSQL_RES *res = mysql_store_result(m);
        MYSQL_ROW row = mysql_fetch_row(res);
        benchmark::DoNotOptimize(row);
        mysql_free_result(res);
    };
    for (auto _ : state) {
        for (int ping = 0; ping < 3; ++ping)
            query("SELECT 1", 8);
        query(text.constData(), static_cast<unsigned long>(text.size()));
    }
    mysql_close(m);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_ParameterText60);
// Interleaved repetitions, compared by their medians, so that load from other
// processes falls on both sides alike.
BENCHMARK(BM_RoundTripBlocking)->MinTime(0.5)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RoundTripService)->MinTime(0.5)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // The event dispatcher the program itself runs on (see src/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    TestDatabase database;
    db = &database;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double blocking = reporter.times["BM_RoundTripBlocking"];
    const double service = reporter.times["BM_RoundTripService"];
    if (blocking > 0 && service > 0)
        std::cout << "service / blocking round trip: " << service / blocking << " (target below 1.15)\n";
    MySQLService::instance().forget();
    return 0;
}
