/*
 * Sets up the stock page for lenses and runs its add dialog. Picks and keystrokes go straight into
 * m_entry, which outlives the dialog, so nothing has to be collected from the widgets on SUBMIT.
 * An accepted dialog goes to submit, which turns away a second add or an incomplete entry, then to
 * addLens, which makes a stock row of the entry and stores it. endAdd closes the dialog and clears
 * the entry. m_isAdding is shared by these steps and drives the spinner of the latest dialog.
 */
#include "pages/inventory_lenses.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/stock_keys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// A free function because its result feeds the base constructor, which runs before the members of
// InventoryLenses exist. Mind the order inside the pairs: columns puts the field name first,
// editShows the label.
StockPage::Kind lensKind()
{
    StockPage::Kind kind;
    // Only the address is kept, so the object lenses() refers to must outlive the pages built on
    // it.
    kind.table = &StockQuery::lenses();
    kind.columns = {{QStringLiteral("type"), QStringLiteral("Type")},
                    {QStringLiteral("grade"), QStringLiteral("Grade")},
                    {QStringLiteral("quantity"), QStringLiteral("Quantity")},
                    {QStringLiteral("price"), QStringLiteral("Price")}};
    kind.notFound = QStringLiteral("No lenses found");
    kind.editTitle = QStringLiteral("Edit Lens");
    kind.editShows = {{QStringLiteral("Type: "), QStringLiteral("type")},
                      {QStringLiteral("Grade: "), QStringLiteral("grade")},
                      {QStringLiteral("Branch: "), QStringLiteral("branch")}};
    kind.edited = QStringLiteral("Lens edited.");
    kind.reloadAfterFailedEdit = true;
    kind.deleteTitle = QStringLiteral("CONFIRM LENS DELETE");
    kind.deleteQuestion = QStringLiteral("Are you sure you want to delete this lens?");
    return kind;
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::montserrat(14, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

// One pick list of the dark panel: white bold text on grey 800.
QComboBox *pickList(const char *name, const QStringList &values, const QString &current,
                    std::function<void(const QString &)> onPick, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(values);
    // A value missing from the list gives index -1, which leaves the box without a selection.
    box->setCurrentIndex(int(values.indexOf(current)));
    box->setFont(Fonts::montserrat(14, QFont::Bold));
    box->setMaxVisibleItems(12);
    box->setStyleSheet(QStringLiteral("QComboBox { color: white; background: %1; border: none; padding: 4px 4px; }"
                                      "QComboBox QAbstractItemView { color: white; background: %1;"
                                      " selection-background-color: %2; }")
                           .arg(AppColors::css(AppColors::grey800), AppColors::css(AppColors::mainColor)));
    // Each list as wide as its longest value plus its arrow: the rows do not
    // squeeze them.
    int widest = 0;
    // Measured after setFont, since the metrics follow the box's font. A longest value of 60
    // pixels makes the box 94 wide.
    for (const QString &value : values)
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(value));
    box->setFixedWidth(widest + 34);
    DropDown::fit(box);
    // activated fires on the user's choice only, not on setCurrentIndex, so showing the stored
    // pick never calls onPick.
    QObject::connect(box, &QComboBox::activated, box,
                     [box, onPick = std::move(onPick)](int index) { onPick(box->itemText(index)); });
    return box;
}

} // namespace

InventoryLenses::InventoryLenses(QWidget *parent) : StockPage(lensKind(), parent)
{
    setObjectName(QStringLiteral("inventoryLenses"));
}

// ---- Add Lens -------------------------------------------------------------------

void InventoryLenses::showAddDialog()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(6);
    typeRow->addWidget(rowLabel(QStringLiteral("Type: "), content));
    auto *gradeRow = new QHBoxLayout;
    gradeRow->setSpacing(6);
    QLabel *additionLabel = rowLabel(QStringLiteral("Add "), content);
    // Made before the type picker, though it stands in the second row: the type picker's callback
    // needs showAddition, which needs this box and its label.
    QComboBox *addition = pickList("additionPick", StockKeys::additionValues(), m_entry.addition,
                                   [this](const QString &v) { m_entry.addition = v; }, content);
    // showAddition lives on in the type picker's connection after this method returns, so it
    // checks that both widgets still exist.
    const QPointer<QLabel> additionLabelGuard(additionLabel);
    const QPointer<QComboBox> additionGuard(addition);
    // Only the types that take an addition show its picker; the pick itself
    // stays, so switching back shows it again.
    auto showAddition = [this, additionLabelGuard, additionGuard] {
        const bool takes = StockKeys::takesAddition(m_entry.lensType);
        if (additionLabelGuard)
            additionLabelGuard->setVisible(takes);
        if (additionGuard)
            additionGuard->setVisible(takes);
    };
    typeRow->addWidget(pickList("lensTypePick", StockKeys::lensTypes(), m_entry.lensType,
                                [this, showAddition](const QString &v) {
                                    // Stored before showAddition runs, because that reads the type
                                    // from m_entry and not from the pick.
                                    m_entry.lensType = v;
                                    showAddition();
                                },
                                content));
    typeRow->addWidget(pickList("coatingPick", StockKeys::lensCoatings(), m_entry.coating,
                                [this](const QString &v) { m_entry.coating = v; }, content));
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    gradeRow->addWidget(rowLabel(QStringLiteral("Grade: "), content));
    gradeRow->addWidget(pickList("spherePick", StockKeys::sphereValues(), m_entry.sphere,
                                 [this](const QString &v) { m_entry.sphere = v; }, content));
    gradeRow->addWidget(rowLabel(QStringLiteral("Dsph  = "), content));
    gradeRow->addWidget(pickList("cylinderPick", StockKeys::cylinderValues(), m_entry.cylinder,
                                 [this](const QString &v) { m_entry.cylinder = v; }, content));
    gradeRow->addWidget(rowLabel(QStringLiteral("Dcyl"), content));
    gradeRow->addWidget(additionLabel);
    gradeRow->addWidget(addition);
    gradeRow->addStretch(1);
    column->addLayout(gradeRow);
    // The dialog takes its width when it opens: room for the addition, so a
    // type that takes one squeezes nothing.
    content->setMinimumWidth(content->sizeHint().width());
    // Has to follow the width above: a layout leaves hidden widgets out of its size hint, so
    // hiding the picker first would reserve no room for it.
    showAddition();

    auto *price = new IconField(DrawnIcons::Glyph::Money, QStringLiteral("Price"), content);
    price->setObjectName(QStringLiteral("priceField"));
    price->setText(m_entry.price);
    connect(price->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) { m_entry.price = t; });
    column->addWidget(price);
    auto *quantity = new IconField(DrawnIcons::Glyph::Numbers, QStringLiteral("Quantity"), content);
    quantity->setObjectName(QStringLiteral("quantityField"));
    quantity->setText(m_entry.quantity);
    connect(quantity->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { m_entry.quantity = t; });
    column->addWidget(quantity);
    price->setNextField(quantity->lineEdit());

    AlertDialog *dialog = AlertDialog::makeInput(this, QStringLiteral("Add Lens"), content);
    // Replaces the pointer to an earlier dialog. The spinner follows this newest one, while endAdd
    // closes the dialog that was submitted, which travels separately as guard.
    m_addDialog = dialog;
    dialog->setBusy(m_isAdding);
    QPointer<AlertDialog> guard(dialog);
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        // Cancel drops the entry at once; an action that is neither of these two leaves it for the
        // next opening.
        if (action == AlertDialog::Cancel)
            resetEntry();
        else if (action == AlertDialog::Accept)
            submit(guard);
    });
    dialog->open();
}

void InventoryLenses::submit(QPointer<AlertDialog> dialog)
{
    if (m_isAdding)
        return;
    const QString select = StockKeys::kSelect;
    // Checks only that something is chosen or typed; whether the texts can be read as numbers is
    // settled in addLens. An addition still on "Select" blocks only a type that takes one.
    // AddEntry's defaults must match kSelect, or untouched picks would pass as chosen.
    const bool complete = m_entry.lensType != select && m_entry.coating != select && m_entry.sphere != select
                          && m_entry.cylinder != select && !m_entry.price.isEmpty() && !m_entry.quantity.isEmpty()
                          && (!StockKeys::takesAddition(m_entry.lensType) || m_entry.addition != select);
    if (!complete) {
        OverlayBar::show(this, QStringLiteral("Please fill up all the blanks."));
        return;
    }
    // Not awaited: a QCoro task starts at once, so m_isAdding is already set when this call
    // returns and a second SUBMIT finds it.
    addLens(dialog);
}

void InventoryLenses::setAdding(bool adding)
{
    m_isAdding = adding;
    if (m_addDialog)
        m_addDialog->setBusy(adding);
}

QCoro::Task<void> InventoryLenses::addLens(QPointer<AlertDialog> dialog)
{
    // Tells after a co_await whether the page still exists; until then its members must not be
    // touched.
    PageGuard<InventoryLenses> page(this);
    setAdding(true);
    StockQuery::LensEntry entry;
    entry.type = StockKeys::lensTypeText(m_entry.lensType, m_entry.coating);
    // The addition may be a leftover from an earlier type whose picker is now hidden, so a value
    // here does not mean that this lens takes one.
    entry.grade = StockKeys::lensGradeText(m_entry.lensType, m_entry.sphere, m_entry.cylinder, m_entry.addition);
    // The entry and branch are copied before the first suspension, so typing or switching branch
    // during the add does not change what is stored.
    entry.branch = selectedBranch();
    const std::optional<int> quantity = StockQuery::readQuantity(m_entry.quantity);
    const std::optional<double> price = StockQuery::readPrice(m_entry.price);

    if (!quantity || !price) {
        setAdding(false);
        const QString why = QStringLiteral("Invalid quantity and/or price.");
        co_await OverlayBar::show(this, why);
        if (!page)
            co_return;
        page->endAdd(dialog);
        co_await page->getRows();
        co_return;
    }
    entry.quantity = *quantity;
    entry.price = *price;
    // Named, not temporaries inside the co_await (GCC 12 would destroy them twice).
    std::function<QCoro::Task<void>()> store = [entry] { return StockQuery::applyAddRule(StockQuery::lensAdd(entry)); };
    std::function<void()> added = [this, dialog] {
        setAdding(false);
        endAdd(dialog);
    };
    // On true nothing more happens here, so ending the add after a success rests on the added
    // callback; the lines below serve the failure alone.
    const bool stored = co_await storeAdd(std::move(store), std::move(added));
    if (stored)
        co_return;
    setAdding(false);
    showError();
    endAdd(dialog);
    // endAdd only closes and clears, so the failure path reads the rows itself.
    co_await getRows();
}

void InventoryLenses::endAdd(const QPointer<AlertDialog> &dialog)
{
    // Whatever the outcome: the dialog closes, the entry starts afresh and
    // the branch is read again.
    if (dialog)
        dialog->done(AlertDialog::Accept);
    // Runs even when the dialog is already gone, or the next one would open with the lens just
    // sent.
    resetEntry();
}
