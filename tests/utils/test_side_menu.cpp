/*
 * Writes a made-up session into the preference store, builds a menu from it and checks the
 * entries, colours, page requests and layout that result. Each test goes through setSession first,
 * because the menu takes its role from the store when it is made. Page requests come back through
 * a callback that puts the page numbers in a list, so a test can compare both the pages and their
 * order. The shared store and the fonts are set up once in initTestCase, and the tests depend on
 * that having run.
 */
#include "utils/assets.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/side_menu.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The side menu on its own: what it offers for each session, its highlight,
// the optical inventory group and the department switch. The logout and the
// page changes it drives are tested with the main screen.
class TestSideMenu final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void visibleEntries_data();
    void visibleEntries();
    void opticalGroupOpensAndCloses();
    void entriesAskForTheirPages();
    void highlightFollowsTheSelectedPage();
    void switchIsAskedAtEveryBuild();
    void departmentSwitch_data();
    void departmentSwitch();
    void layout();
    void iconsAreDrawnInTheEntrysColour();

private:
    // Deletes its folder when destroyed, so it is a member and not a local of initTestCase: the
    // preferences file must last through all the tests.
    QTemporaryDir m_dir;
};

namespace {

const QString kHome = QStringLiteral("Home");
// The order counts here, since shownTitles is compared as a whole list: these four titles stand
// first, and the tests append the rest in menu order.
const QStringList kCommon = {QStringLiteral("Home"), QStringLiteral("All Patients"),
                             QStringLiteral("Patients Today"), QStringLiteral("New Patient")};
const QString kInventory = QStringLiteral("Inventory");
const QString kBranches = QStringLiteral("Branches");
const QString kSales = QStringLiteral("Sales");
const QString kExpenses = QStringLiteral("Expenses");
const QString kFinancials = QStringLiteral("Financials");
const QString kUsers = QStringLiteral("Users");
// The switch carries the name of the department it leads to, not the current one: a Dental session
// shows "Optical" and an Optical session shows "Dental".
const QString kToOptical = QStringLiteral("Optical");
const QString kToDental = QStringLiteral("Dental");

PreferencesStore &store()
{
    return *AccInfo::acc;
}

// A session as sign-in leaves it. A list given as an invalid QVariant is
// missing from the store.
void setSession(const QString &role, const QString &department, const QVariant &dental,
                const QVariant &optical)
{
    // Every session starts from an empty store, so a key left out below is really absent and not a
    // leftover of the previous data row.
    store().clear();
    // A null string leaves the key out of the store, while an empty but non-null string would be
    // written. The "empty store" row depends on this.
    if (!role.isNull())
        store().setString(SessionKeys::role, role);
    if (!department.isNull())
        store().setString(SessionKeys::department, department);
    if (dental.isValid())
        store().setStringList(SessionKeys::dentalPermissions, dental.toStringList());
    if (optical.isValid())
        store().setStringList(SessionKeys::opticalPermissions, optical.toStringList());
}

// Titles of the entries on offer, in menu order. isVisibleTo asks whether an entry would show if
// the menu were shown. Plain isVisible would be false for every entry here, because most tests
// never show the menu.
QStringList shownTitles(const SideMenu &menu)
{
    QStringList titles;
    for (SideMenuEntry *entry : menu.entries())
        if (entry->isVisibleTo(&menu))
            titles << entry->text();
    return titles;
}

// Finds an entry by its title among those on offer. The department switch is left out, so a page
// entry is never mistaken for it. The result is null when nothing matches, and the tests use that
// to check that an entry is gone; an entry inside the closed group is not found either.
SideMenuEntry *shownEntry(const SideMenu &menu, const QString &title)
{
    for (SideMenuEntry *entry : menu.entries())
        if (entry->isVisibleTo(&menu) && entry->text() == title && entry != menu.departmentSwitch())
            return entry;
    return nullptr;
}

} // namespace

void TestSideMenu::initTestCase()
{
    // Test mode comes first, so that standard paths looked up later point away from the user's own
    // files. The store is then opened in the temporary folder before AccInfo::init runs. If the
    // folder could not be made, the QVERIFY fails and Qt Test runs none of the test functions.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PreferencesStore::openSharedAt(m_dir.filePath(QStringLiteral("preferences.ini")));
    AccInfo::init();
    Fonts::loadAll();
}

void TestSideMenu::visibleEntries_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("department");
    // The lists travel as QVariant so that a row can tell a missing list (invalid) from one that
    // is stored but empty.
    QTest::addColumn<QVariant>("dental");
    QTest::addColumn<QVariant>("optical");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("switchTitle"); // empty: no switch

    const QVariant missing;
    // An empty list still makes a valid QVariant, so setSession writes it. Only the default-made
    // one above counts as missing.
    const QVariant none = QStringList{};
    const QVariant main = QStringList{QStringLiteral("Main")};
    // The same branch twice: a doubled name must give the same menu as a list that simply holds a
    // branch.
    const QVariant north = QStringList{QStringLiteral("North"), QStringLiteral("North")};

    // An administrator counts as holding every branch, whatever lists an
    // earlier sign-in of someone else left in the store.
    const QStringList adminDental = kCommon + QStringList{kInventory, kBranches, kSales, kExpenses,
                                                          kFinancials, kUsers, kToOptical};
    // Differs from the Dental list in its last title alone, the switch. The "Inventory" here is
    // the group that opens, whereas in Dental it is an entry with a page of its own.
    const QStringList adminOptical = kCommon + QStringList{kInventory, kBranches, kSales, kExpenses,
                                                           kFinancials, kUsers, kToDental};
    QTest::newRow("Admin, Dental, no lists") << "Admin" << "Dental" << missing << missing << adminDental << kToOptical;
    QTest::newRow("Admin, Dental, stale dental list") << "Admin" << "Dental" << main << none << adminDental << kToOptical;
    QTest::newRow("Admin, Dental, stale optical list") << "Admin" << "Dental" << none << north << adminDental << kToOptical;
    QTest::newRow("Admin, Dental, stale lists") << "Admin" << "Dental" << main << north << adminDental << kToOptical;
    QTest::newRow("Admin, Optical, no lists") << "Admin" << "Optical" << missing << missing << adminOptical << kToDental;
    QTest::newRow("Admin, Optical, stale dental list") << "Admin" << "Optical" << main << missing << adminOptical << kToDental;
    QTest::newRow("Admin, Optical, stale optical list") << "Admin" << "Optical" << missing << north << adminOptical << kToDental;
    QTest::newRow("Admin, Optical, stale lists") << "Admin" << "Optical" << main << north << adminOptical << kToDental;
    // With no department there is no stock to show, so Inventory drops out while the other
    // administrator entries stay. The switch then leads to Dental.
    QTest::newRow("Admin, None") << "Admin" << "None" << missing << missing
        << kCommon + QStringList{kBranches, kSales, kExpenses, kFinancials, kUsers, kToDental} << kToDental;

    // A branch head sees no Inventory in Dental but does in Optical. With a list for one
    // department only, there is no switch.
    QTest::newRow("Branch Head, Dental, dental list") << "Branch Head" << "Dental" << main << none
        << kCommon + QStringList{kSales, kExpenses, kFinancials, kUsers} << QString();
    QTest::newRow("Branch Head, Optical, optical list") << "Branch Head" << "Optical" << none << north
        << kCommon + QStringList{kInventory, kSales, kExpenses, kFinancials, kUsers} << QString();
    // Outside the administrator role, the switch needs a branch in both departments. Compare the
    // two rows above, where one list is empty and the switch is missing.
    QTest::newRow("Branch Head, Dental, both lists") << "Branch Head" << "Dental" << main << north
        << kCommon + QStringList{kSales, kExpenses, kFinancials, kUsers, kToOptical} << kToOptical;
    QTest::newRow("Branch Head, Optical, both lists") << "Branch Head" << "Optical" << main << north
        << kCommon + QStringList{kInventory, kSales, kExpenses, kFinancials, kUsers, kToDental} << kToDental;
    QTest::newRow("Branch Head, None") << "Branch Head" << "None" << none << none << QStringList{kHome} << QString();

    // A supervisor has Inventory in both departments, but neither Sales nor Financials.
    QTest::newRow("Supervisor, Dental, dental list") << "Supervisor" << "Dental" << main << none
        << kCommon + QStringList{kInventory, kExpenses, kUsers} << QString();
    QTest::newRow("Supervisor, Optical, optical list") << "Supervisor" << "Optical" << none << north
        << kCommon + QStringList{kInventory, kExpenses, kUsers} << QString();
    QTest::newRow("Supervisor, Dental, both lists") << "Supervisor" << "Dental" << main << north
        << kCommon + QStringList{kInventory, kExpenses, kUsers, kToOptical} << kToOptical;
    QTest::newRow("Supervisor, Optical, both lists") << "Supervisor" << "Optical" << main << north
        << kCommon + QStringList{kInventory, kExpenses, kUsers, kToDental} << kToDental;
    QTest::newRow("Supervisor, None") << "Supervisor" << "None" << none << none << QStringList{kHome} << QString();
    // The dental stock does not ask whether the account holds a branch.
    QTest::newRow("Supervisor, Dental, no lists") << "Supervisor" << "Dental" << none << none
        << QStringList{kHome, kInventory} << QString();

    // Same entries as a supervisor in Optical. In Dental the Inventory entry is missing.
    QTest::newRow("Receptionist, Dental, dental list") << "Receptionist" << "Dental" << main << none
        << kCommon + QStringList{kExpenses, kUsers} << QString();
    QTest::newRow("Receptionist, Optical, optical list") << "Receptionist" << "Optical" << none << north
        << kCommon + QStringList{kInventory, kExpenses, kUsers} << QString();
    QTest::newRow("Receptionist, Dental, both lists") << "Receptionist" << "Dental" << main << north
        << kCommon + QStringList{kExpenses, kUsers, kToOptical} << kToOptical;
    QTest::newRow("Receptionist, Optical, both lists") << "Receptionist" << "Optical" << main << north
        << kCommon + QStringList{kInventory, kExpenses, kUsers, kToDental} << kToDental;
    QTest::newRow("Receptionist, None") << "Receptionist" << "None" << none << none << QStringList{kHome} << QString();

    // The shortest menu of a role that holds a branch: the common entries and Users, with
    // Inventory added in Optical.
    QTest::newRow("Doctor, Dental, dental list") << "Doctor" << "Dental" << main << none
        << kCommon + QStringList{kUsers} << QString();
    QTest::newRow("Doctor, Optical, optical list") << "Doctor" << "Optical" << none << north
        << kCommon + QStringList{kInventory, kUsers} << QString();
    QTest::newRow("Doctor, Dental, both lists") << "Doctor" << "Dental" << main << north
        << kCommon + QStringList{kUsers, kToOptical} << kToOptical;
    QTest::newRow("Doctor, Optical, both lists") << "Doctor" << "Optical" << main << north
        << kCommon + QStringList{kInventory, kUsers, kToDental} << kToDental;
    // Empty and missing lists must come to the same menu, which this row and the next check side
    // by side.
    QTest::newRow("Doctor, None, empty lists") << "Doctor" << "None" << none << none << QStringList{kHome} << QString();
    QTest::newRow("Doctor, None, missing lists") << "Doctor" << "None" << missing << missing << QStringList{kHome} << QString();

    // Nothing signed in at all (the roles are compared as exact text).
    QTest::newRow("empty store") << QString() << QString() << missing << missing << QStringList{kHome} << QString();
    // The lower-case "admin" matches no role, so it gets Home alone, although the department is a
    // valid one.
    QTest::newRow("role in other case") << "admin" << "Dental" << none << none << QStringList{kHome} << QString();
}

void TestSideMenu::visibleEntries()
{
    QFETCH(QString, role);
    QFETCH(QString, department);
    QFETCH(QVariant, dental);
    QFETCH(QVariant, optical);
    QFETCH(QStringList, titles);
    QFETCH(QString, switchTitle);

    // The session has to be stored before the menu is made; a role written afterwards would not
    // reach it.
    setSession(role, department, dental, optical);
    SideMenu menu(0, {});
    QCOMPARE(shownTitles(menu), titles);
    // The titles above already include the switch as last entry. This asks the switch itself, so
    // that another entry with the same title could not stand in for it.
    QCOMPARE(menu.departmentSwitch()->isVisibleTo(&menu), !switchTitle.isEmpty());
    if (!switchTitle.isEmpty())
        QCOMPARE(menu.departmentSwitch()->text(), switchTitle);
    // The group is closed at start: no frames or lenses yet.
    QVERIFY(!menu.inventoryExpanded());
    // Logout is offered in every row, even with an empty store. It has its own accessor, and its
    // title appears in none of the expected lists.
    QVERIFY(menu.logoutButton()->isVisibleTo(&menu));
    QCOMPARE(menu.logoutButton()->text(), QStringLiteral("Logout"));
}

void TestSideMenu::opticalGroupOpensAndCloses()
{
    setSession(QStringLiteral("Receptionist"), QStringLiteral("Optical"), QStringList{},
               QStringList{QStringLiteral("North")});
    // Declared before the menu because the callback holds it by reference: locals are destroyed in
    // reverse order, so the list outlives the menu.
    QList<int> asked;
    SideMenu menu(0, [&](int index) { asked << index; });
    const QStringList closed = kCommon + QStringList{kInventory, kExpenses, kUsers};
    QCOMPARE(shownTitles(menu), closed);

    // The first click opens the group, and its two entries come in directly after Inventory, ahead
    // of Expenses. A second click must bring back exactly the closed list.
    menu.inventoryGroup()->click();
    QVERIFY(menu.inventoryExpanded());
    QCOMPARE(shownTitles(menu),
             (kCommon + QStringList{kInventory, QStringLiteral("Frames"), QStringLiteral("Lenses"),
                                    kExpenses, kUsers}));
    // The group has no page of its own.
    QVERIFY(asked.isEmpty());
    QCOMPARE(menu.inventoryGroup()->color(), AppColors::white);

    menu.inventoryGroup()->click();
    QVERIFY(!menu.inventoryExpanded());
    QCOMPARE(shownTitles(menu), closed);
}

void TestSideMenu::entriesAskForTheirPages()
{
    setSession(QStringLiteral("Admin"), QStringLiteral("Dental"), {}, {});
    QList<int> asked;
    SideMenu dentalMenu(0, [&](int index) { asked << index; });
    // Clicks what a user could click, from top to bottom. The switch is skipped because it would
    // change the department, and with it the visible entries, in the middle of the loop.
    for (SideMenuEntry *entry : dentalMenu.entries())
        if (entry->isVisibleTo(&dentalMenu) && entry != dentalMenu.departmentSwitch())
            entry->click();
    // The numbers follow the menu order: 0 to 3 are the common entries, 4 the dental Inventory, 7
    // to 11 Branches to Users. 5 and 6 are missing because they belong to the optical group. The
    // outer brackets keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(asked, (QList<int>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11}));

    setSession(QStringLiteral("Admin"), QStringLiteral("Optical"), {}, {});
    asked.clear();
    SideMenu opticalMenu(0, [&](int index) { asked << index; });
    // The group must be open before the loop, or Frames and Lenses would be passed over as hidden.
    // The loop also skips the group itself: it stands before its two entries, so a click on it
    // would close them before their turn.
    opticalMenu.inventoryGroup()->click();
    for (SideMenuEntry *entry : opticalMenu.entries())
        if (entry->isVisibleTo(&opticalMenu) && entry != opticalMenu.departmentSwitch()
            && entry != opticalMenu.inventoryGroup())
            entry->click();
    // Compared with Dental, page 4 gives way to 5 for Frames and 6 for Lenses. The rest of the
    // numbers stay the same.
    QCOMPARE(asked, (QList<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
}

void TestSideMenu::highlightFollowsTheSelectedPage()
{
    setSession(QStringLiteral("Admin"), QStringLiteral("Optical"), {}, {});
    SideMenu menu(1, {});
    // Opened first because shownEntry finds visible entries only. With the group closed, the
    // look-ups of Lenses and Frames below would return null and then be dereferenced.
    menu.inventoryGroup()->click();
    QCOMPARE(shownEntry(menu, QStringLiteral("All Patients"))->color(), AppColors::mainColor);
    QCOMPARE(shownEntry(menu, kHome)->color(), AppColors::defaultTextColor);
    QCOMPARE(menu.iconColor(1), AppColors::mainColor);
    QCOMPARE(menu.iconColor(0), AppColors::defaultTextColor);

    // Page 6 is Lenses, an entry inside the group. The highlight must land on it and leave the
    // entry of page 1.
    menu.setSelectedIndex(6);
    QCOMPARE(shownEntry(menu, QStringLiteral("Lenses"))->color(), AppColors::mainColor);
    QCOMPARE(shownEntry(menu, QStringLiteral("Frames"))->color(), AppColors::defaultTextColor);
    QCOMPARE(shownEntry(menu, QStringLiteral("All Patients"))->color(), AppColors::defaultTextColor);
    // Neither the group nor the switch is ever highlighted.
    QCOMPARE(menu.inventoryGroup()->color(), AppColors::white);
    QCOMPARE(menu.departmentSwitch()->color(), AppColors::white);
    // An index of no entry highlights nothing.
    menu.setSelectedIndex(42);
    // Goes through all entries without the visibility filter, so hidden ones are held to the same
    // colour.
    for (SideMenuEntry *entry : menu.entries())
        QCOMPARE(entry->color(), AppColors::white);

    const QFont font = menu.textStyle(1);
    QCOMPARE(font.family(), QStringLiteral("Poppins"));
    QCOMPARE(font.pixelSize(), 15);
    QCOMPARE(font.weight(), QFont::Light);
    // The entries share one font, so the highlight is a matter of colour and not of size or
    // weight.
    for (SideMenuEntry *entry : menu.entries())
        QCOMPARE(entry->font(), font);
}

void TestSideMenu::switchIsAskedAtEveryBuild()
{
    setSession(QStringLiteral("Supervisor"), QStringLiteral("Dental"), QStringList{QStringLiteral("Main")},
               QStringList{QStringLiteral("North")});
    SideMenu menu(0, {});
    QVERIFY(menu.departmentSwitch()->isVisibleTo(&menu));
    // Taking away one of the two lists leaves a supervisor with a single department. The menu
    // finds out at its next build, which setSelectedIndex sets off.
    store().remove(SessionKeys::opticalPermissions);
    menu.setSelectedIndex(1);
    QVERIFY(!menu.canSwitch());
    QVERIFY(!menu.departmentSwitch()->isVisibleTo(&menu));
    // The rest was read once, when the menu was made.
    store().setString(SessionKeys::role, QStringLiteral("Doctor"));
    menu.setSelectedIndex(2);
    QCOMPARE(menu.role(), QStringLiteral("Supervisor"));
    // Expenses tells the two roles apart: a supervisor has it and a doctor does not, so its
    // presence shows that the entries still follow the old role.
    QVERIFY(shownEntry(menu, kExpenses));
}

void TestSideMenu::departmentSwitch_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("Admin, Dental to Optical") << "Admin" << "Dental" << "Optical";
    QTest::newRow("Admin, Optical to Dental") << "Admin" << "Optical" << "Dental";
    QTest::newRow("Admin, None to Dental") << "Admin" << "None" << "Dental";
    QTest::newRow("Doctor with both lists, Optical to Dental") << "Doctor" << "Optical" << "Dental";
}

void TestSideMenu::departmentSwitch()
{
    QFETCH(QString, role);
    QFETCH(QString, from);
    QFETCH(QString, to);
    // Both lists are filled so that the doctor's row has a switch to click. An administrator has
    // one whatever the lists hold.
    setSession(role, from, QStringList{QStringLiteral("Main")}, QStringList{QStringLiteral("North")});
    QList<int> asked;
    QStringList storedWhenAsked;
    // The menu starts on page 3, so a request for page 0 can only come from the switch. The
    // callback reads the store at the moment of the request, because reading it after the click
    // could not tell which of the two came first.
    SideMenu menu(3, [&](int index) {
        asked << index;
        storedWhenAsked << store().getString(SessionKeys::department).value_or(QString());
    });
    // Only Optical offers the group. Opening it here gives the switch something to close, so that
    // the check further down is not met from the start.
    if (from == QStringLiteral("Optical")) {
        menu.inventoryGroup()->click();
        QVERIFY(menu.inventoryExpanded());
    }

    menu.departmentSwitch()->click();
    QCOMPARE(asked, QList<int>{0});
    // The store holds the new department before the home page is asked for.
    QCOMPARE(storedWhenAsked, QStringList{to});
    QCOMPARE(menu.department(), to);
    QVERIFY(!menu.inventoryExpanded());
    QVERIFY(!shownEntry(menu, QStringLiteral("Frames")));
    // The title turns round with the department: after a move to Dental the switch reads
    // "Optical".
    QCOMPARE(menu.departmentSwitch()->text(), to == QStringLiteral("Dental") ? kToOptical : kToDental);
    // The other entries follow the new department at once.
    QCOMPARE(menu.inventoryGroup()->isVisibleTo(&menu), to == QStringLiteral("Optical"));
}

void TestSideMenu::layout()
{
    setSession(QStringLiteral("Admin"), QStringLiteral("Dental"), {}, {});
    SideMenu menu(0, {});
    menu.resize(SideMenu::menuWidth, 700);
    menu.show();
    // Waits until the window is really on screen, so that the layout has run before positions are
    // compared.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.width(), 220);

    auto *header = menu.findChild<QWidget *>(QStringLiteral("sideMenuHeader"));
    QVERIFY(header);
    QCOMPARE(header->geometry(), QRect(0, 0, 220, 65));
    auto *name = menu.findChild<QLabel *>(QStringLiteral("productName"));
    QCOMPARE(name->font().family(), QStringLiteral("Lora"));
    QCOMPARE(name->font().pixelSize(), 33);
    // The angle brackets belong to the rich text around each piece, so this asks for two
    // separately marked pieces. The two colours are looked for in the text in the form that
    // QColor::name gives.
    QVERIFY(name->text().contains(QStringLiteral(">Brind<")));
    QVERIFY(name->text().contains(QStringLiteral(">ell<")));
    QVERIFY(name->text().contains(AppColors::grey400.name()));
    QVERIFY(name->text().contains(AppColors::orange800.name()));

    // The list starts 15 pixels below the header; the logout box is pinned
    // to the bottom.
    SideMenuEntry *home = menu.entries().first();
    // mapTo gives the position within the menu itself, whatever widgets lie between, while the
    // entry's own geometry would be relative to its direct parent.
    QCOMPARE(home->mapTo(&menu, QPoint(0, 0)).y(), 65 + 15);
    QAbstractButton *logout = menu.logoutButton();
    QCOMPARE(logout->geometry(), QRect(0, 700 - 50, 220, 50));
    QCOMPARE(logout->font().pixelSize(), 20);
    QCOMPARE(logout->font().family(), QStringLiteral("Poppins"));

    const QImage shot = menu.grab().toImage();
    // The first point lies in the header, which ends at 65. The second lies below it and above the
    // logout box, which starts at 650.
    QCOMPARE(QColor(shot.pixel(2, 2)), AppColors::sideMenuBG);
    QCOMPARE(QColor(shot.pixel(2, 600)), AppColors::sideMenuBG);
}

// Every menu picture is read and drawn in the entry's colour: a picture the
// program cannot read would leave an empty place and no error.
void TestSideMenu::iconsAreDrawnInTheEntrysColour()
{
    // Made before the entries and destroyed after them. Each entry is a local of the loop body and
    // leaves its parent at the end of its round, so it is not deleted twice.
    QWidget parent;
    const QColor colour(200, 40, 90);
    const QDir pictures(Assets::path(QStringLiteral("images/menu")));
    const QStringList names = pictures.entryList({QStringLiteral("*.svg")});
    // With no pictures found the loop would run zero times and the test would pass without
    // checking anything.
    QVERIFY(!names.isEmpty());
    for (const QString &file : names) {
        const QString name = QFileInfo(file).completeBaseName();
        SideMenuEntry entry(name, QString(), SideMenuEntry::noPage, &parent);
        entry.setLook(entry.font(), colour);
        entry.resize(SideMenu::menuWidth, entry.height());
        QImage shot(entry.size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        // DrawChildren alone leaves out the window background, so pixels that nothing is drawn on
        // keep the white of the fill and can be skipped below.
        entry.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // Over white, an edge pixel is the colour at part cover: its red
        // stays the highest and its green the lowest, as in the colour.
        int drawn = 0, wrongColour = 0, outside = 0, minGreen = 255;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (pixel == Qt::white)
                    continue;
                if (x >= 16 + 24) {
                    ++outside; // right of the icon's place, where no title is set
                    continue;
                }
                ++drawn;
                minGreen = std::min(minGreen, pixel.green());
                // At half cover over white, (200, 40, 90) becomes about (228, 148, 173): red is
                // still highest, then blue, then green.
                if (!(pixel.red() >= pixel.blue() && pixel.blue() >= pixel.green()))
                    ++wrongColour;
            }
        QVERIFY2(drawn > 20, qPrintable(name));
        // Faint edges are not enough. Green falls from 255 to 40 as cover grows, so a value below
        // 100 takes a pixel covered by roughly 72 percent or more.
        QVERIFY2(minGreen < 100, qPrintable(name));
        QCOMPARE(wrongColour, 0);
        QCOMPARE(outside, 0);
    }
}

QTEST_MAIN(TestSideMenu)
#include "test_side_menu.moc"
