/*
 * Opens a record viewer for a seeded patient and works its "Patient Info" dialog, the branch
 * editor and the copy question through real clicks. seed writes the row, open signs in and loads
 * the viewer, openInfo or openBranchEditor brings up the dialog, and settled waits for the
 * outcome; then bars, recorded statements, table rows and viewer state are compared. refuse and
 * the recorder's hooks make chosen statements fail or look at the program just before a statement
 * is sent. ChangeGate, the turn shared by changes across pages, is watched in many tests because
 * writes must wait for it and give it back.
 */
#include "infra/change_gate.h"
#include "pages/view_record/patient_info_rules.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/message_bars.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include "support/held_change.h"
#include "support/page_test.h"
#include "support/registry_fixture.h"
#include "support/task_runner.h"
#include "viewer_test.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>
#include <utility>

// The patient information dialog against the real server: what it shows and
// to whom, "Submit" and its checks, the type change that renews the viewer,
// the branch editor and the copy into the other department, each with the
// server refusing it.

namespace {

using Columns = QMap<QString, std::optional<QString>>;
const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");
// Stands for a column without value in the lists returned by row(), so that it differs from an
// empty text and from a stored text "null".
const QString kNull = QStringLiteral("<NULL>");
// The same order as the dialog fields in submitDecisions and as its typed and stored lists; they
// are matched by position.
const QStringList kContactColumns{"mobilenumber", "emailaddress", "chiefcomplaint", "remarks", "package"};
// The columns compared between a patient and the copy. PatientID is left out because the copy gets
// its own, and ortho because the test reads it separately for a dental copy.
const QStringList kCopiedColumns{"name",        "nickname",        "sex",          "birthdate",
                                 "age",         "nationality",     "occupation",   "homeaddress",
                                 "mobilenumber", "telephonenumber", "emailaddress", "chiefcomplaint",
                                 "remarks",     "package",         "branch"};

// Any name other than "Dental" leads to the optical table, including the "None" of a session
// without department.
QString tableOf(const QString &department)
{
    return department == kDental ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
}

// Without a value the result is the bare word NULL, not a quoted text. In a text, backslashes and
// quotes are doubled, since MySQL would otherwise read them as an escape or as the end: O'Brien
// becomes 'O''Brien'.
QString sqlValue(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("NULL");
    QString text = *value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// "NULL" in a table of cases stands for a column without value.
std::optional<QString> cell(const QString &text)
{
    // The comparison is exact, so "null" in small letters remains an ordinary text.
    return text == QLatin1String("NULL") ? std::nullopt : std::optional<QString>(text);
}

// Null when the dialog did not open or has no field of that name.
QLineEdit *field(AlertDialog *dialog, const char *name)
{
    return dialog ? dialog->findChild<QLineEdit *>(QLatin1String(name)) : nullptr;
}

// One edit of the whole text, as a paste or a clearing by the user.
void put(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    // The old text is selected at this point, so inserting replaces it and deleting empties the
    // field in one step.
    if (text.isEmpty())
        edit->del();
    else
        edit->insert(text);
}

// The labels come in the order in which the dialog holds them, so comparing the list also checks
// the order of the lines.
QStringList lineTexts(AlertDialog *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("infoLine")))
        texts << label->text();
    return texts;
}

} // namespace

// QTest carries data columns in QVariant, so both types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Columns)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPatientInfo final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { f.start(); }
    void cleanupTestCase() { f.stop(); }
    void init();
    void cleanup();

    void isValidEmail_data();
    void isValidEmail();
    void linesOfTheDialog_data();
    void linesOfTheDialog();
    void roleGatesEditAndCopy_data();
    void roleGatesEditAndCopy();
    void buttonLinesStayInView_data();
    void buttonLinesStayInView();
    void reopeningRefillsTheFields();
    void submitDecisions_data();
    void submitDecisions();
    void submitStatementPerDepartment_data();
    void submitStatementPerDepartment();
    void refusedSubmitKeepsRowAndDialog_data();
    void refusedSubmitKeepsRowAndDialog();
    void failedReloadFollowsTheSuccess();
    void writesWaitForOtherChanges();
    void branchAndCopyWaitTheirTurn();
    void changeFlipsTheType_data();
    void changeFlipsTheType();
    void refusedChangeKeepsTheViewer();
    void failedLoadAfterChangeFollowsTheSuccess();
    void speedDialStandsAboveTheBar_data();
    void speedDialStandsAboveTheBar();
    void branchEdits_data();
    void branchEdits();
    void keepsTheOnlyBranch_data();
    void keepsTheOnlyBranch();
    void everyBranchTakenThenRefused();
    void copyBothWays_data();
    void copyBothWays();
    void copyRefusesAnEqualPatient();
    void refusedCopyClearsBusy();

private:
    void seed(const QString &department, int id, const Columns &overrides = {});
    QStringList row(const QString &department, int id, const QStringList &columns);
    ViewRecord *open(int id, const QString &role, const QString &session,
                     std::optional<QString> given = std::nullopt);
    AlertDialog *openInfo(ViewRecord *viewer);
    AlertDialog *openBranchEditor(ViewRecord *viewer);
    // The sign button of `entry` in the editor's list `list`.
    QToolButton *branchButton(AlertDialog *dialog, const char *list, const QString &entry);
    QStringList branchNames(AlertDialog *dialog, const char *list);
    // Waits until no change of the viewer runs and a bar was shown.
    bool settled(ViewRecordState *state);
    void refuse(const QString &event, const QString &table);
    // The next read of a patient's info fails: the table is renamed away
    // right before it is sent. The flag tells when that has happened.
    std::shared_ptr<bool> failNextInfoRead();
    void putInfoBack(const std::shared_ptr<bool> &moved);
    // The text of the snack bar on screen, if one shows.
    QLabel *barShowing();

    // Shared by the tests: the database, the recorder of the program's statements and the
    // navigator that shows the viewer.
    RegistryFixture f;
};

std::shared_ptr<bool> TestPatientInfo::failNextInfoRead()
{
    // Shared between the hook and the caller, as the hook runs later, when the read is about to be
    // sent, and the caller needs to know whether the table has to be put back.
    auto moved = std::make_shared<bool>(false);
    f.recorder().before(QStringLiteral("SELECT * FROM patientinfo"), [this, moved] {
        f.db().exec(QStringLiteral("RENAME TABLE patientinfo TO patientinfo_away"));
        *moved = true;
    });
    return moved;
}

void TestPatientInfo::putInfoBack(const std::shared_ptr<bool> &moved)
{
    // The exchange clears the flag, so the scope guard that calls this again after an explicit
    // call does nothing. Nothing is renamed either if the read never came.
    if (std::exchange(*moved, false))
        f.db().exec(QStringLiteral("RENAME TABLE patientinfo_away TO patientinfo"));
}

QLabel *TestPatientInfo::barShowing()
{
    // Visibility decides, not mere existence, since a bar's label may still hang in the window
    // while it is not on screen.
    for (QLabel *text : f.nav->window()->findChildren<QLabel *>(QStringLiteral("snackBarText")))
        if (text->isVisible())
            return text;
    return nullptr;
}

void TestPatientInfo::init()
{
    // These three branches are what the editor can offer, so the "available" lists of the branch
    // tests are this list without the patient's own.
    f.reset({QStringLiteral("Main"), QStringLiteral("North"), QStringLiteral("South")});
    // A run that was broken off can leave the trigger in the database, where it would refuse this
    // test's changes and block creating it again.
    f.db().exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_patient_change"));
}

void TestPatientInfo::cleanup()
{
    // Runs after a failed test too, so a trigger does not outlive the test that made it.
    f.db().exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_patient_change"));
    f.close();
}

void TestPatientInfo::seed(const QString &department, int id, const Columns &overrides)
{
    // A complete patient, so that a test names just the columns it cares about. The values double
    // as expected texts in many tests below; changing one here means changing them there.
    Columns c{{"name", "Ana Cruz"},
              {"nickname", "Ana"},
              {"sex", "Female"},
              {"birthdate", "1990-03-15"},
              {"age", "35"},
              {"nationality", "Filipino"},
              {"occupation", std::nullopt},
              {"homeaddress", "12 Elm St"},
              {"mobilenumber", "0917 555 0101"},
              {"telephonenumber", "8123 4567"},
              {"emailaddress", "ana@clinic.ph"},
              {"chiefcomplaint", "Toothache"},
              {"remarks", "Sensitive"},
              {"package", "Basic"},
              {"branch", "Main"}};
    // Only the dental row gets a type; "O" is shown as "Ortho".
    if (department == kDental)
        c.insert(QStringLiteral("ortho"), QStringLiteral("O"));
    // Inserting under an existing key replaces the default. An override without value is written
    // as an explicit NULL, not left out of the statement.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        c.insert(it.key(), it.value());
    QStringList names{QStringLiteral("PatientID")};
    QStringList values{QString::number(id)};
    // Names and values grow in the same pass, so they stay in step whatever the order of the map.
    for (auto it = c.cbegin(); it != c.cend(); ++it) {
        names << it.key();
        values << sqlValue(it.value());
    }
    // The three texts are filled in by a single arg call. Chained calls would search the values
    // already inserted, and a "%2" in one of them would be taken for a place to fill.
    f.db().exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(tableOf(department), names.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
}

QStringList TestPatientInfo::row(const QString &department, int id, const QStringList &columns)
{
    QStringList out;
    const auto rows = f.db().rows(QStringLiteral("SELECT %1 FROM %2 WHERE PatientID = %3")
                                      .arg(columns.join(QLatin1Char(',')), tableOf(department))
                                      .arg(id));
    // With no such row, value(0) is an empty list and so is the result; the comparison in the test
    // then fails without reading out of range.
    for (const auto &value : rows.value(0))
        out << value.value_or(kNull);
    return out;
}

// Returns null if the viewer does not load, so callers check it before use. `given` is the
// department handed to the viewer; without it the session's department counts.
ViewRecord *TestPatientInfo::open(int id, const QString &role, const QString &session, std::optional<QString> given)
{
    // The sign-in and the selected patient have to be in place before the viewer is built, as it
    // takes the patient, and the department unless given one, from there.
    PageTest::signIn(role, session);
    SelectedPatient::selected->setString(SessionKeys::pxID, QString::number(id));
    auto *viewer = new ViewRecord(given);
    f.nav = PageTest::showOnNavigator(viewer);
    if (!ViewerTest::waitLoaded(viewer) || viewer->loadFailed())
        return nullptr;
    // Drops the statements and messages of loading, so a test's first recorded statement is the
    // first one caused by its own action.
    f.recorder().clear();
    MessageLog::instance().clear();
    return viewer;
}

AlertDialog *TestPatientInfo::openInfo(ViewRecord *viewer)
{
    auto *icon = viewer->findChild<QToolButton *>(QStringLiteral("infoButton"));
    // A missing or hidden icon gives null instead of a click that no user could make.
    if (!icon || !icon->isVisible())
        return nullptr;
    QTest::mouseClick(icon, Qt::LeftButton);
    return PageTest::dialogTitled(QStringLiteral("Patient Info"));
}

AlertDialog *TestPatientInfo::openBranchEditor(ViewRecord *viewer)
{
    AlertDialog *info = openInfo(viewer);
    auto *edit = info ? info->findChild<QPushButton *>(QStringLiteral("editBranchButton")) : nullptr;
    // Roles that may not edit branches have no such button, and the caller gets null.
    if (!edit)
        return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    return PageTest::dialogTitled(QStringLiteral("Patient Branch"));
}

QStringList TestPatientInfo::branchNames(AlertDialog *dialog, const char *list)
{
    QStringList names;
    auto *area = dialog->findChild<QScrollArea *>(QLatin1String(list));
    // A list that is hidden counts as empty: when there is nothing to add, the editor shows "None"
    // in its place.
    if (area && area->widget() && area->isVisible())
        for (const QLabel *label : area->widget()->findChildren<QLabel *>(QStringLiteral("branchName")))
            names << label->text();
    return names;
}

QToolButton *TestPatientInfo::branchButton(AlertDialog *dialog, const char *list, const QString &entry)
{
    auto *area = dialog->findChild<QScrollArea *>(QLatin1String(list));
    if (!area || !area->widget())
        return nullptr;
    const QList<QToolButton *> buttons = area->widget()->findChildren<QToolButton *>(QStringLiteral("branchButton"));
    // Names and buttons are paired by position, so the n-th button is taken to belong to the n-th
    // name. An entry that is not listed, or a hidden list, gives -1 and so a null button.
    const qsizetype at = branchNames(dialog, list).indexOf(entry);
    return at < 0 ? nullptr : buttons.value(at);
}

bool TestPatientInfo::settled(ViewRecordState *state)
{
    // Guarded, because the state can be destroyed with its viewer while the wait goes on; a state
    // that is gone counts as no longer changing.
    QPointer<ViewRecordState> s(state);
    return PageTest::waitUntil([s] {
        // All three must hold together: a bar alone can appear while the change still runs, and an
        // idle state alone is also true before anything has started. A bar from an earlier step
        // would satisfy the first part, so callers clear the message log before a second action.
        return !MessageLog::instance().barTexts().isEmpty() && (!s || !s->isChanging()) && !ChangeGate::busy();
    });
}

void TestPatientInfo::refuse(const QString &event, const QString &table)
{
    // SIGNAL makes the server reject the statement for any row it touches, as a real failure
    // would. The trigger has one fixed name, so it must be dropped before another can be made.
    f.db().exec(QStringLiteral("CREATE TRIGGER refuse_patient_change BEFORE %1 ON %2 FOR EACH ROW"
                               " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'")
                    .arg(event, table));
}

// ---------------------------------------------------------------------------

void TestPatientInfo::isValidEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // An emptied e-mail field is allowed, and submitDecisions stores it.
    QTest::newRow("empty: no address") << "" << true;
    QTest::newRow("plain") << "ana@clinic.ph" << true;
    QTest::newRow("every sign of the local part") << "a.b_c%d+e-f@x-y.example.com" << true;
    // This is what the field shows for a column without value, so submitting such a patient with
    // the text left standing is refused.
    QTest::newRow("the text null") << "null" << false;
    QTest::newRow("one-letter end") << "a@b.c" << false;
    QTest::newRow("no at sign") << "ana.clinic.ph" << false;
    QTest::newRow("nothing before the at") << "@clinic.ph" << false;
    // In many pattern dialects a closing $ also matches before a final line break, so the whole
    // text has to be matched.
    QTest::newRow("line break at the end") << "a@b.co\n" << false;
    QTest::newRow("blank at the start") << " a@b.co" << false;
    QTest::newRow("blank at the end") << "a@b.co " << false;
    QTest::newRow("two addresses") << "a@b.co b@c.co" << false;
    // The letters allowed are ASCII ones; a pattern that takes any Unicode letter would let this
    // and the next row through.
    QTest::newRow("non-ASCII letter before the at") << QStringLiteral("jos\u00e9@b.co") << false;
    QTest::newRow("non-ASCII end") << QStringLiteral("a@b.c\u00f6m") << false;
    QTest::newRow("digits at the end") << "a@b.c0" << false;
}

void TestPatientInfo::isValidEmail()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(PatientInfoRules::isValidEmail(text), valid);
}

void TestPatientInfo::linesOfTheDialog_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("occupation");
    QTest::addColumn<QStringList>("lines");
    // The lines are put together from parts because the two departments differ in the middle:
    // "Type:" follows the nickname in the dental dialog alone, and "Occupation:" follows the age
    // only when there is one. The lines of editable values end after their caption; the values
    // stand in fields.
    const QStringList head{"Name:  Ana Cruz", "Nickname:  Ana"};
    const QStringList middle{"Branch:  Main/North", "Sex:  Female", "Birthdate:  Mar 15, 1990", "Age:  "};
    const QStringList tail{"Address:  12 Elm St", "Nationality:  Filipino", "Tel. #:  8123 4567", "Mobile #:  ",
                           "E-mail:  ",           "Complaint: ",            "Remarks: ",            "Package: "};
    QTest::newRow("dental, with occupation")
        << kDental << "Dentist" << head + QStringList{"Type:  Ortho"} + middle + QStringList{"Occupation:  Dentist"} + tail;
    // A column without occupation drops the line altogether instead of showing an empty one.
    QTest::newRow("optical, without occupation") << kOptical << "NULL" << head + middle + tail;
}

void TestPatientInfo::linesOfTheDialog()
{
    QFETCH(QString, department);
    QFETCH(QString, occupation);
    QFETCH(QStringList, lines);
    seed(department, 7, {{"occupation", cell(occupation)}, {"branch", "Main/North"}});
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), department);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    QVERIFY(dialog);
    QVERIFY(dialog->isDismissible());
    // The age is the viewer's own, worked out from today.
    lines[lines.indexOf(QStringLiteral("Age:  "))] += viewer->state()->patient.age;
    // The seeded age column is not used here: the dialog shows the age worked out from the
    // birthdate, which grows with time and can't be written down as a literal.
    QCOMPARE(lineTexts(dialog), lines);
    QCOMPARE(field(dialog, "mobileField")->text(), QStringLiteral("0917 555 0101"));
    QCOMPARE(field(dialog, "emailField")->text(), QStringLiteral("ana@clinic.ph"));
    QCOMPARE(field(dialog, "complaintField")->text(), QStringLiteral("Toothache"));
    QCOMPARE(field(dialog, "remarksField")->text(), QStringLiteral("Sensitive"));
    QCOMPARE(field(dialog, "packageField")->text(), QStringLiteral("Basic"));
    // The optical dialog has no type to change.
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton")) != nullptr, department == kDental);
    // Pictures are saved only when the environment variable names a directory, so a normal run
    // writes no files.
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.nav->grab().save(dir + QStringLiteral("/patient_info_") + department + QStringLiteral(".png"));
    // A tap outside closes it and stores nothing.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!PageTest::dialogTitled(QStringLiteral("Patient Info")));
    // The recorder was cleared after the viewer had loaded, so this also shows that opening the
    // dialog reads nothing from the server.
    QCOMPARE(f.recorder().statements(), QStringList());
}

void TestPatientInfo::roleGatesEditAndCopy_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QStringList>("actions");
    const QStringList plain{"Close", "Submit"};
    // The three blanks at the end belong to the label. press() in the copy tests has to spell them
    // the same way.
    QTest::newRow("Admin, dental") << "Admin" << kDental << true << (QStringList{"Copy to Optical   "} + plain);
    QTest::newRow("Admin, optical") << "Admin" << kOptical << true << (QStringList{"Copy to Dental   "} + plain);
    QTest::newRow("Branch Head") << "Branch Head" << kDental << true << plain;
    QTest::newRow("Supervisor") << "Supervisor" << kOptical << true << plain;
    QTest::newRow("Receptionist") << "Receptionist" << kDental << false << plain;
    QTest::newRow("Doctor") << "Doctor" << kOptical << false << plain;
    // Role names are compared with their letter case, so this one gets no rights.
    QTest::newRow("a role in other letters") << "admin" << kDental << false << plain;
}

void TestPatientInfo::roleGatesEditAndCopy()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(bool, edit);
    QFETCH(QStringList, actions);
    seed(department, 7);
    ViewRecord *viewer = open(7, role, department);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    QVERIFY(dialog);
    // Without the right the button does not exist at all; it is not merely disabled.
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("editBranchButton")) != nullptr, edit);
    QCOMPARE(dialog->actionLabels(), actions);
}

// "Type:" and "Branch:" stand on one line beside their buttons while they
// fit; a longer line wraps and its button stays where it can be pressed, in
// the narrowest window the program allows as in a wide one.
void TestPatientInfo::buttonLinesStayInView_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("oneLine");
    // Twelve branches of about fifteen letters, with and without blanks.
    const QStringList twelve{"Makati Central", "QuezonAvenue02", "Cubao Gateway",  "OrtigasEastside",
                             "BGC HighStreet", "Alabang Town",   "PasigRiverside", "MarikinaHeights",
                             "Taguig Lakeside", "SanJuanGreens", "Manila Baywalk", "ParanaqueSucat"};
    // Three short names have to fit beside the button even at 750 pixels, as the next row asks.
    QTest::newRow("short lines") << "Main/North/South" << QSize(1000, 700) << true;
    QTest::newRow("short lines, narrowest window") << "Main/North/South" << QSize(750, 650) << true;
    // Too long for one line at either width, so oneLine is false for the wide window too.
    QTest::newRow("twelve branches, narrowest window") << twelve.join(QLatin1Char('/')) << QSize(750, 650) << false;
    QTest::newRow("twelve branches, wide window") << twelve.join(QLatin1Char('/')) << QSize(1600, 1000) << false;
}

void TestPatientInfo::buttonLinesStayInView()
{
    QFETCH(QString, branch);
    QFETCH(QSize, window);
    QFETCH(bool, oneLine);
    seed(kDental, 7, {{"branch", branch}});
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), kDental);
    QVERIFY(viewer);
    f.nav->resize(window);
    // The resize has to be through before the dialog opens, as the dialog is to be laid out for
    // the window under test.
    QVERIFY(PageTest::waitUntil([&] { return f.nav->size() == window; }));
    AlertDialog *dialog = openInfo(viewer);
    QVERIFY(dialog);
    // Lets pending layout events run, so that the geometry read below is the final one.
    spinFor(50);
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("patientInfoScroll"));
    auto *panel = dialog->findChild<QWidget *>(QStringLiteral("dialogPanel"));
    QVERIFY(scroll && panel);
    QWidget *viewport = scroll->viewport();
    // True if no part of the widget is cut off: its rectangle is mapped into the area's
    // coordinates and must lie inside.
    auto wholly = [](QWidget *inside, QWidget *area) {
        return area->rect().contains(QRect(inside->mapTo(area, QPoint(0, 0)), inside->size()));
    };
    QStringList checked;
    for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("infoLine"))) {
        // A line owns a button if one shares its direct parent. Searching deeper could find the
        // button of another line.
        auto *button = label->parentWidget()->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
        if (!button)
            continue;
        checked << label->text();
        const QFontMetrics metrics = label->fontMetrics();
        // The type is short in each case, so its line must stay in one piece even when the branch
        // line beside its own button wraps.
        const bool typeLine = label->text().startsWith(QLatin1String("Type:"));
        QVERIFY2(wholly(button, viewport), qPrintable(button->text()));
        QVERIFY2(wholly(button, panel), qPrintable(button->text()));
        // The whole text is shown, within the width the lines can be seen in.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        // Neither edge of the text may leave the visible width, since a label that is merely wide
        // enough could still reach beyond the viewport.
        QVERIFY2(label->x() >= 0 && label->mapTo(viewport, QPoint(label->width(), 0)).x() <= viewport->width(),
                 qPrintable(label->text()));
        if (oneLine || typeLine) {
            // Under two line spacings high means that the text did not wrap, and the width check
            // after it that nothing is cut off.
            QVERIFY2(label->height() < 2 * metrics.lineSpacing(), qPrintable(label->text()));
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(label->text()));
            QVERIFY(button->geometry().left() >= label->geometry().right());
        } else {
            // Makes sure the long text really wrapped; if it did not, the row would not try the
            // case it is there for.
            QVERIFY2(label->height() >= 2 * metrics.lineSpacing(), qPrintable(label->text()));
        }
        QVERIFY(!button->geometry().intersects(label->geometry()));
    }
    // Both lines must have been visited. Were the buttons no longer found, the loop would pass
    // without checking anything.
    QCOMPARE(checked, (QStringList{"Type:  Ortho", QStringLiteral("Branch:  ") + branch}));
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.nav->grab().save(dir + QStringLiteral("/patient_info_buttons_") + QString::fromLatin1(QTest::currentDataTag())
                           + QStringLiteral(".png"));

    // What is pressed where "Edit" shows is "Edit", and it leads on.
    auto *edit = dialog->findChild<QPushButton *>(QStringLiteral("editBranchButton"));
    const QPoint centre = edit->mapTo(dialog, edit->rect().center());
    // QTest sends a click straight to the widget it is given, even if something covers it. Asking
    // which child lies at the button's centre shows that a user's click would arrive there too.
    QCOMPARE(dialog->childAt(centre), edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(PageTest::dialogTitled(QStringLiteral("Patient Branch")));
}

void TestPatientInfo::reopeningRefillsTheFields()
{
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    // Typed but not submitted, so the text must be gone when the dialog opens again.
    put(field(dialog, "mobileField"), QStringLiteral("0000"));
    put(field(dialog, "remarksField"), QStringLiteral("abandoned"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Close")));
    dialog = openInfo(viewer);
    QVERIFY(dialog);
    // The fields are filled from the patient the viewer has loaded, not from what was last typed.
    QCOMPARE(field(dialog, "mobileField")->text(), QStringLiteral("0917 555 0101"));
    QCOMPARE(field(dialog, "remarksField")->text(), QStringLiteral("Sensitive"));
    QCOMPARE(f.recorder().statements(), QStringList());
}

void TestPatientInfo::submitDecisions_data()
{
    // Typed: the five fields, mobile, e-mail, complaint, remarks, package;
    // "=" leaves a field as it was filled in. Stored: the five columns
    // afterwards ("<NULL>" without value).
    QTest::addColumn<Columns>("seeded");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<QStringList>("stored");
    // No field is touched, so what is sent back equals what was filled in.
    const QStringList same{"=", "=", "=", "=", "="};
    const QStringList before{"0917 555 0101", "ana@clinic.ph", "Toothache", "Sensitive", "Basic"};
    const QString blanks = QStringLiteral("Please fill in all the blanks.");
    const QString edited = QStringLiteral("Patient info edited.");
    const QString invalid = QStringLiteral("Invalid e-mail address.");
    QTest::newRow("mobile blank") << Columns{} << QStringList{"", "=", "=", "=", "="} << blanks << true << before;
    QTest::newRow("complaint blank") << Columns{} << QStringList{"=", "=", "", "=", "="} << blanks << true << before;
    QTest::newRow("remarks blank") << Columns{} << QStringList{"=", "=", "=", "", "="} << blanks << true << before;
    QTest::newRow("package blank") << Columns{} << QStringList{"=", "=", "=", "=", ""} << blanks << true << before;
    // The e-mail is wrong as well, and the expected message shows that blanks are checked first.
    QTest::newRow("blank before bad e-mail")
        << Columns{} << QStringList{"", "bad", "=", "=", "="} << blanks << true << before;
    // The dialog closes here, unlike after a refusal.
    QTest::newRow("nothing changed") << Columns{} << same << "No changes made." << false << before;
    // The e-mail is the one of the five fields that may be left empty. It is stored as an empty
    // text, not as a missing value.
    QTest::newRow("e-mail emptied")
        << Columns{} << QStringList{"=", "", "=", "=", "="} << edited << false
        << QStringList{"0917 555 0101", "", "Toothache", "Sensitive", "Basic"};
    QTest::newRow("e-mail not well formed")
        << Columns{} << QStringList{"=", "ana@clinic", "=", "=", "="} << invalid << true << before;
    // The e-mail was not touched, but another field was. The field shows "null" for the missing
    // value, and that is no valid address, so nothing is stored until it is emptied or corrected.
    QTest::newRow("e-mail without value shows null, which fails")
        << Columns{{"emailaddress", std::nullopt}} << QStringList{"=", "=", "=", "Calm", "="} << invalid << true
        << QStringList{"0917 555 0101", kNull, "Toothache", "Sensitive", "Basic"};
    QTest::newRow("e-mail without value, emptied")
        << Columns{{"emailaddress", std::nullopt}} << QStringList{"=", "", "=", "=", "="} << edited << false
        << QStringList{"0917 555 0101", "", "Toothache", "Sensitive", "Basic"};
    // Although the update writes the five columns together, fields left alone must put NULL back
    // and not the text they show for it.
    QTest::newRow("unchanged fields without value stay without")
        << Columns{{"mobilenumber", std::nullopt}, {"package", std::nullopt}}
        << QStringList{"=", "=", "=", "Calm", "="} << edited << false
        << QStringList{kNull, "ana@clinic.ph", "Toothache", "Calm", kNull};
    // The opposite of the row above: here "null" is the stored text itself and must not turn into
    // a missing value.
    QTest::newRow("a stored text null stays text")
        << Columns{{"remarks", "null"}} << QStringList{"=", "=", "Cavity", "=", "="} << edited << false
        << QStringList{"0917 555 0101", "ana@clinic.ph", "Cavity", "null", "Basic"};
    // The check for changes has to tell letter cases apart, or this edit would end as "No changes
    // made."
    QTest::newRow("letter case only")
        << Columns{} << QStringList{"=", "=", "toothache", "=", "="} << edited << false
        << QStringList{"0917 555 0101", "ana@clinic.ph", "toothache", "Sensitive", "Basic"};
    // Text is stored as typed, without trimming.
    QTest::newRow("trailing blank")
        << Columns{} << QStringList{"=", "=", "=", "Sensitive ", "="} << edited << false
        << QStringList{"0917 555 0101", "ana@clinic.ph", "Toothache", "Sensitive ", "Basic"};
    // In the C++ source the double backslash stands for one, so the text holds a backslash
    // followed by an n, which has to come back as these two characters and not as a line break.
    // The quote must not end the SQL text.
    const QString odd = QStringLiteral("O'Brien \\n 100% _x_ \U0001F600");
    // The remarks hold three blanks and are accepted: a field counts as blank only when it is
    // empty.
    QTest::newRow("quotes, backslash, %, _, emoji, blanks only")
        << Columns{} << QStringList{"+63 (917) 555", "=", odd, "   ", "\"Gold\""} << edited << false
        << QStringList{"+63 (917) 555", "ana@clinic.ph", odd, "   ", "\"Gold\""};
}

void TestPatientInfo::submitDecisions()
{
    QFETCH(Columns, seeded);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(bool, stays);
    QFETCH(QStringList, stored);
    seed(kDental, 7, seeded);
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    QVERIFY(dialog);
    // In the order of the typed list and of kContactColumns, since index i is used for both.
    const char *names[] = {"mobileField", "emailField", "complaintField", "remarksField", "packageField"};
    for (int i = 0; i < 5; ++i)
        if (typed.at(i) != QLatin1String("="))
            put(field(dialog, names[i]), typed.at(i));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{message});
    // Compares the pointers, so a dialog that was closed and opened again would not count as
    // having stayed.
    QCOMPARE(PageTest::dialogTitled(QStringLiteral("Patient Info")) == dialog, stays);
    QCOMPARE(row(kDental, 7, kContactColumns), stored);
    if (stays) {
        // The checks run before anything is sent, so a refused input causes no statement.
        QCOMPARE(f.recorder().statements(), QStringList());
        // What was typed is still there.
        for (int i = 0; i < 5; ++i)
            if (typed.at(i) != QLatin1String("="))
                QCOMPARE(field(dialog, names[i])->text(), typed.at(i));
    }
    if (message == QLatin1String("Patient info edited.")) {
        // The viewer shows what was stored.
        QCOMPARE(viewer->state()->patient.chiefComplaint, row(kDental, 7, {"chiefcomplaint"}).value(0));
    }
}

void TestPatientInfo::submitStatementPerDepartment_data()
{
    QTest::addColumn<QString>("session");
    // The department handed to the viewer itself; it outranks the session's.
    QTest::addColumn<std::optional<QString>>("given");
    QTest::addColumn<QString>("table");
    // Without a given department the session decides.
    QTest::newRow("dental") << kDental << std::optional<QString>() << "patientinfo";
    QTest::newRow("optical") << kOptical << std::optional<QString>() << "opticalPatientInfo";
    QTest::newRow("optical viewer of a dental session")
        << kDental << std::optional<QString>(kOptical) << "opticalPatientInfo";
    // The viewer loaded the optical row: it writes where it read.
    QTest::newRow("a session without department") << "None" << std::optional<QString>() << "opticalPatientInfo";
}

void TestPatientInfo::submitStatementPerDepartment()
{
    QFETCH(QString, session);
    QFETCH(std::optional<QString>, given);
    QFETCH(QString, table);
    // Both departments have a patient 7, so a write that goes to the wrong table changes a real
    // row and is noticed.
    seed(kDental, 7);
    seed(kOptical, 7);
    // In a session of "None" this is "None" too; tableOf turns that into the optical table, and
    // `other` becomes dental.
    const QString viewed = given.value_or(session);
    const QString other = viewed == kDental ? kOptical : kDental;
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), session, given);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    put(field(dialog, "mobileField"), QStringLiteral("0999"));
    // The reload that shows the change runs under its turn at the gate.
    bool heldThroughReload = false;
    // The hook looks at the gate at the moment the reload is about to be sent. The viewer's first
    // load is already over, so the next matching read is the one after the update.
    f.recorder().before(QStringLiteral("SELECT * FROM ") + table, [&] { heldThroughReload = ChangeGate::busy(); });
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    QVERIFY(settled(viewer->state()));
    QVERIFY(heldThroughReload);
    const QStringList sent = f.recorder().statements();
    // One field was edited, but the statement writes the five columns together; the other four
    // carry their loaded values.
    QCOMPARE(sent.value(0), QStringLiteral("UPDATE ") + table
                                + QStringLiteral(" SET mobilenumber = '0999', emailaddress = 'ana@clinic.ph',"
                                                 " chiefcomplaint = 'Toothache', remarks = 'Sensitive', package ="
                                                 " 'Basic' WHERE PatientID = 7;"));
    // Then the reload of the viewer's patient.
    QCOMPARE(sent.value(1), QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE PatientID = 7;"));
    QCOMPARE(row(viewed, 7, {"mobilenumber"}), QStringList{"0999"});
    // The namesake row in the other department keeps its number.
    QCOMPARE(row(other, 7, {"mobilenumber"}), QStringList{"0917 555 0101"});
    QCOMPARE(viewer->state()->patient.mobileNumber, QStringLiteral("0999"));
}

void TestPatientInfo::refusedSubmitKeepsRowAndDialog_data()
{
    QTest::addColumn<bool>("trigger");
    QTest::newRow("the server refuses the update") << true;
    // Here the statement fails because of the value itself, without a trigger.
    QTest::newRow("a mobile number longer than its column") << false;
}

void TestPatientInfo::refusedSubmitKeepsRowAndDialog()
{
    QFETCH(bool, trigger);
    seed(kDental, 7);
    if (trigger)
        refuse(QStringLiteral("UPDATE"), QStringLiteral("patientinfo"));
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    // 256 digits, more than the column takes.
    const QString mobile = trigger ? QStringLiteral("0999") : QString(256, QLatin1Char('9'));
    put(field(dialog, "mobileField"), mobile);
    put(field(dialog, "complaintField"), QStringLiteral("Cavity"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    // The same dialog object, still holding the typed text below, so the user can correct it and
    // submit again.
    QCOMPARE(PageTest::dialogTitled(QStringLiteral("Patient Info")), dialog);
    QCOMPARE(field(dialog, "mobileField")->text(), mobile);
    QCOMPARE(field(dialog, "complaintField")->text(), QStringLiteral("Cavity"));
    QCOMPARE(row(kDental, 7, kContactColumns),
             (QStringList{"0917 555 0101", "ana@clinic.ph", "Toothache", "Sensitive", "Basic"}));
    QVERIFY(dialog->actionButton(QStringLiteral("Submit"))->isEnabled());
}

// The edit is stored but the reload cannot read the patient: "Patient info
// edited." keeps its full time, then the failure is told, with no change
// held while either shows.
void TestPatientInfo::failedReloadFollowsTheSuccess()
{
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    put(field(dialog, "remarksField"), QStringLiteral("Calm"));
    // Set up after the viewer has loaded, so it hits the reload that follows the update and not
    // the first load.
    const std::shared_ptr<bool> moved = failNextInfoRead();
    // Puts the table back when a check returns early as well; without it the following tests would
    // find no patient table.
    auto restore = qScopeGuard([this, moved] { putInfoBack(moved); });
    auto shownBar = [this] {
        QLabel *text = barShowing();
        return text ? text->text() : QString();
    };
    // Started before the press, so before the bar: however slow the
    // machine, a bar kept for its full time ends at least that long after.
    QElapsedTimer since;
    since.start();
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    ViewRecordState *s = viewer->state();
    // The renamed table shows that the reload was tried. From then on neither the viewer nor the
    // gate may be held, although the first bar is still up.
    QVERIFY(PageTest::waitUntil([&] { return *moved && !s->isChanging() && !ChangeGate::busy(); }));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient info edited."});
    QCOMPARE(shownBar(), QStringLiteral("Patient info edited."));
    QVERIFY(!PageTest::dialogTitled(QStringLiteral("Patient Info")));
    // The success bar ends on its own, not replaced by the failure's.
    QWidget *successBar = nullptr;
    // The bar's widget is needed, not its text, because its destruction is watched below.
    for (QWidget *bar : f.nav->window()->findChildren<QWidget *>(QStringLiteral("snackBar")))
        if (bar->isVisible())
            successBar = bar;
    QVERIFY(successBar);
    // -1 means that the bar still exists.
    int barsWhenItEnded = -1;
    // Counts the messages told so far at the moment the bar goes. 1 means that it ran out by
    // itself; 2 would mean that the failure's bar had pushed it off.
    const QMetaObject::Connection watch = connect(successBar, &QObject::destroyed, this, [&barsWhenItEnded] {
        barsWhenItEnded = int(MessageLog::instance().barTexts().size());
    });
    // The connected lambda writes to a local variable, so it must not be called after this
    // function has returned.
    auto unwatch = qScopeGuard([watch] { disconnect(watch); });

    // The failure is the second message. With a duration of 4000 ms it may come no earlier than
    // 4000 x 95 / 100 = 3800 ms after the press.
    QVERIFY(PageTest::waitUntil([] { return MessageLog::instance().barTexts().size() == 2; }));
    // A 4 s timer may fire up to 5% early.
    QVERIFY2(since.elapsed() >= SnackBar::defaultDurationMs * 95 / 100, qPrintable(QString::number(since.elapsed())));
    // The old bar's widget may be destroyed a little after the new message is logged, so the count
    // is awaited before it is compared.
    QVERIFY(PageTest::waitUntil([&barsWhenItEnded] { return barsWhenItEnded >= 0; }));
    QCOMPARE(barsWhenItEnded, 1);
    QCOMPARE(MessageLog::instance().barTexts(), (QStringList{"Patient info edited.", "An error has occurred."}));
    QCOMPARE(shownBar(), QStringLiteral("An error has occurred."));
    QVERIFY(!ChangeGate::busy());
    // The table needs its own name back before row() can read it.
    putInfoBack(moved);
    QCOMPARE(row(kDental, 7, {"remarks"}), QStringList{"Calm"});
    // The viewer keeps what it showed and stays usable.
    QVERIFY(!viewer->loadFailed());
    // The row says "Calm", but the reload failed, so the viewer still holds the values of its last
    // good load.
    QCOMPARE(s->patient.remarks, QStringLiteral("Sensitive"));
}

void TestPatientInfo::writesWaitForOtherChanges()
{
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), kDental);
    QVERIFY(viewer);
    ViewRecordState *s = viewer->state();
    AlertDialog *dialog = openInfo(viewer);
    QAbstractButton *submit = dialog->actionButton(QStringLiteral("Submit"));
    auto *change = dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton"));
    {
        // A sale or a delete of this viewer runs: its writes are off.
        HeldChange own(s);
        // Both buttons follow the viewer's own busy state; the gate is not involved in this part.
        QVERIFY(!submit->isEnabled() && !change->isEnabled());
    }
    // HeldChange gives the state free at the end of its block, and the buttons must come back
    // without reopening the dialog.
    QVERIFY(submit->isEnabled() && change->isEnabled());

    // Another page's change holds the program's gate: the write waits, then runs.
    auto pass = std::make_unique<ChangeGate::Pass>(runTask(ChangeGate::enter()));
    put(field(dialog, "remarksField"), QStringLiteral("Calm"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Submit")));
    // Long enough for a write that does not wait to appear in the log.
    spinFor(200);
    QCOMPARE(f.recorder().statements(), QStringList());
    // The waiting submit already counts as a change of this viewer, so a type change can't be
    // started beside it.
    QVERIFY(!change->isEnabled());
    // Destroying the pass frees the gate, and the waiting submit goes on.
    pass.reset();
    QVERIFY(settled(s));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient info edited."});
    QCOMPARE(row(kDental, 7, {"remarks"}), QStringList{"Calm"});
}

void TestPatientInfo::branchAndCopyWaitTheirTurn()
{
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), kDental);
    QVERIFY(viewer);
    ViewRecordState *s = viewer->state();
    AlertDialog *editor = openBranchEditor(viewer);
    QVERIFY(editor);
    // Page 0 holds the two lists and page 1 the spinner, as the index checks below use them.
    auto *lists = editor->findChild<QStackedWidget *>(QStringLiteral("branchEditorPages"));

    // Another page's change holds the gate: the spinner shows until the
    // addition has run after it.
    auto pass = std::make_unique<ChangeGate::Pass>(runTask(ChangeGate::enter()));
    QTest::mouseClick(branchButton(editor, "availableBranches", QStringLiteral("South")), Qt::LeftButton);
    // The flag goes up when the addition starts to wait, before it has its turn.
    QTRY_VERIFY_WITH_TIMEOUT(s->isAddingBranch, 10000);
    spinFor(200);
    QCOMPARE(lists->currentIndex(), 1);
    QCOMPARE(f.recorder().statements(), QStringList());
    pass.reset();
    QVERIFY(settled(s));
    QCOMPARE(lists->currentIndex(), 0);
    QCOMPARE(row(kDental, 7, {"branch"}), QStringList{"Main/South"});
    // The editor has to go before the info dialog is opened again for the copy.
    QVERIFY(MessageLog::instance().press(QStringLiteral("Close")));

    // The same for the copy: only the white spinner, no buttons.
    MessageLog::instance().clear();
    QVERIFY(openInfo(viewer));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Copy to Optical   ")));
    AlertDialog *confirm = PageTest::dialogTitled(QStringLiteral("Copy Patient"));
    QVERIFY(confirm);
    // Taken before "Yes" is pressed, so the copy finds the gate closed.
    pass = std::make_unique<ChangeGate::Pass>(runTask(ChangeGate::enter()));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
    QTRY_VERIFY_WITH_TIMEOUT(s->isCopying, 10000);
    spinFor(200);
    QCOMPARE(confirm->findChild<QStackedWidget *>(QStringLiteral("patientCopyContent"))->currentIndex(), 1);
    // With the buttons hidden the question can't be answered a second time while the copy waits.
    QVERIFY(!confirm->actionButton(QStringLiteral("Yes"))->isVisible());
    QVERIFY(!confirm->actionButton(QStringLiteral("No"))->isVisible());
    // Still empty, so the copy has not slipped past the gate.
    QCOMPARE(f.db().count(QStringLiteral("opticalPatientInfo")), 0);
    pass.reset();
    QVERIFY(settled(s));
    QCOMPARE(f.db().count(QStringLiteral("opticalPatientInfo")), 1);
}

void TestPatientInfo::changeFlipsTheType_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<std::optional<QString>>("given");
    // The type code stored before the change; `after` is the code and `label` the text expected in
    // the fresh viewer.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("label");
    QTest::newRow("Ortho to Non-Ortho") << kDental << std::optional<QString>() << "O"
                                        << "UPDATE patientinfo SET ortho = 'N-O' WHERE PatientID = 7"
                                        << "N-O" << "Non-Ortho";
    QTest::newRow("Non-Ortho to Ortho") << kDental << std::optional<QString>() << "N-O"
                                        << "UPDATE patientinfo SET ortho = 'O' WHERE PatientID = 7"
                                        << "O" << "Ortho";
    // A missing code is shown as Non-Ortho, so changing it leads to "O", just as from "N-O".
    QTest::newRow("another code reads Non-Ortho") << kDental << std::optional<QString>() << "NULL"
                                                  << "UPDATE patientinfo SET ortho = 'O' WHERE PatientID = 7"
                                                  << "O" << "Ortho";
    // The session's department differs from the viewer's; the dental table has to be written and
    // the session left as it is.
    QTest::newRow("a chart day's dental viewer in an optical session")
        << kOptical << std::optional<QString>(kDental) << "O"
        << "UPDATE patientinfo SET ortho = 'N-O' WHERE PatientID = 7" << "N-O" << "Non-Ortho";
}

void TestPatientInfo::changeFlipsTheType()
{
    QFETCH(QString, session);
    QFETCH(std::optional<QString>, given);
    QFETCH(QString, before);
    QFETCH(QString, statement);
    QFETCH(QString, after);
    QFETCH(QString, label);
    seed(kDental, 7, {{"ortho", cell(before)}});
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), session, given);
    QVERIFY(viewer);
    // The old viewer may be destroyed during the change, so it is watched through a guarded
    // pointer.
    QPointer<ViewRecord> old(viewer);
    Navigator *navigator = f.nav.get();
    // Compared afterwards: the fresh viewer must take the old one's place. Pushing it on top would
    // make the depth grow by one.
    const int depth = navigator->depth();
    AlertDialog *dialog = openInfo(viewer);
    auto *change = dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton"));
    QVERIFY(change);
    // The turn is held until the fresh viewer has read the patient and the
    // branches.
    bool heldThroughLoad = false;
    // The branches are read during the fresh viewer's load, so a gate still busy at this point
    // shows that the turn outlasts the update itself.
    f.recorder().before(QStringLiteral("SELECT * FROM branches"), [&] { heldThroughLoad = ChangeGate::busy(); });
    QTest::mouseClick(change, Qt::LeftButton);

    // Done means another viewer on top, its load finished and the gate free. Waiting for the new
    // page alone would end too early.
    QVERIFY(PageTest::waitUntil([&] {
        auto *fresh = qobject_cast<ViewRecord *>(navigator->currentPage());
        return fresh && fresh != old && !fresh->state()->isLoading && !ChangeGate::busy();
    }));
    auto *fresh = qobject_cast<ViewRecord *>(navigator->currentPage());
    QVERIFY(heldThroughLoad);
    QCOMPARE(f.recorder().statements().value(0), statement);
    QCOMPARE(row(kDental, 7, {"ortho"}), QStringList{after});
    // The old page may still exist for a moment, but then it has to be retired.
    QVERIFY(!old || PageLife::isRetired(old));
    QCOMPARE(navigator->depth(), depth);
    // The fresh viewer is opened with the same given department, or again with none, so it reads
    // the same table.
    QCOMPARE(fresh->department(), given);
    QCOMPARE(fresh->state()->patient.orthoLabel, label);
    // The branch choices can arrive after isLoading has gone off, so they get their own wait.
    QVERIFY(PageTest::waitUntil([fresh] { return !fresh->state()->branchChoices.isEmpty(); }));
    // A viewer that was given a department has no speed dial, before and after the change.
    QCOMPARE(fresh->speedDial() != nullptr, !given.has_value());
    QVERIFY(!PageTest::dialogTitled(QStringLiteral("Patient Info")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient type changed."});
    QCOMPARE(AccInfo::acc->getString(SessionKeys::department), std::optional<QString>(session));
}

void TestPatientInfo::refusedChangeKeepsTheViewer()
{
    seed(kDental, 7);
    // Set after seeding; an update trigger leaves the viewer's reads alone, so the viewer still
    // opens normally.
    refuse(QStringLiteral("UPDATE"), QStringLiteral("patientinfo"));
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    AlertDialog *dialog = openInfo(viewer);
    // A text that was typed but not stored: if it is still there afterwards, the dialog was
    // neither closed nor filled again.
    put(field(dialog, "remarksField"), QStringLiteral("typed"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton")), Qt::LeftButton);
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    // The fresh viewer may replace this one only after the update has succeeded.
    QCOMPARE(f.nav->currentPage(), viewer);
    QCOMPARE(PageTest::dialogTitled(QStringLiteral("Patient Info")), dialog);
    QCOMPARE(field(dialog, "remarksField")->text(), QStringLiteral("typed"));
    QCOMPARE(row(kDental, 7, {"ortho"}), QStringList{"O"});
}

// The type is stored but the fresh viewer cannot read the patient:
// "Patient type changed." keeps its full time, and the failure is told only
// once it has closed, with no change held while either shows.
void TestPatientInfo::failedLoadAfterChangeFollowsTheSuccess()
{
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer);
    QPointer<ViewRecord> old(viewer);
    Navigator *navigator = f.nav.get();
    AlertDialog *dialog = openInfo(viewer);
    // The next read of the patient is now the fresh viewer's, so the update goes through and the
    // load after it fails.
    const std::shared_ptr<bool> moved = failNextInfoRead();
    auto restore = qScopeGuard([this, moved] { putInfoBack(moved); });
    // Returns the bar's widget if the visible bar shows this text, otherwise null. The lambda has
    // the name of the member function, hence the explicit this.
    auto barShowing = [this](const QString &text) -> QWidget * {
        QLabel *label = this->barShowing();
        return label && label->text() == text ? label->parentWidget() : nullptr;
    };
    // Started before the press, so before the bar: however slow the
    // machine, a bar kept for its full time ends at least that long after.
    QElapsedTimer since;
    since.start();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton")), Qt::LeftButton);

    // What had been told, and whether a change was held, when the success
    // bar went: on time it goes before the failure is told; replaced, after.
    QVERIFY(PageTest::waitUntil([&] { return barShowing(QStringLiteral("Patient type changed.")); }, 20000));
    // Turns null when the bar is destroyed, which the wait further down uses.
    QPointer<QWidget> success(barShowing(QStringLiteral("Patient type changed.")));
    QStringList toldWhenItWent;
    bool heldWhileLoadFailed = false;
    // The fresh viewer is already on top while the success message shows.
    ViewRecord *fresh = qobject_cast<ViewRecord *>(navigator->currentPage());
    QVERIFY(fresh && fresh != old);
    // The handler below runs later and looks at this page, which could have gone by then.
    QPointer<ViewRecord> freshGuard(fresh);
    // Notes at the moment the bar goes which messages had been told. With the success alone in the
    // list, the bar ended by itself; with two, it was replaced.
    const QMetaObject::Connection watch = connect(success, &QObject::destroyed, this, [&] {
        toldWhenItWent = MessageLog::instance().barTexts();
        heldWhileLoadFailed = freshGuard && freshGuard->loadFailed() && ChangeGate::busy();
    });
    // The handler refers to local variables, so it is cut off before they go out of scope.
    auto unwatch = qScopeGuard([watch] { disconnect(watch); });
    QVERIFY(PageTest::waitUntil([&] { return MessageLog::instance().barTexts().size() >= 2; }, 30000));
    // A 4 s timer may fire up to 5% early.
    QVERIFY2(since.elapsed() >= SnackBar::defaultDurationMs * 95 / 100, qPrintable(QString::number(since.elapsed())));
    QVERIFY(PageTest::waitUntil([&] { return success.isNull(); }, 10000));
    // This list was taken when the success bar was destroyed, not now; by now the log holds both
    // messages.
    QCOMPARE(toldWhenItWent, QStringList{"Patient type changed."});
    QVERIFY(!heldWhileLoadFailed);
    QCOMPARE(MessageLog::instance().barTexts(), (QStringList{"Patient type changed.", "An error has occurred."}));
    QVERIFY(barShowing(QStringLiteral("An error has occurred.")));
    QVERIFY(!ChangeGate::busy());
    // The viewer that failed to load stays on top: there is no way back to the old one, because
    // the type has already been stored.
    QCOMPARE(navigator->currentPage(), fresh);
    QVERIFY(fresh->loadFailed());
    // row() reads this table, so it must have its name back first.
    putInfoBack(moved);
    QCOMPARE(row(kDental, 7, {"ortho"}), QStringList{"N-O"});
}

void TestPatientInfo::speedDialStandsAboveTheBar_data()
{
    QTest::addColumn<bool>("changeType");
    QTest::newRow("a bar over the viewer's dial") << false;
    // The fresh viewer builds its dial once it has loaded, under the bar.
    QTest::newRow("a bar over the fresh viewer's dial") << true;
}

// While the snack bar shows the speed dial stands above it, opened too, and
// comes back down to its corner once the bar has gone.
void TestPatientInfo::speedDialStandsAboveTheBar()
{
    QFETCH(bool, changeType);
    seed(kDental, 7);
    ViewRecord *viewer = open(7, QStringLiteral("Receptionist"), kDental);
    QVERIFY(viewer && viewer->speedDial());
    // Guarded, since a type change removes the first viewer and its dial. The address is used
    // below to tell whether another dial is shown.
    const QPointer<SpeedDial> first(viewer->speedDial());
    // Measured before any bar has appeared, as the place the dial has to return to.
    const QRect corner = PageTest::placeInWindow(first);
    AlertDialog *dialog = openInfo(viewer);
    if (changeType)
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("changeTypeButton")), Qt::LeftButton);
    else
        QVERIFY(MessageLog::instance().press(QStringLiteral("Submit"))); // "No changes made."
    // Asks the navigator anew at each call, because the type change puts another viewer with its
    // own dial on top.
    auto dialShown = [this] {
        auto *shown = qobject_cast<ViewRecord *>(f.nav->currentPage());
        return shown ? shown->speedDial() : nullptr;
    };
    QVERIFY(PageTest::waitUntil([&] { return dialShown() && PageTest::standsAboveSnackBar(dialShown()); }));
    // After a type change it must be another dial, otherwise the same one; this makes sure that
    // the row tested the dial it names.
    QCOMPARE(dialShown() != first.data(), changeType);
    SpeedDial *dial = dialShown();
    // An opened dial takes more room, so its place above the bar is checked in that state too.
    dial->setOpen(true);
    QVERIFY(PageTest::standsAboveSnackBar(dial));
    dial->setOpen(false);
    QVERIFY(PageTest::waitUntil([this] { return !PageTest::snackBarIn(f.nav->window()); }, 20000));
    // The fresh viewer's dial has to end in the same corner in which the first one stood.
    QVERIFY(PageTest::waitUntil([&] { return PageTest::placeInWindow(dial) == corner; }));
}

void TestPatientInfo::branchEdits_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("list"); // the editor's list tapped
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stored");
    // The offers after the edit: the clinic's branches without those the patient now has.
    QTest::addColumn<QStringList>("available");
    const QString own = QStringLiteral("patientBranches");
    const QString add = QStringLiteral("availableBranches");
    QTest::newRow("add to one") << kDental << "Main" << add << "North" << "Main/North" << QStringList{"South"};
    QTest::newRow("add, optical") << kOptical << "Main" << add << "South" << "Main/South" << QStringList{"North"};
    // The new branch stands alone: the missing value must not end up in the text as "null/North".
    QTest::newRow("add to a column without value")
        << kDental << "NULL" << add << "North" << "North" << QStringList{"Main", "South"};
    // Likewise no leading slash, as in "/North".
    QTest::newRow("add to an empty column")
        << kOptical << "" << add << "North" << "North" << QStringList{"Main", "South"};
    // With its first, middle or last entry gone, the text must keep no stray slash at either end
    // or in the middle.
    QTest::newRow("remove the first of three")
        << kDental << "Main/North/South" << own << "Main" << "North/South" << QStringList{"Main"};
    QTest::newRow("remove the middle of three")
        << kDental << "Main/North/South" << own << "North" << "Main/South" << QStringList{"North"};
    QTest::newRow("remove the last of three")
        << kOptical << "Main/North/South" << own << "South" << "Main/North" << QStringList{"South"};
    // "North" is also the beginning of "Northgate". Cutting the text out of the column would
    // damage the first entry, so whole entries have to be compared.
    QTest::newRow("Northgate/North without North")
        << kDental << "Northgate/North" << own << "North" << "Northgate" << QStringList{"Main", "North", "South"};
    // Northgate is not among the three branches, so once removed it is not offered again.
    QTest::newRow("Northgate/North without Northgate")
        << kDental << "Northgate/North" << own << "Northgate" << "North" << QStringList{"Main", "South"};
}

void TestPatientInfo::branchEdits()
{
    QFETCH(QString, department);
    QFETCH(QString, column);
    QFETCH(QString, list);
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    QFETCH(QStringList, available);
    seed(department, 7, {{"branch", cell(column)}});
    ViewRecord *viewer = open(7, QStringLiteral("Supervisor"), department);
    QVERIFY(viewer);
    AlertDialog *editor = openBranchEditor(viewer);
    QVERIFY(editor);
    // The info dialog makes way for the editor, and unlike it the editor does not close on a tap
    // outside.
    QVERIFY(!PageTest::dialogTitled(QStringLiteral("Patient Info")) && !editor->isDismissible());
    QCOMPARE(editor->actionLabels(), QStringList{"Close"});
    if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
        f.nav->grab().save(dir + QStringLiteral("/patient_branch.png"));
    QToolButton *button = branchButton(editor, qPrintable(list), entry);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(settled(viewer->state()));

    const bool adding = list == QLatin1String("availableBranches");
    QCOMPARE(MessageLog::instance().barTexts(),
             QStringList{adding ? "Branch successfully added." : "Branch successfully removed."});
    // The program works out the complete new list and writes it; removing North from
    // "Main/North/South" sends "Main/South".
    QCOMPARE(f.recorder().statements().value(0),
             QStringLiteral("UPDATE %1 SET branch = '%2' WHERE PatientID = 7").arg(tableOf(department), stored));
    QCOMPARE(row(department, 7, {"branch"}), QStringList{stored});
    // Still open, showing the lists read again.
    QCOMPARE(MessageLog::instance().topDialog(), editor);
    QVERIFY(!viewer->state()->isAddingBranch && !viewer->state()->isRemovingBranch);
    // The editor's lists must show the new state without being opened again.
    QCOMPARE(branchNames(editor, "patientBranches"), stored.split(QLatin1Char('/')));
    QCOMPARE(branchNames(editor, "availableBranches"), available);
    // The viewer's branch choices follow the edit too, behind their leading "Branch" entry.
    QCOMPARE(viewer->state()->branchChoices, QStringList{"Branch"} + stored.split(QLatin1Char('/')));
}

void TestPatientInfo::keepsTheOnlyBranch_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("shown");
    QTest::newRow("North alone") << "North" << "North";
    // A missing value shows in the editor as one entry, "null". It counts as the only branch, so
    // it can't be removed either.
    QTest::newRow("a column without value") << "NULL" << "null";
}

void TestPatientInfo::keepsTheOnlyBranch()
{
    QFETCH(QString, column);
    QFETCH(QString, shown);
    seed(kDental, 7, {{"branch", cell(column)}});
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), kDental);
    QVERIFY(viewer);
    AlertDialog *editor = openBranchEditor(viewer);
    QVERIFY(editor);
    QToolButton *minus = branchButton(editor, "patientBranches", shown);
    QVERIFY(minus);
    QTest::mouseClick(minus, Qt::LeftButton);
    // Nothing is changed here, so the test waits for the message alone and then checks that no
    // statement was sent.
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::instance().barTexts(), QStringList{"Cannot empty a patient's branches."},
                              10000);
    QCOMPARE(f.recorder().statements(), QStringList());
    QCOMPARE(MessageLog::instance().topDialog(), editor);
}

void TestPatientInfo::everyBranchTakenThenRefused()
{
    // Holds the three branches in an order of its own, so nothing is left to add and the removal
    // below has to keep that order.
    seed(kOptical, 7, {{"branch", "South/Main/North"}});
    ViewRecord *viewer = open(7, QStringLiteral("Branch Head"), kOptical);
    QVERIFY(viewer);
    AlertDialog *editor = openBranchEditor(viewer);
    QVERIFY(editor);
    // "None" in place of the list.
    QVERIFY(editor->findChild<QLabel *>(QStringLiteral("noAvailableBranches"))->isVisible());
    QCOMPARE(branchNames(editor, "availableBranches"), QStringList());

    // The server refuses: the editor stays open and usable, nothing stored.
    refuse(QStringLiteral("UPDATE"), QStringLiteral("opticalPatientInfo"));
    QTest::mouseClick(branchButton(editor, "patientBranches", QStringLiteral("Main")), Qt::LeftButton);
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    QCOMPARE(MessageLog::instance().topDialog(), editor);
    QVERIFY(!viewer->state()->isRemovingBranch);
    QCOMPARE(row(kOptical, 7, {"branch"}), QStringList{"South/Main/North"});
    // Looked up again instead of keeping the first pointer, since the lists may have been built
    // anew in between.
    QToolButton *minus = branchButton(editor, "patientBranches", QStringLiteral("Main"));
    QVERIFY(minus && minus->isVisible() && minus->isEnabled());

    // Stored, but the branch list cannot be read again: said, not busy.
    f.db().exec(QStringLiteral("DROP TRIGGER refuse_patient_change"));
    // Needed for the next settled(), which would otherwise be content with the first error's bar.
    MessageLog::instance().clear();
    TestDatabase *db = &f.db();
    // The table goes away after the update and right before the list is read again, so the edit is
    // stored and just the refresh fails.
    f.recorder().before(QStringLiteral("SELECT * FROM branches"),
                        [db] { db->exec(QStringLiteral("RENAME TABLE branches TO branches_away")); });
    QTest::mouseClick(minus, Qt::LeftButton);
    QVERIFY(settled(viewer->state()));
    // Put back before the comparisons, because a failing one leaves the test at once.
    f.db().exec(QStringLiteral("RENAME TABLE branches_away TO branches"));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    // Main is gone from the row although the message speaks of an error: the update came first and
    // stays.
    QCOMPARE(row(kOptical, 7, {"branch"}), QStringList{"South/North"});
    QCOMPARE(MessageLog::instance().topDialog(), editor);
    QVERIFY(!viewer->state()->isRemovingBranch);
    QVERIFY(branchButton(editor, "patientBranches", QStringLiteral("North")));
}

void TestPatientInfo::copyBothWays_data()
{
    QTest::addColumn<QString>("department");
    // Columns that differ from the standard patient. The cases leave different columns without
    // value, as a copy must hand on NULL as NULL and an empty text as an empty text.
    QTest::addColumn<Columns>("seeded");
    QTest::newRow("dental to optical") << kDental << Columns{{"occupation", "Teacher"}, {"branch", "Main/North"}};
    QTest::newRow("optical to dental") << kOptical << Columns{};
    QTest::newRow("columns without value, dental to optical")
        << kDental
        << Columns{{"nickname", std::nullopt}, {"emailaddress", std::nullopt}, {"birthdate", std::nullopt},
                   {"telephonenumber", std::nullopt}, {"branch", std::nullopt}};
    QTest::newRow("columns without value, optical to dental")
        << kOptical << Columns{{"sex", std::nullopt}, {"homeaddress", std::nullopt}, {"mobilenumber", std::nullopt}};
    // The text "null" must arrive as text. Treating it as a missing value on the way would lose
    // it.
    QTest::newRow("empty texts and a stored null text")
        << kDental << Columns{{"nickname", ""}, {"emailaddress", ""}, {"nationality", "null"}};
}

void TestPatientInfo::copyBothWays()
{
    QFETCH(QString, department);
    QFETCH(Columns, seeded);
    seed(department, 7, seeded);
    const QString target = department == kDental ? kOptical : kDental;
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), department);
    QVERIFY(viewer);
    const QStringList sourceBefore = row(department, 7, kCopiedColumns);
    // The copy gets the age the viewer worked out from the birthdate, not the one in the row;
    // without a birthdate there is no age to copy.
    const QString age = viewer->state()->patient.rawbdate ? viewer->state()->patient.age : kNull;

    // The first round copies; the second finds that copy and must be refused, also when some of
    // the compared columns are without value.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // settled() in the second round must not be content with the first round's bar.
        MessageLog::instance().clear();
        AlertDialog *info = openInfo(viewer);
        QVERIFY(info);
        QVERIFY(MessageLog::instance().press(department == kDental ? QStringLiteral("Copy to Optical   ")
                                                                   : QStringLiteral("Copy to Dental   ")));
        AlertDialog *confirm = PageTest::dialogTitled(QStringLiteral("Copy Patient"));
        QVERIFY(confirm);
        // The question needs an answer; a tap outside does not close it.
        QVERIFY(!confirm->isDismissible());
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("copyQuestion"))->text(),
                 QStringLiteral("Duplicate this patient's information\nto the ") + target
                     + QStringLiteral(" Department?"));
        QCOMPARE(confirm->actionLabels(), (QStringList{"No", "Yes"}));
        if (const QString dir = qEnvironmentVariable("BRINDELL_SHOT_DIR"); !dir.isEmpty())
            f.nav->grab().save(dir + QStringLiteral("/patient_copy.png"));
        QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
        QVERIFY(settled(viewer->state()));
        QVERIFY(!viewer->state()->isCopying);
        // The question and the info dialog are closed after a success and after "Patient already
        // exists." alike, so the loop opens them anew.
        QVERIFY(!MessageLog::instance().topDialog());
        QCOMPARE(MessageLog::instance().barTexts(),
                 QStringList{attempt == 0 ? "Successfully duplicated patient's information."
                                          : "Patient already exists."});
        // Still 1 after the second round.
        QCOMPARE(f.db().count(tableOf(target)), 1);
    }

    // The loaded values, no value kept as none, the free texts 'None'.
    QStringList expected = sourceBefore;
    // Starts from the source row and replaces what the copy does not take over: the age, the
    // occupation, which goes across without value even where the source says "Teacher", and the
    // three free texts.
    expected[kCopiedColumns.indexOf(QStringLiteral("age"))] = age;
    expected[kCopiedColumns.indexOf(QStringLiteral("occupation"))] = kNull;
    for (const char *free : {"chiefcomplaint", "remarks", "package"})
        expected[kCopiedColumns.indexOf(QLatin1String(free))] = QStringLiteral("None");
    // The target table holds exactly one row, so its id can be read without a condition. It need
    // not be 7.
    const QString copiedId = f.db().scalar(QStringLiteral("SELECT PatientID FROM ") + tableOf(target));
    QCOMPARE(row(target, copiedId.toInt(), kCopiedColumns), expected);
    // The optical patient has no type to bring along, so a dental copy starts as "N-O".
    if (target == kDental)
        QCOMPARE(row(target, copiedId.toInt(), {"ortho"}), QStringList{"N-O"});
    // The copy leaves the patient it came from untouched.
    QCOMPARE(row(department, 7, kCopiedColumns), sourceBefore);
}

void TestPatientInfo::copyRefusesAnEqualPatient()
{
    // Another age and branch, the nine values the same: refused too.
    seed(kDental, 8, {{"nickname", std::nullopt}, {"branch", "South"}, {"birthdate", "1990-03-15"}, {"age", "99"}});
    // Differs from the dental patient in id, age and branch, which do not count when looking for
    // an equal one. The nickname is missing on both sides.
    seed(kOptical, 3, {{"nickname", std::nullopt}, {"branch", "North"}, {"age", "1"}});
    ViewRecord *viewer = open(8, QStringLiteral("Admin"), kDental);
    QVERIFY(viewer);
    QVERIFY(openInfo(viewer));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Copy to Optical   ")));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"Patient already exists."});
    QCOMPARE(f.db().count(QStringLiteral("opticalPatientInfo")), 1);
    // The first statement sent is the search for an equal patient. In SQL "= NULL" matches no row;
    // MySQL's <=> treats two missing values as equal, so this patient is found.
    QVERIFY(f.recorder().statements().value(0).contains(QStringLiteral("nickname <=> NULL")));

    // "No" closes and sends nothing.
    f.recorder().clear();
    QVERIFY(openInfo(viewer));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Copy to Optical   ")));
    QVERIFY(MessageLog::instance().press(QStringLiteral("No")));
    QVERIFY(!MessageLog::instance().topDialog());
    QCOMPARE(f.recorder().statements(), QStringList());
}

void TestPatientInfo::refusedCopyClearsBusy()
{
    seed(kOptical, 7);
    // The trigger sits on the dental table, the target of the copy; the optical patient can be
    // read as usual.
    refuse(QStringLiteral("INSERT"), QStringLiteral("patientinfo"));
    ViewRecord *viewer = open(7, QStringLiteral("Admin"), kOptical);
    QVERIFY(viewer);
    QVERIFY(openInfo(viewer));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Copy to Dental   ")));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
    QVERIFY(settled(viewer->state()));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{"An error has occurred."});
    // A flag left on after the error would keep the copy marked as running, and the next try below
    // could not go through.
    QVERIFY(!viewer->state()->isCopying);
    // Both dialogs close after the error too, so the second try starts from the info icon again.
    QVERIFY(!MessageLog::instance().topDialog());
    QCOMPARE(f.db().count(QStringLiteral("patientinfo")), 0);
    // The next try runs.
    f.db().exec(QStringLiteral("DROP TRIGGER refuse_patient_change"));
    // Without this the next settled() could return on the old error bar before the second copy has
    // run.
    MessageLog::instance().clear();
    QVERIFY(openInfo(viewer));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Copy to Dental   ")));
    QVERIFY(MessageLog::instance().press(QStringLiteral("Yes")));
    QVERIFY(settled(viewer->state()));
    QCOMPARE(f.db().count(QStringLiteral("patientinfo")), 1);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after
// the class because the class is defined in this .cpp file.
QTEST_MAIN(TestPatientInfo)
#include "test_patient_info.moc"
