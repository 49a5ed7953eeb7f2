#pragma once

// What the delete tests of the record viewer share: a fresh database, viewers
// opened on it as a list page would open them, and faults the real server
// shows on demand (its session killed right before a chosen statement).

#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"
#include "pages/view_record/view_record.h"
#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// What the service sent, and when to break the connection.
struct FaultPlan {
    QStringList statements;                        // without pings and session set-up
    int killBefore = -1;                           // index into `statements`
    std::function<void()> kill;                    // ends the session on the server
    std::function<void(const QString &)> afterRun; // after a statement succeeded
};

// The real client, with the plan's kill run just before the chosen statement.
class FaultyConnection final : public DbConnection {
public:
    explicit FaultyConnection(std::shared_ptr<FaultPlan> plan) : m_inner(makeMariaDbConnection()), m_plan(std::move(plan))
    {
    }
    QCoro::Task<void> open(DatabaseSettings settings, int connectLimitMs) override
    {
        co_await m_inner->open(settings, connectLimitMs);
    }
    QCoro::Task<ResultSet> run(QString sql) override
    {
        std::shared_ptr<FaultPlan> plan = m_plan;
        if (sql != QLatin1String("SELECT 1")) {
            if (int(plan->statements.size()) == plan->killBefore && plan->kill)
                plan->kill();
            plan->statements.append(sql);
        }
        ResultSet result = co_await m_inner->run(sql);
        if (plan->afterRun)
            plan->afterRun(sql);
        co_return result;
    }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<DbConnection> m_inner;
    std::shared_ptr<FaultPlan> m_plan;
};

class DeleteFixture {
public:
    void setUp()
    {
        QStandardPaths::setTestModeEnabled(true);
        PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("prefs.ini")));
        AccInfo::init();
        SelectedPatient::init();
        Fonts::loadAll();
        db = std::make_unique<TestDatabase>();
        db->useService();
        plan = std::make_shared<FaultPlan>();
        TestDatabase *database = db.get();
        plan->kill = [database] { database->killSessions(); };
        std::shared_ptr<FaultPlan> shared = plan;
        MySQLService::instance().setConnectionFactory([shared] { return std::make_shared<FaultyConnection>(shared); });
    }

    void tearDown()
    {
        closeViewers();
        MySQLService::instance().setConnectionFactory({});
        MySQLService::instance().forget();
        db.reset();
    }

    // Before each test: empty tables, an Admin of `department`, no messages.
    void reset(const QStringList &tables, const QString &department)
    {
        for (const QString &table : tables)
            db->exec(QStringLiteral("DELETE FROM ") + table);
        AccInfo::acc->clear();
        AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
        AccInfo::acc->setString(SessionKeys::department, department);
        MessageLog::instance().clear();
        plan->statements.clear();
        plan->killBefore = -1;
        plan->afterRun = {};
    }

    void closeViewers()
    {
        m_navigators.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spinFor(30);
    }

    // A viewer of patient `pxId` pushed over `beneath` (a plain page when
    // none is given) in a window of its own, once loaded.
    ViewRecord *openViewer(const QString &pxId, QList<QWidget *> beneath = {})
    {
        SelectedPatient::selected->setString(SessionKeys::pxID, pxId);
        auto navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 700);
        if (beneath.isEmpty())
            beneath.append(new QWidget);
        for (QWidget *page : beneath)
            navigator->push(page);
        auto *viewer = new ViewRecord;
        navigator->push(viewer);
        navigator->show();
        if (!QTest::qWaitForWindowExposed(navigator.get()))
            qWarning("window not exposed");
        m_navigators.push_back(std::move(navigator));
        QElapsedTimer clock;
        clock.start();
        while ((viewer->state()->isLoading || viewer->state()->branchChoices.isEmpty()) && !viewer->loadFailed()
               && clock.elapsed() < 5000)
            spinFor(10);
        spinFor(20);
        return viewer;
    }

    Navigator *navigatorOf(ViewRecord *viewer) const { return Navigator::of(viewer); }

    // Every row of `tables`, as text, for comparing before and after.
    QStringList snapshot(const QStringList &tables)
    {
        QStringList out;
        for (const QString &table : tables) {
            QStringList rows;
            for (const auto &row : db->rows(QStringLiteral("SELECT * FROM ") + table)) {
                QStringList values;
                for (const auto &value : row)
                    values << value.value_or(QStringLiteral("<NULL>"));
                rows << table + QStringLiteral(": ") + values.join(QStringLiteral(" | "));
            }
            rows.sort();
            out << rows;
        }
        return out;
    }

    // A server error on every `event` (INSERT, UPDATE or DELETE) of `table`.
    void refuse(const QString &event, const QString &table)
    {
        db->exec(QStringLiteral("CREATE TRIGGER refuse_change BEFORE %1 ON %2 FOR EACH ROW"
                                " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'")
                     .arg(event, table));
    }
    void allow() { db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_change")); }

    std::unique_ptr<TestDatabase> db;
    std::shared_ptr<FaultPlan> plan;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Navigator>> m_navigators;
};
