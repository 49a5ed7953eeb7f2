/*
 * Drives service calls to their end for a test function and resets the shared service around it,
 * so that each test function starts on a fresh scripted server.
 */
#include "support/service_rules_fixture.h"

#include <exception>

ResultSet ServiceRulesFixture::exec(const QString &sql, const QVariantMap &params)
{
    return runTask(service.execute(sql, params));
}

ServiceRulesFixture::Told ServiceRulesFixture::tell(const QString &sql)
{
    return runTask(told(service.execute(sql), server), 30000);
}

QString ServiceRulesFixture::errorOf(const QString &sql)
{
    try {
        exec(sql);
    } catch (const DbError &e) {
        return e.text();
    } catch (const std::exception &e) {
        // Angle brackets keep a foreign exception, or success below, apart from a DbError's own
        // text.
        return QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("<no error>");
}

QCoro::Task<void> ServiceRulesFixture::slowChange(Transaction::Scope db)
{
    // If this throws, the INSERT is never sent.
    co_await db.execute(QStringLiteral("UPDATE stock SET q = q - 1"));
    co_await db.execute(QStringLiteral("INSERT INTO records VALUES (1)"));
}

void ServiceRulesFixture::init()
{
    server = std::make_shared<FakeServer>();
    // 1,000 s; time then moves only when a test changes clockNow.
    clockNow = std::chrono::microseconds(1'000'000'000);
    service.forget();
    TimeLimits limits;
    limits.pingMs = 60;
    limits.statementMs = 100;
    limits.connectMs = 200;
    service.configure(DatabaseSettings{}, limits);
    service.setConnectionFactory([this] { return std::make_shared<FakeConnection>(server); });
    service.setClock([this] { return clockNow; });
}

void ServiceRulesFixture::cleanupTestCase()
{
    service.forget();
    // The service is a singleton and outlives this fixture, whose `this` both lambdas captured.
    service.setConnectionFactory({});
    service.setClock({});
    server.reset();
}
