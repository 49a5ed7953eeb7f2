// The program's actions over a wide-area link: 20 and 50 ms round trips put
// between the program and the server by our latency relay, each action driven
// through its real page or dialog. For each: the turns the relay carried, the
// turns the design makes, and the measured time over (design's turns x round
// trip), which should stay at most 1.10. Sign-in may take its password
// check's time beyond that (the check is slow on purpose, and runs beside
// the link's turns): its line is judged against 1.10 plus the check.
//
// A turn is one request and its answer. Every statement through the service
// costs four: its three pings ("SELECT 1": the health check's connection
// check and its own ping, then the queued task's connection check) and
// itself. A connect costs four more: the TCP handshake, the TLS handshake,
// the sign-in and the session's SET NAMES; the first statement on a new
// connection saves one ping, since a connection just made is not checked.
// The relay's connect turn is answered by the server's greeting, which the
// server sends once the connection is open: a round trip and a half in all,
// which any client spends, so sign-in counts that half turn too.
//
// BRINDELL_RELAY_TRACE=1 prints every chunk of every kept run with its time:
// the gaps between an answer's delivery and the next request are the
// program's own time.

#include "app.h"
#include "infra/mysql_service.h"
#include "pages/all_patients.h"
#include "pages/financials/financials.h"
#include "pages/login_page.h"
#include "pages/main_screen.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/records_table.h"
#include "pages/view_record/signed_form/signed_form_page.h"
#include "pages/view_record/signed_form/signed_form_state.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/connectivity_probe.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/password_hash.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/signature_pad.h"

#include "support/latency_relay.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What the design spends per action, in turns (see the head of the file).
struct Design {
    const char *action;
    double turns;
};
const std::vector<Design> kDesign{
    // Connect (4, and the greeting's half); the release row, the account,
    // its permission rows (3 statements, the first on the new connection:
    // 3 + 4 + 4).
    {"sign-in", 15.5},
    // "SELECT branch FROM branches;" (an administrator), the first fifty.
    {"patient list, first page", 8},
    // The next fifty, below the last PatientID seen.
    {"patient list, next page", 4},
    // Patient row, balance, records, then "SELECT * FROM branches;".
    {"record viewer, 50 records", 16},
    // START, the record count, INSERT record, UPDATE balance, COMMIT; the
    // reload's patient row, balance and records.
    {"add treatment record", 32},
    // The stock look-up at submit, START, UPDATE stock, the record count,
    // INSERT record, UPDATE balance, COMMIT; the reload's three reads.
    {"lens sale", 40},
    {"frame sale", 40},
    // START, UPDATE balance, DELETE record, the record count, COMMIT; the
    // reload's three reads.
    {"record delete", 32},
    // The form's row of the patient.
    {"signed form, load", 4},
    // INSERT of the signed row, then its reload.
    {"signed form, save", 8},
    // The month's expenses, dental and optical sales per day, in turn.
    {"financial summary of a month", 12},
};

constexpr int kDentalViewed = 1;  // 50 records
constexpr int kDentalChanged = 3; // records added and deleted
constexpr int kOpticalSold = 4;   // lens and frame sales
constexpr int kFormPatient = 5;
const QString kPassword = QStringLiteral("desk-pass-1");

TestDatabase *db = nullptr;
LatencyRelay *relay = nullptr;

struct Sample {
    double ms = 0;
    int turns = 0;
};
// By action, then by round trip.
std::map<std::string, std::map<int, std::vector<Sample>>> samples;

// Runs the loop until `done` holds; the relay's own thread carries the link.
void waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer guard;
    guard.start(50); // wakes the loop, so that the limit below is seen
    while (!done()) {
        if (clock.elapsed() > ms)
            throw std::runtime_error("an action did not end");
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void settle(int ms = 30)
{
    spinFor(ms);
}

// With BRINDELL_RELAY_TRACE set, every chunk of a kept run is printed with
// its time since the action started: the gaps between an answer and the
// next request are the program's own time.
const bool tracing = qEnvironmentVariableIsSet("BRINDELL_RELAY_TRACE");

void printTrace(const std::string &action, qint64 startUs, double ms)
{
    std::printf("trace of %s (%.1f ms):\n", action.c_str(), ms);
    for (const LatencyRelay::Read &r : relay->trace()) {
        const char *what = r.connect ? "client connects"
            : r.lateUs >= 0         ? (r.fromServer ? "  delivered to client" : "  delivered to server")
                                    : (r.fromServer ? "server sends" : "client sends");
        std::printf("  %8.2f ms %s %lld", double(r.atUs - startUs) / 1000.0, what, (long long)r.bytes);
        if (r.lateUs >= 0)
            std::printf(" (%.2f ms late)", double(r.lateUs) / 1000.0);
        std::printf("\n");
    }
}

// One measured run: from `start` until `done`, with the relay's turns.
void measure(benchmark::State &state, const std::string &action, const std::function<void()> &start,
             const std::function<bool()> &done, bool keep = true)
{
    settle();
    relay->resetCounts();
    QElapsedTimer clock;
    clock.start();
    const qint64 startUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    start();
    waitUntil(done);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const int turns = relay->turns();
    if (tracing && keep)
        printTrace(action, startUs, ms);
    state.SetIterationTime(ms / 1000.0);
    if (keep)
        samples[action][relay->roundTripMs()].push_back({ms, turns});
}

void useRelay(int oneWayMs)
{
    relay->setOneWayDelayMs(oneWayMs);
}

// ---- Fixture -----------------------------------------------------------------

void fill()
{
    db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North'), ('South')"));
    db->exec(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) VALUES"
                            " ('windows', '1.2.0', 'http://127.0.0.1:9/update.exe')"));
    db->exec(QStringLiteral("INSERT INTO users (name, username, password, role) VALUES ('Desk Clerk', 'desk', '%1',"
                            " 'Receptionist')")
                 .arg(PasswordHash::make(kPassword)));
    db->exec(QStringLiteral("INSERT INTO permissions (username, department, branch) VALUES"
                            " ('desk', 'Dental', 'Main'), ('desk', 'Dental', 'North'), ('desk', 'Optical', 'Main')"));
    // A thousand dental patients, so that the list has pages to go.
    db->exec(QStringLiteral(
        "INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, mobilenumber, ortho, branch) "
        "SELECT seq, CONCAT('Patient ', seq), 'Nick', IF(seq MOD 2, 'Female', 'Male'),"
        " DATE '1970-01-01' + INTERVAL (seq MOD 15000) DAY, CONCAT('0917', LPAD(seq, 7, '0')), 'N-O',"
        " IF(seq MOD 3, 'Main', 'Main/North') FROM seq_1_to_1000"));
    const QString records = QStringLiteral(
        "INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged, amountpaid, PatientID,"
        " subtotaltobal, branch) SELECT TIMESTAMP '2022-01-01 09:00:00' + INTERVAL seq DAY, 'Dr. Cruz',"
        " CONCAT('Cleaning and check-up, visit ', seq), 1500, 200.5, %1, 1299.5, 'Main' FROM seq_1_to_%2");
    db->exec(records.arg(kDentalViewed).arg(50));
    db->exec(records.arg(kDentalChanged).arg(5));
    db->exec(QStringLiteral("INSERT INTO PatientBalances VALUES (%1, 64975), (%2, 6497.5)")
                 .arg(kDentalViewed)
                 .arg(kDentalChanged));
    db->exec(QStringLiteral("INSERT INTO opticalPatientInfo (PatientID, name, birthdate, branch) VALUES"
                            " (%1, 'Olivia Reyes', '1990-03-15', 'Main/North'),"
                            " (%2, 'Form Patient', '1985-06-01', 'Main')")
                 .arg(kOpticalSold)
                 .arg(kFormPatient));
    db->exec(QStringLiteral("INSERT INTO opticalTreatmentRecord (treatmentdate, optometrist, proce, amountcharged,"
                            " amountpaid, PatientID, subtotaltobal, branch) VALUES"
                            " ('2025-01-05 00:00:00', 'Dr. Lim', 'Eye test', 500, 457.75, %1, 42.25, 'Main')")
                 .arg(kOpticalSold));
    db->exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (%1, 42.25)").arg(kOpticalSold));
    db->exec(QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) VALUES"
                            " ('Single Vision Uncoated', '-1.25 Dsph = -0.50 Dcyl', 100000, 800, 'Main')"));
    db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                            " VALUES ('Ray', 'FR 1001', 'Plastic', 100000, 1500, 'Main')"));
    // This month's figures for the summary.
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    db->exec(QStringLiteral("INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged, amountpaid,"
                            " PatientID, subtotaltobal, branch) SELECT CONCAT('%1-', LPAD(1 + seq MOD 28, 2, '0'),"
                            " ' 10:00:00'), 'Dr. Cruz', 'Filling', 900, 900, 10 + seq, 0, 'Main' FROM seq_1_to_60")
                 .arg(month));
    db->exec(QStringLiteral("INSERT INTO expenses (expenseDate, amount, purpose, addedBy, branch) SELECT"
                            " CONCAT('%1-', LPAD(1 + seq MOD 28, 2, '0')), 250, 'Supplies', 'Ana', 'Main'"
                            " FROM seq_1_to_20")
                 .arg(month));
}

// ---- Driving the pages -------------------------------------------------------

std::unique_ptr<Navigator> navigator;

void showPage(QWidget *page)
{
    navigator->push(page);
}

void closeTop()
{
    navigator->pop();
    settle(60);
}

void session(const QString &role, const QString &department)
{
    AccInfo::acc->clear();
    PageTest::signIn(role, department);
    AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Ana Cruz"));
}

ViewRecord *openViewer(int patient)
{
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(patient));
    auto *viewer = new ViewRecord;
    showPage(viewer);
    waitUntil([viewer] { return !viewer->state()->isLoading && !viewer->state()->branchChoices.isEmpty(); });
    settle();
    return viewer;
}

bool viewerIdle(ViewRecord *viewer, int records)
{
    const ViewRecordState *s = viewer->state();
    return !s->isChanging() && !s->isAddingRecord && !s->isSellingLens && !s->isSellingFrame
        && viewer->recordsTable()->model()->rowCount() == records;
}

AlertDialog *fromDial(ViewRecord *viewer, const QString &label)
{
    SpeedDial *dial = viewer->speedDial();
    dial->trigger(int(dial->labels().indexOf(label)));
    settle(20);
    AlertDialog *dialog = MessageLog::instance().topDialog();
    if (!dialog)
        throw std::runtime_error("the dial opened no dialog");
    return dialog;
}

template <class T>
T *child(QWidget *in, const char *name)
{
    T *found = in->findChild<T *>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no child ") + name);
    return found;
}

void paste(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->insert(text);
}

// ---- The actions -------------------------------------------------------------

constexpr int kRuns = 7;

void BM_SignIn(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    AppSettings::current().probeHost = QStringLiteral("localhost");
    int run = 0;
    for (auto _ : state) {
        MySQLService::instance().forget(); // every sign-in connects
        AccInfo::acc->clear();
        auto app = std::make_unique<App>();
        app->show();
        LoginPage *login = nullptr;
        waitUntil([&] {
            login = app->findChild<LoginPage *>();
            return login && !login->isLoading();
        });
        paste(child<QLineEdit>(app.get(), "usernameField"), QStringLiteral("desk"));
        paste(child<QLineEdit>(app.get(), "passwordField"), kPassword);
        auto *button = child<QPushButton>(app.get(), "signInButton");
        measure(state, "sign-in", [button] { button->click(); },
                [&] { return app->findChild<MainScreen *>() != nullptr; }, run++ > 0);
        settle(50);
        app.reset();
        settle(50);
    }
}

// What sign-in spends beside the link, measured alone: the look-up of the
// probe host (localhost, off the loop) and the check of the typed password
// against its stored hash.
double probeMs = 0;
double passwordCheckMs = 0;

void measureSignInOwnWork()
{
    const QString stored = PasswordHash::make(kPassword);
    std::vector<double> probe;
    std::vector<double> check;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer clock;
        clock.start();
        runTask(ConnectivityProbe::resolves(QStringLiteral("localhost")));
        probe.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        if (!PasswordHash::verify(kPassword, stored))
            throw std::logic_error("the password check failed");
        check.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(probe.begin(), probe.end());
    std::sort(check.begin(), check.end());
    probeMs = probe[probe.size() / 2];
    passwordCheckMs = check[check.size() / 2];
}

// One turn of a plain blocking client ("SELECT 1" with Connector/C) through
// the relay: the link's own floor per turn, the relay's and the server's
// reaction included, beside which the program's turns can be judged.
std::map<int, double> plainTurnMs;

void measurePlainTurn(const DatabaseSettings &throughRelay)
{
    MYSQL *mysql = mysql_init(nullptr);
    const my_bool yes = 1;
    mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    const QByteArray ca = throughRelay.caFile.toLocal8Bit();
    mysql_options(mysql, MYSQL_OPT_SSL_CA, ca.constData());
    if (!mysql_real_connect(mysql, throughRelay.address.toUtf8().constData(), throughRelay.account.toUtf8().constData(),
                            throughRelay.password.toUtf8().constData(), nullptr, unsigned(throughRelay.port), nullptr,
                            0))
        throw std::runtime_error(std::string("plain client through the relay: ") + mysql_error(mysql));
    for (int oneWay : {10, 25}) {
        relay->setOneWayDelayMs(oneWay);
        std::vector<double> ms;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (mysql_query(mysql, "SELECT 1") != 0)
                throw std::runtime_error("plain client: SELECT 1 failed");
            mysql_free_result(mysql_store_result(mysql));
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        plainTurnMs[2 * oneWay] = ms[ms.size() / 2];
    }
    mysql_close(mysql);
}

void BM_PatientListFirstPage(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    session(QStringLiteral("Admin"), QStringLiteral("Dental"));
    int run = 0;
    for (auto _ : state) {
        AllPatients *page = nullptr;
        measure(state, "patient list, first page",
                [&] {
                    page = new AllPatients;
                    showPage(page);
                },
                [&] { return !page->firstPageLoading() && !page->isLoading() && page->patients().size() == 50; },
                run++ > 0);
        closeTop();
    }
}

void BM_PatientListNextPage(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    session(QStringLiteral("Admin"), QStringLiteral("Dental"));
    int run = 0;
    for (auto _ : state) {
        auto *page = new AllPatients;
        showPage(page);
        waitUntil([&] { return !page->firstPageLoading() && !page->isLoading(); });
        settle(60);
        QScrollBar *bar = child<QListView>(page, "patientList")->verticalScrollBar();
        measure(state, "patient list, next page", [bar] { bar->setValue(bar->maximum()); },
                [&] { return !page->isLoading() && page->patients().size() == 100; }, run++ > 0);
        closeTop();
    }
}

void BM_ViewerOpen(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    session(QStringLiteral("Admin"), QStringLiteral("Dental"));
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(kDentalViewed));
    int run = 0;
    for (auto _ : state) {
        ViewRecord *viewer = nullptr;
        measure(state, "record viewer, 50 records",
                [&] {
                    viewer = new ViewRecord;
                    showPage(viewer);
                },
                [&] {
                    return !viewer->state()->isLoading && !viewer->state()->branchChoices.isEmpty()
                        && viewer->recordsTable()->model()->rowCount() == 50;
                },
                run++ > 0);
        closeTop();
    }
}

// A change made in the viewer of `patient`, once per iteration: `prepare`
// opens and fills its dialog and returns what submits it; the change ends
// when the viewer is idle again and its reload shows `added` records more.
void viewerChange(benchmark::State &state, const std::string &action, const QString &role,
                  const QString &department, int patient, int added,
                  const std::function<std::function<void()>(ViewRecord *)> &prepare)
{
    useRelay(int(state.range(0)));
    session(role, department);
    ViewRecord *viewer = openViewer(patient);
    int run = 0;
    for (auto _ : state) {
        const int before = viewer->recordsTable()->model()->rowCount();
        const std::function<void()> submit = prepare(viewer);
        measure(state, action, submit, [&] { return viewerIdle(viewer, before + added); }, run++ > 0);
        settle(50);
    }
    closeTop();
}

void pressSubmit()
{
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
}

void BM_AddRecord(benchmark::State &state)
{
    viewerChange(state, "add treatment record", QStringLiteral("Admin"), QStringLiteral("Dental"), kDentalChanged, 1,
                 [](ViewRecord *viewer) {
                     AlertDialog *dialog = fromDial(viewer, QStringLiteral("Add Record"));
                     paste(child<QLineEdit>(dialog, "procedureField"), QStringLiteral("Filling, upper left molar"));
                     paste(child<QLineEdit>(dialog, "amountChargedField"), QStringLiteral("1500"));
                     paste(child<QLineEdit>(dialog, "amountPaidField"), QStringLiteral("500"));
                     PageTest::choose(child<QComboBox>(dialog, "branchBox"), QStringLiteral("Main"));
                     return pressSubmit;
                 });
}

void BM_DeleteRecord(benchmark::State &state)
{
    viewerChange(state, "record delete", QStringLiteral("Admin"), QStringLiteral("Dental"), kDentalChanged, -1,
                 [](ViewRecord *viewer) {
                     viewer->state()->chooseRecord(0);
                     DeleteRecord::showAlertDialogDelRecord(viewer); // runs on until YES
                     settle(20);
                     return [] { MessageLog::instance().press(QStringLiteral("YES")); };
                 });
}

void BM_LensSale(benchmark::State &state)
{
    viewerChange(state, "lens sale", QStringLiteral("Receptionist"), QStringLiteral("Optical"), kOpticalSold, 1,
                 [](ViewRecord *viewer) {
                     AlertDialog *dialog = fromDial(viewer, QStringLiteral("Lens"));
                     PageTest::choose(child<QComboBox>(dialog, "branchChoice"), QStringLiteral("Main"));
                     const char *boxes[] = {"lensType", "coating", "sphere", "cylinder"};
                     const QStringList lens{"Single Vision", "Uncoated", "-1.25", "-0.50"};
                     for (int i = 0; i < 4; ++i)
                         PageTest::choose(child<QComboBox>(dialog, boxes[i]), lens.at(i));
                     PageTest::type(child<QLineEdit>(dialog, "lensQuantity"), QStringLiteral("1"));
                     return pressSubmit;
                 });
}

void BM_FrameSale(benchmark::State &state)
{
    viewerChange(state, "frame sale", QStringLiteral("Receptionist"), QStringLiteral("Optical"), kOpticalSold, 1,
                 [](ViewRecord *viewer) {
                     AlertDialog *dialog = fromDial(viewer, QStringLiteral("Frame"));
                     PageTest::type(child<QLineEdit>(dialog, "frameNumber"), QStringLiteral("FR 1001"));
                     PageTest::choose(child<QComboBox>(dialog, "branchChoice"), QStringLiteral("Main"));
                     PageTest::type(child<QLineEdit>(dialog, "frameQuantity"), QStringLiteral("1"));
                     return pressSubmit;
                 });
}

void sign(QWidget *pad)
{
    static quint64 clock = 1000;
    const QList<QPointF> points{{20, 60}, {40, 30}, {60, 70}, {90, 25}, {120, 65}, {160, 35}, {210, 55}};
    auto send = [pad](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, pad->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(clock += 16);
        QApplication::sendEvent(pad, &event);
    };
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points.size(); ++i)
        send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

void BM_SignedForm(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    session(QStringLiteral("Receptionist"), QStringLiteral("Optical"));
    int run = 0;
    for (auto _ : state) {
        db->exec(QStringLiteral("DELETE FROM opticalWarrantyForm"));
        const bool keep = run++ > 0;
        SignedFormPage *page = nullptr;
        measure(state, "signed form, load",
                [&] {
                    page = new WarrantyForm(QStringLiteral("Form Patient"), QStringLiteral("form@example.com"),
                                            kFormPatient);
                    showPage(page);
                },
                [&] { return !page->formState()->isLoading; }, keep);
        settle(50);
        for (SignaturePad *pad : page->pads())
            sign(pad);
        auto *save = child<QAbstractButton>(page, "saveButton");
        measure(state, "signed form, save", [save] { save->click(); },
                [&] { return !page->formState()->isLoading && page->formState()->hasRecord; }, keep);
        closeTop();
    }
}

void BM_FinancialMonth(benchmark::State &state)
{
    useRelay(int(state.range(0)));
    session(QStringLiteral("Admin"), QStringLiteral("Dental"));
    auto *page = new Financials;
    showPage(page);
    waitUntil([page] { return !page->isLoadingBranches(); });
    int run = 0;
    for (auto _ : state) {
        page->chooseBranch(Financials::selectBranch);
        settle();
        measure(state, "financial summary of a month", [page] { page->chooseBranch(QStringLiteral("Main")); },
                [page] { return !page->isLoading(); }, run++ > 0);
    }
    closeTop();
}

// One run more than kept: the first warms the connection and the caches.
#define WIDE_AREA(name) \
    BENCHMARK(name)->Arg(10)->Arg(25)->Iterations(kRuns + 1)->UseManualTime()->Unit(benchmark::kMillisecond)
WIDE_AREA(BM_SignIn);
WIDE_AREA(BM_PatientListFirstPage);
WIDE_AREA(BM_PatientListNextPage);
WIDE_AREA(BM_ViewerOpen);
WIDE_AREA(BM_AddRecord);
WIDE_AREA(BM_LensSale);
WIDE_AREA(BM_FrameSale);
WIDE_AREA(BM_DeleteRecord);
WIDE_AREA(BM_SignedForm);
WIDE_AREA(BM_FinancialMonth);

bool isSignIn(const Design &d)
{
    return std::string(d.action) == "sign-in";
}

double signInTurns()
{
    for (const Design &d : kDesign) {
        if (isSignIn(d))
            return d.turns;
    }
    return 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printTable()
{
    // ratio: against the bare round trips; floor: against as many turns of
    // the plain client through the same relay (the link's own cost out).
    std::printf("\n%-30s %6s %7s %7s %7s %7s %7s %7s\n", "action", "design", "relay20", "relay50", "ratio20",
                "ratio50", "floor20", "floor50");
    bool allMet = true;
    for (const Design &d : kDesign) {
        const auto found = samples.find(d.action);
        if (found == samples.end())
            continue;
        std::string turns[2];
        double ratio[2] = {0, 0};
        double floor[2] = {0, 0};
        int column = 0;
        for (int rtt : {20, 50}) {
            const auto at = found->second.find(rtt);
            if (at == found->second.end()) {
                ++column;
                continue;
            }
            std::vector<double> ms;
            int low = at->second.front().turns;
            int high = low;
            for (const Sample &s : at->second) {
                ms.push_back(s.ms);
                low = std::min(low, s.turns);
                high = std::max(high, s.turns);
            }
            turns[column] = low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
            ratio[column] = median(ms) / (double(d.turns) * rtt);
            floor[column] = median(ms) / (double(d.turns) * plainTurnMs[rtt]);
            const double allowance = isSignIn(d) ? passwordCheckMs / (double(d.turns) * rtt) : 0;
            allMet = allMet && ratio[column] <= 1.10 + allowance;
            ++column;
        }
        std::printf("%-30s %6g %7s %7s %7.3f %7.3f %7.3f %7.3f\n", d.action, d.turns, turns[0].c_str(),
                    turns[1].c_str(), ratio[0], ratio[1], floor[0], floor[1]);
    }
    std::printf("one turn of a plain blocking client through the relay: %.2f ms at 20, %.2f ms at 50\n",
                plainTurnMs[20], plainTurnMs[50]);
    // The stored hash is checked on purpose slowly, off the loop while the
    // permission rows are read (four turns): only what it takes beyond them
    // shows in sign-in's time.
    std::printf("sign-in beside the link: the password check %.1f ms (beside the permission read's %.0f and %.0f ms),"
                " the probe's look-up %.1f ms\n",
                passwordCheckMs, 4 * plainTurnMs[20], 4 * plainTurnMs[50], probeMs);
    std::printf("sign-in's allowance for its password check: %.3f at 20 ms, %.3f at 50 ms\n",
                passwordCheckMs / (signInTurns() * 20), passwordCheckMs / (signInTurns() * 50));
    std::printf("ratio: median time / (design turns x round trip); target at most 1.10, sign-in at most 1.10 plus"
                " its allowance: %s\n",
                allMet ? "met" : "NOT met");
}

} // namespace

// The offscreen platform says this at every window; it drowns the figures.
void quietOffscreenNotice(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (!message.contains(QLatin1String("does not support propagateSizeHints")))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietOffscreenNotice);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    QTemporaryDir dir;
    PageTest::openSession(dir);

    TestDatabase database;
    db = &database;
    fill();
    const DatabaseSettings server = database.settings();
    LatencyRelay link(server.address, server.port);
    relay = &link;
    link.setTracing(tracing);
    database.useService();
    DatabaseSettings throughRelay = server;
    throughRelay.port = link.port();
    MySQLService::instance().configure(throughRelay, TimeLimits{});
    AppSettings::current().database = throughRelay;

    navigator = std::make_unique<Navigator>();
    navigator->resize(1000, 760);
    navigator->push(new QWidget);
    navigator->show();

    benchmark::Initialize(&argc, argv);
    measureSignInOwnWork();
    measurePlainTurn(throughRelay);
    benchmark::RunSpecifiedBenchmarks();
    printTable();

    navigator.reset();
    MySQLService::instance().forget();
    return 0;
}
