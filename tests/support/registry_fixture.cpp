/*
 * Builds up and takes down what the registry's page tests share. start() must run before reset(),
 * close() or the accessors, as it creates the database and the recorder they use; stop() releases
 * these in reverse order, with the service told to forget before the database goes.
 */
#include "support/registry_fixture.h"

#include "infra/mysql_service.h"
#include "support/page_test.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"

RegistryFixture::RegistryFixture() = default;
RegistryFixture::~RegistryFixture() = default;

void RegistryFixture::start()
{
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService();
    m_recorder = std::make_unique<StatementRecorder>();
}

void RegistryFixture::stop()
{
    m_recorder.reset();
    MySQLService::instance().forget();
    m_db.reset();
}

void RegistryFixture::reset(const QStringList &branchNames)
{
    for (const char *table : {"patientinfo", "opticalPatientInfo", "PatientBalances", "opticalPatientBalances",
                              "TreatmentRecord", "opticalTreatmentRecord", "branches"})
        m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    for (const QString &branch : branchNames) {
        QString quoted = branch;
        // Doubled for the SQL literal: O'Hara becomes O''Hara.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('%1')").arg(quoted));
    }
    AccInfo::acc->clear();
    MessageLog::instance().clear();
    // Cleared last, so nothing recorded during the set-up is left for the test.
    m_recorder->clear();
    m_recorder->clearHooks();
}

void RegistryFixture::close()
{
    // Comes before the window closes, so statements waiting on a held table can end while the loop
    // settles.
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    nav.reset();
    PageTest::settleAfterClose(50);
    Format::setTodayForTests(std::nullopt);
}
