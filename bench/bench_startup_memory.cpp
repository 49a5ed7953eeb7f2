// Start-up and memory of the program against a bare window.
//
// The baseline (programs/bare_window) is a Widgets program that opens a
// frameless window of the program's size with the program's fonts loaded;
// programs/program_session starts the program by its own start-up path to
// the sign-in page. Both are started as processes, alternately, ten times
// each; the time runs from the start of the process to the line it prints at
// its first drawn frame, and the line carries its resident memory (VmRSS).
// Targets: start-up within 2 times, memory at the sign-in page within 1.5
// times the bare window.
//
// Then one whole session of the program: signed in, the patient list
// scrolled through 2,000 patients, and the record viewer of 200 patients with
// 500 records each opened and closed in turn. Targets: the memory after 50
// viewers within 1.5 times the memory right after signing in, and no growth
// from one viewer to the next. Over the first hundred viewers the toolkit's
// own caches still fill (the glyphs of each new name where it falls), so the
// growth that tells what a closed viewer keeps is taken over the second
// hundred.

#include "support/test_db.h"
#include "utils/app_settings.h"
#include "utils/password_hash.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kPatients = 2000;
constexpr int kViewers = 200;
constexpr int kSessionViewers = 50; // the session the ratio is taken after
constexpr int kRecords = 500;
const QString kUser = QStringLiteral("bench.desk");

struct Reading {
    double ms = 0;
    long rssKb = 0;
};

QProcessEnvironment childEnvironment(const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

// A number "name=<n>" of a program's line.
long fieldOf(const QByteArray &line, const QByteArray &name)
{
    for (const QByteArray &part : line.split(' '))
        if (part.startsWith(QByteArray(name + "=")))
            return part.mid(name.size() + 1).trimmed().toLong();
    return -1;
}

long rssOf(const QByteArray &line)
{
    return fieldOf(line, "rss_kb");
}

// Starts `program` and waits for its first line.
Reading firstFrame(const QString &program, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Reading reading;
    while (process.waitForReadyRead(30000)) {
        if (process.canReadLine()) {
            reading.ms = double(clock.nsecsElapsed()) / 1e6;
            reading.rssKb = rssOf(process.readLine());
            break;
        }
    }
    if (!process.waitForFinished(30000))
        process.kill();
    if (reading.rssKb <= 0) {
        std::fprintf(stderr, "%s printed no first frame\n", qPrintable(program));
        std::exit(1);
    }
    return reading;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void fill(TestDatabase &db, const QString &password)
{
    db.exec(QStringLiteral("INSERT INTO app_versions (platform, version, download_url) VALUES "
                           "('windows', '%1', 'https://example.invalid/setup.exe')")
                .arg(QStringLiteral(BRINDELL_VERSION)));
    db.exec(QStringLiteral("INSERT INTO users (username, name, role, password) VALUES ('%1', 'Bench Desk', 'Admin', '%2')")
                .arg(kUser, PasswordHash::make(password)));
    db.exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Branch 01'), ('Branch 02')"));
    db.exec(QStringLiteral(
                "INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, mobilenumber, ortho, branch) "
                "SELECT seq, CONCAT(ELT(1 + seq MOD 4, 'Maria', 'Jose', 'Ana', 'Juan'), ' Santos ', seq), 'Nick',"
                " IF(seq MOD 2, 'Female', 'Male'), DATE '1960-01-01' + INTERVAL (seq MOD 20000) DAY,"
                " CONCAT('0917', LPAD(seq, 7, '0')), 'N-O', IF(seq MOD 2, 'Branch 01', 'Branch 02') "
                "FROM seq_1_to_%1")
                .arg(kPatients));
    // The list shows the newest first: the viewers open the top ones.
    const int firstViewed = kPatients - kViewers + 1;
    db.exec(QStringLiteral(
                "INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged, amountpaid, PatientID,"
                " subtotaltobal, branch) "
                "SELECT TIMESTAMP '2020-01-01 09:00:00' + INTERVAL r.seq DAY, 'Dr. Cruz',"
                " CONCAT('Cleaning and check-up, visit ', r.seq), 1500, 200.5, p.seq, 1299.5, 'Branch 01' "
                "FROM seq_%1_to_%2 p JOIN seq_1_to_%3 r")
                .arg(firstViewed)
                .arg(kPatients)
                .arg(kRecords));
    db.exec(QStringLiteral("INSERT INTO PatientBalances SELECT seq, %1 FROM seq_%2_to_%3")
                .arg(1299.5 * kRecords, 0, 'f', 2)
                .arg(firstViewed)
                .arg(kPatients));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString programs = QStringLiteral(BRINDELL_BENCH_PROGRAMS_DIR);
    const QString bare = programs + QStringLiteral("/bare_window");
    const QString program = programs + QStringLiteral("/program_session");

    TestDatabase db;
    const QString password = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    std::printf("filling %d patients, %d of them with %d records...\n", kPatients, kViewers, kRecords);
    std::fflush(stdout);
    fill(db, password);

    QTemporaryDir configHome;
    AppSettings settings;
    settings.database = db.settings();
    settings.probeHost = QStringLiteral("localhost");
    QDir(configHome.path()).mkpath(QStringLiteral("Brindell"));
    settings.save(configHome.filePath(QStringLiteral("Brindell/settings.ini")));
    QProcessEnvironment env = childEnvironment(configHome.path());

    // Warm the file cache and the font cache for both.
    firstFrame(bare, env);
    firstFrame(program, env);
    std::vector<double> bareMs, programMs, bareKb, programKb;
    for (int run = 0; run < kRuns; ++run) {
        const Reading b = firstFrame(bare, env);
        const Reading p = firstFrame(program, env);
        bareMs.push_back(b.ms);
        bareKb.push_back(double(b.rssKb));
        programMs.push_back(p.ms);
        programKb.push_back(double(p.rssKb));
    }
    const double startRatio = median(programMs) / median(bareMs);
    const double memoryRatio = median(programKb) / median(bareKb);
    std::printf("first frame (medians of %d runs): bare window %.1f ms, %.0f kB; sign-in page %.1f ms, %.0f kB\n",
                kRuns, median(bareMs), median(bareKb), median(programMs), median(programKb));
    std::printf("start-up, sign-in page / bare window: %.2f (target at most 2: %s)\n", startRatio,
                startRatio <= 2.0 ? "met" : "NOT met");
    std::printf("memory, sign-in page / bare window: %.2f (target at most 1.5: %s)\n", memoryRatio,
                memoryRatio <= 1.5 ? "met" : "NOT met");
    std::fflush(stdout);

    // One whole session.
    env.insert(QStringLiteral("BRINDELL_BENCH_USER"), kUser);
    env.insert(QStringLiteral("BRINDELL_BENCH_PASSWORD"), password);
    env.insert(QStringLiteral("BRINDELL_BENCH_PATIENTS"), QString::number(kPatients));
    env.insert(QStringLiteral("BRINDELL_BENCH_VIEWERS"), QString::number(kViewers));
    env.insert(QStringLiteral("BRINDELL_BENCH_RECORDS"), QString::number(kRecords));
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // BRINDELL_BENCH_SESSION_WRAPPER (say, "valgrind") runs the session
    // under that program, to find what a failed session did.
    const QStringList wrapper = qEnvironmentVariable("BRINDELL_BENCH_SESSION_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrapper.isEmpty())
        session.start(program, {QStringLiteral("session")});
    else
        session.start(wrapper.first(), wrapper.mid(1) + QStringList{program, QStringLiteral("session")});
    std::map<QByteArray, long> rss;
    std::vector<long> viewers;
    std::vector<long> viewerWidgets;
    std::vector<long> viewerHeap;
    bool failed = false;
    while (session.state() != QProcess::NotRunning || session.canReadLine()) {
        if (!session.canReadLine() && !session.waitForReadyRead(120000))
            break;
        while (session.canReadLine()) {
            const QByteArray line = session.readLine().trimmed();
            const QByteArray step = line.split(' ').value(0);
            if (step == "failed")
                failed = true;
            if (!line.contains("rss_kb="))
                std::printf("session: %s\n", line.constData());
            rss[step] = rssOf(line);
            if (step == "signed-in" || step == "scrolled" || step.startsWith("viewer-")) {
                viewerWidgets.push_back(fieldOf(line, "widgets"));
                viewerHeap.push_back(fieldOf(line, "heap_kb"));
            }
            if (step.startsWith("viewer-"))
                viewers.push_back(rssOf(line));
        }
    }
    session.waitForFinished(10000);
    if (failed || !rss.count("done") || viewers.size() != size_t(kViewers)) {
        std::printf("the session did not finish: %zu viewers closed, exit code %d\n", viewers.size(), session.exitCode());
        return 1;
    }
    const double signedIn = double(rss["signed-in"]);
    const double afterSession = double(viewers[kSessionViewers - 1]);
    constexpr int kHalf = kViewers / 2;
    // viewerHeap and viewerWidgets start with "signed-in" and "scrolled".
    const auto afterViewer = [](const std::vector<long> &readings, int viewer) { return readings[size_t(viewer) + 1]; };
    const auto perViewer = [](long from, long to, int viewers) { return double(to - from) / double(viewers); };
    std::printf("session memory: signed in %.0f kB, list of %d scrolled %ld kB, after viewer 1 %ld kB,"
                " 10 %ld kB, %d %.0f kB, %d %ld kB, %d %ld kB\n",
                signedIn, kPatients, rss["scrolled"], viewers.front(), viewers[9], kSessionViewers, afterSession, kHalf,
                viewers[kHalf - 1], kViewers, viewers.back());
    std::printf("memory after %d viewers / right after sign-in: %.2f (target at most 1.5: %s); after %d: %.2f\n",
                kSessionViewers, afterSession / signedIn, afterSession / signedIn <= 1.5 ? "met" : "NOT met",
                kViewers, double(rss["done"]) / signedIn);
    std::printf("growth per viewer opened and closed: %.1f kB resident, %.1f kB heap over viewers %d to %d;"
                " %.1f kB resident, %.1f kB heap over viewers 10 to %d\n",
                perViewer(viewers[kHalf - 1], viewers.back(), kViewers - kHalf),
                perViewer(afterViewer(viewerHeap, kHalf), viewerHeap.back(), kViewers - kHalf), kHalf, kViewers,
                perViewer(viewers[9], viewers[kSessionViewers - 1], kSessionViewers - 10),
                perViewer(afterViewer(viewerHeap, 10), afterViewer(viewerHeap, kSessionViewers), kSessionViewers - 10),
                kSessionViewers);
    std::printf("widgets alive: signed in %ld, list scrolled %ld, after viewer 1 %ld, %d %ld, %d %ld\n",
                viewerWidgets[0], viewerWidgets[1], afterViewer(viewerWidgets, 1), kHalf,
                afterViewer(viewerWidgets, kHalf), kViewers, viewerWidgets.back());
    return 0;
}
