#pragma once

#include "pages/view_record/record_date_picker.h"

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
class ViewRecordState;

// What the frame and the lens sale share: the rows of their dialogs, how they
// read what was typed, and the one transaction that stores a sale against a
// branch's stock.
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
SaleField *dateRow(ViewRecordState *state, RecordDatePicker::Look look, QWidget *parent);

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

// Shows a sale form as the state is now, when the form is still there.
template <class Form>
void rebuildForm(const QPointer<Form> &form)
{
    if (form)
        form->rebuild();
}

// Ends a sale attempt with a refusal: `busy` is cleared so the buttons come
// back, the bar shows, and the attempt ends when the bar has closed.
template <class Form>
QCoro::Task<void> refuse(QPointer<ViewRecordState> state, QPointer<Form> form, bool ViewRecordState::*busy,
                         QString text)
{
    state.data()->*busy = false;
    rebuildForm(form);
    co_await showBar(state, text);
}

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

} // namespace SaleDialog
