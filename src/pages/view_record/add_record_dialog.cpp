/*
 * Runs the "Add Record" dialog from opening to stored record. openDialog() builds the form, whose
 * fields write straight into the viewer's state, and hooks it to the dialog. SUBMIT leads through
 * the form to the free submit(), which reads the state into a NewRecord, stores it in one
 * transaction and lets the state's change() handle closing, clearing and reloading. The twin's
 * busy flag is set before the first await and cleared by endAttempt(); the state's changed signal
 * carries each such step back to the open forms.
 */
#include "pages/view_record/add_record_dialog.h"

#include "infra/mysql_service.h"
#include "infra/transaction.h"
#include "pages/view_record/add_record_fields.h"
#include "pages/view_record/record_date.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

using AddRecordFields::FieldRow;
using AddRecordFields::Glyph;

constexpr int kProcedureLength = 255;
constexpr int kPanelGap = 16; // the dialog panel's own gap above its actions

enum class Twin { Dental, Optical };

// Returned by reference, because submit() and endAttempt() write the flag through it. Each twin
// has its own, so one dialog's spinner does not show in the other.
bool &busyFlag(ViewRecordState &state, Twin twin)
{
    return twin == Twin::Dental ? state.isAddingRecord : state.isAddingOpticalRecord;
}

// Counts the characters after the first point of the typed text, trailing zeros included: "12.50"
// has size 5 and its point at 2, which gives 5 - 2 - 1 = 2, and "12" gives 0.
int fractionDigits(const QString &amount)
{
    const qsizetype point = amount.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(amount.size() - point - 1);
}

// One record as it goes into the department's tables.
struct NewRecord {
    QString recordTable;
    QString balanceTable;
    QString encoderColumn;
    int id = 0;
    // Day alone for an Admin, day and time for everyone else; left empty it makes readEntries
    // refuse the record.
    QString date;
    QString encoder;
    QString procedure;
    double charged = 0;
    double paid = 0;
    // Negative when more was paid than charged, which lowers the balance.
    double addToBal = 0;
    QString branch;
};

// The entries of the dialog as a record; none when they are refused.
std::optional<NewRecord> readEntries(const ViewRecordState &s)
{
    NewRecord r;
    bool idOk = false;
    r.id = s.pxIdText.toInt(&idOk);
    r.procedure = s.procedureText.text();
    const QString chargedText = s.amountChargedText.text();
    const QString paidText = s.amountPaidText.text();
    // The Admin flag given to the parse is the one the amount fields were bound with as
    // allowMinus, so that typing and checking follow the same role.
    const std::optional<double> charged = Format::parseMoney(chargedText, s.isAdmin);
    const std::optional<double> paid = Format::parseMoney(paidText, s.isAdmin);
    if (s.isAdmin) {
        // The picked day, without a time.
        const std::optional<QDate> day = Format::parseDate(s.dateText.text(), Format::shortDatePattern());
        // A day that cannot be parsed leaves the date empty, and the check below then refuses the
        // entries.
        if (day)
            r.date = day->toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        // Everyone else records the moment of entry, whatever the field shows.
        r.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    r.encoder = ViewRecordState::encoderName();
    r.branch = s.recordBranch;
    // All refusals share one exit, so the caller has a single message for them. The placeholder
    // counts as no branch chosen.
    if (!idOk || r.date.isEmpty() || r.procedure.isEmpty() || !charged || !paid
        || r.branch == ViewRecordState::branchPlaceholder)
        return std::nullopt;
    r.charged = *charged;
    r.paid = *paid;
    r.addToBal = AddRecordDialog::addToBalance(chargedText, paidText);
    r.recordTable = s.recordTable();
    r.balanceTable = s.balanceTable();
    r.encoderColumn = s.encoderColumn();
    return r;
}

// The statements between START TRANSACTION and COMMIT, each awaited before
// the next. The table and column names are the department's own constants.
QCoro::Task<void> storeRecord(Transaction::Scope db, NewRecord r)
{
    // The record is taken by value, so the coroutine holds its own copy for as long as the
    // statements run.
    QVariantMap idParams;
    idParams.insert(QStringLiteral("id"), r.id);
    // Counted before the insert below: afterwards the new record would be included, the count
    // could not be 0 and a first record would get no balance row.
    const int count = co_await ViewRecordState::countRecords(db, r.recordTable, idParams);
    // The patient's first record brings the balance row.
    if (count == 0)
        co_await db.execute(QStringLiteral("INSERT INTO ") + r.balanceTable
                                + QStringLiteral("(PatientID, balance) VALUES(:id, 0);"),
                            idParams);

    QVariantMap values;
    values.insert(QStringLiteral("strdate"), r.date);
    values.insert(QStringLiteral("rawname"), r.encoder);
    values.insert(QStringLiteral("procedure"), r.procedure);
    values.insert(QStringLiteral("amountCharged"), r.charged);
    values.insert(QStringLiteral("amountPaid"), r.paid);
    values.insert(QStringLiteral("id"), r.id);
    values.insert(QStringLiteral("addToBal"), r.addToBal);
    values.insert(QStringLiteral("recBranch"), r.branch);
    co_await db.execute(QStringLiteral("INSERT INTO ") + r.recordTable + QStringLiteral("(treatmentdate, ")
                            + r.encoderColumn
                            + QStringLiteral(", proce, amountcharged, amountpaid, PatientID, subtotaltobal, branch)"
                                             " VALUES(:strdate, :rawname, :procedure, :amountCharged, :amountPaid,"
                                             " :id, :addToBal, :recBranch);"),
                        values);

    // The sum is done by the database on the stored balance, not on a figure read earlier by the
    // viewer. With 150 stored, 500 charged and 200 paid, addToBal is 300 and the row ends at 450.
    // The balance row must exist by now, since an UPDATE that matches no row changes nothing.
    QVariantMap balanceParams;
    balanceParams.insert(QStringLiteral("addToBal"), r.addToBal);
    balanceParams.insert(QStringLiteral("id"), r.id);
    co_await db.execute(QStringLiteral("UPDATE ") + r.balanceTable
                            + QStringLiteral(" SET balance = balance + :addToBal WHERE PatientID = :id;"),
                        balanceParams);
}

// Scrolls only when the window leaves less room than the fields ask for.
class FieldsScrollArea final : public QScrollArea {
public:
    explicit FieldsScrollArea(QWidget *parent) : QScrollArea(parent) {}
    // QScrollArea limits its own hint to a size derived from the font, which would make a tall
    // form scroll although there is room. This one asks for the whole content plus the frame on
    // both sides.
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
};

} // namespace

// The dialog's form: Date, Procedure, the two amounts and the branch, every
// text kept in the viewer's state. It redraws whenever the state changes.
class AddRecordForm final : public QWidget {
    Q_OBJECT
public:
    // Needs a page with a state, which openDialog() checks first; the state is used here without a
    // test.
    AddRecordForm(ViewRecord *page, Twin twin);

    // Hooks the form to the dialog it stands in.
    void attach(AlertDialog *dialog);
    ViewRecordState *state() const { return m_state; }
    AlertDialog *dialog() const { return m_dialog; }
    void redraw();

    // Closes every add dialog open on `state`'s viewer.
    static void closeAll(QWidget *window, const ViewRecordState *state);

private:
    void submit();

    // Page, state and dialog are held weakly, because each of them may be gone before the form is.
    // The methods test what they need before they use it.
    PageGuard<ViewRecord> m_page;
    QPointer<ViewRecordState> m_state;
    Twin m_twin;
    // Null until attach(), and redraw() does nothing as long as it is.
    QPointer<AlertDialog> m_dialog;
    AddRecordFields::BranchRow *m_branch;
};

AddRecordForm::AddRecordForm(ViewRecord *page, Twin twin) : m_page(page), m_state(page->state()), m_twin(twin)
{
    setObjectName(QStringLiteral("addRecordForm"));
    ViewRecordState *s = m_state;
    const bool dental = twin == Twin::Dental;
    // The dental labels use the default font and the optical ones Montserrat. The weight is set
    // afterwards, so it applies to both.
    QFont labelFont = dental ? QFont() : Fonts::montserrat(13);
    if (dental)
        labelFont.setPixelSize(13);
    labelFont.setWeight(QFont::Black);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new FieldsScrollArea(this);
    scroll->setObjectName(QStringLiteral("addRecordScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(AppColors::css(AppColors::grey600)));
    auto *fields = new QWidget(scroll);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(0);

    auto *date = new FieldRow(Glyph::Calendar, QStringLiteral("Date"), labelFont, fields);
    date->setObjectName(QStringLiteral("dateRow"));
    date->lineEdit()->setObjectName(QStringLiteral("dateField"));
    date->lineEdit()->setReadOnly(true);
    // The field is read-only, so its text changes through the state alone; for an Admin the picker
    // gets that state.
    s->dateText.bind(date->lineEdit());
    if (s->isAdmin) {
        QToolButton *pick = date->addTrailingButton(Glyph::DropDown, QStringLiteral("datePickerButton"));
        connect(pick, &QToolButton::clicked, this, [this] {
            if (m_page && m_state)
                pickRecordDate(m_page.get(), m_state, DayPicker::Look::Light);
        });
    }
    column->addWidget(date);
    if (!dental)
        column->addSpacing(10);

    auto *procedure = new FieldRow(Glyph::Text, QStringLiteral("Procedure"), labelFont, fields);
    procedure->lineEdit()->setObjectName(QStringLiteral("procedureField"));
    procedure->lineEdit()->setMaxLength(kProcedureLength);
    s->procedureText.bind(procedure->lineEdit());
    column->addWidget(procedure);

    auto *charged = new FieldRow(Glyph::Money, QStringLiteral("Amount Charged"), labelFont, fields);
    charged->lineEdit()->setObjectName(QStringLiteral("amountChargedField"));
    AddRecordFields::bindAmount(charged->lineEdit(), &s->amountChargedText, s->isAdmin);
    column->addWidget(charged);

    auto *paid = new FieldRow(Glyph::Money, QStringLiteral("Amount Paid"), labelFont, fields);
    paid->lineEdit()->setObjectName(QStringLiteral("amountPaidField"));
    AddRecordFields::bindAmount(paid->lineEdit(), &s->amountPaidText, s->isAdmin);
    column->addWidget(paid);

    m_branch = new AddRecordFields::BranchRow(s, QStringLiteral("branchBox"), fields);
    // The choice is already in the state when this signal comes, so redrawing from the state shows
    // it.
    connect(m_branch, &AddRecordFields::BranchRow::chosen, this, &AddRecordForm::redraw);
    column->addWidget(m_branch);
    // The panel adds its own 16 pixels above the actions, so just the rest is added here: 25 - 16
    // = 9 for dental, 35 - 16 = 19 for optical. The max keeps the spacing from going negative
    // should the panel's gap grow.
    column->addSpacing(std::max(0, (dental ? 25 : 35) - kPanelGap));
    column->addStretch(1);

    scroll->setWidget(fields);
    outer->addWidget(scroll);
    // As tall as the fields, until the window leaves less room.
    scroll->setMinimumHeight(std::min(fields->sizeHint().height(), 160));
    setMinimumWidth(fields->sizeHint().width() + 12);
    resize(sizeHint());
}

// Called once the dialog exists and before it opens. The form has to be made first because the
// dialog is built around it, so the dialog cannot be a constructor argument.
void AddRecordForm::attach(AlertDialog *dialog)
{
    m_dialog = dialog;
    connect(dialog, &AlertDialog::actionTriggered, this, [this](int index) {
        if (index == AlertDialog::Accept)
            submit();
    });
    // Both signals are needed: changed also brings the busy flag of this twin, while
    // changingChanged brings the state's own isChanging(), which decides whether SUBMIT is
    // enabled.
    connect(m_state, &ViewRecordState::changed, this, &AddRecordForm::redraw);
    connect(m_state, &ViewRecordState::changingChanged, this, &AddRecordForm::redraw);
    // The viewer went away under the dialog.
    connect(m_state, &QObject::destroyed, dialog, [dialog] { dialog->done(AlertDialog::Dismissed); });
    redraw();
}

void AddRecordForm::redraw()
{
    // The state may have gone, and before attach() there is no dialog to update.
    if (!m_state || !m_dialog)
        return;
    m_dialog->setBusy(busyFlag(*m_state, m_twin));
    m_branch->refresh();
    // Another change of the viewer (a sale, a delete) holds the connection.
    if (QAbstractButton *submit = m_dialog->actionButton(QStringLiteral("SUBMIT")))
        submit->setEnabled(!m_state->isChanging());
}

// Starts the attempt and returns without waiting for it. The dialog is not closed here, so refused
// entries can be corrected in place; closeAll() does that from the change's shown step.
void AddRecordForm::submit()
{
    if (!m_page)
        return;
    // The callback holds the state and not the form, because the form goes with its dialog while
    // the attempt still has a last redraw to make. Through the signal it reaches each form
    // attached to this state.
    QPointer<ViewRecordState> state = m_state;
    std::function<void()> redraw = [state] {
        if (state)
            Q_EMIT state->changed();
    };
    if (m_twin == Twin::Dental)
        AddRecordDialog::addRecord(m_page.get(), std::move(redraw));
    else
        AddRecordDialog::addOpticalRecord(m_page.get(), std::move(redraw));
}

// Looks through the whole window for forms, then compares states, so that an add dialog belonging
// to another viewer in the same window stays open.
void AddRecordForm::closeAll(QWidget *window, const ViewRecordState *state)
{
    if (!window)
        return;
    for (AddRecordForm *form : window->findChildren<AddRecordForm *>()) {
        if (form->state() == state && form->dialog())
            form->dialog()->done(AlertDialog::Accept);
    }
}

namespace {

// The order matters: the form is the dialog's content, attach() needs both, and it makes the first
// redraw before the dialog is opened.
void openDialog(ViewRecord *page, Twin twin)
{
    if (!page || !page->state())
        return;
    auto *form = new AddRecordForm(page, twin);
    AlertDialog *dialog = AlertDialog::makeInput(page, QStringLiteral("Add Record"), form);
    form->attach(dialog);
    dialog->open();
}

// Each normal way out of submit() after the flag was set comes through here. The flag is cleared
// before the redraw, which reads it; the other way round the spinner would stay. The redraw is
// called even when the state has gone, so it must cope with that itself.
void endAttempt(const QPointer<ViewRecordState> &state, Twin twin, const std::function<void()> &redraw)
{
    if (state)
        busyFlag(*state, twin) = false;
    redraw();
}

// One attempt for either twin. The state is checked for null before its first use, which also
// covers a null viewer, and page and state are held weakly across the awaits.
QCoro::Task<void> submit(ViewRecord *viewer, Twin twin, std::function<void()> redraw)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer ? viewer->state() : nullptr);
    // A second tap on SUBMIT, or another change of the viewer under way.
    if (!state || busyFlag(*state, twin) || state->isChanging())
        co_return;
    // Set before the first await: from there on the event loop runs again, and another tap must
    // find the flag already up.
    busyFlag(*state, twin) = true;
    redraw();

    // The entries are copied out once, so text changed in the fields during the attempt does not
    // reach the statements.
    const std::optional<NewRecord> record = readEntries(*state);
    if (!record) {
        // The bar is awaited with the flag still set, so the dialog stays busy until the bar has
        // ended.
        if (page)
            co_await OverlayBar::show(page.get(), AddRecordDialog::invalidText);
        endAttempt(state, twin, redraw);
        co_return;
    }

    // The lambda owns a copy of the record and hands a further one to storeRecord, so nothing in
    // the transaction refers back to this function's locals.
    std::function<QCoro::Task<void>(Transaction::Scope)> statements = [r = *record](Transaction::Scope db) {
        return storeRecord(db, r);
    };
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        // Rolled back on failure (or, with the connection lost, discarded by
        // the server): the record and the balance stay as they were.
        .store = [statements] { return Transaction::run(statements); },
        .shown =
            [state, page] {
                if (page)
                    AddRecordForm::closeAll(page->window(), state);
                // The texts live in the state and outlast the dialog, so without clearing them the
                // next dialog would open with the stored entries. The branch returns to the
                // placeholder, which readEntries refuses, so it must be chosen anew. The date text
                // is left as it is.
                state->procedureText.clear();
                state->amountPaidText.clear();
                state->amountChargedText.clear();
                state->recordBranch = ViewRecordState::branchPlaceholder;
                Q_EMIT state->changed();
            },
        // Read under the pass, so that no other change's open transaction
        // shows in it.
        .reload = [state] { return state->getPatientRecord(); },
    };
    // Free: checked above, and nothing was awaited since.
    const StoredChange::Outcome outcome = co_await state->change(std::move(steps));
    // A failure is awaited like the refusal above. When just the reload failed, the snack bar is
    // not waited for and the attempt ends at once.
    if (outcome == StoredChange::Outcome::Failed) {
        if (page)
            co_await OverlayBar::show(page.get(), AddRecordDialog::failedText);
    } else if (outcome == StoredChange::Outcome::NotReloaded && page) {
        SnackBar::show(page.get(), AddRecordDialog::reloadFailedText);
    }
    endAttempt(state, twin, redraw);
}

} // namespace

namespace AddRecordDialog {

void showAlertDialogAdd(ViewRecord *page)
{
    openDialog(page, Twin::Dental);
}

void showAlertDialogOpticalAdd(ViewRecord *page)
{
    openDialog(page, Twin::Optical);
}

// Not a coroutine itself: it passes on the task of the shared submit(), and so does the optical
// twin.
QCoro::Task<void> addRecord(ViewRecord *page, std::function<void()> redraw)
{
    return submit(page, Twin::Dental, std::move(redraw));
}

QCoro::Task<void> addOpticalRecord(ViewRecord *page, std::function<void()> redraw)
{
    return submit(page, Twin::Optical, std::move(redraw));
}

// A positive result is owed by the patient, a negative one comes off the balance: 500 charged and
// 700 paid give -200. A text that cannot be parsed counts as 0 here, but readEntries has refused
// such entries before it calls this.
double addToBalance(const QString &chargedText, const QString &paidText)
{
    const double charged = Format::parseMoney(chargedText, true).value_or(0);
    const double paid = Format::parseMoney(paidText, true).value_or(0);
    double difference = charged - paid;
    // The exact difference has no more decimals than the amounts: bring the
    // binary result back to those before the cent is decided. Two decimals
    // or fewer need no help (the error never reaches the third), and past 15
    // a double holds no such digits.
    const int decimals = std::max(fractionDigits(chargedText), fractionDigits(paidText));
    // For "500" and "200.125" the digit counts are 0 and 3, so 299.875 is printed with three
    // decimals and read back before it is rounded to 299.88. An infinite or NaN difference skips
    // this, as it has no decimals to print.
    if (decimals > 2 && decimals <= 15 && std::isfinite(difference))
        difference = QByteArray::number(difference, 'f', decimals).toDouble();
    const double cents = Format::roundMoney(difference);
    return cents == 0 ? 0.0 : cents; // no "-0.0" for an Admin's tiny negative
}

} // namespace AddRecordDialog

#include "add_record_dialog.moc"
