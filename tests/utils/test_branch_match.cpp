/*
 * Tests the branch filter twice: as the text of its LIKE pattern, and by what the server finds
 * with it. One database serves the whole run; initTestCase() fills it with the fixture lists, and
 * each data row then binds a pattern into a query and compares the ids found. Slashes are put
 * around both the stored list and the name sought, so a name matches only as a whole entry.
 */
#include "infra/sql_params.h"
#include "utils/branch_match.h"

#include "support/test_db.h"

#include <QTest>

#include <memory>

// The whole-name branch filter, as the server evaluates it: a table of branch
// lists and which of them a chosen branch must find.
class TestBranchMatch final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }

    void patternEscapesWildcards_data();
    void patternEscapesWildcards();
    void matchesWholeNamesOnly_data();
    void matchesWholeNamesOnly();

private:
    std::unique_ptr<TestDatabase> m_db;
};

namespace {

// The branch lists of the fixture patients, by PatientID.
const QStringList kLists{
    QStringLiteral("North"),            // 1
    QStringLiteral("Northgate"),        // 2
    QStringLiteral("South/Northgate"),  // 3
    QStringLiteral("South/North"),      // 4
    QStringLiteral("North/South"),      // 5
    QStringLiteral("East/North/West"),  // 6
    QStringLiteral("50%_off"),          // 7
    QStringLiteral("50xyoff"),          // 8
    QStringLiteral("50%Aoff/South"),    // 9
    QStringLiteral("Back\\Office"),     // 10
    QStringLiteral("BackxOffice"),      // 11
    QStringLiteral("north"),            // 12: the collation ignores case, as elsewhere
    QString(),                          // 13: no branch list at all (NULL)
};

} // namespace

// PatientID is the list index plus one, so moving an entry in kLists changes the ids expected
// below.
void TestBranchMatch::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    for (int i = 0; i < kLists.size(); ++i) {
        QString value = kLists.at(i);
        // The server reads a backslash in a quoted text as an escape; undoubled, Back\Office would
        // be stored as BackOffice.
        value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        // A null QString becomes SQL NULL, not an empty text.
        m_db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, branch) VALUES (%1, 'P%1', %2)")
                       .arg(i + 1)
                       .arg(kLists.at(i).isNull() ? QStringLiteral("NULL") : QStringLiteral("'") + value + QStringLiteral("'")));
    }
}

void TestBranchMatch::patternEscapesWildcards_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain") << "North" << "%/North/%";
    // In the pattern itself a single backslash stands before % and _, which makes LIKE take them
    // literally.
    QTest::newRow("percent and underscore") << "50%_off" << "%/50\\%\\_off/%";
    QTest::newRow("backslash") << "Back\\Office" << "%/Back\\\\Office/%";
    QTest::newRow("quote stays for the parameter text") << "O'Hara" << "%/O'Hara/%";
    QTest::newRow("empty") << "" << "%//%";
}

void TestBranchMatch::patternEscapesWildcards()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QCOMPARE(BranchMatch::pattern(name), pattern);
    QCOMPARE(BranchMatch::condition(), QStringLiteral("CONCAT('/', branch, '/') LIKE :branch"));
}

void TestBranchMatch::matchesWholeNamesOnly_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("ids");
    // List 4 is compared as /South/North/, which contains /North/; list 2 as /Northgate/, which
    // does not.
    QTest::newRow("North: alone, first, last, middle; never Northgate") << "North" << "1,4,5,6,12";
    QTest::newRow("Northgate") << "Northgate" << "2,3";
    QTest::newRow("South") << "South" << "3,4,5,9";
    // Unescaped, the same name would also find lists 8 and 9, as % and _ would match "xy" and
    // "%A".
    QTest::newRow("% and _ match only themselves") << "50%_off" << "7";
    // Unescaped, the _ would match the x of list 8.
    QTest::newRow("_ alone is no wildcard") << "50_yoff" << "";
    QTest::newRow("backslash matches only itself") << "Back\\Office" << "10";
    QTest::newRow("a part of a name finds nothing") << "orth" << "";
}

void TestBranchMatch::matchesWholeNamesOnly()
{
    QFETCH(QString, branch);
    QFETCH(QString, ids);
    // Written into the statement as the database service writes it.
    const QString sql = SqlParams::bind(
        QStringLiteral("SELECT GROUP_CONCAT(PatientID ORDER BY PatientID) FROM patientinfo WHERE ") +
            BranchMatch::condition(),
        {{QStringLiteral("branch"), BranchMatch::pattern(branch)}});
    const QString found = m_db->scalar(sql);
    // GROUP_CONCAT over no rows is NULL, which scalar() gives as "NULL"; it stands for an empty id
    // list here. List 13 is not found by any name, since CONCAT with NULL is NULL.
    QCOMPARE(found == QLatin1String("NULL") ? QString() : found, ids);
}

QTEST_GUILESS_MAIN(TestBranchMatch)
#include "test_branch_match.moc"
