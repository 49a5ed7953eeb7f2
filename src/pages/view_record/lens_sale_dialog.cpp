/*
 * Builds the form that sells a lens from a branch's stock, and supplies the shared sale flow of
 * SaleDialog with what is particular to lenses. The pick lists write into ViewRecordState, and the
 * form redraws itself from there, so it keeps no choices of its own. A search turns the choices
 * into a key, reads the matching stock row and puts its price, quantity and ID into the state.
 * LensKind is the link to the shared templates: they reach the key, the stock check, the UPDATE
 * statement and the reset through it. A new choice drops the last look-up, since the row found no
 * longer fits.
 */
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
#include "utils/stock_keys.h"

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
    // The addition counts for the types that take one: for the others four choices are enough and
    // additionChoice may still be on "Select".
    return s.lensTypeChoice != none && s.coatingChoice != none && s.sphereChoice != none
        && s.cylinderChoice != none && (!StockKeys::takesAddition(s.lensTypeChoice) || s.additionChoice != none);
}

// Declared ahead because LensKind::afterAttempt calls it, while its body needs LensKind::kind,
// which is defined after the struct.
void resetAll(ViewRecordState &s);

// A lens sale as the shared flow takes it.
struct LensKind {
    using Key = LensSaleDialog::LensKey;
    using Row = LensSaleDialog::LensStock;

    static const SaleKind kind;

    static Key key(const ViewRecordState &s) { return LensSaleDialog::lensKey(s); }
    static QCoro::Task<std::optional<Row>> check(Key key) { return LensSaleDialog::checkLens(std::move(key)); }
    static bool described(const ViewRecordState &s) { return lensDescribed(s); }

    // Copies the found row into the state. Price and quantity stay the texts the row held, so
    // showOwnRows displays them unchanged; stocked() does the reading as numbers.
    static void take(ViewRecordState &s, const Row &row)
    {
        s.lensPrice = row.price;
        s.lensQuantity = row.quantity;
        s.lensID = row.lensID;
    }

    // Gives the shared flow the row as numbers: whether a price is there at all, the quantity, and
    // the unit price.
    static Stocked stocked(const Row &row)
    {
        bool priced = false;
        const double unit = row.price.toDouble(&priced);
        return {!row.price.isEmpty(), Format::wholeNumber(row.quantity), priced ? unit : std::nan("")};
    }

    static Sale sale(const Key &key, const Row &row, int asked)
    {
        Sale sale;
        // The condition on quantity makes the stock check and the deduction one step, so a sale
        // made since the look-up can't push the stock below zero. With 5 left and 5 asked the row
        // goes to 0; with 3 left and 5 asked no row matches and nothing changes.
        sale.stockStatement = QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity - :lensQuantitySubmit"
                                             " WHERE LensID = :lensID AND branch = :branch"
                                             " AND quantity >= :lensQuantitySubmit;");
        // The statement names lensQuantitySubmit twice, and this one entry serves both places. The
        // branch comes from the key of the look-up, so the deduction stays in the branch that was
        // searched.
        sale.stockParams = {{QStringLiteral("lensQuantitySubmit"), asked},
                            {QStringLiteral("lensID"), row.lensID},
                            {QStringLiteral("branch"), key.branch}};
        sale.procedure = StockKeys::lensSaleText(asked, key.grade, key.type);
        return sale;
    }

    // Every attempt ends with all choices back on "Select" (the branch stays).
    static void afterAttempt(ViewRecordState &s) { resetAll(s); }
};

// The entries go by position, so they must keep the order of SaleKind's members. The two message
// constants stand higher up in this file because statics of one file are initialised from top to
// bottom, and they must be ready when they are copied here.
const SaleKind LensKind::kind{&ViewRecordState::isSellingLens,     &ViewRecordState::lensSearched,
                              &ViewRecordState::lensFound,         &ViewRecordState::lensPrice,
                              &ViewRecordState::lensNotFoundColor, &ViewRecordState::lensQuantityText,
                              &ViewRecordState::lensAmountText,    &ViewRecordState::lensPriceSubmit,
                              QStringLiteral("Lens not found."),   kNotEnough,
                              kInvalidAmount};

// Used after an attempt to sell and by the form's cancel. resetAttempt gets the kind, whose member
// pointers tell it which fields of the state belong to the lens sale.
void resetAll(ViewRecordState &s)
{
    s.lensTypeChoice = s.coatingChoice = s.sphereChoice = s.cylinderChoice = s.additionChoice = StockKeys::kSelect;
    resetAttempt(s, LensKind::kind);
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
    // indexOf gives -1 for a value the list doesn't hold, which leaves the box with nothing
    // selected.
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
    // activated fires when the user picks an entry, not on setCurrentIndex. That lets showOwnRows
    // set the boxes from the state without calling onChange again, which would clear the inputs
    // and the look-up.
    QObject::connect(box, &QComboBox::activated, box,
                     [box, onChange = std::move(onChange)](int index) { onChange(box->itemText(index)); });
    return box;
}

// The lens form on top of the shared SaleForm. The base holds the state pointer and the widgets
// common to sale forms, such as m_branch, m_found, m_notFound and m_amountRow, which this
// constructor has to fill in.
class LensSaleForm final : public SaleForm {
public:
    LensSaleForm(ViewRecordState *state, AlertDialog *dialog);

private:
    QComboBox *dropdown(const char *name, Choice choice, const QStringList &list);
    void updateValue(Choice choice, const QString &value);
    void resetLensInputs();
    QCoro::Task<void> performLensSearch() { return lookUp<LensKind>(this); }
    void showOwnRows(const ViewRecordState &s) override;
    void submit() override { SaleDialog::submit<LensKind>(this); }
    void cancel() override;

    // Each box with the state field it shows, filled by dropdown(), so that one loop can redraw
    // them all.
    QList<QPair<QComboBox *, Choice>> m_boxes;
    // Holds the "Add" label and its box together, so both are shown or hidden with one call.
    QWidget *m_addition;
    QLabel *m_price;
    QLabel *m_available;
};

LensSaleForm::LensSaleForm(ViewRecordState *state, AlertDialog *dialog)
    : SaleForm(state, dialog, LensKind::kind)
{
    setObjectName(QStringLiteral("lensSaleForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(dateRow(state, DayPicker::Look::Plain, this));
    m_branch = new AddRecordFields::BranchRow(state, QStringLiteral("branchChoice"), this);
    // A row found in one branch says nothing about another, so a new branch drops the look-up.
    // Unlike a new pick, it leaves the typed quantity alone.
    connect(m_branch, &AddRecordFields::BranchRow::chosen, this, &LensSaleForm::forgetLookUp);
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
    // dropdown() makes every box a child of the form; this one moves under m_addition so that it
    // disappears with it.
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
    // The hint steers an on-screen keyboard and filters nothing: other characters can still arrive
    // as text.
    m_amountRow->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    state->lensAmountText.bind(m_amountRow->lineEdit());
    column->addWidget(m_amountRow);

    // The dialog takes its width when it opens: room for the addition, so
    // picking a type that takes one squeezes nothing.
    m_addition->setVisible(true);
    setMinimumWidth(sizeHint().width());
    // Keep this last: showOwnRows uses the boxes, m_addition, m_price and m_available, and they
    // must all exist before a first redraw.
    listen();
}

// Makes the box for one state field. The member pointer says which field to read now and to write
// on a pick, so the five boxes share this code. The state must be alive here, as it is read
// without a check.
QComboBox *LensSaleForm::dropdown(const char *name, Choice choice, const QStringList &list)
{
    QComboBox *box = buildDropdown(
        (*m_state).*choice, list, [this, choice](const QString &value) { updateValue(choice, value); }, this);
    box->setObjectName(QLatin1String(name));
    m_boxes.append({box, choice});
    return box;
}

void LensSaleForm::showOwnRows(const ViewRecordState &s)
{
    // The match is by exact, case-sensitive text; a value missing from the list gives -1 and an
    // empty box.
    for (const auto &[box, choice] : m_boxes)
        box->setCurrentIndex(box->findText(s.*choice, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_addition->setVisible(StockKeys::takesAddition(s.lensTypeChoice));
    m_price->setText(QStringLiteral("Price: ") + s.lensPrice);
    m_available->setText(QStringLiteral("Available: ") + s.lensQuantity);
}

void LensSaleForm::updateValue(Choice choice, const QString &value)
{
    // The state belongs to the viewer, so the pointer is checked before each use from a user's
    // action.
    if (!m_state)
        return;
    (*m_state).*choice = value;
    // Comes before forgetLookUp because it reads lensFound, the flag of the look-up that is about
    // to be dropped.
    resetLensInputs();
    forgetLookUp();
}

// Clears what was typed for the previous lens. The caller has checked m_state.
void LensSaleForm::resetLensInputs()
{
    m_state->lensQuantityText.clear();
    // The amount goes only when a lens had been found. With quantity "2" and amount "500" typed
    // before any search, a new sphere clears the "2" and keeps the "500".
    if (m_state->lensFound)
        m_state->lensAmountText.clear();
}

void LensSaleForm::cancel()
{
    if (m_state)
        resetAll(*m_state);
}

} // namespace

namespace LensSaleDialog {

AlertDialog *showAlertDialogAddLens(ViewRecord *page)
{
    // The form is passed as a factory because it needs the dialog, which the shared opener creates
    // first.
    return openSaleDialog(page, QStringLiteral("lensSaleDialog"), QStringLiteral("Add Lens"),
                          [](ViewRecordState *state, AlertDialog *dialog) { return new LensSaleForm(state, dialog); });
}

// Folds the choices into the two texts a stock row is found by: type and coating make the type,
// while sphere, cylinder and addition make the grade. The lens type goes into the grade as well.
LensKey lensKey(const ViewRecordState &state)
{
    return {StockKeys::lensTypeText(state.lensTypeChoice, state.coatingChoice),
            StockKeys::lensGradeText(state.lensTypeChoice, state.sphereChoice, state.cylinderChoice,
                                     state.additionChoice),
            state.recordBranch};
}

// The key is taken by value: a reference could point to a dead object once the coroutine resumes
// after the query.
QCoro::Task<std::optional<LensStock>> checkLens(LensKey key)
{
    const QVariantMap params{{QStringLiteral("type"), key.type},
                             {QStringLiteral("grade"), key.grade},
                             {QStringLiteral("branch"), key.branch}};
    // Rows are matched by equal text, so the wording made by lensKey has to follow the wording in
    // the stock table; a difference shows up as "Lens not found".
    const ResultSet rows = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM opticalInventoryLens WHERE type = :type AND grade = :grade AND branch = :branch;"),
        params);
    if (rows.isEmpty())
        co_return std::nullopt;
    const ResultRow &last = rows.rows.last(); // with several rows the last one wins
    // A LensID that can't be read as a whole number becomes 0.
    co_return LensStock{last.text(QStringLiteral("price")), last.text(QStringLiteral("quantity")),
                        Format::wholeNumber(last.text(QStringLiteral("LensID"))).value_or(0)};
}

} // namespace LensSaleDialog
