/*
 * Fills in the NewPatient page through its widgets, submits it and compares the SQL sent, the rows
 * stored and the messages shown. The fixture m_f holds the database, the statement recorder and
 * the navigator, and init() resets it before each test function or data row. Most tests run
 * openPage(), fill() and submit() in that order, then look at inserts(), the table counts and the
 * message log. openPage() clears the recorder once the page is ready, so what it holds afterwards
 * comes from the test's own steps. Tests in which an Admin gets no branches build the page by hand
 * instead.
 */
#include "infra/change_gate.h"
#include "infra/mysql_service.h"
#include "pages/all_patients.h"
#include "pages/main_screen.h"
#include "pages/new_patient.h"
#include "utils/alert_dialog.h"
#include "utils/app_settings.h"
#include "utils/connectivity_probe.h"
#include "utils/day_picker.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"

#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/registry_fixture.h"
#include "support/test_db.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");
const QString kInvalidEntries = QStringLiteral("Error, please review your entries!");
// Stands in for today, so the results do not depend on the date of the run. As a birthdate it
// counts as not chosen, which validation_data() checks.
const QDate kOpeningDay(2026, 6, 10);

// The entries of one registration; a change of one makes a case.
struct Form {
    // The order follows NewPatient::Entry from Name to EmailAddress, because fill() uses the enum
    // value as index; "36" at index 2 is the age.
    QStringList texts{"Maria Santos", "Maria", "36", "Filipino", "12 Rizal St.", "09171234567", "8123456",
                      "maria@example.com"};
    QDate birthdate{1990, 3, 5}; // none: left untouched
    // An empty string in gender, type or branch makes fill() leave that choice alone. The type "O"
    // does no harm in the optical department, where no such button exists and fill() skips it.
    QString gender = QStringLiteral("Female");
    QString type = QStringLiteral("O");
    QString branch = QStringLiteral("North");
};

} // namespace

// Lets Form be a column of test data. The macro has to stand at global scope, hence after the
// unnamed namespace is closed.
Q_DECLARE_METATYPE(Form)

// Registering a patient against the real server: the screen by role and
// department, the checks in their order (probe, entries, insert), the row
// as stored, the success dialog and where "OK" lands, and the guards.
class TestNewPatient final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void screenByDepartment_data();
    void screenByDepartment();
    void branchList_data();
    void branchList();
    void validation_data();
    void validation();
    void storedRow_data();
    void storedRow();
    void probeComesFirst();
    void probeRule();
    void secondSubmitSendsNothing();
    void waitsForAnotherChange();
    void failedInsertKeepsTheEntries();
    void adminWithoutBranches();
    void birthdatePicker();

private:
    NewPatient *openPage(const QString &role, const QString &department, const QStringList &dental = {},
                         const QStringList &optical = {});
    // Fills the page as a user would: typed texts, taps on the choices, a
    // day from the picker.
    void fill(NewPatient *page, const Form &form);
    void pickBirthdate(NewPatient *page, const QDate &day);
    // Taps SUBMIT and waits until the submission has ended.
    bool submit(NewPatient *page);
    QStringList inserts() const;

    // Shared by all tests of the run, so a test that changes a table's name or lock has to undo it
    // itself.
    RegistryFixture m_f;
};

void TestNewPatient::initTestCase()
{
    m_f.start();
}

void TestNewPatient::cleanupTestCase()
{
    m_f.stop();
}

// The tables must be empty at this point, since the tests compare plain row counts such as 0, 1
// and 2. The two branches are what an Admin's page will list.
void TestNewPatient::init()
{
    m_f.reset({"North", "South"});
    // A name that resolves on the machine itself, so the probe passes without a network. Setting
    // it each time also undoes the host that probeComesFirst() puts in the same global settings.
    AppSettings::current().probeHost = QStringLiteral("localhost");
    Format::setTodayForTests(kOpeningDay);
}

void TestNewPatient::cleanup()
{
    m_f.close();
}

// Signs in before building the page, because role and department decide what it shows. Only an
// Admin's branches come from the database, so only that role waits for them; with an empty table
// this wait would run to its limit. The recorder is cleared after it, which drops the branch query
// from later comparisons.
NewPatient *TestNewPatient::openPage(const QString &role, const QString &department, const QStringList &dental,
                                     const QStringList &optical)
{
    PageTest::signIn(role, department, dental, optical);
    auto *page = new NewPatient;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 760));
    if (role == QLatin1String("Admin"))
        PageTest::waitUntil([page] { return !page->branchList().isEmpty(); }, 10000);
    m_f.recorder().clear();
    return page;
}

// The picker is a child of the navigator, not of the page, so it is searched for there. accept()
// takes the place of a click on a day, and the short spin lets the result reach the page. A failed
// QVERIFY leaves only this helper, not the test that called it.
void TestNewPatient::pickBirthdate(NewPatient *page, const QDate &day)
{
    page->findChild<QPushButton *>(QStringLiteral("selectBirthdate"))->click();
    auto *picker = m_f.nav->findChild<DayPicker *>();
    QVERIFY(picker);
    picker->accept(day);
    spinFor(10);
}

void TestNewPatient::fill(NewPatient *page, const Form &form)
{
    for (int e = NewPatient::Name; e <= NewPatient::EmailAddress; ++e) {
        QLineEdit *edit = page->entry(NewPatient::Entry(e));
        const QString &text = form.texts.at(e);
        // Only characters below 0x80 are typed key by key. The name with the emoji in storedRow()
        // and the age in Arabic digits fail this check and are inserted whole; an empty text
        // passes it.
        const bool keys = std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; });
        if (keys) {
            PageTest::type(edit, text);
        } else {
            // Beyond the keys a test can press: pasted.
            edit->setFocus();
            // insert() replaces the selection, so selecting everything first keeps earlier text
            // from staying in the field.
            edit->selectAll();
            edit->insert(text);
        }
    }
    if (form.birthdate.isValid())
        pickBirthdate(page, form.birthdate);
    // The tap lands 4 pixels from the right edge, on the label's side of the button. A value
    // without a button is skipped: an empty one, or a type in the optical department.
    for (const QString &value : {form.gender, form.type}) {
        if (auto *choice = page->findChild<QRadioButton *>(QStringLiteral("choice_") + value))
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(choice->width() - 4, choice->height() / 2));
    }
    if (!form.branch.isEmpty())
        PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchBox")), form.branch);
}

// Gives false if the page is still busy when the limit runs out, so callers wrap it in QVERIFY.
// True says only that the submission ended, not that a row was stored.
bool TestNewPatient::submit(NewPatient *page)
{
    page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    return PageTest::waitUntil([page] { return !page->isBusy(); }, 30000);
}

// Leaves out reads, so a refused submission can be told from one that reached the server.
QStringList TestNewPatient::inserts() const
{
    QStringList result;
    for (const QString &s : m_f.recorder().statements())
        if (s.startsWith(QLatin1String("INSERT")))
            result << s;
    return result;
}

// ---------------------------------------------------------------------------

void TestNewPatient::screenByDepartment_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<bool>("typeRow");
    QTest::newRow("dental") << kDental << true;
    QTest::newRow("optical") << kOptical << false;
}

void TestNewPatient::screenByDepartment()
{
    QFETCH(QString, department);
    QFETCH(bool, typeRow);
    NewPatient *page = openPage(QStringLiteral("Admin"), department);
    QStringList labels;
    // The comparison covers the order of the labels in the object tree as well as their texts.
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("fieldLabel")))
        labels << label->text();
    QCOMPARE(labels, (QStringList{"Name", "Nickname", "Age", "Nationality", "Home Address", "Mobile Number",
                                  "Telephone Number", "E-mail Address"}));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("fieldLabel"))->font().weight(), QFont::Black);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("fieldLabel"))->font().family(), QStringLiteral("Montserrat"));
    QCOMPARE(page->findChild<QRadioButton *>(QStringLiteral("choice_O")) != nullptr, typeRow);
    QCOMPARE(page->findChild<QRadioButton *>(QStringLiteral("choice_N-O")) != nullptr, typeRow);
    // The object name carries the value that is stored, "N-O", while the user reads "Non-ortho".
    if (typeRow)
        QCOMPARE(page->findChild<QRadioButton *>(QStringLiteral("choice_N-O"))->text(), QStringLiteral("Non-ortho"));
    // The birthdate starts on the opening day.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("birthdateText"))->text(), QStringLiteral("Jun / 10 / 2026"));
    QCOMPARE(page->birthdate(), kOpeningDay);
    // Nothing chosen, no hint.
    auto *box = page->findChild<QComboBox *>(QStringLiteral("branchBox"));
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), QString());
    QVERIFY(page->gender().isEmpty() && page->type().isEmpty() && !page->chosenBranch());

    // A tap on a label picks its choice.
    auto *female = page->findChild<QRadioButton *>(QStringLiteral("choice_Female"));
    QTest::mouseClick(female, Qt::LeftButton, {}, QPoint(female->width() - 4, female->height() / 2));
    QCOMPARE(page->gender(), QStringLiteral("Female"));
    // Pictures are saved only when the variable names a directory. The department is part of the
    // file name, so the two rows do not overwrite each other.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty()) {
        fill(page, Form{});
        spinFor(30);
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("newpx-%1.png").arg(department)));
    }
}

void TestNewPatient::branchList_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("dental");
    QTest::addColumn<QStringList>("optical");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("spinner");
    // The Admin has a permission for South only, but gets both branches of the table: the
    // permission lists play no part for this role.
    QTest::newRow("Admin reads the branches") << "Admin" << kDental << QStringList{"South"} << QStringList{}
                                              << QStringList{"North", "South"} << false;
    // "Gone" is not in the branches table and is still expected: the permission list is shown as
    // it is, without a check against the database.
    QTest::newRow("dental permissions") << "Receptionist" << kDental << QStringList{"South", "Gone"}
                                        << QStringList{"North"} << QStringList{"South", "Gone"} << false;
    QTest::newRow("optical permissions") << "Doctor" << kOptical << QStringList{"South"} << QStringList{"North"}
                                         << QStringList{"North"} << false;
    // The dental permission for South does not help in the optical department, so the list stays
    // empty and the spinner takes the place of the box.
    QTest::newRow("no permission: the slot turns") << "Supervisor" << kOptical << QStringList{"South"}
                                                   << QStringList{} << QStringList{} << true;
}

void TestNewPatient::branchList()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QStringList, dental);
    QFETCH(QStringList, optical);
    QFETCH(QStringList, expected);
    QFETCH(bool, spinner);
    NewPatient *page = openPage(role, department, dental, optical);
    // Both lists are sorted, so the order of the branches is not part of this test.
    QStringList list = page->branchList();
    list.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(list, sortedExpected);
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("branchSpinner"))->isVisible(), spinner);
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("branchBox"))->isVisible(), !spinner);
    if (role != QLatin1String("Admin"))
        QVERIFY(m_f.recorder().statements().isEmpty());
}

void TestNewPatient::validation_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<Form>("form");
    QTest::addColumn<bool>("stored");

    QTest::newRow("every entry") << kDental << Form{} << true;
    // The designated initializer changes one member and keeps the defaults of the others, so the
    // row is a valid form with just one thing missing.
    QTest::newRow("optical never looks at the type") << kOptical << Form{.type = {}} << true;
    // Indexed by the entry number. The blank at index 2 belongs to the age, which the loop skips
    // because it has its own table of cases below.
    const char *names[] = {"Name", "Nickname", "", "Nationality", "Home Address", "Mobile Number",
                           "Telephone Number", "E-mail Address"};
    for (int e = NewPatient::Name; e <= NewPatient::EmailAddress; ++e) {
        if (e == NewPatient::Age)
            continue;
        Form empty;
        empty.texts[e] = QString();
        QTest::addRow("%s empty", names[e]) << kDental << empty << false;
        // Three blanks count as an entry: the text fields are checked for being empty, not trimmed
        // first. Each field therefore gets a refused row and a stored one.
        Form blanks;
        blanks.texts[e] = QStringLiteral("   ");
        QTest::addRow("%s of blanks", names[e]) << kDental << blanks << true;
    }
    // An age is accepted if it reads as a signed 32-bit integer, with blanks around it and one
    // sign allowed. 2147483647 passes and 2147483648 is refused; likewise -2147483648 passes and
    // -2147483649 does not. A blank between digits, a fraction or digits of another script are
    // refused, while 0 and -3 are stored.
    const QList<QPair<const char *, bool>> ages = {
        {" 42 ", true}, {"+5", true},         {"-3", true},          {"0", true},
        {"2147483647", true}, {"-2147483648", true}, {"4.5", false}, {"forty", false},
        {"", false},    {"4 2", false},       {"2147483648", false}, {"-2147483649", false},
        {"+-5", false}, {"٤٢", false},
    };
    for (const auto &[age, ok] : ages) {
        Form form;
        form.texts[NewPatient::Age] = QString::fromUtf8(age);
        QTest::addRow("age \"%s\"", age) << kDental << form << ok;
    }
    QTest::newRow("birthdate untouched") << kDental << Form{.birthdate = {}} << false;
    // Picking the opening day gives the same value as not picking at all, so 2026-06-10 is refused
    // both ways and 2026-06-09 in the next row is stored.
    QTest::newRow("the opening day picked") << kDental << Form{.birthdate = kOpeningDay} << false;
    QTest::newRow("the day before the opening day") << kDental << Form{.birthdate = kOpeningDay.addDays(-1)} << true;
    QTest::newRow("no gender") << kOptical << Form{.gender = {}} << false;
    QTest::newRow("no branch") << kOptical << Form{.branch = {}} << false;
    QTest::newRow("dental without a type") << kDental << Form{.type = {}} << false;
}

void TestNewPatient::validation()
{
    QFETCH(QString, department);
    QFETCH(Form, form);
    QFETCH(bool, stored);
    NewPatient *page = openPage(QStringLiteral("Admin"), department);
    fill(page, form);
    QVERIFY(submit(page));
    const QString table = department == kDental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
    // The row count shows what the server kept, and the INSERT count shows that a refused form was
    // not even sent.
    QCOMPARE(m_f.db().count(table), stored ? 1 : 0);
    QCOMPARE(inserts().size(), stored ? 1 : 0);
    if (stored) {
        QVERIFY(PageTest::dialogTitled(QStringLiteral("Success")));
    } else {
        // Comparing the whole list also proves that one bar appears, however many entries are
        // wrong.
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{kInvalidEntries});
        // The entries stay as typed.
        QCOMPARE(page->entry(NewPatient::Name)->text(), form.texts.at(NewPatient::Name));
        QCOMPARE(page->entry(NewPatient::Age)->text(), form.texts.at(NewPatient::Age));
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("submitButton"))->isVisible());
    }
}

void TestNewPatient::storedRow_data()
{
    QTest::addColumn<QString>("department");
    QTest::newRow("dental") << kDental;
    QTest::newRow("optical") << kOptical;
}

void TestNewPatient::storedRow()
{
    QFETCH(QString, department);
    const bool dental = department == kDental;
    // A registration from the main screen's own page 3.
    PageTest::signIn(QStringLiteral("Admin"), department);
    auto *screen = new MainScreen;
    m_f.nav = PageTest::showOnNavigator(screen, QSize(1100, 760));
    screen->changePage(3);
    auto *page = qobject_cast<NewPatient *>(screen->currentPage());
    QVERIFY(page);
    QVERIFY(PageTest::waitUntil([page] { return !page->branchList().isEmpty(); }));
    m_f.recorder().clear();

    Form form;
    // The quote and the backslash must be escaped, the percent sign and underscore must come
    // through unchanged, and the emoji needs four bytes in UTF-8.
    form.texts[NewPatient::Name] = QStringLiteral("O'Brien \\ 100% _x_ 😀");
    form.texts[NewPatient::Nickname] = QStringLiteral("  ");
    form.texts[NewPatient::Age] = QStringLiteral(" 36 ");
    form.type = QStringLiteral("N-O");
    fill(page, form);
    QVERIFY(submit(page));
    // The shared part of both statements: the quote is doubled, the backslash is doubled, the
    // two-blank nickname is kept and " 36 " becomes the number 36. Occupation has no field on the
    // page and goes in as NULL. The trailing comma leaves room for the last columns, type and
    // branch or branch alone.
    const QString values =
        QStringLiteral("'O''Brien \\\\ 100% _x_ 😀','  ','Female','1990-03-05',36,'Filipino',NULL,'12 Rizal St.',"
                       "'09171234567','8123456','maria@example.com','None','None','None',");
    QCOMPARE(m_f.recorder().statements(),
             QStringList{dental ? QStringLiteral("INSERT INTO patientinfo(name,nickname,sex,birthdate,age,nationality,"
                                                    "occupation,homeaddress,mobilenumber,telephonenumber,emailaddress,"
                                                    "chiefcomplaint,remarks,package,ortho,branch) VALUES(")
                                         + values + QStringLiteral("'N-O','North')")
                                   : QStringLiteral("INSERT INTO opticalPatientInfo(name,nickname,sex,birthdate,age,"
                                                    "nationality,occupation,homeaddress,mobilenumber,telephonenumber,"
                                                    "emailaddress,chiefcomplaint,remarks,package,branch) VALUES(")
                                         + values + QStringLiteral("'North')")});
    const QString table = dental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
    // For the optical table the last column is the literal '-', because its INSERT has no ortho
    // column. Both departments thus give eleven values and share one expected list.
    const auto rows = m_f.db().rows(QStringLiteral("SELECT name, nickname, sex, birthdate, age, occupation,"
                                                   " chiefcomplaint, remarks, package, branch, %1 FROM %2")
                                        .arg(dental ? QStringLiteral("ortho") : QStringLiteral("'-'"), table));
    QCOMPARE(rows.size(), 1);
    const QList<std::optional<QString>> expected = {
        form.texts.at(0), QStringLiteral("  "), QStringLiteral("Female"), QStringLiteral("1990-03-05"),
        QStringLiteral("36"), std::nullopt, QStringLiteral("None"), QStringLiteral("None"), QStringLiteral("None"),
        QStringLiteral("North"), dental ? QStringLiteral("N-O") : QStringLiteral("-")};
    QCOMPARE(rows.first(), expected);
    // Neither a balance row nor a record comes with the registration.
    for (const char *t : {"PatientBalances", "opticalPatientBalances", "TreatmentRecord", "opticalTreatmentRecord"})
        QCOMPARE(m_f.db().count(QLatin1String(t)), 0);

    // A tap beside the success dialog leaves the filled page: the same
    // patient may be registered a second time, as the page allows.
    AlertDialog *success = PageTest::dialogTitled(QStringLiteral("Success"));
    QVERIFY(success);
    QCOMPARE(success->message(), QStringLiteral("New patient created!"));
    QCOMPARE(success->actionLabels(), QStringList{"OK"});
    // The point (3, 3) is near the dialog widget's corner, beside its panel, and closes it without
    // pressing "OK".
    QTest::mouseClick(success, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::instance().openDialogs().isEmpty(), 10000);
    QCOMPARE(screen->currentPage(), page);
    QCOMPARE(page->entry(NewPatient::Name)->text(), form.texts.at(0));
    QVERIFY(submit(page));
    QCOMPARE(m_f.db().count(table), 2);

    // "OK" lands on the main screen's patient list.
    QTRY_VERIFY_WITH_TIMEOUT(PageTest::dialogTitled(QStringLiteral("Success")), 10000);
    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));
    QVERIFY(PageTest::waitUntil([screen] { return qobject_cast<AllPatients *>(screen->currentPage()) != nullptr; }));
    QCOMPARE(screen->selectedIndex(), 1);
    // "OK" changes the page inside the main screen; the navigator still shows the same screen as
    // before.
    QCOMPARE(m_f.nav->currentPage(), screen);
}

void TestNewPatient::probeComesFirst()
{
    // The .invalid domain is reserved and does not resolve, so the probe fails on any network. It
    // is set after init() and before the submission.
    AppSettings::current().probeHost = QStringLiteral("brindell-probe.invalid");
    NewPatient *page = openPage(QStringLiteral("Admin"), kDental);
    // Entries that would fail: the probe decides first, alone.
    fill(page, Form{.birthdate = {}});
    QVERIFY(submit(page));
    // No statement and only the connection message: the missing birthdate would otherwise have
    // given the message about invalid entries.
    QVERIFY(m_f.recorder().statements().isEmpty());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"No internet connection."});
    QCOMPARE(page->entry(NewPatient::Name)->text(), QStringLiteral("Maria Santos"));
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("submitButton"))->isVisible());
}

// An empty address counts as unusable. For the list {none, loopback}, FirstAddress looks at the
// empty first one and says no, while AnyAddress finds the second and says yes. An empty list fails
// under both rules.
void TestNewPatient::probeRule()
{
    using ConnectivityProbe::Rule;
    const ConnectivityProbe::Address none;
    const ConnectivityProbe::Address loopback{QStringLiteral("127.0.0.1")};
    QVERIFY(!ConnectivityProbe::usable({}, Rule::FirstAddress));
    QVERIFY(!ConnectivityProbe::usable({}, Rule::AnyAddress));
    QVERIFY(ConnectivityProbe::usable({loopback, none}, Rule::FirstAddress));
    QVERIFY(!ConnectivityProbe::usable({none, loopback}, Rule::FirstAddress));
    QVERIFY(ConnectivityProbe::usable({none, loopback}, Rule::AnyAddress));
    QVERIFY(runTask(ConnectivityProbe::resolves(QStringLiteral("localhost"), Rule::FirstAddress)));
}

void TestNewPatient::secondSubmitSendsNothing()
{
    NewPatient *page = openPage(QStringLiteral("Admin"), kOptical);
    fill(page, Form{});
    // The write lock is held by the fixture's connection, so the page's INSERT is sent but waits
    // on the server. That keeps the first submission running for as long as the test needs.
    m_f.db().exec(QStringLiteral("LOCK TABLES opticalPatientInfo WRITE"));
    auto *button = page->findChild<QPushButton *>(QStringLiteral("submitButton"));
    button->click();
    QVERIFY(PageTest::waitUntil([this] { return inserts().size() == 1; }));
    QVERIFY(page->isBusy());
    QCOMPARE(page->findChild<QStackedWidget *>()->currentIndex(), 1); // the whole page is one spinner
    // Pressed again while the first runs (as a key press would reach it).
    runTask(page->internetSubmit());
    // Gives a second INSERT time to show up while the first is blocked; the spin after the unlock
    // does the same for one that was only queued. The unlock has to come before the wait for
    // isBusy(), or the first would not finish.
    spinFor(100);
    m_f.db().exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    spinFor(100);
    QCOMPARE(inserts().size(), 1);
    QCOMPARE(m_f.db().count(QStringLiteral("opticalPatientInfo")), 1);
}

void TestNewPatient::waitsForAnotherChange()
{
    NewPatient *page = openPage(QStringLiteral("Admin"), kDental);
    fill(page, Form{});
    // Another change of stored data holds the program's one pass.
    auto held = std::make_unique<ChangeGate::Pass>(runTask(ChangeGate::enter()));
    page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    // A count of 1 shows that the submission has reached the gate and queued there, so the missing
    // INSERT below is due to the gate and not to a slow start.
    QVERIFY(PageTest::waitUntil([] { return ChangeGate::waiting() == 1; }));
    spinFor(100);
    QVERIFY(inserts().isEmpty());
    QVERIFY(page->isBusy());
    held.reset();
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }));
    QCOMPARE(m_f.db().count(QStringLiteral("patientinfo")), 1);
    // The page has given its own pass back as well; a pass kept here would block the next change.
    QVERIFY(!ChangeGate::busy());
}

void TestNewPatient::failedInsertKeepsTheEntries()
{
    struct Case {
        QString department;
        Form form;
    };
    Form tooLong;
    // The page accepts this name, and the failure comes only with the INSERT, as the general error
    // message instead of the one about invalid entries shows.
    tooLong.texts[NewPatient::Name] = QString(256, QLatin1Char('x'));
    // A registry the page does not know: nothing to store into.
    for (const Case &c : {Case{kDental, tooLong}, Case{QStringLiteral("None"), Form{}}}) {
        // Both cases run inside one test function, with no init() between them, so the first one's
        // bar has to be removed by hand.
        MessageLog::instance().clear();
        NewPatient *page = openPage(QStringLiteral("Admin"), c.department);
        fill(page, c.form);
        QVERIFY(submit(page));
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
        QVERIFY(!PageTest::dialogTitled(QStringLiteral("Success")));
        QCOMPARE(page->entry(NewPatient::Name)->text(), c.form.texts.at(NewPatient::Name));
        QCOMPARE(m_f.db().count(QStringLiteral("patientinfo")) + m_f.db().count(QStringLiteral("opticalPatientInfo")), 0);
        // A failure must release the gate too, or later changes would wait for it without end.
        QVERIFY(!ChangeGate::busy());
    }

    // The Admin's branch read fails: the small spinner stops and says so.
    MessageLog::instance().clear();
    m_f.db().exec(QStringLiteral("RENAME TABLE branches TO branches_gone"));
    PageTest::signIn(QStringLiteral("Admin"), kDental);
    auto *page = new NewPatient;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 760));
    // The result is kept and checked only after the table has its name back. A QVERIFY here would
    // leave the function on failure with the table still renamed for the tests that follow.
    const bool told = PageTest::waitUntil([] { return !MessageLog::instance().barTexts().isEmpty(); });
    m_f.db().exec(QStringLiteral("RENAME TABLE branches_gone TO branches"));
    QVERIFY(told);
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    // A failed read stops the spinner, unlike a read that succeeds with no rows, which
    // adminWithoutBranches() covers.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("branchSpinner"))->isVisible());
    QVERIFY(page->branchList().isEmpty());
}

void TestNewPatient::adminWithoutBranches()
{
    m_f.db().exec(QStringLiteral("DELETE FROM branches"));
    PageTest::signIn(QStringLiteral("Admin"), kOptical);
    auto *page = new NewPatient;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 760));
    // The recorder is not cleared here, so the branch query itself can be seen. The spin after it
    // leaves time for the empty answer, and for a repeated query, which the exact comparison would
    // catch.
    QVERIFY(PageTest::waitUntil([this] { return !m_f.recorder().statements().isEmpty(); }));
    spinFor(100);
    QCOMPARE(m_f.recorder().statements(), QStringList{"SELECT branch FROM branches"});
    // Nothing to choose from: the slot keeps turning, and SUBMIT is refused.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("branchSpinner"))->isVisible());
    // The box is not on show, so the form names no branch and fill() does not touch it.
    fill(page, Form{.branch = {}});
    QVERIFY(submit(page));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{kInvalidEntries});
    QCOMPARE(m_f.db().count(QStringLiteral("opticalPatientInfo")), 0);
}

void TestNewPatient::birthdatePicker()
{
    // A Receptionist's branches come from the sign-in, so the page needs no query and the recorder
    // must still be empty at the end.
    NewPatient *page = openPage(QStringLiteral("Receptionist"), kDental, {"North"});
    auto *text = page->findChild<QLabel *>(QStringLiteral("birthdateText"));
    pickBirthdate(page, QDate(1990, 3, 5));
    // The day has no leading zero: 5, not 05.
    QCOMPARE(text->text(), QStringLiteral("Mar / 5 / 1990"));
    // It opens on the current birthdate; closing it without a day keeps it.
    page->findChild<QPushButton *>(QStringLiteral("selectBirthdate"))->click();
    auto *picker = m_f.nav->findChild<DayPicker *>();
    QVERIFY(picker);
    QCOMPARE(picker->calendar()->selectedDate(), QDate(1990, 3, 5));
    QCOMPARE(picker->calendar()->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    // Over the middle of the window, inside it.
    const QRect panel(picker->panel()->mapTo(m_f.nav.get(), QPoint(0, 0)), picker->panel()->size());
    QVERIFY(m_f.nav->rect().contains(panel));
    // One pixel is allowed because QRect::center() rounds to whole pixels: the centre of a width
    // of 900 is 449, half a pixel off.
    QVERIFY(qAbs(panel.center().x() - m_f.nav->rect().center().x()) <= 1);
    QVERIFY(qAbs(panel.center().y() - m_f.nav->rect().center().y()) <= 1);
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        m_f.nav->grab().save(QDir(dir).filePath(QStringLiteral("newpx-picker.png")));
    // Escape closes the picker without a day, so the birthdate and its label must keep March 5.
    QTest::keyClick(picker, Qt::Key_Escape);
    spinFor(20);
    QCOMPARE(page->birthdate(), QDate(1990, 3, 5));
    QCOMPARE(text->text(), QStringLiteral("Mar / 5 / 1990"));
    QVERIFY(m_f.recorder().statements().isEmpty());
}

QTEST_MAIN(TestNewPatient)
#include "test_new_patient.moc"
