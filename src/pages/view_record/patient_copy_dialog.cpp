/*
 * Asks whether the viewed patient should be duplicated into the other department's table, and does
 * so on "Yes". The button starts submitNewPx, which takes a snapshot of the loaded values and
 * hands the work to the state's change() as its store step; that step counts matching rows first
 * and inserts only when there are none. The isCopying flag on the viewer's state ties the halves
 * together: it picks the question or the spinner and turns away a second start. After the change
 * the flag is cleared, the dialog closes and, if the page still exists, one message tells the
 * outcome.
 */
#include "pages/view_record/patient_copy_dialog.h"

#include "infra/mysql_service.h"
#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/patient_info_rules.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/spinner.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace {

// The values are indexes into PatientCopyContent, so they must follow the order of its addWidget
// calls: the question is 0, the spinner 1.
enum Page { QuestionPage, BusyPage };

QString otherDepartment(const ViewRecordState &s)
{
    return s.isDental() ? QStringLiteral("Optical") : QStringLiteral("Dental");
}

// The copy's values, the loaded ones: a column without value stays without.
QVariantMap copiedValues(const PatientValues &p)
{
    auto column = [&p](const char *name) { return PatientInfoRules::columnValue(p.columns.value(QLatin1String(name))); };
    QVariantMap v;
    v.insert(QStringLiteral("name"), column("name"));
    v.insert(QStringLiteral("nickname"), column("nickname"));
    v.insert(QStringLiteral("sex"), column("sex"));
    // A birthdate of 9 March 2001 goes out as the text 2001-03-09; without a birthdate the value
    // is an empty QVariant.
    v.insert(QStringLiteral("birthdate"),
             p.rawbdate ? QVariant(p.rawbdate->date().toString(QStringLiteral("yyyy-MM-dd"))) : QVariant());
    // The age as the viewer worked it out; none without a birthdate.
    v.insert(QStringLiteral("age"), p.rawbdate ? QVariant(p.age) : QVariant());
    v.insert(QStringLiteral("nationality"), column("nationality"));
    v.insert(QStringLiteral("homeaddress"), column("homeaddress"));
    v.insert(QStringLiteral("mobilenumber"), column("mobilenumber"));
    v.insert(QStringLiteral("telephonenumber"), column("telephonenumber"));
    v.insert(QStringLiteral("emailaddress"), column("emailaddress"));
    // Branch and age reach the new row but are not compared by duplicateTest, so a patient who
    // differs only in these still counts as existing.
    v.insert(QStringLiteral("branch"), column("branch"));
    return v;
}

// "<=>", not "=": a patient with columns without value is found again too.
QString duplicateTest(const QString &table)
{
    // A table name cannot be a bound value, so it is joined into the text; submitNewPx passes one
    // of two fixed names.
    return QStringLiteral("SELECT COUNT(*) FROM ") + table
         + QStringLiteral(" WHERE name <=> :name AND nickname <=> :nickname AND sex <=> :sex AND birthdate <=>"
                          " :birthdate AND nationality <=> :nationality AND homeaddress <=> :homeaddress AND"
                          " mobilenumber <=> :mobilenumber AND telephonenumber <=> :telephonenumber AND"
                          " emailaddress <=> :emailaddress;");
}

// The placeholders differ from those of duplicateTest (:gender for sex, :address for homeaddress),
// so copy() must add these names before the insert runs. A target other than patientinfo gets the
// optical statement.
QString insertInto(const QString &table)
{
    if (table == QLatin1String("patientinfo"))
        return QStringLiteral(
            "INSERT INTO patientinfo(name, nickname, sex, birthdate, age, nationality, occupation, homeaddress,"
            " mobilenumber, telephonenumber, emailaddress, chiefcomplaint, remarks, package, ortho, branch)"
            " VALUES(:name, :nickname, :gender, :birthdate, :age, :nationality, :occupation, :address,"
            " :mobilenumber, :telephone, :email, 'None', 'None', 'None', :type, :branch);");
    // This column list has no ortho, so the statement has no :type either.
    return QStringLiteral(
        "INSERT INTO opticalPatientInfo(name, nickname, sex, birthdate, age, nationality, occupation, homeaddress,"
        " mobilenumber, telephonenumber, emailaddress, chiefcomplaint, remarks, package, branch)"
        " VALUES(:name, :nickname, :gender, :birthdate, :age, :nationality, :occupation, :address,"
        " :mobilenumber, :telephone, :email, 'None', 'None', 'None', :branch);");
}

enum class Outcome { Copied, Exists, Failed };

// The duplicate test, then the insert when there is no duplicate; `outcome`
// tells which (it stays Failed when either throws).
QCoro::Task<void> copy(QString target, QVariantMap v, Outcome *outcome)
{
    MySQLService &db = MySQLService::instance();
    const ResultSet counted = co_await db.execute(duplicateTest(target), v);
    bool ok = false;
    // No row leaves `ok` false, and so does text that is not a number; both throw below, so the
    // insert never runs on an unknown count. "0" goes on to the insert, "2" ends as Exists.
    const int count = counted.isEmpty() ? -1 : counted.first().textAt(0).toInt(&ok);
    if (!ok || count < 0)
        throw std::runtime_error("the duplicate test gave no count");
    if (count != 0) {
        *outcome = Outcome::Exists;
        co_return;
    }
    // The same values again under the names insertInto uses; the old keys stay in the map beside
    // them.
    QVariantMap values = v;
    values.insert(QStringLiteral("gender"), v.value(QStringLiteral("sex")));
    // The occupation is not carried over: the new row gets an empty value whatever the source
    // holds.
    values.insert(QStringLiteral("occupation"), QVariant());
    values.insert(QStringLiteral("address"), v.value(QStringLiteral("homeaddress")));
    values.insert(QStringLiteral("telephone"), v.value(QStringLiteral("telephonenumber")));
    values.insert(QStringLiteral("email"), v.value(QStringLiteral("emailaddress")));
    // A new dental row starts as "N-O", the value changePxType also writes; only that statement
    // has the placeholder.
    if (target == QLatin1String("patientinfo"))
        values.insert(QStringLiteral("type"), QStringLiteral("N-O"));
    co_await db.execute(insertInto(target), values);
    *outcome = Outcome::Copied;
}

} // namespace

// The question, or only a white spinner while the copy runs.
class PatientCopyContent final : public QStackedWidget {
public:
    PatientCopyContent(const QString &department, QWidget *parent) : QStackedWidget(parent)
    {
        setObjectName(QStringLiteral("patientCopyContent"));
        // One fixed size for both pages, so the content does not change size when the spinner
        // replaces the question.
        setFixedSize(350, 110);
        auto *question = new QLabel(QStringLiteral("Duplicate this patient's information\nto the ") + department
                                        + QStringLiteral(" Department?"),
                                    this);
        question->setObjectName(QStringLiteral("copyQuestion"));
        question->setFont(Fonts::message(15));
        question->setWordWrap(true);
        question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette palette = question->palette();
        palette.setColor(QPalette::WindowText, AppColors::white);
        question->setPalette(palette);
        addWidget(question);
        auto *busy = new QWidget(this);
        auto *centre = new QVBoxLayout(busy);
        centre->addWidget(new Spinner(busy, AppColors::white), 0, Qt::AlignCenter);
        addWidget(busy);
    }
};

namespace PatientCopyDialog {

void showAlertDialogConfirmPatientCopy(ViewRecord *page)
{
    if (!page || !page->state())
        return;
    ViewRecordState *s = page->state();
    auto *content = new PatientCopyContent(otherDepartment(*s), nullptr);
    AlertDialog *dialog = PatientInfo::makeDialog(page, QStringLiteral("Copy Patient"), content);
    dialog->setObjectName(QStringLiteral("patientCopyDialog"));
    dialog->setDismissible(false);
    dialog->addAction(QStringLiteral("No"), AppColors::white);
    // Unlike "No", this passes false: the dialog has to stay up for the spinner, and submitNewPx
    // closes it when the copy has ended.
    const int yes = dialog->addAction(QStringLiteral("Yes"), AppColors::mainColor, false);
    QAbstractButton *no = dialog->actionButton(QStringLiteral("No"));
    QAbstractButton *yesButton = dialog->actionButton(QStringLiteral("Yes"));
    PatientInfo::offWhileChanging(yesButton, s);
    const PageGuard<ViewRecord> viewer(page);
    QPointer<ViewRecordState> state(s);
    QPointer<AlertDialog> shown(dialog);
    QPointer<PatientCopyContent> shownContent(content);
    // The buttons are held as raw pointers, so they may be touched only after `shown` proves that
    // the dialog still exists.
    std::function<void()> rebuild = [state, shownContent, no, yesButton, shown] {
        if (!state || !shownContent || !shown)
            return;
        shownContent->setCurrentIndex(state->isCopying ? BusyPage : QuestionPage);
        no->setVisible(!state->isCopying);
        yesButton->setVisible(!state->isCopying);
    };
    QObject::connect(dialog, &AlertDialog::actionTriggered, dialog, [viewer, rebuild, shown, yes](int index) {
        if (index == yes && viewer)
            submitNewPx(viewer.get(), rebuild, shown);
    });
    // Run once before opening, so that the page and the buttons match isCopying from the start.
    rebuild();
    dialog->open();
}

QCoro::Task<void> submitNewPx(ViewRecord *viewer, std::function<void()> rebuild, QPointer<AlertDialog> dialog)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer ? viewer->state() : nullptr);
    if (!state || state->isCopying)
        co_return;
    if (state->isChanging())
        co_return; // "Yes" is off meanwhile
    // Set before rebuild(), which reads it to choose the spinner, and before the first co_await,
    // so that a second call returns at the check above.
    state->isCopying = true;
    rebuild();
    // Into the other department's table.
    const QString target = state->isDental() ? QStringLiteral("opticalPatientInfo") : QStringLiteral("patientinfo");
    // A copy of the values, not a reference: the state may reload or go away while the statements
    // run.
    const QVariantMap values = copiedValues(state->patient);
    Outcome outcome = Outcome::Failed;
    // `outcome` is captured by reference, which holds because this coroutine's frame lives until
    // change() has been awaited. copy() takes its other arguments by value, so it does not lean on
    // the lambda's captures.
    StoredChange::Steps steps{.store = [target, values, &outcome] { return copy(target, values, &outcome); }};
    co_await state->change(std::move(steps));
    // The flag must be cleared here, or each later "Yes" on this state would return at once.
    if (state)
        state->isCopying = false;
    rebuild();
    if (dialog)
        dialog->done(AlertDialog::Accept);
    // The page may have gone during the wait; then there is nowhere to show the message.
    if (!page)
        co_return;
    SnackBar::show(page.get(), outcome == Outcome::Copied  ? QStringLiteral("Successfully duplicated patient's information.")
                               : outcome == Outcome::Exists ? QStringLiteral("Patient already exists.")
                                                            : PatientInfo::failedText);
}

} // namespace PatientCopyDialog
