// One desk of a busy clinic as a process of its own: its own session, its own
// connection through the program's one database service, and the real
// record viewer and accounts page (offscreen). A test starts several at once
// against one test database and checks what they left behind.
//
//   desk_driver <database> <desk> <go-file> sales <seconds>
//       sells frames and lenses from the shared stock rows and adds dental and
//       optical records for the shared patients, at random, for that long,
//       and then each kind of work it has not tried yet, once;
//   desk_driver <database> <desk> <go-file> account
//       fills "New User" with the shared user name and presses SUBMIT.
//
// A desk prints "ready" when it is set up, and starts once <go-file> exists,
// so that all desks start at the same moment. Each attempt prints one line
// (DeskPlan): what was tried, for whom, and "stored" or the message the desk
// was shown.

#include "infra/mysql_service.h"
#include "pages/app_users.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/viewer_test.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "reliability/support/desk_plan.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

void waitForGo(const QString &goFile)
{
    while (!QFile::exists(goFile))
        spinFor(1);
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// What the attempt ended with: the first message shown, or "stored".
QString outcome()
{
    const QStringList bars = MessageLog::instance().barTexts();
    return bars.isEmpty() ? DeskPlan::kStored : bars.first();
}

void paste(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->insert(text);
}

class SalesDesk {
public:
    explicit SalesDesk(int desk) : m_desk(desk), m_random(quint32(desk) * 7919u + 13u) {}

    void work(int seconds, const QString &goFile)
    {
        // Every desk's first SUBMIT, at the same moment: a few pieces of a
        // frame that the check before the sale sees enough of for each desk,
        // and the stock row for only some of them.
        const int patient = DeskPlan::kOpticalPatients.first();
        const bool prepared = prepareSale(DeskPlan::kFrameSale, patient, DeskPlan::kScarceAsked,
                                          DeskPlan::kScarceFrameNumber);
        say(QStringLiteral("ready"));
        waitForGo(goFile);
        if (prepared)
            finishSale(DeskPlan::kFrameSale, patient, DeskPlan::kScarceAsked);
        // Then the first record of a patient who has none, half of the desks
        // in each department; then anything, at random. A slow machine gets
        // through fewer in that time: every desk still tries every kind.
        QElapsedTimer clock;
        clock.start();
        const bool dental = m_desk % 2 == 0;
        addRecord(dental, DeskPlan::kFirstRecordPatient);
        QSet<int> tried{dental ? kDental : kOptical};
        while (clock.elapsed() < qint64(seconds) * 1000) {
            const int kind = int(m_random.bounded(4));
            tried.insert(kind);
            attempt(kind);
        }
        for (int kind = 0; kind < 4; ++kind)
            if (!tried.contains(kind))
                attempt(kind);
    }

private:
    enum Kind { kFrame, kLens, kOptical, kDental };

    void attempt(int kind)
    {
        switch (kind) {
        case kFrame: sell(DeskPlan::kFrameSale); break;
        case kLens: sell(DeskPlan::kLensSale); break;
        case kOptical: addRecord(false); break;
        default: addRecord(true); break;
        }
    }

    ViewRecord *open(bool dental, int patient)
    {
        AccInfo::acc->setString(SessionKeys::department, dental ? QStringLiteral("Dental") : QStringLiteral("Optical"));
        SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(patient));
        auto *viewer = new ViewRecord;
        m_nav = PageTest::showOnNavigator(viewer, QSize(1000, 760));
        ViewerTest::waitLoaded(viewer);
        MessageLog::instance().clear();
        m_viewer = viewer;
        return viewer->loadFailed() || !viewer->speedDial() ? nullptr : viewer;
    }

    void close()
    {
        m_nav.reset();
        PageTest::settleAfterClose(5);
    }

    static AlertDialog *openFromDial(ViewRecord *viewer, const QString &label)
    {
        SpeedDial *dial = viewer->speedDial();
        const int index = int(dial->labels().indexOf(label));
        if (index < 0)
            return nullptr;
        dial->trigger(index);
        spinFor(5);
        return MessageLog::instance().topDialog();
    }

    static void choose(AlertDialog *dialog, const char *name, const QString &text)
    {
        auto *box = dialog->findChild<QComboBox *>(QLatin1String(name));
        const int at = box ? box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        if (at < 0)
            return;
        box->setCurrentIndex(at);
        Q_EMIT box->activated(at);
    }

    // SUBMIT, then the attempt's end (for a refusal, the end of its bar).
    static bool submit(ViewRecordState *state)
    {
        if (!MessageLog::instance().press(QStringLiteral("SUBMIT")))
            return false;
        spinFor(2);
        return PageTest::waitUntil(
            [state] { return !state->isChanging() && !state->isAddingRecord && !state->isAddingOpticalRecord; },
            120000);
    }

    void report(const QString &work, int patient, const QString &detail, const QString &result)
    {
        say(QStringLiteral("%1 %2 %3 %4").arg(work).arg(patient).arg(detail, result));
    }

    void sell(const QString &work)
    {
        const int patient = DeskPlan::kOpticalPatients.at(int(m_random.bounded(DeskPlan::kOpticalPatients.size())));
        const int quantity = int(m_random.bounded(1, 4));
        if (prepareSale(work, patient, quantity, DeskPlan::kFrameNumber))
            finishSale(work, patient, quantity);
    }

    // The sale dialog of `work` opened for `patient` and filled in, up to
    // SUBMIT; false (the attempt reported) when it could not be opened.
    bool prepareSale(const QString &work, int patient, int quantity, const QString &frameNumber)
    {
        ViewRecord *viewer = open(false, patient);
        const bool frame = work == DeskPlan::kFrameSale;
        AlertDialog *dialog =
            viewer ? openFromDial(viewer, frame ? QStringLiteral("Frame") : QStringLiteral("Lens")) : nullptr;
        if (!dialog) {
            report(work, patient, QString::number(quantity), QStringLiteral("no-dialog"));
            close();
            return false;
        }
        choose(dialog, "branchChoice", DeskPlan::kBranch);
        if (frame) {
            PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameNumber")), frameNumber);
        } else {
            const char *names[] = {"lensType", "coating", "sphere", "cylinder"};
            for (int i = 0; i < DeskPlan::kLensPick.size(); ++i)
                choose(dialog, names[i], DeskPlan::kLensPick.at(i));
        }
        PageTest::type(dialog->findChild<QLineEdit *>(frame ? QStringLiteral("frameQuantity")
                                                            : QStringLiteral("lensQuantity")),
                       QString::number(quantity));
        return true;
    }

    void finishSale(const QString &work, int patient, int quantity)
    {
        const bool ended = submit(m_viewer->state());
        report(work, patient, QString::number(quantity), ended ? outcome() : QStringLiteral("never-ended"));
        close();
    }

    void addRecord(bool dental)
    {
        const QList<int> &patients = dental ? DeskPlan::kDentalPatients : DeskPlan::kOpticalPatients;
        addRecord(dental, patients.at(int(m_random.bounded(patients.size()))));
    }

    void addRecord(bool dental, int patient)
    {
        const QString work = dental ? DeskPlan::kDentalRecord : DeskPlan::kOpticalRecord;
        // Amounts whose effect needs the two-decimal rounding, and some
        // that pay more than they charge.
        static const char *const charged[] = {"100", "99.999", "250.5", "1200"};
        static const char *const paid[] = {"0", "50.25", "100", "1300"};
        const QString charge = QLatin1String(charged[m_random.bounded(4)]);
        const QString pay = QLatin1String(paid[m_random.bounded(4)]);
        ViewRecord *viewer = open(dental, patient);
        AlertDialog *dialog = viewer ? openFromDial(viewer, dental ? QStringLiteral("Add Record") : QString()) : nullptr;
        if (!dialog) {
            report(work, patient, charge + QLatin1Char('/') + pay, QStringLiteral("no-dialog"));
            close();
            return;
        }
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("procedureField")),
              QStringLiteral("Visit at %1").arg(DeskPlan::deskName(m_desk)));
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("amountChargedField")), charge);
        paste(dialog->findChild<QLineEdit *>(QStringLiteral("amountPaidField")), pay);
        choose(dialog, "branchBox", DeskPlan::kBranch);
        const bool ended = submit(viewer->state());
        report(work, patient, charge + QLatin1Char('/') + pay, ended ? outcome() : QStringLiteral("never-ended"));
        close();
    }

    int m_desk;
    QRandomGenerator m_random;
    std::unique_ptr<Navigator> m_nav;
    ViewRecord *m_viewer = nullptr; // on m_nav
};

int createAccount(int desk, const QString &goFile)
{
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
    AccInfo::acc->setString(SessionKeys::username, QStringLiteral("admin%1").arg(desk));
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new AppUsers(screen);
    layout->addWidget(page);
    std::unique_ptr<Navigator> nav = PageTest::showOnNavigator(screen);
    PageTest::waitUntil([page] { return page->findChild<QWidget *>(QStringLiteral("closingRow")) != nullptr; });

    auto *add = page->findChild<QAbstractButton *>(QStringLiteral("addUserButton"));
    if (!add) {
        say(DeskPlan::kAccount + QStringLiteral(" 0 - no-button"));
        return 1;
    }
    add->click();
    AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("New User"));
    if (!dialog) {
        say(DeskPlan::kAccount + QStringLiteral(" 0 - no-dialog"));
        return 1;
    }
    auto edit = [dialog](const char *name) {
        return dialog->content()->findChild<IconField *>(QLatin1String(name))->lineEdit();
    };
    edit("nameField")->setText(DeskPlan::deskName(desk));
    edit("usernameField")->setText(DeskPlan::kSharedUsername);
    edit("passwordField")->setText(QStringLiteral("secret-%1").arg(desk));
    PageTest::choose(dialog->content()->findChild<QComboBox *>(QStringLiteral("roleChoice")),
                     QStringLiteral("Receptionist"));
    MessageLog::instance().clear();

    say(QStringLiteral("ready"));
    waitForGo(goFile);
    MessageLog::instance().press(QStringLiteral("SUBMIT"));
    PageTest::waitUntil([] { return !MessageLog::instance().barTexts().isEmpty(); }, 120000);
    const QStringList bars = MessageLog::instance().barTexts();
    say(DeskPlan::kAccount + QStringLiteral(" 0 - ") + (bars.isEmpty() ? QStringLiteral("never-ended") : bars.first()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: desk_driver <database> <desk> <go-file> sales <seconds> | account\n", stderr);
        return 2;
    }
    const int desk = args.at(2).toInt();

    QTemporaryDir session;
    PageTest::openSession(session);
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Receptionist"));
    AccInfo::acc->setString(SessionKeys::name, DeskPlan::deskName(desk));

    DatabaseSettings database = TestDatabase::serverSettings();
    database.name = args.at(1);
    MySQLService::instance().configure(database, TimeLimits{});
    AppSettings::current().database = database;

    int status = 0;
    const QString goFile = args.at(3);
    if (args.at(4) == QLatin1String("sales") && args.size() == 6)
        SalesDesk(desk).work(args.at(5).toInt(), goFile);
    else if (args.at(4) == QLatin1String("account"))
        status = createAccount(desk, goFile);
    else
        status = 2;
    PageTest::settleAfterClose(20);
    return status;
}
