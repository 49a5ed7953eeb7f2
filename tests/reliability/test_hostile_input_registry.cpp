#include "pages/all_patients.h"
#include "pages/new_patient.h"
#include "utils/app_settings.h"
#include "utils/day_picker.h"
#include "utils/format.h"
#include "utils/message_log.h"
#include "utils/navigator.h"

#include "reliability/support/hostile_texts.h"
#include "support/page_test.h"
#include "support/registry_fixture.h"
#include "support/task_runner.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

using Hostile::Entry;

namespace {

// The page's entries, their object names and their columns, in page order.
struct Column {
    const char *objectName;
    const char *column;
};
const QList<Column> kEntries{
    {"entryName", "name"},
    {"entryNickname", "nickname"},
    {"entryAge", "age"},
    {"entryNationality", "nationality"},
    {"entryHomeAddress", "homeaddress"},
    {"entryMobileNumber", "mobilenumber"},
    {"entryTelephoneNumber", "telephonenumber"},
    {"entryEmailAddress", "emailaddress"},
};
const QString kInvalidEntries = QStringLiteral("Error, please review your entries!");
const QDate kOpeningDay(2026, 6, 10);

// Each registry keeps its patients in a table of its own.
QString patientTable(const QString &department)
{
    return department == QLatin1String("Dental") ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
}

} // namespace

// Every text of the hostile table typed and pasted into the entries of the
// new-patient page and into the patient list's search, in the dental and in
// the optical registry: stored as typed, in the registry's own table, or
// refused with the page's message; a search lists only what its LIKE with
// the text bound as a value gives, and never a patient of another branch.
class TestHostileInputRegistry final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.start(); }
    void cleanupTestCase() { m_f.stop(); }
    void init();
    void cleanup() { m_f.close(); }

    void newPatientTexts_data() { Hostile::addDepartmentRows(); }
    void newPatientTexts();
    void newPatientAge_data() { Hostile::addDepartmentRows(); }
    void newPatientAge();
    void patientSearch_data() { Hostile::addDepartmentRows(); }
    void patientSearch();

private:
    // Fills the page: `text` into the entries named in `hostile`, the
    // ordinary values into the others; returns what each entry holds.
    QMap<QString, QString> fill(NewPatient *page, const QString &text, Entry how, const QStringList &hostile);
    void submitAndCheck(NewPatient *page, const QString &department, const QMap<QString, QString> &held, bool valid);

    RegistryFixture m_f;
};

void TestHostileInputRegistry::init()
{
    m_f.reset({"North", "South"});
    AppSettings::current().probeHost = QStringLiteral("localhost");
    Format::setTodayForTests(kOpeningDay);
}

QMap<QString, QString> TestHostileInputRegistry::fill(NewPatient *page, const QString &text, Entry how,
                                                      const QStringList &hostile)
{
    const QMap<QString, QString> ordinary{
        {"entryName", "Maria Santos"},     {"entryNickname", "Maria"},        {"entryAge", "36"},
        {"entryNationality", "Filipino"},  {"entryHomeAddress", "12 Rizal St."}, {"entryMobileNumber", "09171234567"},
        {"entryTelephoneNumber", "8123456"}, {"entryEmailAddress", "maria@example.com"}};
    QMap<QString, QString> held;
    for (const Column &c : kEntries) {
        const QString name = QLatin1String(c.objectName);
        QWidget *edit = Hostile::field(page, name);
        if (!edit) {
            qWarning("no entry %s", c.objectName);
            return {};
        }
        const bool mine = hostile.contains(name);
        Hostile::enter(edit, mine ? text : ordinary.value(name), mine ? how : Entry::Pasted);
        held[name] = mine ? Hostile::expected(text, how, Hostile::freeText()) : ordinary.value(name);
        if (Hostile::shown(edit) != held[name])
            qWarning("%s holds %s", c.objectName, qPrintable(Hostile::describe(Hostile::shown(edit))));
    }
    page->findChild<QPushButton *>(QStringLiteral("selectBirthdate"))->click();
    if (auto *picker = m_f.nav->findChild<DayPicker *>())
        picker->accept(QDate(1990, 3, 5));
    spinFor(10);
    page->chooseGender(QStringLiteral("Female"));
    page->chooseType(QStringLiteral("O"));
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchBox")), QStringLiteral("North"));
    return held;
}

void TestHostileInputRegistry::submitAndCheck(NewPatient *page, const QString &department,
                                              const QMap<QString, QString> &held, bool valid)
{
    const QString table = patientTable(department);
    const QString otherTable = patientTable(department == QLatin1String("Dental") ? QStringLiteral("Optical")
                                                                                  : QStringLiteral("Dental"));
    QVERIFY(!held.isEmpty());
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        QCOMPARE(Hostile::shown(Hostile::field(page, it.key())), it.value());
    bool fit = true;
    for (const Column &c : kEntries)
        if (QLatin1String(c.column) != QLatin1String("age"))
            fit = fit && Hostile::fits(m_f.db(), table, c.column, held.value(QLatin1String(c.objectName)));
    page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }, 8000));

    if (!valid) {
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{kInvalidEntries});
        QCOMPARE(m_f.db().count(table), 0);
        return;
    }
    if (!fit) {
        QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred.")});
        QCOMPARE(m_f.db().count(table), 0);
        // The entries stay as they were.
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            QCOMPARE(Hostile::shown(Hostile::field(page, it.key())), it.value());
        return;
    }
    QVERIFY(PageTest::dialogTitled(QStringLiteral("Success")));
    const auto rows = m_f.db().rows(QStringLiteral("SELECT name, nickname, age, nationality, homeaddress, mobilenumber, "
                                                   "telephonenumber, emailaddress, branch FROM ") + table);
    QCOMPARE(rows.size(), 1);
    for (int i = 0; i < kEntries.size(); ++i) {
        const QString name = QLatin1String(kEntries.at(i).objectName);
        QString want = held.value(name);
        if (name == QLatin1String("entryAge"))
            want = QString::number(*NewPatient::parseAge(want));
        QCOMPARE(rows.first().at(i).value_or(QStringLiteral("NULL")), want);
    }
    QCOMPARE(rows.first().at(8).value_or(QStringLiteral("NULL")), QStringLiteral("North"));
    QCOMPARE(m_f.db().count(otherTable), 0); // never the other registry's
}

void TestHostileInputRegistry::newPatientTexts()
{
    QFETCH(QString, department);
    QFETCH(QString, text);
    QFETCH(int, entry);
    PageTest::signIn(QStringLiteral("Receptionist"), department, {"North"}, {"North"});
    auto *page = new NewPatient;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 760));
    QStringList hostile;
    for (const Column &c : kEntries)
        if (QLatin1String(c.objectName) != QLatin1String("entryAge"))
            hostile << QLatin1String(c.objectName);
    const auto held = fill(page, text, Entry(entry), hostile);
    // Every text but the empty one passes: blanks count as filled.
    submitAndCheck(page, department, held, !Hostile::expected(text, Entry(entry), Hostile::freeText()).isEmpty());
}

void TestHostileInputRegistry::newPatientAge()
{
    QFETCH(QString, department);
    QFETCH(QString, text);
    QFETCH(int, entry);
    PageTest::signIn(QStringLiteral("Receptionist"), department, {"North"}, {"North"});
    auto *page = new NewPatient;
    m_f.nav = PageTest::showOnNavigator(page, QSize(900, 760));
    const auto held = fill(page, text, Entry(entry), {QStringLiteral("entryAge")});
    submitAndCheck(page, department, held, NewPatient::parseAge(held.value(QStringLiteral("entryAge"))).has_value());
}

// ---- The patient list's search ----------------------------------------------------

void TestHostileInputRegistry::patientSearch()
{
    QFETCH(QString, department);
    QFETCH(QString, text);
    QFETCH(int, entry);
    const QString table = patientTable(department);
    // Each branch has a patient named after every text, and one plain name;
    // the other registry has the same patients, which no search may list.
    QStringList names{QStringLiteral("Ana Reyes")};
    for (const Hostile::Text &t : Hostile::texts())
        if (t.text.size() <= 255)
            names << t.text;
    for (const QString &registry : {QStringLiteral("patientinfo"), QStringLiteral("opticalPatientInfo")})
        for (const QString &branch : {QStringLiteral("North"), QStringLiteral("South")})
            for (const QString &name : names)
                m_f.db().exec(QStringLiteral("INSERT INTO %3 (name, nickname, branch) VALUES (%1, '%3', '%2')")
                                  .arg(Hostile::sqlText(name), branch, registry));

    PageTest::signIn(QStringLiteral("Receptionist"), department, {"North"}, {"North"});
    auto *page = new AllPatients;
    m_f.nav = PageTest::showOnNavigator(page);
    QVERIFY(PageTest::waitUntil([page] { return !page->isLoading() && !page->patients().isEmpty(); }));
    QCOMPARE(page->selectedBranch(), QStringLiteral("North"));

    QWidget *search = Hostile::field(page, QStringLiteral("searchField"));
    QVERIFY(search);
    Hostile::enter(search, text, Entry(entry));
    const QString held = Hostile::expected(text, Entry(entry), Hostile::freeText());
    QCOMPARE(Hostile::shown(search), held);
    QTest::keyClick(search, Qt::Key_Return);
    const QString searched = held.trimmed();
    QVERIFY(PageTest::waitUntil([page, &searched] {
        return !page->isLoading() && page->searchText().value_or(QString()) == searched;
    }));
    PageTest::waitUntil([page] { return !page->isLoading(); });

    QList<qint64> listed;
    for (const AllPatients::Patient &p : page->patients()) {
        // Never a patient of another branch.
        QCOMPARE(p.value(QStringLiteral("branch")), QStringLiteral("North"));
        QCOMPARE(p.value(QStringLiteral("nickname")), table); // never the other registry's
        listed << p.value(QStringLiteral("PatientID")).toLongLong();
    }
    // Exactly what the name LIKE with the text as a bound value selects
    // (% and _ keep their meaning there, as the patient list's rule says).
    QList<qint64> wanted;
    const QString where = searched.isEmpty() ? QString()
                                             : QStringLiteral(" AND name LIKE CONCAT('%', %1, '%')").arg(Hostile::sqlText(searched));
    for (const auto &row : m_f.db().rows(QStringLiteral("SELECT PatientID FROM %1 WHERE branch LIKE '%North%'").arg(table) +
                                         where + QStringLiteral(" ORDER BY PatientID DESC LIMIT 50")))
        wanted << row.first()->toLongLong();
    QCOMPARE(listed, wanted);
    // A text that is no LIKE pattern of its own finds its namesake.
    const bool plain = !searched.contains(QLatin1Char('\\')) && !searched.isEmpty();
    if (plain && names.contains(held)) {
        const QString id = m_f.db().scalar(QStringLiteral("SELECT PatientID FROM %1 WHERE branch = 'North' "
                                                          "AND name = BINARY %2").arg(table, Hostile::sqlText(held)));
        QVERIFY(listed.contains(id.toLongLong()));
    }
}

QTEST_MAIN(TestHostileInputRegistry)
#include "test_hostile_input_registry.moc"
