// The program itself, started by its own start-up path, watched from the
// outside: one line at the first frame of the sign-in page. With the argument
// "session" it then signs in (BRINDELL_BENCH_USER, BRINDELL_BENCH_PASSWORD),
// scrolls the patient list until BRINDELL_BENCH_PATIENTS patients are listed,
// opens and closes the record viewer of each of the first
// BRINDELL_BENCH_VIEWERS patients, and prints the resident memory at each
// step: "signed-in", "scrolled", "viewer-<n>" after each closed viewer, and
// "done". Any step that fails prints "failed <why>" and ends with code 1.

#include "first_frame.h"

#include "app.h"
#include "pages/all_patients.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "pages/view_record/records_table.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "program_start.h"
#include "utils/navigator.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Polls on the loop (the program's own loop goes on meanwhile).
QCoro::Task<bool> until(std::function<bool()> done, int limitMs = 60000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (done())
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    co_return done();
}

[[noreturn]] void fail(const char *why)
{
    std::printf("failed %s\n", why);
    std::fflush(stdout);
    std::_Exit(1);
}

// Every condition is a named std::function: GCC 12 destroys a lambda
// temporary of a co_await expression twice.
QCoro::Task<void> session(App *app)
{
    Navigator *navigator = app->navigator();
    auto *login = qobject_cast<LoginPage *>(navigator->currentPage());
    if (!login)
        fail("no sign-in page");
    std::function<bool()> formShown = [login] { return !login->isLoading(); };
    if (!co_await until(formShown))
        fail("no sign-in form");
    login->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(qEnvironmentVariable("BRINDELL_BENCH_USER"));
    login->findChild<QLineEdit *>(QStringLiteral("passwordField"))
        ->setText(qEnvironmentVariable("BRINDELL_BENCH_PASSWORD"));
    login->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
    std::function<bool()> signedIn = [navigator] {
        return qobject_cast<MainScreen *>(navigator->currentPage()) != nullptr;
    };
    if (!co_await until(signedIn))
        fail("sign-in");
    auto *main = qobject_cast<MainScreen *>(navigator->currentPage());
    // The home page's own reads and the retired sign-in page's deletion.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    BenchProgram::report("signed-in");

    main->changePage(1);
    auto *list = qobject_cast<AllPatients *>(main->currentPage());
    if (!list)
        fail("no patient list");
    std::function<bool()> listIdle = [list] { return !list->firstPageLoading() && !list->isLoading(); };
    if (!co_await until(listIdle))
        fail("patient list");
    const int wanted = envNumber("BRINDELL_BENCH_PATIENTS", 2000);
    // The list of patients, not the branch box's drop-down list.
    QListView *rows = nullptr;
    for (QListView *view : list->findChildren<QListView *>())
        if (!rows || view->model()->rowCount() > rows->model()->rowCount())
            rows = view;
    QScrollBar *bar = rows->verticalScrollBar();
    while (list->patients().size() < wanted && list->hasMore()) {
        const qsizetype before = list->patients().size();
        // Drags to the end until the next page has come: the list lays its
        // new rows out, and so stretches the bar, a turn of the loop later.
        std::function<bool()> grew = [list, bar, before] {
            if (!list->isLoading() && list->patients().size() > before)
                return true;
            bar->setValue(bar->maximum());
            return false;
        };
        if (!co_await until(grew, 30000))
            fail("next page");
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    BenchProgram::report("scrolled");

    const int viewers = envNumber("BRINDELL_BENCH_VIEWERS", 50);
    const int records = envNumber("BRINDELL_BENCH_RECORDS", 500);
    bar->setValue(0);
    for (int i = 0; i < viewers; ++i) {
        list->openPatient(i);
        QPointer<ViewRecord> viewer = qobject_cast<ViewRecord *>(navigator->currentPage());
        if (!viewer)
            fail("no viewer");
        std::function<bool()> loaded = [viewer, records] {
            return viewer && !viewer->loadFailed() && !viewer->state()->isLoading
                && !viewer->state()->branchChoices.isEmpty()
                && viewer->recordsTable()->model()->rowCount() == records;
        };
        if (!co_await until(loaded))
            fail("viewer load");
        navigator->pop();
        std::function<bool()> gone = [viewer] { return viewer.isNull(); };
        if (!co_await until(gone))
            fail("viewer stays");
        // The list's own reload after the viewer closed.
        std::function<bool()> listSettled = [list] { return !list->isLoading(); };
        co_await until(listSettled);
        const QByteArray step = "viewer-" + QByteArray::number(i + 1);
        BenchProgram::report(step.constData());
    }
    BenchProgram::report("done");
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool wholeSession = argc > 1 && qstrcmp(argv[1], "session") == 0;
    ProgramStart::prepareEnvironment();
    QApplication app(argc, argv);
    ProgramStart::prepare(app);

    App window;
    window.show();
    new BenchProgram::FirstFrame(&window, [&window, wholeSession] {
        BenchProgram::report("first-frame");
        if (wholeSession)
            session(&window);
        else
            QCoreApplication::quit();
    });
    return app.exec();
}
