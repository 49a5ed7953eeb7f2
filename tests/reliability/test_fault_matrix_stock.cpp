/*
 * Puts sixteen writes through MatrixTest: adding and deleting branches and expenses, and adding,
 * editing and deleting frame, lens and dental stock. Each builder returns a Change whose open
 * drives the real page up to its last button and whose make presses that button. stored then turns
 * the tables into a number: 0 for no effect, 1 for done, higher for an add that landed more than
 * once and -1 for a state that fits none of these. The pages share m_desk, so a change closes its
 * page before the next one opens.
 */
#include "infra/mysql_service.h"
#include "pages/branches.h"
#include "pages/expenses/expenses.h"
#include "pages/inventory_dental.h"
#include "pages/inventory_frames.h"
#include "pages/inventory_lenses.h"
#include "infra/change_gate.h"
#include "utils/alert_dialog.h"
#include "utils/data_table.h"
#include "utils/floating_add_button.h"
#include "utils/format.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/shared_pref/acc_info.h"

#include "reliability/support/fault_matrix_test.h"
#include "reliability/support/fault_pages.h"
#include "support/page_test.h"
#include "support/task_runner.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

using Faults::Change;
using Faults::PageDesk;

// Single-statement writes under the fault matrix: the branches, the
// expenses, the frame, lens and dental stock (an add of a new and of a held
// key, an edit, a delete).
class TestFaultMatrixStock final : public Faults::MatrixTest {
    Q_OBJECT
public:
    TestFaultMatrixStock() : MatrixTest(QStringLiteral("branches, expenses and stock")) {}

private:
    void prepare() override;
    void finish() override;
    QList<Change> changes() override;
    Change branchAdd();
    Change branchDelete();
    Change expenseAdd();
    Change expenseDelete();
    Change frameAdd(bool heldKey);
    Change frameEdit();
    Change frameDelete();
    Change dentalItem(const QString &what);
    Change lensStock(const QString &what);
    InventoryFrames *openFrames(const QString &role);
    InventoryDental *openDental(const QString &role);

    PageDesk m_desk;
};

namespace {
// The two texts differ by the closing full stop. The branch and expense changes list the first,
// the lens and dental ones the second, and the frame changes list both.
const QString kError = QStringLiteral("An error has occurred");
const QString kStockError = QStringLiteral("An error has occurred.");
} // namespace

// ---- Branches -------------------------------------------------------------------

void TestFaultMatrixStock::prepare()
{
    // The rows seeded in expenseDelete() carry this same date, so the two have to be changed
    // together.
    Format::setTodayForTests(QDate(2026, 3, 15));
}

void TestFaultMatrixStock::finish()
{
    m_desk.close();
    Format::setTodayForTests(std::nullopt);
}

Change TestFaultMatrixStock::branchAdd()
{
    Change c;
    c.name = QStringLiteral("branch add");
    c.tables = {"branches", "permissions"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("New branch added.");
    c.arrange = [this] {
        empty({"branches", "permissions"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
    };
    c.open = [this] {
        // The session is cleared first, so that values left by an earlier change do not carry over
        // into this Admin one.
        AccInfo::acc->clear();
        AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
        auto *page = m_desk.open<Branches>();
        // The two rows waited for are the two seeded branches. A different number of seeds in
        // arrange needs a different number here.
        if (!PageTest::waitUntil([page] { return page->findChildren<QWidget *>(QStringLiteral("branchRow")).size() == 2; }))
            return false;
        page->findChild<QAbstractButton *>(QStringLiteral("addBranchButton"))->click();
        AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Branch"));
        // The dialog's content is itself the input field, so it is cast and not searched for. With
        // content of another type the cast gives null and the opening fails.
        auto *name = dialog ? qobject_cast<IconField *>(dialog->content()) : nullptr;
        if (!name)
            return false;
        name->lineEdit()->setText(QStringLiteral("South"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    // South is not among the seeded branches, so its count is 0 before the add and 1 after it; 2
    // would mean added twice.
    c.stored = [this] { return count(QStringLiteral("branches"), QStringLiteral("branch = 'South'")); };
    c.close = [this] { m_desk.close(); };
    return c;
}

// A branch has to take its grants along when it goes. Main has two grants, held by two users, and
// North has one that must survive.
Change TestFaultMatrixStock::branchDelete()
{
    Change c;
    c.name = QStringLiteral("branch delete");
    c.tables = {"branches", "permissions"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("Branch deleted.");
    c.arrange = [this] {
        empty({"branches", "permissions"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
        db().exec(QStringLiteral("INSERT INTO permissions (department, branch, username) VALUES"
                                  " ('Dental', 'Main', 'ana'), ('Optical', 'Main', 'bob'), ('Dental', 'North', 'ana')"));
    };
    c.open = [this] {
        AccInfo::acc->clear();
        AccInfo::acc->setString(SessionKeys::role, QStringLiteral("Admin"));
        auto *page = m_desk.open<Branches>();
        if (!PageTest::waitUntil([page] { return page->findChildren<QWidget *>(QStringLiteral("branchRow")).size() == 2; }))
            return false;
        // The rows are told apart by their branch property, so it does not matter which one is
        // drawn first.
        for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("branchRow")))
            if (row->property("branch").toString() == QLatin1String("Main"))
                row->findChild<QToolButton *>(QStringLiteral("deleteBranchButton"))->click();
        return PageTest::dialogTitled(QStringLiteral("CONFIRM BRANCH DELETE")) != nullptr;
    };
    c.make = [] { PageDesk::press(QStringLiteral("YES")); };
    c.stored = [this] {
        // Branch and grants must agree. If Main is gone but one of its two grants is left,
        // grantsGone is false and the result is -1; both gone is 1 and both kept is 0.
        const bool branchGone = count(QStringLiteral("branches"), QStringLiteral("branch = 'Main'")) == 0;
        const bool grantsGone = count(QStringLiteral("permissions"), QStringLiteral("branch = 'Main'")) == 0;
        if (count(QStringLiteral("permissions"), QStringLiteral("branch = 'North'")) != 1)
            return -1;
        return branchGone && grantsGone ? 1 : !branchGone && !grantsGone ? 0 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

// ---- Expenses -------------------------------------------------------------------

Change TestFaultMatrixStock::expenseAdd()
{
    Change c;
    c.name = QStringLiteral("expense add");
    c.tables = {"branches", "expenses"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("Recorded");
    c.arrange = [this] {
        empty({"branches", "expenses"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('North'), ('South')"));
    };
    c.open = [this] {
        PageTest::signIn(QStringLiteral("Receptionist"), QStringLiteral("Dental"), {"North", "South"}, {});
        AccInfo::acc->setString(SessionKeys::name, QStringLiteral("Rosa Encoder"));
        auto *page = m_desk.open<Expenses>();
        // Two waits in turn: the branch box needs its entries before South can be chosen, and
        // after the choice the page must have stopped loading before the add button is clicked.
        if (!PageTest::waitUntil([page] { return !page->isLoadingBranches(); }))
            return false;
        PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("South"));
        if (!PageTest::waitUntil([page] { return !page->isLoading(); }))
            return false;
        page->findChild<FloatingAddButton *>()->click();
        QLineEdit *purpose = PageDesk::entry("purposeField");
        QLineEdit *amount = PageDesk::entry("amountField");
        if (!purpose || !amount)
            return false;
        purpose->setText(QStringLiteral("Printer ink"));
        PageTest::type(amount, QStringLiteral("123.50"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("ADD")); };
    // The table starts empty, so the number of Printer ink rows is the number of times the add
    // landed.
    c.stored = [this] { return count(QStringLiteral("expenses"), QStringLiteral("purpose = 'Printer ink'")); };
    c.close = [this] { m_desk.close(); };
    return c;
}

// Row 8 is to go and row 7 to stay. Both lie in North, so the page can show them together and
// deleting the wrong one would be noticed.
Change TestFaultMatrixStock::expenseDelete()
{
    Change c;
    c.name = QStringLiteral("expense delete");
    c.tables = {"branches", "expenses"};
    c.failureTexts = {kError};
    c.successText = QStringLiteral("Record deleted");
    c.arrange = [this] {
        empty({"branches", "expenses"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('North'), ('South')"));
        db().exec(QStringLiteral("INSERT INTO expenses (expenseId, expenseDate, purpose, amount, addedBy, branch) VALUES"
                                  " (7, '2026-03-15', 'keep', 1, 'x', 'North'), (8, '2026-03-15', 'drop', 2, 'x', 'North')"));
    };
    c.open = [this] {
        PageTest::signIn(QStringLiteral("Admin"), QStringLiteral("Dental"), {"North", "South"}, {});
        auto *page = m_desk.open<Expenses>();
        if (!PageTest::waitUntil([page] { return !page->isLoadingBranches(); }))
            return false;
        PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("North"));
        // Besides the end of loading, the wait asks for at least two rows, so the search below
        // does not run over a table that is not yet filled.
        if (!PageTest::waitUntil([page] { return !page->isLoading() && page->table()->rows().size() >= 2; }))
            return false;
        // The row is found by its purpose, so no order of the table is assumed. The loop stops
        // after the long press, as the dialog is then on its way.
        for (int i = 0; i < page->table()->rows().size(); ++i)
            if (page->table()->rows().at(i).value(QStringLiteral("purpose")) == QLatin1String("drop")) {
                page->table()->longPress(i);
                break;
            }
        return PageTest::dialogTitled(QStringLiteral("CONFIRM RECORD DELETE")) != nullptr;
    };
    c.make = [] { PageDesk::press(QStringLiteral("YES")); };
    c.stored = [this] {
        // With row 7 gone the result is -1, whatever became of row 8.
        if (count(QStringLiteral("expenses"), QStringLiteral("expenseId = 7")) != 1)
            return -1;
        return count(QStringLiteral("expenses"), QStringLiteral("expenseId = 8")) == 0 ? 1 : 0;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

// ---- Frame stock ----------------------------------------------------------------

InventoryFrames *TestFaultMatrixStock::openFrames(const QString &role)
{
    // Needs the branches Main and North in the table already. For Admin the page is expected to
    // list three entries, one more than those two, and Main is chosen after waiting for them. Null
    // means that loading did not end in time; the callers then fail their opening.
    PageTest::signIn(role, QStringLiteral("Optical"), {}, {"Main", "North"});
    auto *page = m_desk.open<InventoryFrames>();
    if (role == QLatin1String("Admin"))
        PageTest::waitUntil([page] { return page->branchList().size() == 3; });
    PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
    return PageTest::waitUntil([page] { return !page->isLoading(); }) ? page : nullptr;
}

// The same frame number is stocked in two branches, 5 in Main and 6 in North, so number and branch
// together make the key. With heldKey the add brings 4 more to the Main row; without it FR 2002
// gets a row of its own.
Change TestFaultMatrixStock::frameAdd(bool heldKey)
{
    Change c;
    c.name = heldKey ? QStringLiteral("frame add to a held key") : QStringLiteral("frame add of a new key");
    c.tables = {"branches", "opticalInventoryFrame"};
    c.failureTexts = {kStockError, kError};
    c.successText = QStringLiteral("Added to inventory.");
    c.arrange = [this] {
        empty({"branches", "opticalInventoryFrame"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
        db().exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                  " VALUES ('Acme', 'FR 1001', 'Full rim', 5, 1200, 'Main'),"
                                  " ('Acme', 'FR 1001', 'Full rim', 6, 1200, 'North')"));
    };
    c.open = [this, heldKey] {
        InventoryFrames *page = openFrames(QStringLiteral("Receptionist"));
        if (!page)
            return false;
        page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
        // names and values run in step, and the loop's bound of 5 covers both. A further field
        // needs an entry in each and a higher bound.
        const char *names[] = {"frameNumberField", "brandField", "typeField", "priceField", "quantityField"};
        const QStringList values{heldKey ? QStringLiteral("FR 1001") : QStringLiteral("FR 2002"), "Acme", "Full rim",
                                 "1200", "4"};
        for (int i = 0; i < 5; ++i) {
            QLineEdit *edit = PageDesk::entry(names[i]);
            if (!edit)
                return false;
            edit->setText(values.at(i));
        }
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    c.stored = [this, heldKey] {
        // North must stay at 6. An add of 4 booked to that branch by mistake would make it 10 and
        // give -1.
        if (value(QStringLiteral("SELECT SUM(quantity) FROM opticalInventoryFrame WHERE branch = 'North'")) != "6")
            return -1;
        const QString number = heldKey ? QStringLiteral("FR 1001") : QStringLiteral("FR 2002");
        const QString where = QStringLiteral("framenumber = '%1' AND branch = 'Main'").arg(number);
        const int rows = count(QStringLiteral("opticalInventoryFrame"), where);
        // SUM over no rows is NULL. COALESCE turns it into 0, so a new key that was not added has
        // a quantity of 0.
        const int quantity = value(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM opticalInventoryFrame WHERE ")
                                   + where)
                                 .toInt();
        // Takes off the 5 held before and divides by the 4 added. For the held key 5 gives 0, 9
        // gives 1 and 13 gives 2, while 7 leaves 2, which 4 does not divide, so the result is -1.
        // Two rows for one key return 2, whatever their quantities.
        const int added = quantity - (heldKey ? 5 : 0);
        if (added % 4 != 0 || rows > 1)
            return rows > 1 ? rows : -1;
        return added / 4;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

Change TestFaultMatrixStock::frameEdit()
{
    Change c;
    c.name = QStringLiteral("frame edit");
    c.tables = {"branches", "opticalInventoryFrame"};
    c.failureTexts = {kStockError, kError};
    c.successText = QStringLiteral("Frame edited.");
    // Borrows the seed of the held-key add; the rest of that Change is thrown away. Altering the
    // seed therefore alters this edit and the delete below too: the edit expects 5 in Main and 6
    // in North, the delete one row in North.
    c.arrange = frameAdd(true).arrange;
    c.open = [this] {
        InventoryFrames *page = openFrames(QStringLiteral("Admin"));
        if (!page || page->table()->rows().isEmpty())
            return false;
        // With Main chosen, row 0 is the one frame seeded there, so the tap opens the right one.
        page->table()->tap(0);
        QLineEdit *quantity = PageDesk::entry("editQuantityField");
        if (!quantity)
            return false;
        quantity->setText(QStringLiteral("9"));
        return true;
    };
    c.make = [] { PageDesk::press(QStringLiteral("SUBMIT")); };
    c.stored = [this] {
        const QString main = value(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE branch = 'Main'"));
        if (value(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE branch = 'North'")) != "6")
            return -1;
        // The edit sets the quantity and does not add to it, so 9 is done and 5 is untouched. A
        // value such as 14, from adding 9 to 5, gives -1.
        return main == QLatin1String("9") ? 1 : main == QLatin1String("5") ? 0 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

Change TestFaultMatrixStock::frameDelete()
{
    Change c;
    c.name = QStringLiteral("frame delete");
    c.tables = {"branches", "opticalInventoryFrame"};
    c.failureTexts = {kStockError, kError};
    c.successText = QStringLiteral("Frame deleted.");
    c.arrange = frameAdd(true).arrange;
    c.open = [this] {
        InventoryFrames *page = openFrames(QStringLiteral("Admin"));
        if (!page || page->table()->rows().isEmpty())
            return false;
        page->table()->longPress(0);
        return PageTest::dialogTitled(QStringLiteral("CONFIRM FRAME DELETE")) != nullptr;
    };
    c.make = [] { PageDesk::press(QStringLiteral("YES")); };
    c.stored = [this] {
        // FR 1001 exists in both branches, so a delete that went by the frame number alone would
        // take the North row too. That gives -1.
        if (count(QStringLiteral("opticalInventoryFrame"), QStringLiteral("branch = 'North'")) != 1)
            return -1;
        return count(QStringLiteral("opticalInventoryFrame"), QStringLiteral("branch = 'Main'")) == 0 ? 1 : 0;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

// ---- Dental stock ---------------------------------------------------------------

InventoryDental *TestFaultMatrixStock::openDental(const QString &role)
{
    // Signs in without branch lists, and the dental rows seeded here name no branch either. Null
    // means that loading did not end in time.
    PageTest::signIn(role, QStringLiteral("Dental"));
    auto *page = m_desk.open<InventoryDental>();
    return PageTest::waitUntil([page] { return !page->isLoading(); }) ? page : nullptr;
}

// "new" and "held": an add of a new item and to an item held already; "edit"
// and "delete" of the held item.
Change TestFaultMatrixStock::dentalItem(const QString &what)
{
    // The closures compare what as text, and an unlisted word falls through to the last case,
    // which is the delete in open but SUBMIT in make. Pass just the four words named above.
    Change c;
    c.name = QStringLiteral("dental item ") + what;
    c.tables = {"dentalInventory"};
    c.failureTexts = {kStockError};
    // An add to a held item is expected to answer with an update message, unlike the frame and
    // lens adds, which share one text for new and held keys.
    c.successText = what == QLatin1String("new")    ? QStringLiteral("Added to inventory.")
        : what == QLatin1String("held")             ? QStringLiteral("Updated inventory.")
        : what == QLatin1String("edit")             ? QStringLiteral("Item updated.")
                                                    : QStringLiteral("Item deleted.");
    c.arrange = [this] {
        empty({"dentalInventory"});
        db().exec(QStringLiteral("INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) VALUES"
                                  " ('Gloves', 'M', 20, 150, 200), ('Gauze', 'box', 4, 150, 200)"));
    };
    c.open = [this, what] {
        InventoryDental *page = openDental(what == QLatin1String("delete") ? QStringLiteral("Admin")
                                                                           : QStringLiteral("Supervisor"));
        if (!page)
            return false;
        if (what == QLatin1String("new") || what == QLatin1String("held")) {
            page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
            const char *names[] = {"itemField", "noteField", "quantityField", "capitalField", "srpField"};
            // The held add types the note mint although Gloves is seeded with M. stored still
            // wants a single Gloves row, so the item name alone has to decide which row is raised.
            const QStringList values{what == QLatin1String("new") ? QStringLiteral("Floss") : QStringLiteral("Gloves"),
                                     "mint", "5", "150", "200"};
            for (int i = 0; i < 5; ++i) {
                QLineEdit *edit = PageDesk::entry(names[i]);
                if (!edit)
                    return false;
                edit->setText(values.at(i));
            }
            return true;
        }
        // Two items share the table, so the row of Gloves is searched for. The -1 stays when it is
        // not listed, and the opening then fails.
        int row = -1;
        for (int i = 0; i < page->table()->rows().size(); ++i)
            if (page->table()->cellText(i, 0) == QLatin1String("Gloves"))
                row = i;
        if (row < 0)
            return false;
        if (what == QLatin1String("edit")) {
            page->table()->tap(row);
            QLineEdit *quantity = PageDesk::entry("quantityField");
            if (!quantity)
                return false;
            quantity->setText(QStringLiteral("9"));
            return true;
        }
        page->table()->longPress(row);
        return PageTest::dialogTitled(QStringLiteral("CONFIRM ITEM DELETE")) != nullptr;
    };
    // The button depends on the dialog: the dental edit is confirmed with EDIT, while the frame
    // and lens edits use SUBMIT.
    c.make = [what] {
        PageDesk::press(what == QLatin1String("edit")     ? QStringLiteral("EDIT")
                        : what == QLatin1String("delete") ? QStringLiteral("YES")
                                                          : QStringLiteral("SUBMIT"));
    };
    c.stored = [this, what] {
        // Gauze is the bystander here. Its quantity must stay 4, or the result is -1 whatever
        // happened to Gloves.
        if (value(QStringLiteral("SELECT Quantity FROM dentalInventory WHERE Items = 'Gauze'")) != "4")
            return -1;
        const int gloves = count(QStringLiteral("dentalInventory"), QStringLiteral("Items = 'Gloves'"));
        const int quantity = value(QStringLiteral("SELECT COALESCE(SUM(Quantity), 0) FROM dentalInventory"
                                                  " WHERE Items = 'Gloves'"))
                                 .toInt();
        // A new item must leave Gloves at one row of 20. The answer is then the number of Floss
        // rows, so 2 means added twice.
        if (what == QLatin1String("new"))
            return gloves == 1 && quantity == 20 ? count(QStringLiteral("dentalInventory"), QStringLiteral("Items = 'Floss'"))
                                                 : -1;
        // Each add brings 5, so 20 gives 0, 25 gives 1 and 30 gives 2. A quantity of 22 is no
        // whole number of adds and gives -1.
        if (what == QLatin1String("held"))
            return gloves == 1 && (quantity - 20) % 5 == 0 ? (quantity - 20) / 5 : -1;
        // An edit done twice looks like one done once, as does a delete, so these two cases answer
        // 1, 0 or -1 and no higher number.
        if (what == QLatin1String("edit"))
            return gloves != 1 ? -1 : quantity == 9 ? 1 : quantity == 20 ? 0 : -1;
        return gloves == 0 ? 1 : quantity == 20 ? 0 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

// ---- Lens stock -----------------------------------------------------------------

// "new" and "held": an add of a new grade and to a grade held already;
// "edit" and "delete" of the held one.
Change TestFaultMatrixStock::lensStock(const QString &what)
{
    // These strings must match what the page puts together from its pick boxes: the type from
    // Single Vision and Uncoated, the grade from sphere and cylinder, so that -1.25 and -0.50 give
    // -1.25 Dsph = -0.50 Dcyl. Otherwise the add makes a row that stored does not find.
    const QString type = QStringLiteral("Single Vision Uncoated");
    const QString held = QStringLiteral("-1.25 Dsph = -0.50 Dcyl");
    const QString fresh = QStringLiteral("-2.00 Dsph = -0.50 Dcyl");
    Change c;
    c.name = QStringLiteral("lens stock ") + what;
    c.tables = {"branches", "opticalInventoryLens"};
    c.failureTexts = {kStockError};
    c.successText = what == QLatin1String("new") || what == QLatin1String("held") ? QStringLiteral("Added to inventory.")
        : what == QLatin1String("edit")                                        ? QStringLiteral("Lens edited.")
                                                                               : QString();
    c.arrange = [this, type, held] {
        empty({"branches", "opticalInventoryLens"});
        db().exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main'), ('North')"));
        // Both markers are used in both rows, so Main and North hold the same lens and differ in
        // quantity, 5 against 6.
        db().exec(QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) VALUES"
                                  " ('%1', '%2', 5, 800, 'Main'), ('%1', '%2', 6, 800, 'North')")
                       .arg(type, held));
    };
    c.open = [this, what] {
        PageTest::signIn(what == QLatin1String("delete") ? QStringLiteral("Admin") : QStringLiteral("Receptionist"),
                         QStringLiteral("Optical"), {"Main"}, {"Main", "North"});
        auto *page = m_desk.open<InventoryLenses>();
        if (what == QLatin1String("delete"))
            PageTest::waitUntil([page] { return page->branchList().size() == 3; });
        PageTest::choose(page->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
        if (!PageTest::waitUntil([page] { return !page->isLoading(); }))
            return false;
        if (what == QLatin1String("new") || what == QLatin1String("held")) {
            page->findChild<FloatingAddButton *>(QStringLiteral("addButton"))->click();
            AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Add Lens"));
            if (!dialog)
                return false;
            // The sphere is the one pick that differs between the two adds: -2.00 leads to the
            // fresh grade and -1.25 to the one already held.
            const QList<QPair<const char *, QString>> picks{
                {"lensTypePick", QStringLiteral("Single Vision")},
                {"coatingPick", QStringLiteral("Uncoated")},
                {"spherePick", what == QLatin1String("new") ? QStringLiteral("-2.00") : QStringLiteral("-1.25")},
                {"cylinderPick", QStringLiteral("-0.50")}};
            for (const auto &[name, value] : picks) {
                auto *box = dialog->content()->findChild<QComboBox *>(QLatin1String(name));
                if (!box)
                    return false;
                PageTest::choose(box, value);
            }
            QLineEdit *price = PageDesk::entry("priceField");
            QLineEdit *quantity = PageDesk::entry("quantityField");
            if (!price || !quantity)
                return false;
            price->setText(QStringLiteral("800"));
            quantity->setText(QStringLiteral("4"));
            return true;
        }
        // Edit and delete act on row 0, which is the one lens seeded for Main, the branch chosen
        // above.
        if (page->table()->rows().isEmpty())
            return false;
        if (what == QLatin1String("edit")) {
            page->table()->tap(0);
            AlertDialog *dialog = PageTest::dialogTitled(QStringLiteral("Edit Lens"));
            auto *quantity = dialog ? dialog->content()->findChild<QLineEdit *>(QStringLiteral("editQuantityField")) : nullptr;
            if (!quantity)
                return false;
            quantity->setText(QStringLiteral("9"));
            return true;
        }
        page->table()->longPress(0);
        return PageTest::dialogTitled(QStringLiteral("CONFIRM LENS DELETE")) != nullptr;
    };
    c.make = [what] { PageDesk::press(what == QLatin1String("delete") ? QStringLiteral("YES") : QStringLiteral("SUBMIT")); };
    // The end is read from two signs: the gate is idle, and either the error was logged or the
    // dialog has gone. An idle gate with the dialog still up and no error does not count as ended.
    if (what == QLatin1String("delete")) // the delete says nothing when it went through
        c.ended = [] {
            return !ChangeGate::busy()
                && (MessageLog::instance().contains(kStockError) || !PageTest::dialogTitled(QStringLiteral("CONFIRM LENS DELETE")));
        };
    c.stored = [this, what, type, held, fresh] {
        if (value(QStringLiteral("SELECT SUM(quantity) FROM opticalInventoryLens WHERE branch = 'North'")) != "6")
            return -1;
        // Only the first marker is filled here. The second stays in the text, so that
        // main.arg(held) and main.arg(fresh) can each put in their grade.
        const QString main = QStringLiteral("branch = 'Main' AND type = '%1' AND grade = '%2'").arg(type);
        const int heldRows = count(QStringLiteral("opticalInventoryLens"), main.arg(held));
        const int heldQuantity =
            value(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM opticalInventoryLens WHERE ") + main.arg(held))
                .toInt();
        if (what == QLatin1String("new")) {
            const int freshQuantity = value(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM opticalInventoryLens"
                                                           " WHERE ") + main.arg(fresh))
                                          .toInt();
            // The held grade must still be 5. The fresh one is read in steps of 4, so 0 gives 0, 4
            // gives 1, 8 gives 2 and 6 gives -1.
            return heldQuantity == 5 && freshQuantity % 4 == 0 ? freshQuantity / 4 : -1;
        }
        // The held add and the edit both end at 9, the first as 5 + 4 and the second by setting
        // it. They part at 13: for the add that is (13 - 5) / 4 = 2, for the edit it is -1.
        if (what == QLatin1String("held"))
            return heldRows == 1 && (heldQuantity - 5) % 4 == 0 ? (heldQuantity - 5) / 4 : -1;
        if (what == QLatin1String("edit"))
            return heldRows != 1 ? -1 : heldQuantity == 9 ? 1 : heldQuantity == 5 ? 0 : -1;
        return heldRows == 0 ? 1 : heldQuantity == 5 ? 0 : -1;
    };
    c.close = [this] { m_desk.close(); };
    return c;
}

QList<Change> TestFaultMatrixStock::changes()
{
    // The words given to lensStock and dentalItem have to be spelt as their comparisons expect. A
    // misspelt one still compiles and falls through to their last cases.
    return {branchAdd(),        branchDelete(),       expenseAdd(),         expenseDelete(),
            frameAdd(false),    frameAdd(true),       frameEdit(),          frameDelete(),
            lensStock("new"),   lensStock("held"),    lensStock("edit"),    lensStock("delete"),
            dentalItem("new"),  dentalItem("held"),   dentalItem("edit"),   dentalItem("delete")};
}

QTEST_MAIN(TestFaultMatrixStock)
#include "test_fault_matrix_stock.moc"
