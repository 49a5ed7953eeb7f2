#include "pages/view_record/frame_sale_dialog.h"

#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/add_record_fields.h"
#include "pages/view_record/sale_dialog_common.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/stock_keys.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace SaleDialog;

namespace {

const QString kNotFound = QStringLiteral("Frame not found");
const QString kNotEnough = QStringLiteral("Not enough frame/s");
const QString kInvalidAmount = QStringLiteral("Invalid amount charged");

// The dialog's rows over the viewer's state. It only shows and edits the
// state; the sale itself runs on the state and outlives it.
class FrameSaleForm final : public QWidget {
public:
    FrameSaleForm(ViewRecordState *state, AlertDialog *dialog);

    // Shows the state as it is now: look-up result, amount row, busy spinner.
    void rebuild();
    AlertDialog *dialog() const { return m_dialog; }

private:
    QCoro::Task<void> lookUp();
    void keyChanged();
    void submit();
    void cancel();

    QPointer<ViewRecordState> m_state;
    QPointer<AlertDialog> m_dialog;
    AddRecordFields::BranchRow *m_branch;
    QLineEdit *m_number;
    QWidget *m_found;
    QLabel *m_type;
    QLabel *m_price;
    QLabel *m_available;
    QLabel *m_notFound;
    SaleField *m_amountRow;
};

// The attempt's busy flag, cleared by a refusal.
constexpr bool ViewRecordState::*kBusy = &ViewRecordState::isSellingFrame;

QCoro::Task<void> addFrameRecord(QPointer<ViewRecordState> state, QPointer<FrameSaleForm> form)
{
    state->isSellingFrame = true;
    rebuildForm(form);

    const FrameSaleDialog::FrameKey key = FrameSaleDialog::frameKey(*state);
    const std::optional<int> asked = askedQuantity(state->frameQuantityText.text());
    const QString day = recordDay(state->dateText.text());
    const QString encoder = ViewRecordState::encoderName();
    // A typed amount counts only after a look-up that found this very frame.
    const std::optional<QString> typedAmount =
        state->frameSearched && state->frameFound && !state->frameAmountText.isEmpty()
            ? std::optional<QString>(state->frameAmountText.text())
            : std::nullopt;

    // The stock as it is now decides, whatever the dialog showed before; the
    // row found goes straight into the sale.
    state->foundFrameType.clear();
    std::optional<FrameSaleDialog::FrameStock> row;
    bool lookupFailed = false;
    try {
        row = co_await FrameSaleDialog::checkFrame(key);
    } catch (...) {
        lookupFailed = true;
    }
    if (!state)
        co_return;
    if (lookupFailed) {
        co_await refuse(state, form, kBusy, QStringLiteral("An error has occurred."));
        co_return;
    }
    if (!row || row->type.isEmpty()) {
        co_await refuse(state, form, kBusy, kNotFound);
        co_return;
    }
    if (!asked) {
        co_await refuse(state, form, kBusy, QStringLiteral("Invalid quantity."));
        co_return;
    }
    if (!row->quantity || *row->quantity < *asked || *row->quantity == 0) {
        co_await refuse(state, form, kBusy, kNotEnough);
        co_return;
    }
    std::optional<double> amount;
    if (typedAmount)
        amount = Format::parseMoney(*typedAmount, state->isAdmin);
    else
        amount = *asked * row->price;
    if (!amount || !std::isfinite(*amount)) {
        co_await refuse(state, form, kBusy, kInvalidAmount);
        co_return;
    }
    state->amountCharged = *amount;

    Sale sale;
    sale.stockStatement = QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity - :frameQuantity"
                                         " WHERE framenumber = :frameNumber AND branch = :branch"
                                         " AND quantity >= :frameQuantity");
    sale.stockParams = {{QStringLiteral("frameQuantity"), *asked},
                        {QStringLiteral("frameNumber"), key.number},
                        {QStringLiteral("branch"), key.branch}};
    sale.patientId = state->pxID;
    sale.day = day;
    sale.encoder = encoder;
    sale.procedure = StockKeys::frameSaleText(*asked, key.number);
    sale.amount = *amount;
    sale.branch = key.branch;

    const QString failure = co_await storeOrExplain(std::move(sale), kNotEnough);
    if (!state)
        co_return;
    if (!failure.isEmpty()) {
        co_await refuse(state, form, kBusy, failure);
        co_return;
    }

    if (form && form->dialog())
        form->dialog()->done(AlertDialog::Accept);
    state->foundFrameType.clear();
    state->recordBranch = ViewRecordState::branchPlaceholder;
    co_await reloadAfterSale(state, &ViewRecordState::isSellingFrame);
}

// One attempt, under the viewer's one-change guard, and the reset that
// follows it whatever its outcome.
QCoro::Task<void> sell(QPointer<ViewRecordState> state, QPointer<FrameSaleForm> form,
                       ViewRecordState::Change change)
{
    co_await change.waitTurn();
    try {
        co_await addFrameRecord(state, form);
    } catch (...) {
        // addFrameRecord reports its own failures; nothing may escape a
        // coroutine that nobody awaits.
    }
    if (state) {
        state->frameSearched = false;
        state->frameFound = false;
        state->frameQuantityText.clear();
        state->frameAmountText.clear();
    }
    change.end();
    rebuildForm(form);
}

FrameSaleForm::FrameSaleForm(ViewRecordState *state, AlertDialog *dialog)
    : m_state(state), m_dialog(dialog)
{
    setObjectName(QStringLiteral("frameSaleForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(dateRow(state, RecordDatePicker::Look::Light, this));
    m_branch = new AddRecordFields::BranchRow(state, QStringLiteral("branchChoice"), this);
    connect(m_branch, &AddRecordFields::BranchRow::chosen, this, &FrameSaleForm::keyChanged);
    column->addWidget(m_branch);

    auto *numberRow = new SaleField(QStringLiteral("Frame Number"), this);
    m_number = numberRow->lineEdit();
    m_number->setObjectName(QStringLiteral("frameNumber"));
    state->frameNumberText.bind(m_number);
    QToolButton *lookup = lookupButton(numberRow);
    connect(lookup, &QToolButton::clicked, this, [this] { lookUp(); });
    numberRow->addTrailing(lookup);
    column->addWidget(numberRow);
    // A new number (the viewer empties quantity and amount itself) makes the
    // old look-up and its price void.
    connect(&state->frameNumberText, &FieldText::textChanged, this, &FrameSaleForm::keyChanged);

    m_found = new QWidget(this);
    auto *lines = new QVBoxLayout(m_found);
    lines->setContentsMargins(36, 4, 0, 4);
    lines->setSpacing(4);
    m_type = resultLine(QStringLiteral("frameType"), m_found);
    m_price = resultLine(QStringLiteral("framePrice"), m_found);
    m_available = resultLine(QStringLiteral("frameAvailable"), m_found);
    lines->addWidget(m_type);
    lines->addWidget(m_price);
    lines->addWidget(m_available);
    column->addWidget(m_found);
    m_notFound = resultLine(QStringLiteral("frameNotFound"), this);
    m_notFound->setText(kNotFound);
    m_notFound->setContentsMargins(36, 4, 0, 4);
    column->addWidget(m_notFound);

    auto *quantityRow = new SaleField(QStringLiteral("Quantity"), this);
    quantityRow->lineEdit()->setObjectName(QStringLiteral("frameQuantity"));
    state->frameQuantityText.bind(quantityRow->lineEdit());
    column->addWidget(quantityRow);

    m_amountRow = new SaleField(QStringLiteral("Amount Charged"), this);
    m_amountRow->lineEdit()->setObjectName(QStringLiteral("frameAmount"));
    AddRecordFields::bindAmount(m_amountRow->lineEdit(), &state->frameAmountText, state->isAdmin);
    column->addWidget(m_amountRow);

    connect(dialog, &AlertDialog::actionTriggered, this, [this](int action) {
        if (action == AlertDialog::Accept)
            submit();
        else if (action == AlertDialog::Cancel)
            cancel();
    });
    connect(state, &ViewRecordState::changed, this, &FrameSaleForm::rebuild);
    connect(state, &ViewRecordState::changingChanged, this, &FrameSaleForm::rebuild);
    rebuild();
}

void FrameSaleForm::rebuild()
{
    if (!m_state || !m_dialog)
        return;
    const ViewRecordState &s = *m_state;
    m_branch->refresh();
    m_found->setVisible(s.frameSearched && s.frameFound);
    m_notFound->setVisible(s.frameSearched && !s.frameFound);
    m_type->setText(s.foundFrameType);
    m_price->setText(QStringLiteral("\u20B1 ") + SqlParams::realText(s.price));
    m_available->setText(QStringLiteral("Available: ")
                         + (s.quantity ? QString::number(*s.quantity) : QStringLiteral("null")));
    m_notFound->setStyleSheet(QStringLiteral("color: %1;").arg(s.frameNotFoundColor.name()));
    m_amountRow->setVisible(s.frameFound);
    m_dialog->setBusy(s.isSellingFrame);
    if (QAbstractButton *submitButton = m_dialog->actionButton(QStringLiteral("SUBMIT")))
        submitButton->setEnabled(!s.isChanging());
}

QCoro::Task<void> FrameSaleForm::lookUp()
{
    QPointer<FrameSaleForm> self(this);
    QPointer<ViewRecordState> state = m_state;
    if (!state || state->frameNumberText.isEmpty())
        co_return;
    const FrameSaleDialog::FrameKey key = FrameSaleDialog::frameKey(*state);
    state->foundFrameType.clear();
    std::optional<FrameSaleDialog::FrameStock> row;
    bool failed = false;
    try {
        row = co_await FrameSaleDialog::checkFrame(key);
    } catch (...) {
        failed = true;
    }
    // A number or branch changed meanwhile: this result is another frame's.
    if (!state || FrameSaleDialog::frameKey(*state) != key)
        co_return;
    if (row) {
        state->foundFrameType = row->type;
        state->price = row->price;
        state->quantity = row->quantity;
    }
    if (failed) {
        state->frameSearched = false;
        state->frameFound = false;
        if (self && state->pageShown())
            SnackBar::show(self.data(), QStringLiteral("An error has occurred."));
    } else {
        state->frameSearched = true;
        state->frameFound = !state->foundFrameType.isEmpty();
        if (!state->frameFound) // a repeated miss visibly changes the line
            state->frameNotFoundColor =
                state->frameNotFoundColor == AppColors::white ? AppColors::mainColorFix : AppColors::white;
    }
    rebuildForm(self);
}

void FrameSaleForm::keyChanged()
{
    if (!m_state)
        return;
    m_state->frameSearched = false;
    m_state->frameFound = false;
    m_state->foundFrameType.clear();
    m_state->frameAmountText.clear();
    rebuild();
}

void FrameSaleForm::submit()
{
    if (!m_state || m_state->isSellingFrame)
        return;
    if (m_state->frameNumberText.isEmpty() || m_state->frameQuantityText.isEmpty()
        || m_state->recordBranch == ViewRecordState::branchPlaceholder) {
        showBar(m_state, QStringLiteral("Please fill up all the blanks."));
        return;
    }
    std::optional<ViewRecordState::Change> change = m_state->beginChange();
    if (!change)
        return; // another change of this patient is running
    sell(m_state, this, std::move(*change));
}

void FrameSaleForm::cancel()
{
    if (!m_state)
        return;
    m_state->frameSearched = false;
    m_state->frameFound = false;
    m_state->foundFrameType.clear();
    m_state->frameQuantityText.clear();
    m_state->frameAmountText.clear();
}

} // namespace

namespace FrameSaleDialog {

AlertDialog *showAlertDialogAddFrame(ViewRecord *page)
{
    return openSaleDialog(page, QStringLiteral("frameSaleDialog"), QStringLiteral("Add Frame"),
                          [](ViewRecordState *state, AlertDialog *dialog) { return new FrameSaleForm(state, dialog); });
}

FrameKey frameKey(const ViewRecordState &state)
{
    return {state.frameNumberText.text(), state.recordBranch};
}

QCoro::Task<std::optional<FrameStock>> checkFrame(FrameKey key)
{
    const QVariantMap params{{QStringLiteral("frameNumber"), key.number}, {QStringLiteral("branch"), key.branch}};
    const ResultSet rows = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM opticalInventoryFrame WHERE framenumber = :frameNumber AND branch = :branch;"),
        params);
    if (rows.isEmpty())
        co_return std::nullopt;
    const ResultRow &last = rows.rows.last(); // with several rows the last one wins
    bool priced = false;
    const double price = last.text(QStringLiteral("price")).toDouble(&priced);
    // A price that does not read as a number can be shown but not charged.
    co_return FrameStock{last.text(QStringLiteral("type")), priced ? price : std::nan(""),
                         Format::wholeNumber(last.text(QStringLiteral("quantity")))};
}

} // namespace FrameSaleDialog
