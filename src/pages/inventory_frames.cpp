/*
 * Sets up the shared stock page for frames and adds the dialog for a new one. frameKind() passes
 * the columns and texts to StockPage. The dialog writes each change into m_entry; addFrame()
 * copies it together with the selected branch, checks it and gives it to storeAdd(). Each way out
 * of an add that finds the page still there goes through endAdd(), which lifts the busy state,
 * closes the dialog and empties m_entry.
 */
#include "pages/inventory_frames.h"

#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

StockPage::Kind frameKind()
{
    StockPage::Kind kind;
    // Kept as a pointer, so the object returned by StockQuery::frames() has to outlive its use by
    // the page.
    kind.table = &StockQuery::frames();
    // Each pair is the column key, then its heading. editShows below has the opposite order: the
    // label, then the key.
    kind.columns = {{QStringLiteral("brand"), QStringLiteral("Brand")},
                    {QStringLiteral("framenumber"), QStringLiteral("No.")},
                    {QStringLiteral("type"), QStringLiteral("Type")},
                    {QStringLiteral("quantity"), QStringLiteral("Quantity")},
                    {QStringLiteral("price"), QStringLiteral("Price")}};
    kind.notFound = QStringLiteral("No frames found");
    kind.editTitle = QStringLiteral("Edit Frame");
    kind.editShows = {{QStringLiteral("Brand: "), QStringLiteral("brand")},
                      {QStringLiteral("Type: "), QStringLiteral("type")},
                      {QStringLiteral("Branch: "), QStringLiteral("branch")}};
    kind.edited = QStringLiteral("Frame edited.");
    kind.reloadAfterFailedEdit = false;
    kind.deleteTitle = QStringLiteral("CONFIRM FRAME DELETE");
    kind.deleteQuestion = QStringLiteral("Are you sure you want to delete this frame?");
    kind.deleted = QStringLiteral("Frame deleted.");
    return kind;
}

} // namespace

InventoryFrames::InventoryFrames(QWidget *parent) : StockPage(frameKind(), parent)
{
    setObjectName(QStringLiteral("inventoryFrames"));
}

// ---- Add Frame --------------------------------------------------------------------

void InventoryFrames::showAddDialog()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    struct FieldLayout {
        const char *name;
        DrawnIcons::Glyph glyph;
        QString label;
        // Ties a field to its member of AddEntry, so the loop can fill it and read it back without
        // a case for each.
        QString AddEntry::*text;
    };
    const FieldLayout layouts[] = {
        {"frameNumberField", DrawnIcons::Glyph::Numbers, QStringLiteral("Frame Number"), &AddEntry::frameNumber},
        {"brandField", DrawnIcons::Glyph::Letters, QStringLiteral("Brand"), &AddEntry::brand},
        {"typeField", DrawnIcons::Glyph::Letters, QStringLiteral("Type"), &AddEntry::type},
        {"priceField", DrawnIcons::Glyph::Money, QStringLiteral("Price"), &AddEntry::price},
        {"quantityField", DrawnIcons::Glyph::Numbers, QStringLiteral("Quantity"), &AddEntry::quantity},
    };
    IconField *previous = nullptr;
    for (const FieldLayout &layout : layouts) {
        auto *field = new IconField(layout.glyph, layout.label, content);
        field->setObjectName(QLatin1String(layout.name));
        // The member pointer serves as the identity of the field; the frame number alone gets the
        // capitalisation.
        if (layout.text == &AddEntry::frameNumber)
            field->setCapitalise(IconField::Capitalise::Sentences);
        // Set before the signal is connected. Text left from a dialog that was closed without
        // Cancel appears again here.
        field->setText(m_entry.*layout.text);
        QString AddEntry::*text = layout.text;
        QLineEdit *edit = field->lineEdit();
        // Read back from the field: the capitalisation may set its text
        // again while this change is still being told.
        connect(edit, &QLineEdit::textChanged, this, [this, text, edit] { m_entry.*text = edit->text(); });
        if (previous)
            previous->setNextField(field->lineEdit());
        previous = field;
        column->addWidget(field);
    }

    AlertDialog *dialog = AlertDialog::makeInput(this, QStringLiteral("Add Frame"), content);
    m_addDialog = dialog;
    // An add may still be running from an earlier dialog; this one then opens busy.
    dialog->setBusy(m_isAdding);
    QPointer<AlertDialog> guard(dialog);
    connect(dialog, &AlertDialog::actionTriggered, this, [this, guard](int action) {
        if (action == AlertDialog::Cancel)
            m_entry = AddEntry{};
        else if (action == AlertDialog::Accept && !m_isAdding)
            addFrame(guard);
    });
    dialog->open();
}

QCoro::Task<void> InventoryFrames::addFrame(QPointer<AlertDialog> dialog)
{
    PageGuard<InventoryFrames> page(this);
    // Set before the first wait, as the dialog's handler relies on it.
    m_isAdding = true;
    if (m_addDialog)
        m_addDialog->setBusy(true);

    // A copy made before anything is awaited, so typing in a dialog during the save does not
    // change what is stored.
    StockQuery::FrameEntry entry;
    entry.frameNumber = m_entry.frameNumber; // as typed, blanks and case kept
    entry.brand = m_entry.brand;
    entry.type = m_entry.type;
    entry.branch = selectedBranch();
    const std::optional<int> quantity = StockQuery::readQuantity(m_entry.quantity);
    const std::optional<double> price = StockQuery::readPrice(m_entry.price);
    // quantity and price are optionals and are tested for presence, not for being nonzero: a
    // quantity of 0 passes if readQuantity() returns it. "Select" in place of a branch means that
    // none was chosen.
    const bool valid = !entry.frameNumber.isEmpty() && !entry.brand.isEmpty() && !entry.type.isEmpty() && quantity
                       && price && entry.branch != QLatin1String("Select");

    // Refused entries are not kept for correction: after the bar the dialog closes, m_entry is
    // emptied and the rows are read again.
    if (!valid) {
        const QString why = QStringLiteral("Error, please review your entries.");
        co_await OverlayBar::show(this, why);
        // The page can be destroyed while the bar is showing.
        if (!page)
            co_return;
        page->endAdd(dialog);
        co_await page->getRows();
        co_return;
    }
    // Dereferenced after the check, which has shown that both hold a value.
    entry.quantity = *quantity;
    entry.price = *price;
    // Named, not temporaries inside the co_await (GCC 12 would destroy them twice).
    std::function<QCoro::Task<void>()> store = [entry] { return StockQuery::applyAddRule(StockQuery::frameAdd(entry)); };
    // Handed to storeAdd() instead of being called here, so on success nothing is left to do
    // below.
    std::function<void()> added = [this, dialog] { endAdd(dialog); };
    const bool stored = co_await storeAdd(std::move(store), std::move(added));
    if (stored)
        co_return;
    // Not stored: the bar, then the dialog closes and the branch is read again.
    const QString why = QStringLiteral("An error has occurred.");
    co_await OverlayBar::show(this, why);
    if (!page)
        co_return;
    page->endAdd(dialog);
    co_await page->getRows();
}

// Expects that the page still exists; the callers that waited for the bar check this first.
// m_addDialog is the dialog opened last and dialog the one that was submitted. They can differ, so
// each is tested for itself.
void InventoryFrames::endAdd(const QPointer<AlertDialog> &dialog)
{
    m_isAdding = false;
    if (m_addDialog)
        m_addDialog->setBusy(false);
    if (dialog)
        dialog->done(AlertDialog::Accept);
    m_entry = AddEntry{};
}
