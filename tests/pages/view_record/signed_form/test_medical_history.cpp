/*
 * Drives the medical history page against a real database and checks three things: the SQL it
 * sends, the rows it leaves and the widgets and messages it shows. A test usually seeds rows
 * first, because opening the page already runs its load, then changes the page's state directly or
 * by clicks, and waits until the page is idle before it compares. The test's own SQL goes through
 * m_f.db, while the page's statements are read back from m_f.recorder, so the two do not mix. Some
 * tests alter the table itself and note this in m_renamed and m_widened, from which cleanup()
 * restores the schema for the next test.
 */
#include "infra/change_gate.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/shared_pref/selected_patient.h"

#include "../viewer_test.h"
#include "medical_history_test.h"

#include <QPushButton>

using namespace FormTest;
using namespace HistoryTest;

// The medical history against the real server: the statements' parameters
// column by column, the load's reading of stored values, the check before a
// store, the answer handlers, the lock of a stored questionnaire, and the
// failures of the load, the store and the reload.
class TestMedicalHistory final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void insertThenUpdateEveryColumn();
    void load_data();
    void load();
    void validateForm_data();
    void validateForm();
    void handlersThroughTheValuesSent();
    void chosenRadioChangesNothing();
    void lockMatrix_data();
    void lockMatrix();
    void lockedPageScrollsUnderTheWheel_data();
    void lockedPageScrollsUnderTheWheel();
    void doubleClickStoresOneRow();
    void failures_data();
    void failures();
    void failedUpdateKeepsTheEdits();
    void backArrowDuringUpdate();
    void dialOpensThePage();

private:
    Fixture m_f;
    // Built from m_f, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    Pages m_pages{m_f};
    // Name of the column a test has turned into VARCHAR, empty when there is none. cleanup() puts
    // this name into its ALTER TABLE.
    QString m_widened;
    // True while the table is called historyGone. It is set right after the rename, so that a
    // check failing later still gets the table its name back.
    bool m_renamed = false;
};

// Qt Test runs this before each test function and each data row. Tests count rows and expect exact
// numbers, so the table has to start empty.
void TestMedicalHistory::init()
{
    m_f.reset();
    m_f.db->exec(QStringLiteral("DELETE FROM medicalHistory"));
}

// Runs after a failed test as well, so it assumes nothing about how far the test got. The order
// matters: the table needs its old name back before the DELETE and the ALTER can find it.
void TestMedicalHistory::cleanup()
{
    m_pages.close();
    m_f.cleanup();
    // IF EXISTS, because just one test creates this trigger, and that test drops it itself when it
    // gets far enough.
    m_f.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_history_update"));
    if (m_renamed)
        m_f.db->exec(QStringLiteral("RENAME TABLE historyGone TO medicalHistory"));
    if (!m_widened.isEmpty()) {
        // The rows go before the type does: a text such as 'true' left in the column could make
        // the change back to TINYINT fail.
        m_f.db->exec(QStringLiteral("DELETE FROM medicalHistory"));
        m_f.db->exec(QStringLiteral("ALTER TABLE medicalHistory MODIFY %1 TINYINT(1) NULL").arg(m_widened));
    }
    m_renamed = false;
    m_widened.clear();
}

namespace {

// Neighbouring columns never share a value: the answers cycle through
// yes, no and unanswered (starting at `shift`), the texts hold quotes,
// backslashes, other parameters' names, an emoji and blanks.
void distinctState(MedicalHistoryState *s, int shift, const QString &tag)
{
    // The shift moves every answer to another value. With shift 0 the first three columns get yes,
    // no, unanswered; with shift 1 they get no, unanswered, yes. An update from one state to the
    // other therefore has to change each answer column.
    const QStringList answers = answerColumns();
    for (qsizetype i = 0; i < answers.size(); ++i) {
        static const Answer cycle[] = {Answer::Yes, Answer::No, Answer::Unanswered};
        s->answers[answers[i]] = cycle[(i + shift) % 3];
    }
    // One text for each text column, in the order of textColumns(); the loop below indexes that
    // list, so there must not be more texts here than columns. A value like ":illness " would come
    // out damaged if parameters were filled in one after another by plain text replacement. The
    // empty text and ":illnessText" carry no tag and so stay the same in both states.
    const QStringList texts{QStringLiteral("O'Hara ") + tag, QStringLiteral("C:\\clinic\\") + tag,
                            QStringLiteral(":illness ") + tag, QStringLiteral(":bloodType ") + tag,
                            QStringLiteral("tooth \U0001F9B7 ") + tag, QStringLiteral("  both ends  ") + tag + "  ",
                            QString(), QStringLiteral(":illnessText"), QStringLiteral(" :pxID ") + tag};
    for (qsizetype i = 0; i < texts.size(); ++i)
        s->texts[textColumns()[i]] = texts[i];
}

// What the row must hold for that state, column by column after signature.
QList<std::optional<QString>> expectedRow(const MedicalHistoryState *s)
{
    // Index i of the result belongs to columns()[i] and to index i + 2 of a row read from the
    // table, after PatientID and signature. That is why the answers come first and the texts
    // second.
    QList<std::optional<QString>> row;
    for (const QString &c : answerColumns()) {
        const Answer a = s->answer(c);
        // An unanswered question is NULL, which is nullopt here. An empty text is different: it is
        // expected as an empty string and not as NULL.
        row << (a == Answer::Yes ? std::optional<QString>(QStringLiteral("1"))
                : a == Answer::No ? std::optional<QString>(QStringLiteral("0"))
                                  : std::nullopt);
    }
    for (const QString &c : textColumns())
        row << s->texts.value(c);
    return row;
}

// Each column's value as the statement carries it.
QStringList literals(const MedicalHistoryState *s)
{
    // Same order as expectedRow(), but in the form of the SQL text: yes is TRUE here and "1" in
    // the row read back. Whether a text was escaped rightly shows in the stored row, since this
    // side builds on SqlParams::literal.
    QStringList out;
    for (const QString &c : answerColumns()) {
        const Answer a = s->answer(c);
        out << (a == Answer::Yes ? "TRUE" : a == Answer::No ? "FALSE" : "NULL");
    }
    for (const QString &c : textColumns())
        out << SqlParams::literal(s->texts.value(c));
    return out;
}

QString expectedInsert(const MedicalHistoryState *s, const QString &signature)
{
    // The patient number is written out, so the comparison holds only while kPatient is 7. The
    // signature stands between quotes without escaping, which is enough for a byte list such as
    // [9, 9].
    return QStringLiteral("INSERT INTO medicalHistory (PatientID, signature, ") + columns().join(QLatin1String(", "))
           + QStringLiteral(") VALUES (7, '") + signature + QStringLiteral("', ")
           + literals(s).join(QLatin1String(", ")) + QStringLiteral(");");
}

QString expectedUpdate(const MedicalHistoryState *s)
{
    // Pairs the value at index i with columns()[i]. The signature is not among the items, so an
    // update must leave it alone, and the WHERE names just the patient, so all of that patient's
    // rows change together.
    const QStringList values = literals(s);
    QStringList items;
    for (qsizetype i = 0; i < values.size(); ++i)
        items << columns()[i] + QStringLiteral(" = ") + values[i];
    return QStringLiteral("UPDATE medicalHistory SET ") + items.join(QLatin1String(", "))
           + QStringLiteral(" WHERE PatientID = 7;");
}

} // namespace

void TestMedicalHistory::insertThenUpdateEveryColumn()
{
    MedicalHistory *page = m_pages.open();
    MedicalHistoryState *s = page->state();
    distinctState(s, 0, QStringLiteral("first"));
    sign(page->pad());
    // Taken before the store, because a page with a stored signature has no pad any more.
    const QByteArray png = page->pad()->capturePng();
    // Drops the SELECT of the opening load, so that statement 0 is the INSERT and statement 1 the
    // reload that follows it.
    m_f.recorder->clear();
    // Straight to the store: the cycle leaves answers open that the check
    // would ask for.
    s->insertMedicalHistory(kPatient, png);
    QVERIFY(Pages::waitIdle(page));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Save successful!"));

    const QString signature = SqlParams::byteListText(png);
    QCOMPARE(m_f.recorder->statements().value(0), expectedInsert(s, signature));
    QCOMPARE(m_f.recorder->statements().value(1), QStringLiteral("SELECT * FROM medicalHistory WHERE PatientID = 7;"));
    auto rows = m_pages.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(0), std::optional<QString>(QStringLiteral("7")));
    QCOMPARE(rows[0].value(1), std::optional<QString>(signature));
    // A copy of the values, needed after this page and its state have been closed.
    const QList<std::optional<QString>> first = expectedRow(s);
    // Columns 0 and 1 of the row are PatientID and signature, hence the offset of 2. The column's
    // name is the failure message, as the index alone would say little.
    for (qsizetype i = 0; i < first.size(); ++i)
        QVERIFY2(rows[0][i + 2] == first[i], qPrintable(columns()[i]));
    QVERIFY(s->hasRecord);
    QVERIFY(shows(page, QStringLiteral("storedSignature")));

    // A second row for the same patient, then an administrator's update:
    // every column of both follows, the signatures stay byte for byte.
    m_pages.seed(QStringLiteral("[9, 9]"), {{QStringLiteral("goodHealth"), QStringLiteral("0")}});
    // page and s both come from the page closed here, so both are fetched again before their next
    // use.
    m_pages.close();
    page = m_pages.open(true);
    s = page->state();
    QCOMPARE(expectedRow(s), first); // the first row returned is the one stored by the page
    distinctState(s, 1, QStringLiteral("second"));
    m_f.recorder->clear();
    s->updateMedicalHistory(kPatient);
    QVERIFY(Pages::waitIdle(page));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Update successful!"));
    QCOMPARE(m_f.recorder->statements().value(0), expectedUpdate(s));
    rows = m_pages.rows();
    QCOMPARE(rows.size(), 2);
    const QList<std::optional<QString>> second = expectedRow(s);
    // Guards the test itself: if the two states were equal, an update that changed nothing would
    // pass the checks below.
    QVERIFY(second != first);
    // Both rows have the same PatientID and get the same answers, so the signature is what tells
    // them apart and shows that neither was overwritten.
    QCOMPARE(rows[0].value(1), std::optional<QString>(signature));
    QCOMPARE(rows[1].value(1), std::optional<QString>(QStringLiteral("[9, 9]")));
    for (const auto &row : rows) {
        QCOMPARE(row.value(0), std::optional<QString>(QStringLiteral("7")));
        for (qsizetype i = 0; i < second.size(); ++i)
            QVERIFY2(row[i + 2] == second[i], qPrintable(columns()[i]));
    }
}

// Just 1 and 0 count as an answer; 2, NULL and any text given here must load as unanswered without
// an error. TINYINT(1) can hold the 2, because the 1 is a display width and not a limit. The two
// text rows need the column widened first.
void TestMedicalHistory::load_data()
{
    QTest::addColumn<QString>("stored"); // goodHealth as an SQL literal
    QTest::addColumn<bool>("widen");     // goodHealth as VARCHAR first
    QTest::addColumn<int>("answer");

    QTest::newRow("1") << "1" << false << int(Answer::Yes);
    QTest::newRow("0") << "0" << false << int(Answer::No);
    QTest::newRow("2") << "2" << false << int(Answer::Unanswered);
    QTest::newRow("NULL") << "NULL" << false << int(Answer::Unanswered);
    QTest::newRow("empty text") << "''" << true << int(Answer::Unanswered);
    QTest::newRow("true") << "'true'" << true << int(Answer::Unanswered);
}

void TestMedicalHistory::load()
{
    QFETCH(QString, stored);
    QFETCH(bool, widen);
    QFETCH(int, answer);
    // Must come before the seeding, since the number column is no place for '' or 'true'.
    if (widen) {
        m_f.db->exec(QStringLiteral("ALTER TABLE medicalHistory MODIFY goodHealth VARCHAR(8) NULL"));
        m_widened = QStringLiteral("goodHealth");
    }
    // Texts left NULL, one given; the neighbour answer set.
    m_pages.seed(signatureText(), {{QStringLiteral("goodHealth"), stored},
                                   {QStringLiteral("medTreatment"), QStringLiteral("1")},
                                   {QStringLiteral("bloodType"), QStringLiteral("' AB '")}});
    MedicalHistory *page = m_pages.open();
    MedicalHistoryState *s = page->state();
    // Statement 0 is the load's SELECT although a row was seeded just before: what the test sends
    // through m_f.db is not recorded.
    QCOMPARE(m_f.recorder->statements().value(0), QStringLiteral("SELECT * FROM medicalHistory WHERE PatientID = 7;"));
    QCOMPARE(int(s->answer(QStringLiteral("goodHealth"))), answer);
    QCOMPARE(s->answer(QStringLiteral("medTreatment")), Answer::Yes);
    QCOMPARE(s->answer(QStringLiteral("illness")), Answer::Unanswered);
    // The blanks at both ends belong to the value and must survive the load.
    QCOMPARE(s->texts.value(QStringLiteral("bloodType")), QStringLiteral(" AB "));
    // A text column left NULL reads as empty. The comparison treats a null QString and an empty
    // one as equal.
    QCOMPARE(s->texts.value(QStringLiteral("physBranch")), QString(""));
    QVERIFY(s->hasRecord);
    QVERIFY(!MessageLog::instance().contains(QStringLiteral("An error has occurred")));
    auto *yes = find<QRadioButton>(page, QStringLiteral("goodHealthYes"));
    auto *no = find<QRadioButton>(page, QStringLiteral("goodHealthNo"));
    // With an unanswered question both comparisons expect false, so neither radio of the pair may
    // be on.
    QCOMPARE(yes->isChecked(), answer == int(Answer::Yes));
    QCOMPARE(no->isChecked(), answer == int(Answer::No));
    QCOMPARE(find<QLineEdit>(page, QStringLiteral("bloodType"))->text(), QStringLiteral(" AB "));
}

// Each row starts from a completely filled form and applies its changes to that. Rows with several
// gaps fix the order of the check: physician first, then the unfilled fields, then the text for
// "Others", and the signature last. Only the first gap found is reported.
void TestMedicalHistory::validateForm_data()
{
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QStringList>("changes"); // "column=value": Y, N, U for answers, else a text
    QTest::addColumn<bool>("padSigned");
    QTest::addColumn<bool>("isUpdate");
    QTest::addColumn<QString>("message");     // empty: it passes

    const QString fill = QStringLiteral("Make sure all fields are filled up");
    const QString other = QStringLiteral("'Other' allergy not specified");
    QTest::newRow("complete and signed") << "Female" << QStringList{} << true << false << "";
    QTest::newRow("no physician") << "Female" << QStringList{"physBranch="} << true << false
                                  << "No doctor name and/or branch";
    // The check asks for a text that is not empty and does not trim it, so a single blank counts
    // as filled. The rows for blood pressure, the "If so" texts and "Others" expect the same.
    QTest::newRow("a physician of one blank") << "Female" << QStringList{"physBranch= "} << true << false << "";
    QTest::newRow("no physician comes before the rest")
        << "Female" << QStringList{"physBranch=", "goodHealth=U", "alrgOthers=Y"} << false << false
        << "No doctor name and/or branch";
    QTest::newRow("question 7 unanswered") << "Female" << QStringList{"drugs=U"} << true << false << fill;
    QTest::newRow("no blood type") << "Female" << QStringList{"bloodType="} << true << false << fill;
    QTest::newRow("blood pressure of blanks") << "Female" << QStringList{"bloodPressure=  "} << true << false << "";
    QTest::newRow("bleeding time and marks optional")
        << "Female" << QStringList{"bleedingTime=", "highBlood=U"} << true << false << "";
    QTest::newRow("Female, pills unanswered") << "Female" << QStringList{"pills=U"} << true << false << fill;
    // The sex is compared as written: "female" is not "Female", so item 10 is not asked for, just
    // as for "Male".
    QTest::newRow("female in lower case") << "female" << QStringList{"pregnant=U", "pills=U"} << true << false << "";
    QTest::newRow("Male, item 10 unanswered")
        << "Male" << QStringList{"pregnant=U", "nursing=U", "pills=U"} << true << false << "";
    // A yes in one of these four questions makes its text required. The first row of each pair
    // changes the answer alone and relies on fillRequired() leaving the text empty; the second
    // adds a blank, which is enough to pass.
    for (const auto &[question, text] : {std::pair{"medTreatment", "treatmentText"}, {"illness", "illnessText"},
                                         {"hospitalized", "hospitalizedText"}, {"medication", "medicationText"}}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 yes without its text").arg(question)))
            << "Female" << QStringList{QString::fromLatin1(question) + "=Y"} << true << false << fill;
        QTest::newRow(qPrintable(QStringLiteral("%1 yes with a blank").arg(question)))
            << "Female" << QStringList{QString::fromLatin1(question) + "=Y", QString::fromLatin1(text) + "= "} << true
            << false << "";
    }
    QTest::newRow("Others marked, no text") << "Female" << QStringList{"alrgOthers=Y"} << true << false << other;
    QTest::newRow("Others marked, a blank") << "Female" << QStringList{"alrgOthers=Y", "alrgOthersText= "} << true
                                            << false << "";
    QTest::newRow("Others taken off, no text") << "Female" << QStringList{"alrgOthers=N"} << true << false << "";
    // Three gaps at once: the unanswered question, the missing text for "Others" and the missing
    // signature. The expected message shows which is found first.
    QTest::newRow("an unfilled field comes before Others")
        << "Female" << QStringList{"goodHealth=U", "alrgOthers=Y"} << false << false << fill;
    QTest::newRow("Others comes before the signature")
        << "Female" << QStringList{"alrgOthers=Y"} << false << false << other;
    QTest::newRow("not signed") << "Female" << QStringList{} << false << false << "Form is not signed";
    QTest::newRow("an update does not look at the pad") << "Female" << QStringList{} << false << true << "";
}

void TestMedicalHistory::validateForm()
{
    QFETCH(QString, sex);
    QFETCH(QStringList, changes);
    QFETCH(bool, padSigned);
    QFETCH(bool, isUpdate);
    QFETCH(QString, message);
    MedicalHistory *page = m_pages.open(false, sex);
    MedicalHistoryState *s = page->state();
    fillRequired(s);
    for (const QString &change : changes) {
        // Splits at the first equals sign: "drugs=U" gives drugs and U, and "physBranch=" gives an
        // empty value, which clears the text. Any further equals sign would stay in the value.
        const QString column = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        // The column's name decides between the two maps. For an answer, anything other than Y or
        // N means unanswered, so a typing error in a data row would act like U.
        if (answerColumns().contains(column))
            s->answers[column] = value == "Y" ? Answer::Yes : value == "N" ? Answer::No : Answer::Unanswered;
        else
            s->texts[column] = value;
    }
    if (padSigned)
        sign(page->pad());
    QCOMPARE(page->validateForm(isUpdate), message.isEmpty());
    // Counts every message since the page was opened: a failed check shows exactly one, however
    // many gaps the form has, and a passed check shows none.
    QCOMPARE(MessageLog::instance().entries().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(Fixture::lastBar().text, message);
        QVERIFY(!Fixture::lastBar().plainStyle);
    }
}

void TestMedicalHistory::handlersThroughTheValuesSent()
{
    // Opened as "Male", so the save goes through although pregnant and pills stay unanswered; the
    // expected list below has NULL for both.
    MedicalHistory *page = m_pages.open(false, QStringLiteral("Male"));
    MedicalHistoryState *s = page->state();
    auto *treatment = find<QLineEdit>(page, QStringLiteral("treatmentText"));
    QVERIFY(!treatment->isVisible());
    // Question 2: yes shows its "If so" line; no empties and hides it; yes
    // again shows it empty.
    click(page, QStringLiteral("medTreatmentYesWord"));
    QVERIFY(treatment->isVisible());
    PageTest::type(treatment, QStringLiteral("asthma"));
    QCOMPARE(s->texts.value(QStringLiteral("treatmentText")), QStringLiteral("asthma"));
    // The text is emptied here and not merely hidden, which shows when yes brings the line back
    // two steps further on.
    click(page, QStringLiteral("medTreatmentNo"));
    QVERIFY(!treatment->isVisible());
    click(page, QStringLiteral("medTreatmentYes"));
    QVERIFY(treatment->isVisible());
    QCOMPARE(treatment->text(), QString());
    // Question 4 ends on no after a text: stored empty.
    click(page, QStringLiteral("hospitalizedYes"));
    PageTest::type(find<QLineEdit>(page, QStringLiteral("hospitalizedText")), QStringLiteral("2019, fracture"));
    click(page, QStringLiteral("hospitalizedNoWord"));
    // Question 6's no touches no text.
    PageTest::type(find<QLineEdit>(page, QStringLiteral("bleedingTime")), QStringLiteral("kept"));
    // The counterpart to questions 2 and 4: bleedingTime still has to hold "kept" in the stored
    // row.
    click(page, QStringLiteral("tobaccoNoWord"));
    // Marks: radio or label, three taps end on yes, two on no, none on NULL.
    for (const char *tap : {"alrgAnesth", "alrgAnesthLabel", "alrgAnesth"})
        click(page, QLatin1String(tap));
    for (const char *tap : {"highBloodLabel", "highBlood"})
        click(page, QLatin1String(tap));
    // A mark that was tapped twice looks just like one never touched, since both radios are off.
    // The stored row tells them apart: highBlood is 0 and lowBlood is NULL.
    QVERIFY(!find<QRadioButton>(page, QStringLiteral("highBlood"))->isChecked());
    QVERIFY(find<QRadioButton>(page, QStringLiteral("alrgAnesth"))->isChecked());
    // "Others" ticked, its text typed, unticked: the text stays.
    click(page, QStringLiteral("alrgOthersLabel"));
    PageTest::type(find<QLineEdit>(page, QStringLiteral("alrgOthersText")), QStringLiteral("peanuts"));
    // The second tap turns alrgOthers from yes to no. Unlike the no of questions 2 and 4, this
    // keeps the text, so the row holds 0 together with "peanuts".
    click(page, QStringLiteral("alrgOthers"));
    // The rest by words.
    for (const char *word : {"goodHealthYesWord", "illnessNoWord", "medicationNo", "drugsNoWord", "nursingYesWord"})
        click(page, QLatin1String(word));
    // Typed again after the earlier no emptied it, with blanks at both ends that must reach the
    // table untrimmed.
    PageTest::type(treatment, QStringLiteral("  x "));
    PageTest::type(find<QLineEdit>(page, QStringLiteral("physBranch")), QStringLiteral("Lim"));
    PageTest::type(find<QLineEdit>(page, QStringLiteral("bloodType")), QStringLiteral("O"));
    PageTest::type(find<QLineEdit>(page, QStringLiteral("bloodPressure")), QStringLiteral("110/70"));
    sign(page->pad());
    click(page, QStringLiteral("saveButton"));
    QVERIFY(Pages::waitIdle(page));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("Save successful!"));

    const auto rows = m_pages.rows();
    QCOMPARE(rows.size(), 1);
    // Looks a column up by name and skips PatientID and signature. The name must be one of
    // columns(): for any other, indexOf gives -1, and -1 + 2 would read the signature.
    auto value = [&rows](const char *column) { return rows[0][columns().indexOf(QLatin1String(column)) + 2]; };
    // none stands for NULL and must not be confused with QString(""), the empty text expected
    // where a "no" emptied the line or nothing was typed.
    const std::optional<QString> yes(QStringLiteral("1")), no(QStringLiteral("0")), none;
    const QList<std::pair<const char *, std::optional<QString>>> expected{
        {"goodHealth", yes}, {"medTreatment", yes}, {"treatmentText", QStringLiteral("  x ")}, {"illness", no},
        {"hospitalized", no}, {"hospitalizedText", QString("")}, {"medication", no},
        {"medicationText", QString("")}, {"bleedingTime", QStringLiteral("kept")}, {"tobacco", no}, {"drugs", no}, {"alrgAnesth", yes},
        {"highBlood", no}, {"lowBlood", none}, {"alrgOthers", no}, {"alrgOthersText", QStringLiteral("peanuts")},
        {"pregnant", none}, {"nursing", yes}, {"pills", none}, {"other", none}, {"illnessText", QString("")}};
    for (const auto &[column, stored] : expected)
        QVERIFY2(value(column) == stored, column);
}

void TestMedicalHistory::chosenRadioChangesNothing()
{
    // A row without a signature: loaded, yet SAVE is offered. Question 2
    // stored as no with a text.
    m_pages.seed(std::nullopt, {{QStringLiteral("medTreatment"), QStringLiteral("0")},
                                {QStringLiteral("treatmentText"), QStringLiteral("'stored text'")}});
    MedicalHistory *page = m_pages.open(false, QStringLiteral("Male"));
    MedicalHistoryState *s = page->state();
    // The signature decides whether a row counts as a record: without one the page stays open for
    // a first save, although the row's values have been loaded.
    QVERIFY(!s->hasRecord);
    QCOMPARE(find<QPushButton>(page, QStringLiteral("saveButton"))->text(), QStringLiteral("SAVE"));
    // A click on the radio that is already on is no change, so the stored text stays. The click on
    // the word "No" below does run the answer again and empties the text, although the answer
    // remains no.
    click(page, QStringLiteral("medTreatmentNo"));
    QCOMPARE(s->texts.value(QStringLiteral("treatmentText")), QStringLiteral("stored text"));
    QVERIFY(find<QRadioButton>(page, QStringLiteral("medTreatmentNo"))->isChecked());
    click(page, QStringLiteral("medTreatmentNoWord"));
    QCOMPARE(s->texts.value(QStringLiteral("treatmentText")), QString());
    // Clicked twice because a check mark would go back to no on the second tap; a radio of a yes
    // and no pair has to stay on.
    click(page, QStringLiteral("goodHealthYes"));
    click(page, QStringLiteral("goodHealthYes"));
    QCOMPARE(s->answer(QStringLiteral("goodHealth")), Answer::Yes);
    QVERIFY(find<QRadioButton>(page, QStringLiteral("goodHealthYes"))->isChecked());
    // A save stores a second row for the patient.
    fillRequired(s);
    // Set after fillRequired(), which answers goodHealth with no, so that the count below can tell
    // the new row by its yes.
    s->answers[QStringLiteral("goodHealth")] = Answer::Yes;
    sign(page->pad());
    click(page, QStringLiteral("saveButton"));
    QVERIFY(Pages::waitIdle(page));
    // With hasRecord false the save is an INSERT, so the seeded row stays beside the new one. The
    // seeded row has no goodHealth and still has its text, which is why the second count finds one
    // row.
    QCOMPARE(m_f.db->count(QStringLiteral("medicalHistory")), 2);
    QCOMPARE(m_f.db->count(QStringLiteral("medicalHistory"), QStringLiteral("goodHealth = 1 AND treatmentText = ''")),
             1);
}

// All four combinations of the two conditions. A stored signature locks the page for everybody but
// an administrator, who gets UPDATE instead of SAVE; without one the role makes no difference.
void TestMedicalHistory::lockMatrix_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<QString>("button"); // empty: none
    QTest::addColumn<bool>("editable");
    QTest::newRow("new, not an administrator") << false << false << "SAVE" << true;
    QTest::newRow("new, administrator") << false << true << "SAVE" << true;
    QTest::newRow("stored, not an administrator") << true << false << "" << false;
    QTest::newRow("stored, administrator") << true << true << "UPDATE" << true;
}

void TestMedicalHistory::lockMatrix()
{
    QFETCH(bool, stored);
    QFETCH(bool, isAdmin);
    QFETCH(QString, button);
    QFETCH(bool, editable);
    if (stored)
        m_pages.seed(signatureText(), {{QStringLiteral("goodHealth"), QStringLiteral("1")},
                                       {QStringLiteral("physBranch"), QStringLiteral("'Lim'")}});
    MedicalHistory *page = m_pages.open(isAdmin);
    MedicalHistoryState *s = page->state();
    // The seeded row carries a signature, so it counts as a record. From here on the widgets
    // follow from this flag, and the button and the lock also from the role.
    QCOMPARE(s->hasRecord, stored);
    QCOMPARE(shows(page, QStringLiteral("saveButton")), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(find<QPushButton>(page, QStringLiteral("saveButton"))->text(), button);
    QCOMPARE(shows(page, QStringLiteral("emailButton")), stored);
    QCOMPARE(shows(page, QStringLiteral("storedSignature")), stored);
    // The pad and the stored signature exclude each other: an administrator may change the answers
    // of a stored form but gets no pad to sign it again.
    QCOMPARE(page->pad() != nullptr, !stored);
    QCOMPARE(shows(page, QStringLiteral("clearButton")), !stored);

    // A click on a radio, a word and a mark, and keys typed into a field.
    const QMap<QString, Answer> before = s->answers;
    const QString physician = s->texts.value(QStringLiteral("physBranch"));
    for (const char *name : {"goodHealthNo", "medTreatmentYesWord", "asthmaLabel", "kidDis"})
        click(page, QLatin1String(name));
    auto *edit = find<QLineEdit>(page, QStringLiteral("physBranch"));
    edit->setFocus();
    // Typing "xy" and deleting one character tries both ways of changing a field. A stored "Lim"
    // becomes "Limx" for an administrator and stays "Lim" when locked; an empty new form ends with
    // "x".
    QTest::keyClicks(edit, QStringLiteral("xy"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    // One comparison serves both cases: the answers must differ from the copy when the page is
    // editable and equal it when locked.
    QCOMPARE(s->answers != before, editable);
    QCOMPARE(s->texts.value(QStringLiteral("physBranch")) != physician, editable);
    QCOMPARE(edit->text(), editable ? physician + QStringLiteral("x") : physician);
    if (editable) {
        QCOMPARE(s->answer(QStringLiteral("goodHealth")), Answer::No);
        QCOMPARE(s->answer(QStringLiteral("kidDis")), Answer::Yes);
    }
}

void TestMedicalHistory::lockedPageScrollsUnderTheWheel_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("check item's radio") << "asthma";
    QTest::newRow("check item's label") << "asthmaLabel";
    QTest::newRow("Yes of a pair") << "goodHealthYes";
    QTest::newRow("No's word of a pair") << "tobaccoNoWord";
    QTest::newRow("physician field") << "physBranch";
    QTest::newRow("blood type field") << "bloodType";
    QTest::newRow("other allergy field") << "alrgOthersText";
}

void TestMedicalHistory::lockedPageScrollsUnderTheWheel()
{
    // A stored questionnaire opened by anybody but an administrator: the
    // wheel over a locked input scrolls the page, and the input stays as
    // it was.
    QFETCH(QString, input);
    // Each kind of input has a value to lose: a yes, a mark stored as no, which a tap would turn
    // to yes, and a text.
    m_pages.seed(signatureText(), {{QStringLiteral("goodHealth"), QStringLiteral("1")},
                                   {QStringLiteral("asthma"), QStringLiteral("0")},
                                   {QStringLiteral("physBranch"), QStringLiteral("'Lim'")}});
    MedicalHistory *page = m_pages.open(false);
    const QMap<QString, Answer> answers = page->state()->answers;
    const QMap<QString, QString> texts = page->state()->texts;
    QWidget *target = find(page, input);
    QVERIFY(target && target->isVisible());
    QScrollArea *body = scrollingBodyOf(target);
    QVERIFY(body);
    // The wheel is turned over the input itself, so it has to be in view first. The margin of 150
    // keeps it away from the upper and lower edge.
    body->ensureWidgetVisible(target, 0, 150);
    QScrollBar *bar = body->verticalScrollBar();
    const int before = bar->value();
    // Without room left below, the bar could not move, and the test would blame the input for it.
    QVERIFY(before < bar->maximum());
    QVERIFY(turnWheel(target));
    QVERIFY2(bar->value() > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(bar->value())));
    QCOMPARE(page->state()->answers, answers);
    QCOMPARE(page->state()->texts, texts);
}

void TestMedicalHistory::doubleClickStoresOneRow()
{
    MedicalHistory *page = m_pages.open();
    fillRequired(page->state());
    sign(page->pad());
    auto *save = find<QPushButton>(page, QStringLiteral("saveButton"));
    // Sends more than one press to the button; the direct call below adds one that does not depend
    // on whether the button is still there. Just the first may store a row.
    QTest::mouseDClick(save, Qt::LeftButton);
    page->save(); // a press that still reaches the handler
    QVERIFY(Pages::waitIdle(page));
    // Leaves time for a second INSERT that was started late, which would otherwise arrive after
    // the counts.
    spinFor(100);
    QCOMPARE(m_f.db->count(QStringLiteral("medicalHistory")), 1);
    QCOMPARE(m_f.recorder->statements().filter(QStringLiteral("INSERT")).size(), 1);
}

// The reload case is the one where the row does reach the table: the success message comes first,
// the error follows, and the page still ends unsigned because it could not read the signature
// back.
void TestMedicalHistory::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("messages"); // in order
    QTest::addColumn<bool>("stored");          // the page ends signed
    QTest::newRow("load: table missing") << "load" << QStringList{"An error has occurred"} << false;
    QTest::newRow("load: signature that is no byte list") << "bad signature" << QStringList{"An error has occurred"}
                                                          << false;
    QTest::newRow("insert refused") << "insert" << QStringList{"An error has occurred"} << false;
    QTest::newRow("reload after a good save fails")
        << "reload" << QStringList{"Save successful!", "An error has occurred"} << false;
}

void TestMedicalHistory::failures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, messages);
    QFETCH(bool, stored);
    // Faults of the load have to be in place before the page opens. Those of the store and the
    // reload come after it, so that the first load succeeds and there is a form to fill.
    if (fault == QLatin1String("load")) {
        m_f.db->exec(QStringLiteral("RENAME TABLE medicalHistory TO historyGone"));
        m_renamed = true;
    } else if (fault == QLatin1String("bad signature")) {
        m_pages.seed(QStringLiteral("[137, x]"), {{QStringLiteral("physBranch"), QStringLiteral("'Lim'")}});
    }
    MedicalHistory *page = m_pages.open();
    MedicalHistoryState *s = page->state();
    if (fault == QLatin1String("insert") || fault == QLatin1String("reload")) {
        fillRequired(s);
        // An answer set by the test itself, to be found again after the failure.
        s->answers[QStringLiteral("asthma")] = Answer::Yes;
        sign(page->pad());
        if (fault == QLatin1String("insert")) {
            m_f.refuseInserts(QStringLiteral("medicalHistory"), QStringLiteral("refused by test"));
        } else {
            // The hook runs between the INSERT and the SELECT that reloads the row. It is set
            // after the page has opened; set earlier, it would hit the first load and turn this
            // into the "load" case.
            m_f.recorder->before(QStringLiteral("SELECT * FROM medicalHistory"), [this] {
                m_f.db->exec(QStringLiteral("RENAME TABLE medicalHistory TO historyGone"));
                m_renamed = true;
            });
        }
        // From here on the log holds just what the save brings, which is compared with the
        // expected messages in their order.
        MessageLog::instance().clear();
        click(page, QStringLiteral("saveButton"));
        QVERIFY(Pages::waitIdle(page));
        spinFor(50);
    }
    QStringList shown;
    for (const ShownMessage &m : MessageLog::instance().entries()) {
        shown << m.text;
        QVERIFY(!m.plainStyle);
    }
    QCOMPARE(shown, messages);
    QVERIFY(!s->isLoading);
    QCOMPARE(s->hasRecord, stored);
    // The pass taken for a change must be given back after a failure too, or the gate would stay
    // busy for later changes.
    QVERIFY(!ChangeGate::busy());
    // A failed load or store leaves SAVE and an empty pad; the answers stay.
    QCOMPARE(find<QPushButton>(page, QStringLiteral("saveButton"))->text(), QStringLiteral("SAVE"));
    QVERIFY(shows(page, QStringLiteral("saveButton")));
    QVERIFY(!shows(page, QStringLiteral("emailButton")));
    // The pad was signed before the save, so a failed store or reload costs the signature: it has
    // to be drawn again, while the answers can stay as they are.
    QVERIFY(page->pad() && !page->pad()->holdsStroke());
    if (fault == QLatin1String("insert") || fault == QLatin1String("reload")) {
        QCOMPARE(s->answer(QStringLiteral("asthma")), Answer::Yes);
        QVERIFY(find<QRadioButton>(page, QStringLiteral("asthma"))->isChecked());
        QCOMPARE(find<QLineEdit>(page, QStringLiteral("bloodType"))->text(), QStringLiteral("O+"));
    }
    if (fault == QLatin1String("bad signature"))
        QCOMPARE(s->texts.value(QStringLiteral("physBranch")), QString()); // the signature is read first
}

void TestMedicalHistory::failedUpdateKeepsTheEdits()
{
    m_pages.seed(signatureText(), {{QStringLiteral("goodHealth"), QStringLiteral("1")}});
    MedicalHistory *page = m_pages.open(true);
    MedicalHistoryState *s = page->state();
    fillRequired(s);
    click(page, QStringLiteral("goodHealthNoWord"));
    // Lets every SELECT pass and makes each UPDATE fail. SQLSTATE '45000' is the general state for
    // errors raised by a trigger or procedure.
    m_f.db->exec(QStringLiteral("CREATE TRIGGER refuse_history_update BEFORE UPDATE ON medicalHistory FOR EACH ROW"
                                " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'"));
    click(page, QStringLiteral("saveButton"));
    QVERIFY(Pages::waitIdle(page));
    QCOMPARE(Fixture::lastBar().text, QStringLiteral("An error has occurred"));
    QVERIFY(!Fixture::lastBar().plainStyle);
    QCOMPARE(s->answer(QStringLiteral("goodHealth")), Answer::No);
    QVERIFY(find<QRadioButton>(page, QStringLiteral("goodHealthNo"))->isChecked());
    // The page and the table disagree on purpose now: the edit says no, the row still says 1.
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT goodHealth FROM medicalHistory")), QStringLiteral("1"));
    QVERIFY(!ChangeGate::busy());
    QVERIFY(shows(page, QStringLiteral("saveButton")));

    // Once the trigger is gone the same UPDATE goes through. Busy from the
    // press (held here by locks on the table): spinners in both slots and
    // the body, the change's pass held through the reload, which runs while
    // "Update successful!" already shows.
    m_f.db->exec(QStringLiteral("DROP TRIGGER refuse_history_update"));
    // Statement 0 is now the UPDATE and statement 1 the reload, the numbers used by the two hooks
    // below.
    m_f.recorder->clear();
    // A write lock taken on the test's connection makes statements from other connections wait
    // until UNLOCK TABLES. Each hook takes it just before its statement goes out, which stops the
    // page at a known point.
    auto lock = [this] { m_f.db->exec(QStringLiteral("LOCK TABLES medicalHistory WRITE")); };
    m_f.recorder->beforeStatement(0, lock);
    m_f.recorder->beforeStatement(1, lock);
    click(page, QStringLiteral("saveButton"));
    QVERIFY(PageTest::waitUntil([this] { return !m_f.recorder->statements().isEmpty(); }));
    for (const char *spinner : {"saveSpinner", "emailSpinner", "bodySpinner"})
        QVERIFY2(shows(page, QLatin1String(spinner)), spinner);
    QVERIFY(ChangeGate::busy());
    // Lets the UPDATE finish. The second hook then takes the lock again, so the reload is held
    // while the next checks look at the page.
    m_f.db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().contains(QStringLiteral("Update successful!")); }));
    // Gives the reload time to reach the second lock. An UNLOCK sent before that lock was taken
    // would release nothing, and the reload would be left waiting.
    spinFor(100);
    QVERIFY(s->isLoading);
    QVERIFY(ChangeGate::busy());
    m_f.db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY(Pages::waitIdle(page));
    QVERIFY(!ChangeGate::busy());
    // One UPDATE and one SELECT: the earlier failure leaves no repeated statement behind.
    QCOMPARE(m_f.recorder->statements().size(), 2);
    QCOMPARE(m_f.db->scalar(QStringLiteral("SELECT goodHealth FROM medicalHistory")), QStringLiteral("0"));
    QCOMPARE(find<QPushButton>(page, QStringLiteral("saveButton"))->text(), QStringLiteral("UPDATE"));
}

void TestMedicalHistory::backArrowDuringUpdate()
{
    // The page leaves at once; the update still runs to its end and its
    // pass is let go, with no message and no reload for a page that is gone.
    m_pages.seed(signatureText(), {{QStringLiteral("goodHealth"), QStringLiteral("1")}});
    // A QPointer becomes null when the page is destroyed, so the end of the test can wait for that
    // without touching a dead object.
    QPointer<MedicalHistory> page = m_pages.open(true);
    // This is what changes goodHealth from 1 to no; the wait for "0" below relies on it.
    fillRequired(page->state());
    m_f.recorder->clear();
    m_f.recorder->beforeStatement(0, [this] { m_f.db->exec(QStringLiteral("LOCK TABLES medicalHistory WRITE")); });
    click(page, QStringLiteral("saveButton"));
    // The page must not be left before the UPDATE is on its way, or the test would show nothing
    // about a change that outlives its page.
    QVERIFY(PageTest::waitUntil([this] { return !m_f.recorder->statements().isEmpty(); }));
    click(page, QStringLiteral("backButton"));
    m_f.db->exec(QStringLiteral("UNLOCK TABLES"));
    // Proof that the update ran to its end: the value changes in the table after the page was
    // left. The gate is checked separately, as its pass may be let go a little later.
    QVERIFY(PageTest::waitUntil([this] { return m_f.db->scalar(QStringLiteral("SELECT goodHealth FROM medicalHistory")) == "0"; }));
    QVERIFY(PageTest::waitUntil([] { return !ChangeGate::busy(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    // Time for a late message or a reload to show up. One recorded statement means that no SELECT
    // followed the UPDATE.
    spinFor(100);
    QVERIFY(MessageLog::instance().entries().isEmpty());
    QCOMPARE(m_f.recorder->statements().size(), 1);
}

void TestMedicalHistory::dialOpensThePage()
{
    m_f.db->exec(QStringLiteral("DELETE FROM patientinfo"));
    m_f.db->exec(QStringLiteral("DELETE FROM branches"));
    m_f.db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    // The missing address is deliberate: the page is expected to receive it as the text "null" and
    // not as an empty string.
    m_f.db->exec(QStringLiteral("INSERT INTO patientinfo (PatientID, name, sex, emailaddress, ortho, branch)"
                                " VALUES (7, 'Maria Santos', 'Female', NULL, 'O', 'Main')"));
    for (const QString &role : {QStringLiteral("Admin"), QStringLiteral("Receptionist")}) {
        // The role and the selected patient are set before the viewer is created, because the
        // viewer is what passes both on to the page.
        PageTest::signIn(role, QStringLiteral("Dental"), {QStringLiteral("Main")});
        SelectedPatient::selected->setString(SessionKeys::pxID, QStringLiteral("7"));
        auto *viewer = new ViewRecord;
        std::unique_ptr<Navigator> nav = PageTest::showOnNavigator(viewer, QSize(1100, 800));
        QVERIFY(ViewerTest::waitLoaded(viewer));
        viewer->speedDial()->setOpen(true);
        viewer->speedDial()->trigger(2); // "Medical History"
        // The cast gives null while another page is in front, so this waits until the
        // questionnaire is the current page.
        QVERIFY(PageTest::waitUntil([&nav] { return qobject_cast<MedicalHistory *>(nav->currentPage()); }));
        auto *page = qobject_cast<MedicalHistory *>(nav->currentPage());
        QCOMPARE(page->pxID(), 7);
        QCOMPARE(page->pxName(), QStringLiteral("Maria Santos"));
        QCOMPARE(page->pxSex(), QStringLiteral("Female"));
        QCOMPARE(page->pxEmail(), QStringLiteral("null"));
        QCOMPARE(page->isAdmin(), role == QLatin1String("Admin"));
        QVERIFY(Pages::waitIdle(page));
        click(page, QStringLiteral("backButton"));
        // Compares the pointers: the arrow has to return to the same viewer and not to a new one.
        QCOMPARE(nav->currentPage(), viewer);
        // Takes the window down before the next role signs in, so that the second round starts
        // with a fresh viewer. page and viewer must not be used after this.
        nav.reset();
        PageTest::settleAfterClose();
    }
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included at the
// end; without it the program would not link.
QTEST_MAIN(TestMedicalHistory)
#include "test_medical_history.moc"
