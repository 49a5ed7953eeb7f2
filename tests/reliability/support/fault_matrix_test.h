#pragma once

// The frame of every fault-matrix test program: a server of the matrix's own
// (a held COMMIT takes the server's global read lock, which must not stall
// the other tests of the run), a signed-in session and a fresh database on
// it, the service with short limits, one test row per change, and the
// matrix's table printed at the end.

#include "reliability/support/fault_matrix.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class DeskServer;
class TestDatabase;

namespace Faults {

class MatrixTest : public QObject {
    Q_OBJECT
public:
    explicit MatrixTest(QString title);
    ~MatrixTest() override;

protected:
    // The matrix's changes; built anew for each row.
    virtual QList<Change> changes() = 0;
    // Once the database is there, before the first change; and after the last.
    virtual void prepare() {}
    virtual void finish() {}

    TestDatabase &db() { return *m_db; }
    int count(const QString &table, const QString &where = {});
    QString value(const QString &sql);
    void empty(const QStringList &tables);

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void change_data();
    void change();

private:
    QString m_title;
    QTemporaryDir m_dir;
    std::unique_ptr<DeskServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Matrix> m_matrix;
};

} // namespace Faults
