#pragma once

// What the frame and the lens sale tests share: an optical patient with stock
// in two branches on a fresh test database, a viewer open on that patient,
// and a client that records every statement and can act on the server just
// before a chosen statement reaches it (another desk selling, a session
// killed), so races and faults happen at an exact step.

#include "infra/db_connection.h"
#include "infra/mariadb_connection.h"
#include "infra/mysql_service.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace SaleTest {

// The real client, recording what it sends; a hook runs (once) right before
// the first statement that starts with its prefix is sent.
struct Hooks {
    QStringList log;
    QList<QPair<QString, std::function<void()>>> pending;
};

class HookedConnection final : public DbConnection {
public:
    explicit HookedConnection(std::shared_ptr<Hooks> hooks)
        : m_inner(makeMariaDbConnection()), m_hooks(std::move(hooks))
    {
    }
    QCoro::Task<void> open(DatabaseSettings settings, int connectLimitMs) override
    {
        co_await m_inner->open(settings, connectLimitMs);
    }
    QCoro::Task<ResultSet> run(QString sql) override
    {
        if (sql != QLatin1String("SELECT 1"))
            m_hooks->log.append(sql);
        for (qsizetype i = 0; i < m_hooks->pending.size(); ++i) {
            if (sql.startsWith(m_hooks->pending.at(i).first)) {
                const std::function<void()> hook = m_hooks->pending.takeAt(i).second;
                hook();
                break;
            }
        }
        ResultSet result = co_await m_inner->run(sql);
        co_return result;
    }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<DbConnection> m_inner;
    std::shared_ptr<Hooks> m_hooks;
};

class Fixture {
public:
    static constexpr int kPatient = 7;

    void setUp()
    {
        QStandardPaths::setTestModeEnabled(true);
        PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("prefs.ini")));
        AccInfo::init();
        SelectedPatient::init();
        Fonts::loadAll();
        db = std::make_unique<TestDatabase>();
        db->useService();
        auto hooks = m_hooks;
        MySQLService::instance().setConnectionFactory(
            [hooks]() { return std::make_shared<HookedConnection>(hooks); });
    }

    void tearDown()
    {
        MySQLService::instance().setConnectionFactory({});
        MySQLService::instance().forget();
        db.reset();
    }

    // Patient 7 of branches Main and North, without records unless asked;
    // the day is fixed so the Date field reads "Mar 10, 2025".
    void reset(bool withRecords)
    {
        for (const char *table : {"opticalPatientInfo", "opticalPatientBalances", "opticalTreatmentRecord",
                                  "opticalInventoryFrame", "opticalInventoryLens", "branches"})
            db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')"));
        db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch)"
                                " VALUES (7, 'Olivia Reyes', '1990-03-15', 'Main/North')"));
        if (withRecords) {
            db->exec(QStringLiteral(
                "INSERT INTO opticalTreatmentRecord (TreatmentID, treatmentdate, optometrist, proce, amountcharged,"
                " amountpaid, PatientID, subtotaltobal, branch)"
                " VALUES (11, '2025-01-05 00:00:00', 'Dr. Lim', 'Eye test', 500, 457.75, 7, 42.25, 'Main')"));
            db->exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (7, 42.25)"));
        }
        Format::setTodayForTests(QDate(2025, 3, 10));
        AccInfo::acc->clear();
        AccInfo::acc->setString(SessionKeys::department, QStringLiteral("Optical"));
        AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
        MessageLog::instance().clear();
        m_hooks->pending.clear();
        m_hooks->log.clear();
    }

    void cleanup()
    {
        m_nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spinFor(30);
        Format::setTodayForTests(std::nullopt);
        for (const QString &trigger : m_triggers)
            db->exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger);
        m_triggers.clear();
    }

    ViewRecord *openViewer(const QString &role)
    {
        AccInfo::acc->setString(SessionKeys::role, role);
        SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(kPatient));
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1000, 760);
        m_nav->push(new QWidget);
        auto *viewer = new ViewRecord;
        m_nav->push(viewer);
        m_nav->show();
        if (!QTest::qWaitForWindowExposed(m_nav.get()))
            qWarning("window not exposed");
        waitUntil([viewer] { return !viewer->state()->isLoading && !viewer->state()->branchChoices.isEmpty(); });
        spinFor(20);
        return viewer;
    }

    QWidget *window() const { return m_nav.get(); }

    // Taps a dial entry by its label and returns the dialog it opened.
    AlertDialog *openFromDial(ViewRecord *viewer, const QString &label)
    {
        SpeedDial *dial = viewer->speedDial();
        if (!dial)
            return nullptr;
        const int index = int(dial->labels().indexOf(label));
        if (index < 0)
            return nullptr;
        dial->trigger(index);
        spinFor(20);
        return MessageLog::instance().topDialog();
    }

    static bool waitUntil(const std::function<bool()> &done, int ms = 8000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            spinFor(10);
        }
        return true;
    }

    // What a user types: key presses, so input filters see them.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Presses SUBMIT and waits until the attempt has ended (for a refusal:
    // until its bar has closed and the dialog was reset).
    static bool submitAndWait(ViewRecordState *state)
    {
        if (!MessageLog::instance().press(QStringLiteral("SUBMIT")))
            return false;
        spinFor(10);
        return waitUntil([state] { return !state->isChanging(); });
    }

    // Statements sent since the last clear (no pings).
    QStringList statements() const { return m_hooks->log; }
    void clearStatements() { m_hooks->log.clear(); }
    // From "START TRANSACTION;" on.
    QStringList transactionStatements() const
    {
        const qsizetype start = m_hooks->log.indexOf(QStringLiteral("START TRANSACTION;"));
        return start < 0 ? QStringList() : m_hooks->log.mid(start);
    }

    void before(const QString &prefix, std::function<void()> hook) { m_hooks->pending.append({prefix, std::move(hook)}); }

    // A BEFORE trigger that refuses every `event` (INSERT, UPDATE) on `table`.
    void refuseOn(const QString &table, const QString &event)
    {
        const QString name = QStringLiteral("refuse_%1_%2").arg(table, event).toLower();
        db->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW"
                                " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'")
                     .arg(name, event, table));
        m_triggers << name;
    }

    // Stock, records and balances as text, to compare before and after.
    QString snapshot()
    {
        QStringList out;
        for (const char *sql :
             {"SELECT frameID, framenumber, branch, quantity FROM opticalInventoryFrame ORDER BY frameID",
              "SELECT LensID, type, grade, branch, quantity FROM opticalInventoryLens ORDER BY LensID",
              "SELECT * FROM opticalTreatmentRecord ORDER BY TreatmentID",
              "SELECT * FROM opticalPatientBalances ORDER BY PatientID"}) {
            for (const auto &row : db->rows(QLatin1String(sql))) {
                QStringList cells;
                for (const auto &cell : row)
                    cells << cell.value_or(QStringLiteral("NULL"));
                out << cells.join(QLatin1Char('|'));
            }
            out << QStringLiteral("--");
        }
        return out.join(QLatin1Char('\n'));
    }

    std::unique_ptr<TestDatabase> db;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<Hooks> m_hooks = std::make_shared<Hooks>();
    std::unique_ptr<Navigator> m_nav;
    QStringList m_triggers;
};

// The statements of a reload of patient 7.
inline QStringList reloadStatements()
{
    return {QStringLiteral("SELECT * FROM opticalPatientInfo WHERE PatientID = 7;"),
            QStringLiteral("SELECT * FROM opticalPatientBalances WHERE PatientID = 7;"),
            QStringLiteral("SELECT * FROM opticalTreatmentRecord WHERE PatientID = 7 ORDER BY treatmentdate DESC;")};
}

} // namespace SaleTest
