/*
 * Sells a frame from a branch's stock through a dialog whose values live in the viewer's state.
 * FrameKind describes the frame sale to the shared sale templates: how to make the key, look up
 * the stock row, copy it into the state and phrase the stock update. FrameSaleForm builds the
 * rows, binds the inputs to the state's texts and calls those templates for look-up and submit. A
 * change of branch or frame number voids the previous look-up, because its type, price and
 * quantity belong to the old key.
 */
#include "pages/view_record/frame_sale_dialog.h"

#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/add_record_fields.h"
#include "pages/view_record/sale_dialog_common.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/format.h"
#include "utils/stock_keys.h"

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

// A frame sale as the shared flow takes it.
struct FrameKind {
    using Key = FrameSaleDialog::FrameKey;
    using Row = FrameSaleDialog::FrameStock;

    static const SaleKind kind;

    static Key key(const ViewRecordState &s) { return FrameSaleDialog::frameKey(s); }
    static QCoro::Task<std::optional<Row>> check(Key key) { return FrameSaleDialog::checkFrame(std::move(key)); }
    // A frame counts as described once a number is present; the branch is not tested here.
    static bool described(const ViewRecordState &s) { return !s.frameNumberText.isEmpty(); }

    // Copies the found row into the viewer's state, from where showOwnRows() displays it.
    static void take(ViewRecordState &s, const Row &row)
    {
        s.foundFrameType = row.type;
        s.price = row.price;
        s.quantity = row.quantity;
    }

    // A row whose type is empty yields false as the first value, even though the row exists.
    static Stocked stocked(const Row &row) { return {!row.type.isEmpty(), row.quantity, row.price}; }

    static Sale sale(const Key &key, const Row &, int asked)
    {
        Sale sale;
        // The condition on quantity is part of the update itself, so stock that shrank after the
        // look-up cannot go below zero: with 3 left and 5 asked no row matches and nothing is
        // changed. :frameQuantity stands in the statement twice but is given once in stockParams.
        sale.stockStatement = QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity - :frameQuantity"
                                             " WHERE framenumber = :frameNumber AND branch = :branch"
                                             " AND quantity >= :frameQuantity");
        sale.stockParams = {{QStringLiteral("frameQuantity"), asked},
                            {QStringLiteral("frameNumber"), key.number},
                            {QStringLiteral("branch"), key.branch}};
        sale.procedure = StockKeys::frameSaleText(asked, key.number);
        return sale;
    }

    static void afterAttempt(ViewRecordState &s) { resetAttempt(s, kind); }
};

// The values are matched to SaleKind's fields by position. The quantity and amount texts have the
// same type, so swapping them would still compile. The message strings are defined higher up in
// this same file, which guarantees that they are initialised before they are copied here.
const SaleKind FrameKind::kind{&ViewRecordState::isSellingFrame,  &ViewRecordState::frameSearched,
                               &ViewRecordState::frameFound,      &ViewRecordState::foundFrameType,
                               &ViewRecordState::frameNotFoundColor, &ViewRecordState::frameQuantityText,
                               &ViewRecordState::frameAmountText, &ViewRecordState::amountCharged,
                               kNotFound,                         kNotEnough,
                               kInvalidAmount};

// The dialog's rows over the viewer's state.
class FrameSaleForm final : public SaleForm {
public:
    FrameSaleForm(ViewRecordState *state, AlertDialog *dialog);

private:
    void showOwnRows(const ViewRecordState &s) override;
    // The namespace has to be spelled out: inside the class a plain submit would find this method
    // and not the template.
    void submit() override { SaleDialog::submit<FrameKind>(this); }
    void cancel() override;
    void keyChanged();

    QLineEdit *m_number;
    QLabel *m_type;
    QLabel *m_price;
    QLabel *m_available;
};

FrameSaleForm::FrameSaleForm(ViewRecordState *state, AlertDialog *dialog)
    : SaleForm(state, dialog, FrameKind::kind)
{
    setObjectName(QStringLiteral("frameSaleForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(dateRow(state, DayPicker::Look::Light, this));
    m_branch = new AddRecordFields::BranchRow(state, QStringLiteral("branchChoice"), this);
    // The same number in another branch is another stock row, so a new branch voids the look-up
    // just as a new number does.
    connect(m_branch, &AddRecordFields::BranchRow::chosen, this, &FrameSaleForm::keyChanged);
    column->addWidget(m_branch);

    auto *numberRow = new SaleField(QStringLiteral("Frame Number"), this);
    m_number = numberRow->lineEdit();
    m_number->setObjectName(QStringLiteral("frameNumber"));
    // Binding shows the number kept from an earlier opening without emitting the state's
    // textChanged, so reopening the dialog does not by itself call keyChanged().
    state->frameNumberText.bind(m_number);
    QToolButton *lookup = lookupButton(numberRow);
    connect(lookup, &QToolButton::clicked, this, [this] { lookUp<FrameKind>(this); });
    numberRow->addTrailing(lookup);
    column->addWidget(numberRow);
    // A new number (the viewer empties quantity and amount itself) makes the
    // old look-up and its price void.
    connect(&state->frameNumberText, &FieldText::textChanged, this, &FrameSaleForm::keyChanged);

    // The three result lines share one parent widget, so they can be shown or hidden together.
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

    // Stays last, when all the labels exist: showOwnRows() writes to them without a test for null.
    listen();
}

void FrameSaleForm::showOwnRows(const ViewRecordState &s)
{
    m_type->setText(s.foundFrameType);
    m_price->setText(QStringLiteral("\u20B1 ") + SqlParams::realText(s.price));
    // A quantity that could not be read is shown as "null", which keeps it apart from a real stock
    // of 0.
    m_available->setText(QStringLiteral("Available: ")
                         + (s.quantity ? QString::number(*s.quantity) : QStringLiteral("null")));
}

// Runs for a new branch and for a new number. It clears the type that was found and drops the rest
// of the look-up through forgetLookUp(); without a state there is nothing to clear.
void FrameSaleForm::keyChanged()
{
    if (!m_state)
        return;
    m_state->foundFrameType.clear();
    forgetLookUp();
}

// Goes one step further than afterAttempt(): besides the shared reset it clears the frame type
// that was found.
void FrameSaleForm::cancel()
{
    if (!m_state)
        return;
    resetAttempt(*m_state, FrameKind::kind);
    m_state->foundFrameType.clear();
}

} // namespace

namespace FrameSaleDialog {

AlertDialog *showAlertDialogAddFrame(ViewRecord *page)
{
    return openSaleDialog(page, QStringLiteral("frameSaleDialog"), QStringLiteral("Add Frame"),
                          [](ViewRecordState *state, AlertDialog *dialog) { return new FrameSaleForm(state, dialog); });
}

// Reads both parts at the moment of the call. A caller can compare a key taken before a look-up
// with a fresh one to see whether the dialog still describes the same frame.
FrameKey frameKey(const ViewRecordState &state)
{
    return {state.frameNumberText.text(), state.recordBranch};
}

// The key is taken by value so that the coroutine owns its copy; a reference could dangle once the
// function is suspended at co_await.
QCoro::Task<std::optional<FrameStock>> checkFrame(FrameKey key)
{
    const QVariantMap params{{QStringLiteral("frameNumber"), key.number}, {QStringLiteral("branch"), key.branch}};
    const ResultSet rows = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM opticalInventoryFrame WHERE framenumber = :frameNumber AND branch = :branch;"),
        params);
    // Has to come before last(), which must not be called on an empty list.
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
