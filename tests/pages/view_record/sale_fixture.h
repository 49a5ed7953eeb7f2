#pragma once

// What the frame and the lens sale tests share: an optical patient with stock
// in two branches on a fresh test database, a viewer open on that patient,
// and the statement recorder that can act on the server just before a chosen
// statement reaches it (another desk selling, a session killed).

#include "infra/mysql_service.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"
#include "viewer_test.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <functional>
#include <memory>

namespace SaleTest {

class Fixture {
public:
    static constexpr int kPatient = 7;

    void setUp()
    {
        PageTest::openSession(m_dir);
        db = std::make_unique<TestDatabase>();
        db->useService();
        m_recorder = std::make_unique<StatementRecorder>();
    }

    void tearDown()
    {
        m_recorder.reset();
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
        m_recorder->clearHooks();
        m_recorder->clear();
    }

    void cleanup()
    {
        m_nav.reset();
        PageTest::settleAfterClose();
        Format::setTodayForTests(std::nullopt);
        for (const QString &trigger : m_triggers)
            db->exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger);
        m_triggers.clear();
    }

    ViewRecord *openViewer(const QString &role)
    {
        AccInfo::acc->setString(SessionKeys::role, role);
        SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(kPatient));
        auto *viewer = new ViewRecord;
        m_nav = PageTest::showOnNavigator(viewer, QSize(1000, 760));
        ViewerTest::waitLoaded(viewer);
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
        PageTest::waitUntil([] { return MessageLog::instance().topDialog() != nullptr; });
        return MessageLog::instance().topDialog();
    }

    // Presses SUBMIT and waits until the attempt has ended (for a refusal:
    // until its bar has closed and the dialog was reset).
    static bool submitAndWait(ViewRecordState *state)
    {
        if (!MessageLog::instance().press(QStringLiteral("SUBMIT")))
            return false;
        spinFor(10);
        return PageTest::waitUntil([state] { return !state->isChanging(); });
    }

    // Presses SUBMIT and waits for the bar of its refusal.
    static bool submitUntilBar()
    {
        return MessageLog::instance().press(QStringLiteral("SUBMIT"))
            && PageTest::waitUntil([] { return MessageLog::instance().barTexts().size() == 1; });
    }

    // Taps the look-up arrow of `dialog`.
    static void tapLookUp(QWidget *dialog)
    {
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("lookupButton")), Qt::LeftButton);
    }

    // Taps it and waits for the look-up's answer.
    static bool lookUp(QWidget *dialog, ViewRecordState *state, bool ViewRecordState::*searched)
    {
        state->*searched = false;
        tapLookUp(dialog);
        return PageTest::waitUntil([state, searched] { return state->*searched; }, 3000);
    }

    // A fault for the next sale: a trigger that refuses `event` on `table`,
    // or, without a table, the session killed just before the statement
    // starting with `killAt` reaches the server. Statements and messages
    // start afresh.
    void injectFault(const QString &table, const QString &event, const QString &killAt)
    {
        if (!table.isEmpty()) {
            refuseOn(table, event);
        } else {
            TestDatabase *server = db.get();
            before(killAt, [server] { server->killSessions(); });
        }
        clearStatements();
        MessageLog::instance().clear();
    }

    // Another desk runs `sql` just before the statement starting with
    // `prefix` reaches the server.
    void anotherDesk(const QString &prefix, const QString &sql)
    {
        TestDatabase *server = db.get();
        before(prefix, [server, sql] { server->exec(sql); });
    }

    // The transaction sent since the last clear began, updated the stock
    // (`stockUpdate` its start) and rolled back, nothing else.
    bool rolledBackAtStock(const QString &stockUpdate) const
    {
        const QStringList sent = transactionStatements();
        return sent.size() == 3 && sent.at(0) == QLatin1String("START TRANSACTION;")
            && sent.at(1).startsWith(stockUpdate) && sent.at(2) == QLatin1String("ROLLBACK;");
    }

    // The sale records stored, by their procedure text (`pattern` for LIKE).
    QList<QList<std::optional<QString>>> soldRecords(const QString &pattern)
    {
        return db->rows(QStringLiteral("SELECT treatmentdate, optometrist, proce, amountcharged, amountpaid,"
                                       " subtotaltobal, branch FROM opticalTreatmentRecord WHERE proce LIKE '%1'")
                            .arg(pattern));
    }

    // Statements sent since the last clear (no pings).
    QStringList statements() const { return m_recorder->statements(); }
    void clearStatements() { m_recorder->clear(); }
    QStringList transactionStatements() const { return m_recorder->transactionStatements(); }
    void before(const QString &prefix, std::function<void()> hook) { m_recorder->before(prefix, std::move(hook)); }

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
    std::unique_ptr<StatementRecorder> m_recorder;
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

// The statements of a sale stored at Main for patient 7 on `day`
// ("yyyy-MM-dd"): the look-up at submit, the transaction (the stock, the
// balance row of a first sale, the record, the balance) and the reload.
inline QStringList saleStatements(const QString &lookUp, const QString &stockUpdate, bool withRecords,
                                  const QString &day, const QString &procedure, const QString &amountSent)
{
    QStringList expected{lookUp, QStringLiteral("START TRANSACTION;"), stockUpdate,
                         QStringLiteral("SELECT COUNT(PatientID) FROM opticalTreatmentRecord WHERE PatientID = 7;")};
    if (!withRecords)
        expected << QStringLiteral("INSERT INTO opticalPatientBalances(PatientID, balance) VALUES(7, 0);");
    expected << QStringLiteral("INSERT INTO opticalTreatmentRecord(treatmentdate, optometrist, proce, amountcharged,"
                               " amountpaid, PatientID, subtotaltobal, branch) VALUES('%1', 'Ana Cruz', '%2', %3, 0,"
                               " 7, %3, 'Main');")
                    .arg(day, procedure, amountSent)
             << QStringLiteral("UPDATE opticalPatientBalances SET balance = balance + %1 WHERE PatientID = 7;")
                    .arg(amountSent)
             << QStringLiteral("COMMIT;") << reloadStatements();
    return expected;
}

// The record of such a sale as it reads back: amount paid 0, the amount
// charged as its effect on the balance (a DOUBLE reads back "3000").
inline QList<std::optional<QString>> soldRecord(const QString &day, const QString &procedure,
                                                const QString &amountSent)
{
    const QString amount = QString::number(amountSent.toDouble());
    return {day + QStringLiteral(" 00:00:00"), QStringLiteral("Ana Cruz"), procedure, amount, QStringLiteral("0"),
            amount, QStringLiteral("Main")};
}

} // namespace SaleTest
