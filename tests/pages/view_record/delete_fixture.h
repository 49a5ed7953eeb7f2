#pragma once

// What the delete tests of the record viewer share: a fresh database, viewers
// opened on it as a list page would open them, and faults the real server
// shows on demand (its session killed right before a chosen statement).

#include "infra/mysql_service.h"
#include "pages/view_record/view_record.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class DeleteFixture {
public:
    void setUp()
    {
        PageTest::openSession(m_dir);
        db = std::make_unique<TestDatabase>();
        db->useService();
        recorder = std::make_unique<StatementRecorder>();
    }

    void tearDown()
    {
        closeViewers();
        recorder.reset();
        MySQLService::instance().forget();
        db.reset();
    }

    // Before each test: empty tables, an Admin of `department`, no messages.
    void reset(const QStringList &tables, const QString &department)
    {
        for (const QString &table : tables)
            db->exec(QStringLiteral("DELETE FROM ") + table);
        AccInfo::acc->clear();
        PageTest::signIn(QStringLiteral("Admin"), department);
        MessageLog::instance().clear();
        recorder->clear();
        recorder->clearHooks();
    }

    void closeViewers()
    {
        m_navigators.clear();
        PageTest::settleAfterClose();
    }

    // A viewer of patient `pxId` pushed over `beneath` (a plain page when
    // none is given) in a window of its own, once loaded.
    ViewRecord *openViewer(const QString &pxId, QList<QWidget *> beneath = {})
    {
        SelectedPatient::selected->setString(SessionKeys::pxID, pxId);
        auto *viewer = new ViewRecord;
        m_navigators.push_back(PageTest::showOnNavigator(viewer, QSize(1000, 700), beneath));
        ViewerTest::waitLoaded(viewer);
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
    // Takes back what a test refused or held (also when a check failed first).
    void allow()
    {
        db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_change"));
        db->exec(QStringLiteral("UNLOCK TABLES"));
    }

    // The server ends the service's session right before caller statement
    // number `index` of the next change (none when below 0).
    void killBefore(int index)
    {
        TestDatabase *database = db.get();
        if (index >= 0)
            recorder->beforeStatement(index, [database] { database->killSessions(); });
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<StatementRecorder> recorder;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Navigator>> m_navigators;
};
