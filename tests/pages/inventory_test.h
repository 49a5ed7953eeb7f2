#pragma once

// What the inventory page tests share: the run's server, the recorder of
// what the pages send, a page shown as the main screen would show it, and
// ways to act on its dialogs and bars.

#include "infra/change_gate.h"
#include "infra/mysql_service.h"
#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"

#include "support/page_test.h"
#include "support/test_db.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class InventoryFixture {
public:
    void start()
    {
        PageTest::openSession(m_dir);
        m_db = std::make_unique<TestDatabase>();
        m_db->useService();
        m_recorder = std::make_unique<StatementRecorder>();
    }

    void stop()
    {
        m_recorder.reset();
        MySQLService::instance().forget();
        m_db.reset();
    }

    // Empties the tables of the pages and signs nobody in.
    void reset(std::initializer_list<const char *> tables)
    {
        for (const char *table : tables)
            m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        AccInfo::acc->clear();
        MessageLog::instance().clear();
        m_recorder->clear();
        m_recorder->clearHooks();
    }

    void close()
    {
        m_db->exec(QStringLiteral("UNLOCK TABLES")); // a failed check may leave a table held
        m_recorder->clearHooks();
        m_nav.reset();
        PageTest::settleAfterClose(50);
    }

    template <class Page>
    Page *open()
    {
        auto *page = new Page;
        m_nav = PageTest::showOnNavigator(page, QSize(1000, 700));
        return page;
    }

    TestDatabase &db() { return *m_db; }
    StatementRecorder &recorder() { return *m_recorder; }

    // What callers sent that starts with `start`.
    QStringList sent(const QString &start = {}) const
    {
        QStringList out;
        for (const QString &s : m_recorder->statements())
            if (s.startsWith(start))
                out << s;
        return out;
    }
    // Statements that change stored data.
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : m_recorder->statements())
            if (!s.startsWith(QLatin1String("SELECT")))
                out << s;
        return out;
    }

    static bool shown(const QString &text) { return MessageLog::instance().barTexts().contains(text); }
    static bool dialogOpen(const QString &title) { return PageTest::dialogTitled(title) != nullptr; }
    static bool press(const QString &label) { return MessageLog::instance().press(label); }

    // Ends the overlay bars on screen at once, so a page waiting for one goes on.
    static void endBars()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("overlayBar")))
                bar->deleteLater();
    }
    // Waits until no change holds the gate and `idle` holds, ending bars meanwhile.
    template <class Idle>
    static bool settle(Idle idle, int ms = 10000)
    {
        return PageTest::waitUntil(
            [&] {
                endBars();
                return !ChangeGate::busy() && idle();
            },
            ms);
    }

    // A field of the dialog on top, by object name.
    template <class Widget = QLineEdit>
    static Widget *field(const char *name)
    {
        AlertDialog *top = MessageLog::instance().topDialog();
        return top && top->content() ? top->content()->findChild<Widget *>(QLatin1String(name)) : nullptr;
    }

    // The entry of a kit field of the dialog on top.
    static QLineEdit *entry(const char *name)
    {
        IconField *f = field<IconField>(name);
        return f ? f->lineEdit() : nullptr;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
    std::unique_ptr<Navigator> m_nav;
};
