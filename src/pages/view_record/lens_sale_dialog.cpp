#include "pages/view_record/lens_sale_dialog.h"

#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "pages/view_record/add_record_fields.h"
#include "pages/view_record/sale_dialog_common.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/stock_keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace SaleDialog;

namespace {

const QString kNotEnough = QStringLiteral("Not enough lenses.");
const QString kInvalidAmount = QStringLiteral("Invalid amount charged.");

using Choice = QString ViewRecordState::*;

// Type, coating, sphere and cylinder chosen, and the addition for the types
// that take one.
bool lensDescribed(const ViewRecordState &s)
{
    const QString &none = StockKeys::kSelect;
    return s.lensTypeChoice != none && s.coatingChoice != none && s.sphereChoice != none
        && s.cylinderChoice != none && (!StockKeys::takesAddition(s.lensTypeChoice) || s.additionChoice != none);
}

bool validateSubmit(const ViewRecordState &s)
{
    return lensDescribed(s) && !s.lensQuantityText.isEmpty() && s.recordBranch != ViewRecordState::branchPlaceholder;
}

void resetAll(ViewRecordState &s)
{
    s.lensTypeChoice = s.coatingChoice = s.sphereChoice = s.cylinderChoice = s.additionChoice = StockKeys::kSelect;
    s.lensSearched = false;
    s.lensFound = false;
    s.lensAmountText.clear();
    s.lensQuantityText.clear();
}

QLabel *gradeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::montserrat(14, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

// One pick list: white bold text on grey 800.
QComboBox *buildDropdown(const QString &current, const QStringList &list, std::function<void(QString)> onChange,
                         QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(list);
    box->setCurrentIndex(int(list.indexOf(current)));
    box->setFont(Fonts::montserrat(17, QFont::Bold));
    box->setCursor(Qt::PointingHandCursor);
    box->setMaxVisibleItems(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setStyleSheet(QStringLiteral("QComboBox { color: white; background: %1; border: none; border-radius: 2px;"
                                      " padding: 4px 2px 4px 6px; }"
                                      "QComboBox QAbstractItemView { color: white; background: %1;"
                                      " selection-background-color: %2; }")
                           .arg(AppColors::css(AppColors::grey800), AppColors::css(AppColors::mainColor)));
    DropDown::fit(box);
    QObject::connect(box, &QComboBox::activated, box,
                     [box, onChange = std::move(onChange)](int index) { onChange(box->itemText(index)); });
    return box;
}

class LensSaleForm final : public QWidget {
public:
    LensSaleForm(ViewRecordState *state, AlertDialog *dialog);

    void rebuild();
    AlertDialog *dialog() const { return m_dialog; }

private:
    QComboBox *dropdown(const char *name, Choice choice, const QStringList &list);
    void updateValue(Choice choice, const QString &value);
    void resetLensInputs();
    void keyChanged();
    QCoro::Task<void> performLensSearch();
    void submit();

    QPointer<ViewRecordState> m_state;
    QPointer<AlertDialog> m_dialog;
    AddRecordFields::BranchRow *m_branch;
    QList<QPair<QComboBox *, Choice>> m_boxes;
    QWidget *m_addition;
    QWidget *m_found;
    QLabel *m_price;
    QLabel *m_available;
    QLabel *m_notFound;
    SaleField *m_amountRow;
};

// The attempt's busy flag, cleared by a refusal.
constexpr bool ViewRecordState::*kBusy = &ViewRecordState::isSellingLens;

QCoro::Task<void> addLensRecord(QPointer<ViewRecordState> state, QPointer<LensSaleForm> form)
{
    state->isSellingLens = true;
    rebuildForm(form);

    const QString day = recordDay(state->dateText.text());
    const QString encoder = ViewRecordState::encoderName();
    const LensSaleDialog::LensKey key = LensSaleDialog::lensKey(*state);
    const std::optional<int> asked = askedQuantity(state->lensQuantityText.text());
    // A typed amount counts only after a search that found this very lens.
    const std::optional<QString> typedAmount =
        state->lensSearched && state->lensFound && !state->lensAmountText.isEmpty()
            ? std::optional<QString>(state->lensAmountText.text())
            : std::nullopt;

    // The stock as it is now decides, whatever the dialog showed before; the
    // row found goes straight into the sale.
    state->lensPrice.clear();
    std::optional<LensSaleDialog::LensStock> row;
    bool lookupFailed = false;
    try {
        row = co_await LensSaleDialog::checkLens(key);
    } catch (...) {
        lookupFailed = true;
    }
    if (!state)
        co_return;
    if (lookupFailed) {
        co_await refuse(state, form, kBusy, QStringLiteral("An error has occurred."));
        co_return;
    }
    if (!row || row->price.isEmpty()) {
        co_await refuse(state, form, kBusy, QStringLiteral("Lens not found."));
        co_return;
    }
    if (!asked) {
        co_await refuse(state, form, kBusy, QStringLiteral("Invalid quantity."));
        co_return;
    }
    const std::optional<int> stock = Format::wholeNumber(row->quantity);
    if (!stock || *stock < *asked || *stock == 0) {
        co_await refuse(state, form, kBusy, kNotEnough);
        co_return;
    }
    std::optional<double> amount;
    if (typedAmount) {
        amount = Format::parseMoney(*typedAmount, state->isAdmin);
    } else {
        bool priced = false;
        const double unit = row->price.toDouble(&priced);
        if (priced)
            amount = *asked * unit;
    }
    if (!amount || !std::isfinite(*amount)) {
        co_await refuse(state, form, kBusy, kInvalidAmount);
        co_return;
    }
    state->lensPriceSubmit = *amount;

    Sale sale;
    sale.stockStatement = QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity - :lensQuantitySubmit"
                                         " WHERE LensID = :lensID AND branch = :branch"
                                         " AND quantity >= :lensQuantitySubmit;");
    sale.stockParams = {{QStringLiteral("lensQuantitySubmit"), *asked},
                        {QStringLiteral("lensID"), row->lensID},
                        {QStringLiteral("branch"), key.branch}};
    sale.patientId = state->pxID;
    sale.day = day;
    sale.encoder = encoder;
    sale.procedure = StockKeys::lensSaleText(*asked, key.grade, key.type);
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
    state->lensPrice.clear();
    state->recordBranch = ViewRecordState::branchPlaceholder;
    co_await reloadAfterSale(state, &ViewRecordState::isSellingLens);
}

// One attempt under the viewer's one-change guard; every attempt ends with
// all choices back on "Select" (the branch stays).
QCoro::Task<void> sell(QPointer<ViewRecordState> state, QPointer<LensSaleForm> form, ViewRecordState::Change change)
{
    co_await change.waitTurn();
    try {
        co_await addLensRecord(state, form);
    } catch (...) {
        // addLensRecord reports its own failures.
    }
    if (state)
        resetAll(*state);
    change.end();
    rebuildForm(form);
}

LensSaleForm::LensSaleForm(ViewRecordState *state, AlertDialog *dialog) : m_state(state), m_dialog(dialog)
{
    setObjectName(QStringLiteral("lensSaleForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(dateRow(state, RecordDatePicker::Look::Plain, this));
    m_branch = new AddRecordFields::BranchRow(state, QStringLiteral("branchChoice"), this);
    connect(m_branch, &AddRecordFields::BranchRow::chosen, this, &LensSaleForm::keyChanged);
    column->addWidget(m_branch);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    typeRow->addWidget(gradeLabel(QStringLiteral("Type: "), this));
    typeRow->addWidget(dropdown("lensType", &ViewRecordState::lensTypeChoice, StockKeys::lensTypes()));
    typeRow->addWidget(dropdown("coating", &ViewRecordState::coatingChoice, StockKeys::lensCoatings()));
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    auto *gradeRow = new QHBoxLayout;
    gradeRow->setSpacing(4);
    gradeRow->addWidget(gradeLabel(QStringLiteral("Grade: "), this));
    gradeRow->addWidget(dropdown("sphere", &ViewRecordState::sphereChoice, StockKeys::sphereValues()));
    gradeRow->addWidget(gradeLabel(QStringLiteral("Dsph  = "), this));
    gradeRow->addWidget(dropdown("cylinder", &ViewRecordState::cylinderChoice, StockKeys::cylinderValues()));
    gradeRow->addWidget(gradeLabel(QStringLiteral("Dcyl"), this));
    m_addition = new QWidget(this);
    auto *additionRow = new QHBoxLayout(m_addition);
    additionRow->setContentsMargins(4, 0, 0, 0);
    additionRow->setSpacing(4);
    additionRow->addWidget(gradeLabel(QStringLiteral("Add "), m_addition));
    QComboBox *addition = dropdown("addition", &ViewRecordState::additionChoice, StockKeys::additionValues());
    addition->setParent(m_addition);
    additionRow->addWidget(addition);
    gradeRow->addWidget(m_addition);
    QToolButton *search = lookupButton(this);
    connect(search, &QToolButton::clicked, this, [this] { performLensSearch(); });
    gradeRow->addWidget(search);
    gradeRow->addStretch(1);
    column->addLayout(gradeRow);

    m_found = new QWidget(this);
    auto *lines = new QVBoxLayout(m_found);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(4);
    m_price = resultLine(QStringLiteral("lensPrice"), m_found);
    m_available = resultLine(QStringLiteral("lensAvailable"), m_found);
    lines->addWidget(m_price);
    lines->addWidget(m_available);
    column->addWidget(m_found);
    m_notFound = resultLine(QStringLiteral("lensNotFound"), this);
    m_notFound->setText(QStringLiteral("Lens not found"));
    m_notFound->setContentsMargins(0, 4, 0, 4);
    column->addWidget(m_notFound);

    auto *quantityRow = new SaleField(QStringLiteral("Quantity"), this);
    quantityRow->lineEdit()->setObjectName(QStringLiteral("lensQuantity"));
    state->lensQuantityText.bind(quantityRow->lineEdit());
    column->addWidget(quantityRow);

    m_amountRow = new SaleField(QStringLiteral("Amount Charged"), this);
    m_amountRow->lineEdit()->setObjectName(QStringLiteral("lensAmount"));
    m_amountRow->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    state->lensAmountText.bind(m_amountRow->lineEdit());
    column->addWidget(m_amountRow);

    connect(dialog, &AlertDialog::actionTriggered, this, [this](int action) {
        if (action == AlertDialog::Accept)
            submit();
        else if (action == AlertDialog::Cancel && m_state)
            resetAll(*m_state);
    });
    connect(state, &ViewRecordState::changed, this, &LensSaleForm::rebuild);
    connect(state, &ViewRecordState::changingChanged, this, &LensSaleForm::rebuild);
    // The dialog takes its width when it opens: room for the addition, so
    // picking a type that takes one squeezes nothing.
    m_addition->setVisible(true);
    setMinimumWidth(sizeHint().width());
    rebuild();
}

QComboBox *LensSaleForm::dropdown(const char *name, Choice choice, const QStringList &list)
{
    QComboBox *box = buildDropdown(
        (*m_state).*choice, list, [this, choice](const QString &value) { updateValue(choice, value); }, this);
    box->setObjectName(QLatin1String(name));
    m_boxes.append({box, choice});
    return box;
}

void LensSaleForm::rebuild()
{
    if (!m_state || !m_dialog)
        return;
    const ViewRecordState &s = *m_state;
    m_branch->refresh();
    for (const auto &[box, choice] : m_boxes)
        box->setCurrentIndex(box->findText(s.*choice, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_addition->setVisible(StockKeys::takesAddition(s.lensTypeChoice));
    m_found->setVisible(s.lensSearched && s.lensFound);
    m_notFound->setVisible(s.lensSearched && !s.lensFound);
    m_price->setText(QStringLiteral("Price: ") + s.lensPrice);
    m_available->setText(QStringLiteral("Available: ") + s.lensQuantity);
    m_notFound->setStyleSheet(QStringLiteral("color: %1;").arg(s.lensNotFoundColor.name()));
    m_amountRow->setVisible(s.lensFound);
    m_dialog->setBusy(s.isSellingLens);
    if (QAbstractButton *submitButton = m_dialog->actionButton(QStringLiteral("SUBMIT")))
        submitButton->setEnabled(!s.isChanging());
}

void LensSaleForm::updateValue(Choice choice, const QString &value)
{
    if (!m_state)
        return;
    (*m_state).*choice = value;
    resetLensInputs();
    keyChanged();
}

void LensSaleForm::resetLensInputs()
{
    m_state->lensQuantityText.clear();
    if (m_state->lensFound)
        m_state->lensAmountText.clear();
}

void LensSaleForm::keyChanged()
{
    // Another lens or branch: the last search and its price no longer apply.
    if (!m_state)
        return;
    m_state->lensSearched = false;
    m_state->lensFound = false;
    m_state->lensAmountText.clear();
    rebuild();
}

QCoro::Task<void> LensSaleForm::performLensSearch()
{
    QPointer<LensSaleForm> self(this);
    QPointer<ViewRecordState> state = m_state;
    if (!state || !lensDescribed(*state))
        co_return;
    const LensSaleDialog::LensKey key = LensSaleDialog::lensKey(*state);
    state->lensPrice.clear();
    std::optional<LensSaleDialog::LensStock> row;
    bool failed = false;
    try {
        row = co_await LensSaleDialog::checkLens(key);
    } catch (...) {
        failed = true;
    }
    // The choices changed meanwhile: this result is another lens's.
    if (!state || LensSaleDialog::lensKey(*state) != key)
        co_return;
    if (row) {
        state->lensPrice = row->price;
        state->lensQuantity = row->quantity;
        state->lensID = row->lensID;
    }
    if (failed) {
        state->lensSearched = false;
        state->lensFound = false;
        if (self && state->pageShown())
            SnackBar::show(self.data(), QStringLiteral("An error has occurred."));
    } else {
        state->lensSearched = true;
        state->lensFound = !state->lensPrice.isEmpty();
        if (!state->lensFound) // a repeated miss visibly changes the line
            state->lensNotFoundColor =
                state->lensNotFoundColor == AppColors::white ? AppColors::mainColorFix : AppColors::white;
    }
    rebuildForm(self);
}

void LensSaleForm::submit()
{
    if (!m_state || m_state->isSellingLens)
        return;
    if (!validateSubmit(*m_state)) {
        showBar(m_state, QStringLiteral("Please fill up all the blanks."));
        return;
    }
    std::optional<ViewRecordState::Change> change = m_state->beginChange();
    if (!change)
        return; // another change of this patient is running
    sell(m_state, this, std::move(*change));
}

} // namespace

namespace LensSaleDialog {

AlertDialog *showAlertDialogAddLens(ViewRecord *page)
{
    return openSaleDialog(page, QStringLiteral("lensSaleDialog"), QStringLiteral("Add Lens"),
                          [](ViewRecordState *state, AlertDialog *dialog) { return new LensSaleForm(state, dialog); });
}

LensKey lensKey(const ViewRecordState &state)
{
    return {StockKeys::lensTypeText(state.lensTypeChoice, state.coatingChoice),
            StockKeys::lensGradeText(state.lensTypeChoice, state.sphereChoice, state.cylinderChoice,
                                     state.additionChoice),
            state.recordBranch};
}

QCoro::Task<std::optional<LensStock>> checkLens(LensKey key)
{
    const QVariantMap params{{QStringLiteral("type"), key.type},
                             {QStringLiteral("grade"), key.grade},
                             {QStringLiteral("branch"), key.branch}};
    const ResultSet rows = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM opticalInventoryLens WHERE type = :type AND grade = :grade AND branch = :branch;"),
        params);
    if (rows.isEmpty())
        co_return std::nullopt;
    const ResultRow &last = rows.rows.last(); // with several rows the last one wins
    co_return LensStock{last.text(QStringLiteral("price")), last.text(QStringLiteral("quantity")),
                        Format::wholeNumber(last.text(QStringLiteral("LensID"))).value_or(0)};
}

} // namespace LensSaleDialog
