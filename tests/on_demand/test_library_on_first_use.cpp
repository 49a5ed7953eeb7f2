// The database client, crypto and password-hash libraries open on first use:
// not with the sign-in page, at the first call of one of their functions, and
// a library that cannot be opened ends the program as the loader would.

#include "app.h"
#include "on_demand/library_on_first_use.h"
#include "pages/login_page.h"
#include "program_start.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

namespace {

const char *const kOnDemand[] = {"libmariadb.so.3", "libssl.so.3", "libcrypto.so.3", "libsodium.so.23"};

bool isLoaded(const char *soname)
{
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Run as a child of the test: calls function `name` of library `soname`.
int callInChild(const QByteArray &soname, const QByteArray &name)
{
    OnDemand::LibraryOnFirstUse library(soname.constData());
    library.function(name.constData());
    return 0; // reached only when both exist
}

} // namespace

class TestLibraryOnFirstUse final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInPageLeavesThemClosed();
    void firstCallOpensTheLibrary();
    void cannotOpen_data();
    void cannotOpen();
};

void TestLibraryOnFirstUse::signInPageLeavesThemClosed()
{
    for (const char *soname : kOnDemand)
        if (isLoaded(soname))
            QSKIP("this test program links the libraries itself");
    // The program's own start: settings (in the test's folder), the database
    // service, the session stores, fonts, theme.
    ProgramStart::prepare(*qApp);
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    auto *login = qobject_cast<LoginPage *>(app.navigator()->currentPage());
    QVERIFY(login);
    QTRY_VERIFY(!login->isLoading());
    for (const char *soname : kOnDemand)
        QVERIFY2(!isLoaded(soname), soname);
}

void TestLibraryOnFirstUse::firstCallOpensTheLibrary()
{
    const QString stored = PasswordHash::make(QStringLiteral("clinic-desk"));
    QVERIFY(isLoaded("libsodium.so.23"));
    QVERIFY(PasswordHash::verify(QStringLiteral("clinic-desk"), stored));
    QVERIFY(!PasswordHash::verify(QStringLiteral("clinic-dusk"), stored));
}

void TestLibraryOnFirstUse::cannotOpen_data()
{
    QTest::addColumn<QByteArray>("soname");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("library missing") << QByteArray("libbrindell-missing.so.1") << QByteArray("anything")
                                     << QByteArray("libbrindell-missing.so.1: cannot open shared object file");
    QTest::newRow("function missing") << QByteArray("libsodium.so.23") << QByteArray("sodium_brindell_missing")
                                      << QByteArray("libsodium.so.23: undefined symbol: sodium_brindell_missing");
}

void TestLibraryOnFirstUse::cannotOpen()
{
    QFETCH(QByteArray, soname);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, message);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRINDELL_TEST_OPEN"), QString::fromLatin1(soname + ' ' + name));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 127);
    const QByteArray said = child.readAllStandardError();
    QVERIFY2(said.startsWith("brindell: error while loading shared libraries: "), said.constData());
    QVERIFY2(said.contains(message), said.constData());
}

int main(int argc, char **argv)
{
    const QByteArray open = qgetenv("BRINDELL_TEST_OPEN");
    if (!open.isEmpty())
        return callInChild(open.split(' ').value(0), open.split(' ').value(1));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ProgramStart::prepareEnvironment();
    QApplication app(argc, argv);
    TestLibraryOnFirstUse test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_library_on_first_use.moc"
