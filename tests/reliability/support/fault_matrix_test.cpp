/*
 * Runs a Matrix as a QtTest program: initTestCase() starts the server and builds session, database
 * and matrix on it in that order, each change becomes a data row, and cleanupTestCase() prints the
 * table and takes everything down. Rows carry only an index, so changes() must return the same
 * order on every call.
 */
#include "reliability/support/fault_matrix_test.h"

#include "infra/mysql_service.h"
#include "reliability/support/desk_server.h"
#include "reliability/support/fault_pages.h"

#include "support/page_test.h"
#include "support/test_db.h"

#include <QTest>

#include <cstdio>

namespace Faults {

MatrixTest::MatrixTest(QString title) : m_title(std::move(title)) {}

MatrixTest::~MatrixTest() = default;

int MatrixTest::count(const QString &table, const QString &where)
{
    return m_db->count(table, where);
}

QString MatrixTest::value(const QString &sql)
{
    return m_db->scalar(sql);
}

void MatrixTest::empty(const QStringList &tables)
{
    // Emptied in the order given, so a table whose foreign keys point to another has to come
    // before it, unless they cascade.
    for (const QString &table : tables)
        m_db->exec(QStringLiteral("DELETE FROM ") + table);
}

void MatrixTest::initTestCase()
{
    m_server = std::make_unique<DeskServer>(m_dir.filePath(QStringLiteral("server")));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    PageTest::openSession(m_dir);
    m_db = std::make_unique<TestDatabase>();
    m_db->useService(shortLimits());
    m_matrix = std::make_unique<Matrix>(*m_db, shortLimits());
    prepare();
}

void MatrixTest::cleanupTestCase()
{
    finish();
    // There is no matrix when the server did not start.
    if (m_matrix) {
        std::printf("\nFault matrix, %s:\n%s\n", qPrintable(m_title), qPrintable(m_matrix->report()));
        std::fflush(stdout);
    }
    // The matrix refers to *m_db and must go first; the server stops last.
    m_matrix.reset();
    MySQLService::instance().forget();
    m_db.reset();
    if (m_server)
        m_server->stop();
}

void MatrixTest::change_data()
{
    QTest::addColumn<int>("index");
    const QList<Change> all = changes();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all.at(i).name)) << i;
}

void MatrixTest::change()
{
    QFETCH(int, index);
    const QStringList failed = m_matrix->run(changes().at(index));
    for (const QString &line : failed)
        qWarning("%s", qPrintable(line));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

} // namespace Faults
