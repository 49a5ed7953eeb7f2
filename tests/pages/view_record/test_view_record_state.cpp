/*
 * Drives ViewRecordState directly, with a bare QWidget as its page, and checks the values it holds
 * after each step. The session and selected-patient stores are opened once and shared by all
 * tests, while the page is new for each data row. makeState() builds a state from what the stores
 * hold at that moment, so session values have to be set before it is called. The sale tests then
 * write to the state's text fields and read the amounts that follow, and the last test runs
 * changes through the state's guard.
 */
#include "infra/change_gate.h"
#include "pages/view_record/view_record_state.h"
#include "support/held_change.h"
#include "utils/format.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/stock_keys.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The viewer's shared state without a server: what it reads from the
// session, its sale-field listeners, and the one-change-at-a-time guard the
// later dialogs build on.
class TestViewRecordState final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    // Runs after every row, also one that ended early at a failed QCOMPARE, so a date pinned by
    // one row never reaches the next.
    void cleanup() { Format::setTodayForTests(std::nullopt); }

    void startsFromTheSession_data();
    void startsFromTheSession();
    void frameFields_data();
    void frameFields();
    void lensQuantityFillsTheAmount_data();
    void lensQuantityFillsTheAmount();
    void fieldTextFollowsItsEdits();
    void oneChangeAtATime();

private:
    // With no department given, the state takes the one in the session.
    std::unique_ptr<ViewRecordState> makeState(std::optional<QString> department = std::nullopt);

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_page;
};

void TestViewRecordState::initTestCase()
{
    // Keeps standard paths away from the user's real files; the preferences themselves go to the
    // temporary folder, which is removed along with this object.
    QStandardPaths::setTestModeEnabled(true);
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init();
    SelectedPatient::init();
}

void TestViewRecordState::init()
{
    // The session is shared by all rows. A department left over from an earlier row would break
    // the row that expects none. The selected patient is not cleared here, so a test that depends
    // on it sets it itself.
    AccInfo::acc->clear();
    m_page = std::make_unique<QWidget>();
}

std::unique_ptr<ViewRecordState> TestViewRecordState::makeState(std::optional<QString> department)
{
    // The page owns its state; here the test does.
    auto state = std::make_unique<ViewRecordState>(std::move(department), m_page.get());
    // The unique_ptr has to be the sole owner. If the page kept the state as a child and died
    // first, the pointer would delete it a second time.
    state->setParent(nullptr);
    return state;
}

void TestViewRecordState::startsFromTheSession_data()
{
    QTest::addColumn<QString>("sessionDepartment"); // null: no key
    QTest::addColumn<QString>("given");             // null: none given
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("recordTable");
    QTest::addColumn<QString>("encoder");
    QTest::newRow("session Dental") << "Dental" << QString() << "Dental" << "TreatmentRecord" << "dentist";
    QTest::newRow("session Optical") << "Optical" << QString() << "Optical" << "opticalTreatmentRecord"
                                     << "optometrist";
    // Without the key the department is the text "null", not an empty string, and it goes with the
    // optical table and encoder column.
    QTest::newRow("no session department") << QString() << QString() << "null" << "opticalTreatmentRecord"
                                           << "optometrist";
    QTest::newRow("given Optical over session Dental") << "Dental" << "Optical" << "Optical"
                                                       << "opticalTreatmentRecord" << "optometrist";
    // The given department decides the table too: session Optical with Dental given must yield
    // TreatmentRecord and dentist.
    QTest::newRow("given Dental over session Optical") << "Optical" << "Dental" << "Dental" << "TreatmentRecord"
                                                       << "dentist";
}

void TestViewRecordState::startsFromTheSession()
{
    QFETCH(QString, sessionDepartment);
    QFETCH(QString, given);
    QFETCH(QString, department);
    QFETCH(QString, recordTable);
    QFETCH(QString, encoder);
    Format::setTodayForTests(QDate(2025, 1, 5));
    // A null column leaves the key absent, which differs from storing an empty text.
    if (!sessionDepartment.isNull())
        AccInfo::acc->setString(SessionKeys::department, sessionDepartment);
    AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
    SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("42"));
    // A null column must become an empty optional. An optional holding a null string would count
    // as a department given, and departmentGiven would be true.
    auto state = makeState(given.isNull() ? std::nullopt : std::optional<QString>(given));
    QCOMPARE(state->department, department);
    QCOMPARE(state->departmentGiven, !given.isNull());
    QCOMPARE(state->recordTable(), recordTable);
    QCOMPARE(state->encoderColumn(), encoder);
    QCOMPARE(state->pxIdText, QStringLiteral("42"));
    QVERIFY(state->isAdmin);
    // A new state counts as loading before any load has begun; ViewerTest::waitLoaded waits for
    // this flag to drop.
    QVERIFY(state->isLoading);
    QCOMPARE(state->dateText.text(), QStringLiteral("Jan 5, 2025"));
    QCOMPARE(state->recordBranch, QStringLiteral("Branch"));
    QCOMPARE(state->lensTypeChoice, StockKeys::kSelect);
    QCOMPARE(state->additionChoice, StockKeys::kSelect);
    QCOMPARE(state->frameNotFoundColor, QColor(Qt::white));
    QVERIFY(!state->isDialOpen());
    // No name was put in the session after init() cleared it, so the encoder is the text "null" as
    // well.
    QCOMPARE(ViewRecordState::encoderName(), QStringLiteral("null"));
    // The session department itself is never changed.
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department),
             sessionDepartment.isNull() ? std::nullopt : std::optional<QString>(sessionDepartment));
}

void TestViewRecordState::frameFields_data()
{
    QTest::addColumn<bool>("searched");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("amount");
    // 2 x 1500 is written as 3000.0: the amount keeps one decimal even when it is whole.
    QTest::newRow("found: quantity times price") << true << true << "2" << "3000.0";
    QTest::newRow("a whole price keeps .0") << true << true << "1" << "1500.0";
    // 2.5 is not rounded or cut to 2; the amount stays as typed.
    QTest::newRow("not a whole number: unchanged") << true << true << "2.5" << "typed";
    QTest::newRow("empty: unchanged") << true << true << "" << "typed";
    QTest::newRow("not found: unchanged") << true << false << "2" << "typed";
    QTest::newRow("not searched: unchanged") << false << true << "2" << "typed";
}

void TestViewRecordState::frameFields()
{
    QFETCH(bool, searched);
    QFETCH(bool, found);
    QFETCH(QString, quantity);
    QFETCH(QString, amount);
    auto state = makeState(QStringLiteral("Optical"));
    // The number goes in first, because changing it empties the quantity and the amount, as the
    // end of this test shows.
    state->frameNumberText.setText(QStringLiteral("FR-1001"));
    // Starting from 9 makes the later quantity a real change of text in every row, the empty one
    // included.
    state->frameQuantityText.setText(QStringLiteral("9"));
    state->frameAmountText.setText(QStringLiteral("typed"));
    // The flags and the price must be in place before the quantity changes, since that edit is
    // what works out the amount.
    state->frameSearched = searched;
    state->frameFound = found;
    state->price = 1500;
    state->frameQuantityText.setText(quantity);
    QCOMPARE(state->frameAmountText.text(), amount);

    // A new frame number voids the quantity and amount.
    state->frameNumberText.setText(QStringLiteral("FR-1002"));
    // This must hold in every row, whether the frame was searched and found or not.
    QCOMPARE(state->frameQuantityText.text(), QString());
    QCOMPARE(state->frameAmountText.text(), QString());
}

void TestViewRecordState::lensQuantityFillsTheAmount_data()
{
    QTest::addColumn<QString>("lensPrice");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("amount");
    QTest::newRow("3 x 250") << "250" << "3" << "750.0";
    // Unlike the frame's numeric price, the lens price is text and may have decimals: 2 x 99.75 =
    // 199.5.
    QTest::newRow("2 x 99.75") << "99.75" << "2" << "199.5";
    QTest::newRow("price not a number: unchanged") << "" << "3" << "typed";
    QTest::newRow("quantity not whole: unchanged") << "250" << "x" << "typed";
}

void TestViewRecordState::lensQuantityFillsTheAmount()
{
    QFETCH(QString, lensPrice);
    QFETCH(QString, quantity);
    QFETCH(QString, amount);
    auto state = makeState(QStringLiteral("Optical"));
    state->lensAmountText.setText(QStringLiteral("typed"));
    // Both flags are true in every row, so only an unreadable price or quantity can leave the
    // amount as typed.
    state->lensSearched = true;
    state->lensFound = true;
    state->lensPrice = lensPrice;
    state->lensQuantityText.setText(quantity);
    QCOMPARE(state->lensAmountText.text(), amount);
}

void TestViewRecordState::fieldTextFollowsItsEdits()
{
    auto state = makeState(QStringLiteral("Dental"));
    state->procedureText.setText(QStringLiteral("Cleaning"));
    // Two dialogs showing the same field show the same text.
    QLineEdit first;
    QLineEdit second;
    state->procedureText.bind(&first);
    state->procedureText.bind(&second);
    QCOMPARE(first.text(), QStringLiteral("Cleaning"));
    // The keys land after the text that bind() put in, and the edit must travel from this line
    // edit to the state and on to the other one.
    QTest::keyClicks(&first, QStringLiteral(" and polish"));
    QCOMPARE(state->procedureText.text(), QStringLiteral("Cleaning and polish"));
    QCOMPARE(second.text(), QStringLiteral("Cleaning and polish"));
    // The opposite direction: a change made on the state must reach the bound line edits.
    state->procedureText.clear();
    QCOMPARE(first.text(), QString());
}

void TestViewRecordState::oneChangeAtATime()
{
    auto state = makeState(QStringLiteral("Dental"));
    // Attached before the first change, so that it records the start as well as the end.
    QSignalSpy changing(state.get(), &ViewRecordState::changingChanged);
    {
        HeldChange change(state.get());
        QVERIFY(state->isChanging());
        // A second change of this viewer runs nothing while the first runs.
        bool ran = false;
        StoredChange::Steps second{.store = [&ran] {
            ran = true;
            return StoredChange::statement(QStringLiteral("SELECT 1"));
        }};
        // The refused change reports Gone, and its store step is never called.
        QCOMPARE(runTask(state->change(std::move(second))), StoredChange::Outcome::Gone);
        QVERIFY(!ran);
        // The refusal must not reset the flag that belongs to the change still running.
        QVERIFY(state->isChanging());
        QCOMPARE(change.release(), StoredChange::Outcome::Stored);
        QVERIFY(!state->isChanging());
    }
    // One signal for the start and one for the end; a refused change that announced itself would
    // add more.
    QCOMPARE(changing.size(), 2);
    QCOMPARE(changing.at(0).at(0).toBool(), true);
    QCOMPARE(changing.at(1).at(0).toBool(), false);

    // A change that outlives its state ends quietly, and lets the pass go.
    auto gone = makeState(QStringLiteral("Dental"));
    HeldChange orphan(gone.get());
    // The state is deleted while its change is still held. The release below must still report
    // Stored without needing the state.
    gone.reset();
    QCOMPARE(orphan.release(), StoredChange::Outcome::Stored);
    // The gate is asked without any state, so a pass left behind here would still count as busy
    // after this viewer is gone.
    QVERIFY(!ChangeGate::busy());
}

QTEST_MAIN(TestViewRecordState)
#include "test_view_record_state.moc"
