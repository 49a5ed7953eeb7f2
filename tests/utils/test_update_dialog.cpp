/*
 * Runs the update dialog against an HTTP server on loopback and checks what a user would see and
 * what ends up on disk. One server serves the whole run and picks the outcome from the requested
 * path, while init() gives each test a fresh temporary profile through USERPROFILE and a shown
 * window to open the dialog over. A test then presses buttons by label through MessageLog, lets
 * the event loop run until the download settles, and compares the file, the signals and the texts.
 * The exit function is replaced by one that notes the code in m_exitCodes, so pressing EXIT or
 * CLOSE leaves the test process running.
 */
#include "utils/alert_dialog.h"
#include "utils/message_log.h"
#include "utils/profile_folder.h"
#include "utils/spinner.h"
#include "utils/update_dialog.h"

#include "support/loopback_http.h"
#include "support/output_capture.h"
#include "support/task_runner.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The installer's paths on the loopback server: each answers in its own
// way, the body sent in chunks a few milliseconds apart so that progress is
// reported more than once (the client reports it at most every 100 ms).
enum class Path {
    WithLength,    // 200, Content-Length, the whole body
    WithoutLength, // 200, no length: the body ends when the connection closes
    NotFound,      // 404
    CutHalfway,    // 200, Content-Length, then the connection drops halfway
};

// Indexed by int(Path), so the order must match the enumerators: Path::CutHalfway is 3 and gives
// "/cut.exe". A new enumerator needs its entry at the same position.
const char *const kPaths[] = {"/full.exe", "/nolength.exe", "/missing.exe", "/cut.exe"};

// The handler keeps its own copy of the body and runs once per request, building the answer from
// the path alone. No state passes between requests, so the tests can share one server in whatever
// order they run.
std::unique_ptr<LoopbackHttpServer> installerServer(QByteArray body)
{
    return std::make_unique<LoopbackHttpServer>([body](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Answer answer;
        answer.chunkDelayMs = 20;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        answer.body = body;
        if (request.path == kPaths[int(Path::WithoutLength)]) {
            answer.withLength = false;
        } else if (request.path == kPaths[int(Path::CutHalfway)]) {
            // For the 262144 bytes of installerBytes() the connection drops after 131072, while
            // the announced length is still that of the whole body. That mismatch is what lets the
            // client tell a cut from an ordinary end.
            answer.cutAfter = body.size() / 2;
        } else if (request.path != kPaths[int(Path::WithLength)]) {
            // Catches "/missing.exe" and also every path that is not in kPaths, so a mistyped path
            // shows up as a 404 and not as a good download.
            answer.status = 404;
            answer.headers.clear();
            answer.body = "no such file";
        }
        return answer;
    });
}

QString urlOf(const LoopbackHttpServer &server, Path path)
{
    return server.url(QLatin1String(kPaths[int(path)]));
}

// Makes 256 KiB of reproducible bytes. i * 31 alone would repeat every 256 bytes; adding i / 7
// shifts each stretch, so a lost or doubled block changes the content. For example i = 9 gives 279
// + 1 = 280, which the mask turns into 24.
QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256 * 1024; ++i)
        bytes.append(char((i * 31 + i / 7) & 0xFF));
    return bytes;
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with a
// non-empty expected body therefore fails for a missing file too.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around every test function, and for
// data-driven tests around every row. Each row thus starts with its own profile folder, window and
// empty list of exit codes.
class TestUpdateDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void offersUpdateAndExitAndCannotBeDismissed();
    void exitEndsWithCodeZero();
    void downloadWithLength();
    void downloadWithoutLength();
    void failedDownloadLeavesNoInstaller_data();
    void failedDownloadLeavesNoInstaller();
    void withoutAProfileTheHomeFolderStandsIn_data();
    void withoutAProfileTheHomeFolderStandsIn();
    void closeOpensDownloadsAndWaitsBeforeExiting();
    void closeExitsWhenNoFileManagerStarts();

private:
    UpdateDialog *openDialog(const QString &url);
    QString target() const;
    QStringList downloadsEntries() const;

    std::unique_ptr<QWidget> m_window;
    // Holds the profile of the current test. Replacing it in init() deletes the previous folder
    // with everything downloaded into it.
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<LoopbackHttpServer> m_server;
    QByteArray m_body;
    // Every code passed to the exit function since init(), in order. Comparing with a list of one
    // 0 also proves that the exit was asked for just once.
    QList<int> m_exitCodes;
};

void TestUpdateDialog::initTestCase()
{
    m_body = installerBytes();
    m_server = installerServer(m_body);
    // This function returns, so code after a pressed EXIT goes on running. It stays installed for
    // the whole run, apart from the one test that swaps in its own and puts this one back.
    UpdateDialog::setExitFunctionForTests([this](int code) { m_exitCodes << code; });
}

void TestUpdateDialog::init()
{
    // MessageLog is a single instance that outlives each test. A dialog or bar left in it would be
    // taken for the next test's by topDialog() or barTexts().
    MessageLog::instance().clear();
    m_exitCodes.clear();
    // Undoes the program chosen by the file manager tests, which leave their setting in place when
    // they end.
    FileManager::setProgramForTests({});
    m_profile = std::make_unique<QTemporaryDir>();
    // A profile folder whose Downloads does not exist yet, nor its parent.
    qputenv("USERPROFILE", QDir::toNativeSeparators(m_profile->filePath(QStringLiteral("home/user"))).toLocal8Bit());
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    m_window->show();
    // The visibility checks need a shown window: isVisible() is false for a child as long as one
    // of its ancestors is hidden.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestUpdateDialog::cleanup()
{
    // The window goes first, with the widgets it owns. Objects given to deleteLater() are then
    // deleted by sending their pending events by hand, because those would otherwise wait for an
    // event loop and could reach into the next test.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(10);
    qunsetenv("USERPROFILE");
}

UpdateDialog *TestUpdateDialog::openDialog(const QString &url)
{
    UpdateDialog *dialog = UpdateDialog::open(m_window.get(), url);
    return dialog;
}

// Where the installer lands as long as USERPROFILE is the one set by init(). Tests that change the
// profile or fall back to HOME build their expected path themselves.
QString TestUpdateDialog::target() const
{
    return m_profile->filePath(QStringLiteral("home/user/Downloads/bl_windows_update.exe"));
}

// Hidden files are listed as well, so a leftover partial download under a dotted name would be
// noticed. A Downloads folder that does not exist gives an empty list.
QStringList TestUpdateDialog::downloadsEntries() const
{
    return QDir(m_profile->filePath(QStringLiteral("home/user/Downloads")))
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestUpdateDialog::offersUpdateAndExitAndCannotBeDismissed()
{
    // The address is only stored and read back here. UPDATE NOW is not pressed in this test, so
    // nothing needs to listen on that port.
    UpdateDialog *update = openDialog(QStringLiteral("http://127.0.0.1:1/x.exe"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QCOMPARE(dialog, update->dialog());
    QCOMPARE(dialog->title(), QStringLiteral("App Update Required"));
    QCOMPARE(dialog->message(), QStringLiteral("Your app is outdated. Please update to continue."));
    QCOMPARE(dialog->actionLabels(), (QStringList{QStringLiteral("UPDATE NOW"), QStringLiteral("EXIT")}));
    QVERIFY(dialog->actionButton(QStringLiteral("UPDATE NOW"))->isVisible());
    QVERIFY(dialog->actionButton(QStringLiteral("EXIT"))->isVisible());
    QVERIFY(!update->findChild<ProgressRing *>()->isVisible());
    QCOMPARE(update->downloadUrl(), QStringLiteral("http://127.0.0.1:1/x.exe"));

    // Neither a click outside nor Escape gets past it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(dialog, Qt::Key_Escape);
    spinFor(20);
    // The same pointer must still be on top, which rules out that the dialog was closed and
    // another one opened in its place.
    QCOMPARE(MessageLog::instance().topDialog(), dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(m_exitCodes.isEmpty());
}

void TestUpdateDialog::exitEndsWithCodeZero()
{
    openDialog(urlOf(*m_server, Path::WithLength));
    QVERIFY(MessageLog::instance().press(QStringLiteral("EXIT")));
    // Checked straight after the press with no waiting, so EXIT has to call the exit function
    // before press() returns.
    QCOMPARE(m_exitCodes, QList<int>{0});
    QVERIFY(!QFile::exists(target())); // nothing was downloaded
}

void TestUpdateDialog::downloadWithLength()
{
    // An older installer of that name is replaced by the complete new one.
    QVERIFY(QDir().mkpath(QFileInfo(target()).absolutePath()));
    {
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
    }
    UpdateDialog *update = openDialog(urlOf(*m_server, Path::WithLength));
    QObject scope; // the records below end with this function
    QList<double> seen;
    QStringList percents;
    auto *percent = update->findChild<QLabel *>(QStringLiteral("updateProgressText"));
    // The label is read inside the slot, so each recorded text is the one on screen when the
    // signal fires. The dialog must therefore update the label before it emits; the check for a
    // last text of "100%" depends on that order.
    connect(update, &UpdateDialog::progressChanged, &scope, [&seen, &percents, percent](double p) {
        seen << p;
        percents << percent->text();
    });

    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    // No event loop has run since the press, so the downloading state, the hidden buttons and the
    // ring all have to change within the press itself.
    QVERIFY(update->isDownloading());
    AlertDialog *dialog = update->dialog();
    // During the download no action is offered; the ring is.
    QVERIFY(!dialog->actionButton(QStringLiteral("UPDATE NOW"))->isVisible());
    QVERIFY(!dialog->actionButton(QStringLiteral("EXIT"))->isVisible());
    QVERIFY(update->findChild<ProgressRing *>()->isVisible());

    // The dialog pointer is tested before its title because this condition is polled while dialogs
    // come and go, and there may be none on top at that moment.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().topDialog()
                                 && MessageLog::instance().topDialog()->title() == QStringLiteral("Update Downloaded"),
                             10000);
    QCOMPARE(readFile(target()), m_body);
    // Exactly one entry means that no temporary file stays behind next to the finished installer.
    QCOMPARE(downloadsEntries(), QStringList{QStringLiteral("bl_windows_update.exe")});
    QCOMPARE(update->downloadedPath(), std::optional<QString>(QDir::toNativeSeparators(target())));
    QVERIFY(!update->isDownloading());

    // Progress rose step by step to the whole.
    QVERIFY2(seen.size() > 3, qPrintable(QString::number(seen.size())));
    // A report of 0 comes before any progress, so a listener sees the reset at the start. From
    // there values may repeat but not fall.
    QCOMPARE(seen.first(), 0.0);
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i] >= seen[i - 1]);
    QCOMPARE(seen.last(), 1.0);
    QCOMPARE(percents.last(), QStringLiteral("100%"));
    QVERIFY(seen.count(1.0) < seen.size());

    // Downloaded: "EXIT" again, "UPDATE NOW" not, and the notice on top.
    QVERIFY(!dialog->actionButton(QStringLiteral("UPDATE NOW"))->isVisibleTo(dialog));
    // isVisibleTo() asks whether the button would show if the dialog did. The answer holds even
    // when the dialog itself is not on screen beneath the notice, where isVisible() would be false
    // for each button.
    QVERIFY(dialog->actionButton(QStringLiteral("EXIT"))->isVisibleTo(dialog));
    AlertDialog *downloaded = MessageLog::instance().topDialog();
    QCOMPARE(downloaded->message(),
             QStringLiteral("Installer is in Downloads folder.\n\nPlease close the app before updating."));
    QCOMPARE(downloaded->actionLabels(), QStringList{QStringLiteral("CLOSE")});
    QTest::mouseClick(downloaded, Qt::LeftButton, {}, QPoint(3, 3));
    spinFor(20);
    QCOMPARE(MessageLog::instance().topDialog(), downloaded); // a click outside does not close it
    QVERIFY(m_exitCodes.isEmpty());
}

void TestUpdateDialog::downloadWithoutLength()
{
    UpdateDialog *update = openDialog(urlOf(*m_server, Path::WithoutLength));
    QObject scope;
    QList<double> seen;
    connect(update, &UpdateDialog::progressChanged, &scope, [&seen](double p) { seen << p; });
    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    // Waits for the path and not for the notice, which may appear later; the title has its own
    // wait at the end of the test.
    QTRY_VERIFY_WITH_TIMEOUT(update->downloadedPath().has_value(), 10000);
    QCOMPARE(readFile(target()), m_body);
    // With no total the ring stays at 0 until the end, when the client
    // reports the total it has counted.
    QVERIFY(!seen.isEmpty());
    // Leaves out the last value, which is judged separately below. For reports 0, 0, 1 the loop
    // checks the first two, and for a single report it checks nothing.
    for (qsizetype i = 0; i + 1 < seen.size(); ++i)
        QCOMPARE(seen[i], 0.0);
    // Both ends are accepted, since the final report may come with or without a known total.
    QVERIFY(seen.last() == 0.0 || seen.last() == 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().topDialog()->title(), QStringLiteral("Update Downloaded"), 15000);
}

void TestUpdateDialog::failedDownloadLeavesNoInstaller_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("olderInstaller");
    // A part of the error text that must appear in the bar. The cut rows give an empty one, which
    // every text contains, so for them only the fixed beginning of the bar is checked.
    QTest::addColumn<QString>("errorPart");

    // The server already exists here, because Qt Test runs initTestCase() before it collects the
    // rows of a test.
    LoopbackHttpServer *s = m_server.get();
    QTest::newRow("404") << urlOf(*s, Path::NotFound) << false << QStringLiteral("Not Found");
    QTest::newRow("404 over an older installer")
        << urlOf(*s, Path::NotFound) << true << QStringLiteral("Not Found");
    QTest::newRow("connection refused") << LoopbackHttpServer::refusedUrl(QStringLiteral("/full.exe")) << false << QStringLiteral("refused");
    QTest::newRow("body cut halfway") << urlOf(*s, Path::CutHalfway) << false << QString();
    QTest::newRow("body cut halfway over an older installer")
        << urlOf(*s, Path::CutHalfway) << true << QString();
}

void TestUpdateDialog::failedDownloadLeavesNoInstaller()
{
    QFETCH(QString, url);
    QFETCH(bool, olderInstaller);
    QFETCH(QString, errorPart);

    if (olderInstaller) {
        QVERIFY(QDir().mkpath(QFileInfo(target()).absolutePath()));
        // Closed at the end of this block, which flushes it, so the old bytes are on disk before
        // the download starts.
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
    }
    UpdateDialog *update = openDialog(url);
    AlertDialog *dialog = update->dialog();
    // Capturing begins just before the press, so the text read below starts with what the download
    // printed. The startsWith() check further down relies on nothing else being printed first.
    OutputCapture out(STDOUT_FILENO);
    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    QTRY_VERIFY_WITH_TIMEOUT(!update->isDownloading(), 10000);
    const QString printed = out.text();

    // Offered again, ring reset, the failure shown for 4 seconds.
    QCOMPARE(update->progress(), 0.0);
    QVERIFY(!update->downloadedPath());
    QVERIFY(dialog->actionButton(QStringLiteral("UPDATE NOW"))->isVisible());
    QVERIFY(dialog->actionButton(QStringLiteral("EXIT"))->isVisible());
    // The update dialog itself is on top, so no "Update Downloaded" notice was opened for the
    // failed attempt.
    QCOMPARE(MessageLog::instance().topDialog(), dialog);
    const QStringList bars = MessageLog::instance().barTexts();
    QCOMPARE(bars.size(), 1);
    QVERIFY2(bars.first().startsWith(QStringLiteral("Download failed: ")), qPrintable(bars.first()));
    QVERIFY2(bars.first().contains(errorPart), qPrintable(bars.first()));
    // Cuts off the fixed beginning to get the bare error. The bar and standard output must carry
    // the same one: a bar "Download failed: X" goes with a printed line "Download error: X".
    const QString error = bars.first().mid(QStringLiteral("Download failed: ").size());
    QVERIFY2(printed.startsWith(QStringLiteral("Download error: ") + error + QLatin1Char('\n')), qPrintable(printed));

    // No partial installer; an older one is still whole.
    if (olderInstaller) {
        // The old bytes survive only if the new ones are kept apart from the target until the
        // download is complete. In the cut rows half a body has already arrived by the time it
        // fails.
        QCOMPARE(readFile(target()), QByteArray("old installer"));
        QCOMPARE(downloadsEntries(), QStringList{QStringLiteral("bl_windows_update.exe")});
    } else {
        QVERIFY(!QFile::exists(target()));
        QCOMPARE(downloadsEntries(), QStringList());
    }

    // "EXIT" is back and still ends the program.
    QVERIFY(MessageLog::instance().press(QStringLiteral("EXIT")));
    QCOMPARE(m_exitCodes, QList<int>{0});
}

void TestUpdateDialog::withoutAProfileTheHomeFolderStandsIn_data()
{
    // Unset and empty are different states of the environment, and both must lead to the home
    // folder. Taking an empty value as the profile would put Downloads at a wrong place.
    QTest::addColumn<bool>("setButEmpty");
    QTest::newRow("USERPROFILE unset") << false;
    QTest::newRow("USERPROFILE empty") << true;
}

void TestUpdateDialog::withoutAProfileTheHomeFolderStandsIn()
{
    QFETCH(bool, setButEmpty);
    // HOME belongs to the whole process, so its value is kept and put back once the download has
    // ended.
    const QByteArray home = qgetenv("HOME");
    const QString fakeHome = m_profile->filePath(QStringLiteral("home-folder"));
    qputenv("HOME", fakeHome.toLocal8Bit());
    if (setButEmpty)
        qputenv("USERPROFILE", QByteArray());
    else
        qunsetenv("USERPROFILE");

    UpdateDialog *update = openDialog(urlOf(*m_server, Path::WithLength));
    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    QTRY_VERIFY_WITH_TIMEOUT(!update->isDownloading(), 10000);
    // Restored ahead of the comparisons, since a failing QCOMPARE returns at once and would skip
    // it. By now the dialog has already settled on its path.
    qputenv("HOME", home);
    QCOMPARE(update->downloadedPath(), std::optional<QString>(fakeHome + QStringLiteral("/Downloads/bl_windows_update.exe")));
    QCOMPARE(readFile(*update->downloadedPath()), m_body);
}

void TestUpdateDialog::closeOpensDownloadsAndWaitsBeforeExiting()
{
    // A stand-in file manager: notes its arguments, takes a moment, ends.
    const QString script = m_profile->filePath(QStringLiteral("file-manager.sh"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script sleeps first and only then writes its arguments, one per line, to its own
        // path plus ".args". That file's existence therefore shows that the script got past its
        // wait.
        f.write("#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    }
    // The script is started as a program of its own, which needs the execute permission.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FileManager::setProgramForTests(script);
    // A profile path with a blank and a quote is one argument, not a shell line.
    const QString profile = m_profile->filePath(QStringLiteral("it's a home"));
    qputenv("USERPROFILE", profile.toLocal8Bit());

    bool ended = false;
    UpdateDialog::setExitFunctionForTests([&](int code) {
        m_exitCodes << code;
        // Sampled at the moment of the exit call. Looking for the file only after the wait below
        // would prove nothing, because the script could have finished in between.
        ended = QFile::exists(script + QStringLiteral(".args"));
    });
    UpdateDialog *update = openDialog(urlOf(*m_server, Path::WithLength));
    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    QTRY_VERIFY_WITH_TIMEOUT(update->downloadedPath().has_value(), 10000);
    QCOMPARE(readFile(profile + QStringLiteral("/Downloads/bl_windows_update.exe")), m_body);
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().topDialog()->title(), QStringLiteral("Update Downloaded"), 15000);
    QVERIFY(MessageLog::instance().press(QStringLiteral("CLOSE")));
    QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes, QList<int>{0}, 20000);
    // Puts back the function from initTestCase(), since the one above refers to locals of this
    // test.
    UpdateDialog::setExitFunctionForTests([this](int code) { m_exitCodes << code; });
    QVERIFY(ended); // the file manager had ended first
    // One line means one argument. Had the path been split at its blanks, the file would hold a
    // line for each part, with "a" on a line of its own.
    QCOMPARE(QString::fromLocal8Bit(readFile(script + QStringLiteral(".args"))),
             profile + QStringLiteral("/Downloads\n"));
}

void TestUpdateDialog::closeExitsWhenNoFileManagerStarts()
{
    // The name lies in the fresh profile folder, where nothing has been created under it, so
    // starting it has to fail. CLOSE must still end the program, and with the same code 0.
    FileManager::setProgramForTests(m_profile->filePath(QStringLiteral("no-such-program")));
    UpdateDialog *update = openDialog(urlOf(*m_server, Path::WithLength));
    QVERIFY(MessageLog::instance().press(QStringLiteral("UPDATE NOW")));
    QTRY_VERIFY_WITH_TIMEOUT(update->downloadedPath().has_value(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().topDialog()->title(), QStringLiteral("Update Downloaded"), 15000);
    QVERIFY(MessageLog::instance().press(QStringLiteral("CLOSE")));
    QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes, QList<int>{0}, 20000);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
