#pragma once

// What the service's rules tests share: the service over a scripted client
// (a real server cannot be told to drop a ping or a connect on demand), a
// fresh FakeServer, short limits and a clock of the test's own before each
// test function, and ways to read what a caller was told.

#include "infra/mysql_service.h"
#include "infra/transaction.h"

#include "support/scripted_server.h"
#include "support/task_runner.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <chrono>
#include <memory>

Q_DECLARE_METATYPE(KillAnswer)

// A call that throws, or outlasts the test's wait, fails its own row: thrown
// out of a test function, it would end the run and the rows after it.
#define GUARDED(...) QVERIFY_THROWS_NO_EXCEPTION(__VA_ARGS__)

// The base of a rules test: its init() and cleanupTestCase() run for the
// test class too.
class ServiceRulesFixture : public QObject {
    Q_OBJECT

protected:
    std::shared_ptr<FakeServer> server;
    std::chrono::microseconds clockNow{0};
    MySQLService &service = MySQLService::instance();

    ResultSet exec(const QString &sql, const QVariantMap &params = {});

    // What a caller was told ("" for success), and which KILLs the server
    // had been sent, and which connections closed, by then.
    struct Told {
        QString error;
        QStringList kills;
        QList<int> closed;
    };

    template <typename T>
    static QCoro::Task<Told> told(QCoro::Task<T> call, std::shared_ptr<FakeServer> fake)
    {
        Told out;
        try {
            co_await std::move(call);
        } catch (const DbError &e) {
            out.error = e.text();
        }
        out.kills = fake->kills;
        out.closed = fake->closed;
        co_return out;
    }

    Told tell(const QString &sql);

    QString errorOf(const QString &sql);

    // A change of two writes: the stock's, then its record's.
    static QCoro::Task<void> slowChange(Transaction::Scope db);

private Q_SLOTS:
    void init();
    void cleanupTestCase();
};
