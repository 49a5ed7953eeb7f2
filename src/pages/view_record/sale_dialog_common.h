#pragma once

#include "pages/view_record/add_record_fields.h"
#include "pages/view_record/record_date.h"
#include "pages/view_record/view_record_state.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

class AlertDialog;
class QLabel;
class QLineEdit;
class QToolButton;
class ViewRecord;

// What the frame and the lens sale share: the rows of their dialogs, how they
// read what was typed, the one transaction that stores a sale against a
// branch's stock, and the one flow of a look-up and of a sale, driven by a
// small description of each kind of sale.
namespace SaleDialog {

inline const QString kDatabaseError = QStringLiteral("Database error. Transaction rolled back.");

// --- Rows ------------------------------------------------------------------

// A text field of the sale dialogs: a grey label above a white entry that is
// underlined in grey, and in mainColor while it has the focus, with room for
// an icon before it and buttons after it.
class SaleField final : public QWidget {
    Q_OBJECT
public:
    SaleField(const QString &label, QWidget *parent);

    QLineEdit *lineEdit() const { return m_edit; }
    void setLeadingIcon(const QPixmap &icon);
    void addTrailing(QWidget *widget);

private:
    QLineEdit *m_edit;
};

// The read-only Date row showing the state's Date text, with its calendar
// icon; for an Admin a drop-down arrow at its end opens the date picker in
// `look`, whose day replaces the text.
SaleField *dateRow(ViewRecordState *state, DayPicker::Look look, QWidget *parent);

// A line of a look-up result: white text on the dialog.
QLabel *resultLine(const QString &name, QWidget *parent);

// The return-arrow button that runs a look-up.
QToolButton *lookupButton(QWidget *parent);

// Opens a sale dialog over the viewer: its title, CANCEL and SUBMIT around
// the form that `makeForm` builds. The viewer going away takes the values the
// dialog shows with it, so the dialog closes then.
AlertDialog *openSaleDialog(ViewRecord *page, const QString &objectName, const QString &title,
                            const std::function<QWidget *(ViewRecordState *, AlertDialog *)> &makeForm);

// The 3-second overlay bar over the viewer while it is shown; the task ends
// when the bar has closed (at once when the viewer is gone).
QCoro::Task<void> showBar(QPointer<ViewRecordState> state, QString text);

// --- Entries ---------------------------------------------------------------

// The quantity asked for: a whole number above 0. A negative quantity would
// put stock back and charge a negative amount, so it is refused like text.
std::optional<int> askedQuantity(const QString &text);
// The Date text ("yMMMd") as the record stores it: "yyyy-MM-dd".
QString recordDay(const QString &dateText);

// --- Storing ---------------------------------------------------------------

// The stock statement changed no row: another desk sold the last pieces
// between the check and the sale.
class StockTaken final : public std::runtime_error {
public:
    StockTaken() : std::runtime_error("the stock row no longer holds the quantity") {}
};

struct Sale {
    QString stockStatement; // lowers the stock row where it still holds the quantity
    QVariantMap stockParams;
    int patientId = 0;
    QString day;       // "yyyy-MM-dd"
    QString encoder;   // the session name
    QString procedure; // the sale text
    double amount = 0; // charged, and added to the balance as it is
    QString branch;
};

// The sale as one transaction: the stock, the patient's balance row when the
// patient has no optical record yet, the record (amount paid 0, the amount
// charged as its effect) and the balance. Throws StockTaken when the stock
// statement changed nothing, DbError when a statement failed; either way the
// transaction was rolled back.
QCoro::Task<void> store(Sale sale);

// store() as the dialogs report it: an empty text when the sale is stored,
// else the message to refuse with (`notEnough` when the stock was taken).
QCoro::Task<QString> storeOrExplain(Sale sale, QString notEnough);

// After a stored sale: reload the viewer. A reload that fails keeps the sale
// and says so rather than leave the old table looking current; `busy` is the
// sale's own flag, which the reload would otherwise have cleared.
QCoro::Task<void> reloadAfterSale(QPointer<ViewRecordState> state, bool ViewRecordState::*busy);

// --- One flow for every kind of sale ----------------------------------------

// Where a kind of sale keeps its dialog in the viewer's state, and what it
// says when it refuses.
struct SaleKind {
    bool ViewRecordState::*busy;         // an attempt to sell runs
    bool ViewRecordState::*searched;     // a look-up has answered
    bool ViewRecordState::*found;        // ... and found the item
    QString ViewRecordState::*foundText; // the look-up's text, empty for no item
    QColor ViewRecordState::*notFoundColor;
    FieldText ViewRecordState::*quantityText;
    FieldText ViewRecordState::*amountText;
    double ViewRecordState::*charged; // the amount of the last sale checked
    QString notFound;
    QString notEnough;
    QString invalidAmount;
};

// A sale dialog's rows over the viewer's state. A form only shows and edits
// the state; a sale runs on the state and outlives the form.
class SaleForm : public QWidget {
public:
    // Shows the state as it is now: the branch, the look-up result, the
    // amount row, the busy spinner and whether SUBMIT may start a change.
    void rebuild();
    ViewRecordState *state() const { return m_state; }
    AlertDialog *dialog() const { return m_dialog; }
    const SaleKind &kind() const { return m_kind; }

protected:
    SaleForm(ViewRecordState *state, AlertDialog *dialog, const SaleKind &kind);
    // SUBMIT and CANCEL of the dialog and every change of the state reach
    // the form from here on; each form's constructor ends with it.
    void listen();
    // Another item or branch: the last look-up and its amount are void.
    void forgetLookUp();

    // The rows only this kind has.
    virtual void showOwnRows(const ViewRecordState &s) = 0;
    virtual void submit() = 0;
    virtual void cancel() = 0;

    QPointer<ViewRecordState> m_state;
    QPointer<AlertDialog> m_dialog;
    // The rows every kind has, each form building them in its own place.
    AddRecordFields::BranchRow *m_branch = nullptr;
    QWidget *m_found = nullptr;
    QLabel *m_notFound = nullptr;
    SaleField *m_amountRow = nullptr;

private:
    const SaleKind &m_kind;
};

// Shows a sale form as the state is now, when the form is still there.
void rebuildForm(const QPointer<SaleForm> &form);

// Ends a sale attempt with a refusal: its busy flag is cleared so the
// buttons come back, the bar shows, and the attempt ends when the bar has
// closed.
QCoro::Task<void> refuse(QPointer<ViewRecordState> state, QPointer<SaleForm> form, SaleKind kind, QString text);

// What a stock row read for an attempt says of it.
struct Stocked {
    bool names = false;          // the row names an item of this kind
    std::optional<int> quantity; // none when not a whole number
    double unitPrice = 0;        // NaN when not a number
};

// What an attempt reads from the dialog before it reads the stock.
struct Attempt {
    std::optional<int> asked;
    QString day;
    QString encoder;
    std::optional<QString> typedAmount; // only after a look-up that found this very item
};

// Marks the attempt busy and reads what it sells. The dialog's last found
// item is forgotten: the stock as it is now decides.
Attempt beginAttempt(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind);

// The checks of an attempt in the order the desk learns of them: the text
// to refuse with, or none and `amount` is what the sale charges.
std::optional<QString> refusal(const SaleKind &kind, bool lookupFailed, const std::optional<Stocked> &row,
                               const Attempt &attempt, bool isAdmin, double &amount);

// A stored sale as the dialog shows it at once: the dialog closes and the
// branch choice starts afresh (the reload follows).
void showStored(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind);

// A look-up's outcome, shown once its key still describes the dialog.
void showLookUp(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind, bool failed);

// No look-up, quantity and amount empty.
void resetAttempt(ViewRecordState &s, const SaleKind &kind);

// A kind of sale, as the flow below takes it:
//   Key, Row                what a look-up is for and the stock row it reads
//   kind                    its SaleKind
//   key(state)              the Key as the dialog describes it now
//   check(key)              the stock row of a key; it writes nothing
//   described(state)        enough is chosen to look up
//   take(state, row)        a found row into the dialog
//   stocked(row)            what the row says of an attempt
//   sale(key, row, asked)   the stock statement and the sale text
//   afterAttempt(state)     the reset that ends every attempt

// A look-up from the dialog. Its result is taken only while its key still
// describes the dialog.
template <class Kind>
QCoro::Task<void> lookUp(QPointer<SaleForm> form)
{
    QPointer<ViewRecordState> state = form ? form->state() : nullptr;
    if (!state || !Kind::described(*state))
        co_return;
    const typename Kind::Key key = Kind::key(*state);
    (state.data()->*Kind::kind.foundText).clear();
    std::optional<typename Kind::Row> row;
    bool failed = false;
    try {
        row = co_await Kind::check(key);
    } catch (...) {
        failed = true;
    }
    // The item or branch changed meanwhile: this result is another item's.
    if (!state || Kind::key(*state) != key)
        co_return;
    if (row)
        Kind::take(*state, *row);
    showLookUp(*state, form, Kind::kind, failed);
}

// Thrown by an attempt that was refused or not stored.
struct Refused {};

// The part of an attempt that holds the change pass: the stock as it is now
// decides, the row found goes straight into the sale, and the sale is
// stored. Throws Refused, with the text to show in `why`, when it stored
// nothing.
template <class Kind>
QCoro::Task<void> checkAndStore(QPointer<ViewRecordState> state, QPointer<SaleForm> form, QString *why)
{
    if (!state) // the viewer went while the attempt waited for its turn
        co_return;
    const Attempt attempt = beginAttempt(*state, form, Kind::kind);
    const typename Kind::Key key = Kind::key(*state);
    std::optional<typename Kind::Row> row;
    bool lookupFailed = false;
    try {
        row = co_await Kind::check(key);
    } catch (...) {
        lookupFailed = true;
    }
    if (!state)
        co_return;
    // From here on the dialog shows what this look-up found, also beside a
    // refusal (unless another item or branch was chosen meanwhile).
    if (row && Kind::key(*state) == key)
        Kind::take(*state, *row);
    double amount = 0;
    const std::optional<Stocked> stocked = row ? std::optional<Stocked>(Kind::stocked(*row)) : std::nullopt;
    if (const std::optional<QString> text =
            refusal(Kind::kind, lookupFailed, stocked, attempt, state->isAdmin, amount)) {
        *why = *text;
        throw Refused();
    }
    state.data()->*Kind::kind.charged = amount;

    Sale sale = Kind::sale(key, *row, *attempt.asked);
    sale.patientId = state->pxID;
    sale.day = attempt.day;
    sale.encoder = attempt.encoder;
    sale.amount = amount;
    sale.branch = key.branch;
    *why = co_await storeOrExplain(std::move(sale), Kind::kind.notEnough);
    if (!why->isEmpty())
        throw Refused();
}

// One attempt, and the reset that follows it whatever its outcome. The
// attempt keeps the viewer busy until it has ended, after its refusal's bar;
// the program's change pass goes before that bar shows.
template <class Kind>
QCoro::Task<void> sell(QPointer<ViewRecordState> state, QPointer<SaleForm> form)
{
    if (!state->beginChange())
        co_return; // another change of this patient is running
    QString why;
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        .store = [state, form, &why] { return checkAndStore<Kind>(state, form, &why); },
        .shown = [state, form] { showStored(*state, form, Kind::kind); },
        .reload = [state] { return reloadAfterSale(state, Kind::kind.busy); },
    };
    const StoredChange::Outcome outcome = co_await StoredChange::run(std::move(steps));
    if (outcome == StoredChange::Outcome::Failed)
        co_await refuse(state, form, Kind::kind, why);
    if (state) {
        Kind::afterAttempt(*state);
        state->endChange();
    }
    rebuildForm(form);
}

// SUBMIT: one attempt when the blanks are filled in and no other change of
// this patient runs.
template <class Kind>
void submit(SaleForm *form)
{
    QPointer<ViewRecordState> state = form->state();
    if (!state || state.data()->*Kind::kind.busy)
        return;
    if (!Kind::described(*state) || (state.data()->*Kind::kind.quantityText).isEmpty()
        || state->recordBranch == ViewRecordState::branchPlaceholder) {
        showBar(state, QStringLiteral("Please fill up all the blanks."));
        return;
    }
    sell<Kind>(state, form);
}

} // namespace SaleDialog
