#pragma once

// The set-up of the registry's page tests against the server: the session in
// a folder of the test's own, a fresh database that the service points at,
// the statement recorder, and the navigator the page under test stands on.

#include "support/test_db.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Navigator;

class RegistryFixture {
public:
    RegistryFixture();
    ~RegistryFixture();

    // initTestCase and cleanupTestCase.
    void start();
    void stop();
    // Before each test: empties every patient, balance and record table of
    // both departments, fills `branches` with `branchNames`, and clears the
    // session, the message log and the recorder.
    void reset(const QStringList &branchNames);
    // After each test: lets a held table go, closes the window, fixed days end.
    void close();

    TestDatabase &db() { return *m_db; }
    StatementRecorder &recorder() const { return *m_recorder; }
    std::unique_ptr<Navigator> nav;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<StatementRecorder> m_recorder;
};
