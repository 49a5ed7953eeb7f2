/*
 * Builds the left-hand menu once and afterwards only shows, hides and restyles its entries. The
 * constructor reads role, department and branch access from the preferences store; rebuild() turns
 * these, the selected index and the expanded flag into visibility, titles and colours. A click on
 * a page entry goes out through the callback given at construction, and the highlight moves only
 * when setSelectedIndex() is called. The optical group and the department switch change the menu's
 * own state and then call rebuild(). Logout waits for a confirmation, empties the store and only
 * then has the signed-out page made.
 */
#include "utils/side_menu.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/fonts.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/title_bar.h"

#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These serve both as the stored department values and as the titles of the switch, so a change of
// wording would no longer match a department already saved.
const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");

constexpr int kEntryHeight = 48;
constexpr int kSidePadding = 16;
// The title starts after a leading slot of at least this width and a gap.
constexpr int kLeadingWidth = 40;
constexpr int kTitleGap = 16;

// Falls back to AccInfo::init() while acc is still null, so the menu can be built before anything
// else has set it.
PreferencesStore &store()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// An absent key and an empty list both count as holding no branch.
bool holdsBranch(const QString &key)
{
    return !store().getStringList(key).value_or(QStringList{}).isEmpty();
}

// A monochrome SVG drawn at `size` logical pixels in `color`. Read through
// the toolkit's image plugin, which loads the SVG library only when the first
// menu is drawn, not with the program.
QPixmap tintedIcon(const QString &name, int size, const QColor &color, qreal ratio)
{
    // Counted in physical pixels: size 24 at a ratio of 1.25 gives a 30 x 30 image, which keeps
    // the icon sharp on a scaled screen.
    const QSize pixels = QSize(size, size) * ratio;
    QImageReader reader(Assets::path(QStringLiteral("images/menu/%1.svg").arg(name)));
    reader.setScaledSize(pixels);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A failed read gives a null image, which stays null through the conversion and so fails this
    // size test.
    if (image.size() != pixels) {
        // A picture that cannot be read leaves its place empty.
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    QPainter p(&image);
    // SourceIn keeps the alpha of the picture and replaces its colour, so only the shape of the
    // SVG matters, not the colours it was drawn in.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the 30 pixel image of the example is drawn as 24 logical pixels.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QFont entryFont()
{
    return Fonts::poppins(15, QFont::Light);
}

} // namespace

SideMenuEntry::SideMenuEntry(const QString &icon, const QString &title, int pageIndex,
                             QWidget *parent, int iconSize, int indent)
    : QAbstractButton(parent), m_icon(icon), m_pageIndex(pageIndex), m_iconSize(iconSize),
      m_indent(indent), m_color(AppColors::defaultTextColor)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kEntryHeight);
    setFont(entryFont());
}

// Called for every list entry on each rebuild, so an unchanged look returns early and keeps the
// tinted icon. Otherwise the icon is dropped here and made again by the next paintEvent().
void SideMenuEntry::setLook(const QFont &font, const QColor &color)
{
    if (font == this->font() && color == m_color)
        return;
    setFont(font);
    m_color = color;
    m_tinted = QPixmap();
    update();
}

// The height is the fixed one set on the entry, which differs between list entries (48) and the
// logout button (50).
QSize SideMenuEntry::sizeHint() const
{
    return {SideMenu::menuWidth, height()};
}

void SideMenuEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_hovered)
        p.fillRect(rect(), QColor(255, 255, 255, 20));

    const qreal ratio = devicePixelRatioF();
    // The icon is rendered again only after setLook() dropped it or when the widget comes to a
    // screen with another pixel ratio.
    if (m_tinted.isNull() || m_tintedRatio != ratio) {
        m_tinted = tintedIcon(m_icon, m_iconSize, m_color, ratio);
        m_tintedRatio = ratio;
    }
    const int left = kSidePadding + m_indent;
    p.drawPixmap(left, (height() - m_iconSize) / 2, m_tinted);

    // A plain entry starts its title at 16 + 40 + 16 = 72. One with indent 15 and a 20 pixel icon
    // starts at 31 + 40 + 16 = 87, since the leading slot never gets narrower than kLeadingWidth.
    const int titleLeft = left + std::max(kLeadingWidth, m_iconSize) + kTitleGap;
    p.setPen(m_color);
    p.setFont(font());
    // The right padding is taken off too: at a width of 220 a plain entry leaves 220 - 72 - 16 =
    // 132 pixels, and a longer title is elided.
    const QRect titleRect(titleLeft, 0, width() - titleLeft - kSidePadding, height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width()));
}

void SideMenuEntry::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideMenuEntry::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

SideMenu::SideMenu(int selectedIndex, PageChange onPageChange, QWidget *parent)
    : QWidget(parent), m_selectedIndex(selectedIndex), m_onPageChange(std::move(onPageChange))
{
    setObjectName(QStringLiteral("sideMenu"));
    setFixedWidth(menuWidth);

    // The session as it stood at sign-in; only the switch changes the
    // department while the menu lives.
    m_role = store().getString(SessionKeys::role).value_or(QString());
    m_department = store().getString(SessionKeys::department).value_or(QString());
    // An admin has access without holding a branch; anyone else needs at least one, in either
    // department. The result is kept for the life of the menu, while canSwitch() reads the lists
    // again.
    m_hasAccess = m_role == Roles::admin || holdsBranch(SessionKeys::dentalPermissions)
        || holdsBranch(SessionKeys::opticalPermissions);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new DragArea(this);
    header->setObjectName(QStringLiteral("sideMenuHeader"));
    header->setFixedHeight(headerHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *productName = new QLabel(header);
    productName->setObjectName(QStringLiteral("productName"));
    productName->setFont(Fonts::lora(33));
    productName->setTextFormat(Qt::RichText);
    productName->setText(QStringLiteral("<span style=\"color:%1\">Brind</span>"
                                        "<span style=\"color:%2\">ell</span>")
                             .arg(AppColors::grey400.name(), AppColors::orange800.name()));
    // Lets presses on the product name reach the DragArea beneath it instead of stopping at the
    // label.
    productName->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(productName, 0, Qt::AlignCenter);
    column->addWidget(header);
    column->addSpacing(15);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sideMenuList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Neither the viewport nor the list may fill its ground, or it would cover the dark colour
    // that paintEvent() lays under the whole menu.
    scroll->viewport()->setAutoFillBackground(false);
    // A thin light thumb on the dark menu, no arrows, no track.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto *list = new QWidget(scroll);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on
    // The only stretch in the column: the list takes the height left by the header and the logout
    // button, and scrolls when that is too little.
    column->addWidget(scroll, 1);

    // Creates an entry, appends it to the layout and to m_entries in the same order, and wires its
    // click if it leads to a page. Entries with noPage get their own connections further down.
    auto add = [&](const QString &icon, const QString &title, int pageIndex, int iconSize = 24,
                   int indent = 0) {
        auto *entry = new SideMenuEntry(icon, title, pageIndex, list, iconSize, indent);
        listColumn->addWidget(entry);
        m_entries << entry;
        if (pageIndex != SideMenuEntry::noPage) {
            // pageIndex is captured by value because the connection outlives this constructor's
            // locals.
            connect(entry, &QAbstractButton::clicked, this, [this, pageIndex] {
                if (m_onPageChange)
                    m_onPageChange(pageIndex);
            });
        }
        return entry;
    };
    // The numbers are the page indexes handed to m_onPageChange and compared with m_selectedIndex,
    // so they must agree with the owner's numbering.
    m_home = add(QStringLiteral("home"), QStringLiteral("Home"), 0);
    m_allPatients = add(QStringLiteral("people"), QStringLiteral("All Patients"), 1);
    m_patientsToday = add(QStringLiteral("people"), QStringLiteral("Patients Today"), 2);
    m_newPatient = add(QStringLiteral("person_add"), QStringLiteral("New Patient"), 3);
    m_dentalInventory = add(QStringLiteral("inventory"), QStringLiteral("Inventory"), 4);
    m_opticalGroup = add(QStringLiteral("inventory"), QStringLiteral("Inventory"), SideMenuEntry::noPage);
    m_frames = add(QStringLiteral("arrow_forward"), QStringLiteral("Frames"), 5, 20, 15);
    m_lenses = add(QStringLiteral("arrow_forward"), QStringLiteral("Lenses"), 6, 20, 15);
    m_branches = add(QStringLiteral("village"), QStringLiteral("Branches"), 7);
    m_sales = add(QStringLiteral("money"), QStringLiteral("Sales"), 8);
    m_expenses = add(QStringLiteral("wallet"), QStringLiteral("Expenses"), 9);
    m_financials = add(QStringLiteral("bar_chart"), QStringLiteral("Financials"), 10);
    m_users = add(QStringLiteral("supervised_user_circle"), QStringLiteral("Users"), 11);
    // The title stays empty here because rebuild() names the department to switch to.
    m_switch = add(QStringLiteral("change_circle"), QString(), SideMenuEntry::noPage);
    // Takes up the spare height, so that a short list stays at the top.
    listColumn->addStretch(1);
    m_opticalGroup->setObjectName(QStringLiteral("opticalInventoryGroup"));
    m_switch->setObjectName(QStringLiteral("departmentSwitch"));
    connect(m_opticalGroup, &QAbstractButton::clicked, this, &SideMenu::toggleInventory);
    connect(m_switch, &QAbstractButton::clicked, this, &SideMenu::switchDepartment);

    // Fixed below the list, whatever its length.
    m_logout = new SideMenuEntry(QStringLiteral("power"), QStringLiteral("Logout"),
                                 SideMenuEntry::noPage, this, 25);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setFixedHeight(logoutHeight);
    // The logout button is not in m_entries, so rebuild() never restyles it and this look stays.
    m_logout->setLook(Fonts::poppins(20), AppColors::defaultTextColor);
    column->addWidget(m_logout);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(m_logout, &QAbstractButton::clicked, this, [this] { showAlertDialogLogout(); });

    rebuild();
}

// Does not call m_onPageChange, so it can be used inside that callback without a loop. An index
// that belongs to no entry leaves nothing highlighted.
void SideMenu::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    rebuild();
}

bool SideMenu::canSwitch() const
{
    return m_role == Roles::admin
        || (holdsBranch(SessionKeys::dentalPermissions) && holdsBranch(SessionKeys::opticalPermissions));
}

QColor SideMenu::iconColor(int index) const
{
    return index == m_selectedIndex ? AppColors::mainColor : AppColors::defaultTextColor;
}

// The index is ignored: the selected entry differs from the others in colour alone.
QFont SideMenu::textStyle(int) const
{
    return entryFont();
}

// The one place where visibility follows from role, department and access. Entries are hidden, not
// destroyed, so the pointers stay valid and the layout closes the gaps.
void SideMenu::rebuild()
{
    const bool admin = m_role == Roles::admin;
    const bool branchHead = m_role == Roles::branchHead;
    const bool supervisor = m_role == Roles::supervisor;

    m_home->setVisible(true);
    m_allPatients->setVisible(m_hasAccess);
    m_patientsToday->setVisible(m_hasAccess);
    m_newPatient->setVisible(m_hasAccess);
    // The dental stock is for those who manage it, whatever they were granted.
    m_dentalInventory->setVisible(m_department == kDental && (admin || supervisor));
    m_opticalGroup->setVisible(m_department == kOptical && m_hasAccess);
    // The department needs no test here, because the group that expands these two is shown only
    // for Optical and switchDepartment() collapses it.
    m_frames->setVisible(m_inventoryExpanded && m_hasAccess);
    m_lenses->setVisible(m_inventoryExpanded && m_hasAccess);
    m_branches->setVisible(admin && m_hasAccess);
    m_sales->setVisible((admin || branchHead) && m_hasAccess);
    // Receptionists and supervisors with access see the expenses, but neither sales nor
    // financials.
    m_expenses->setVisible(m_hasAccess && (admin || m_role == Roles::receptionist || supervisor || branchHead));
    m_financials->setVisible((admin || branchHead) && m_hasAccess);
    m_users->setVisible(m_hasAccess);
    m_switch->setVisible(canSwitch());
    // Any department other than Dental, an empty one included, offers Dental. With an empty one
    // neither inventory entry is shown.
    m_switch->setText(m_department == kDental ? kOptical : kDental);

    // std::as_const keeps the loop from detaching the shared list.
    for (SideMenuEntry *entry : std::as_const(m_entries)) {
        if (entry->pageIndex() != SideMenuEntry::noPage)
            entry->setLook(textStyle(entry->pageIndex()), iconColor(entry->pageIndex()));
        else
            entry->setLook(entryFont(), AppColors::white);
    }
}

void SideMenu::toggleInventory()
{
    m_inventoryExpanded = !m_inventoryExpanded;
    rebuild();
}

// Changes the stored department, then the menu, and goes to the home page last, so the callback
// meets a store and a menu that already agree. The group is collapsed because its entries belong
// to Optical only.
void SideMenu::switchDepartment()
{
    const QString next = m_department == kDental ? kOptical : kDental;
    // Written before the home page is made, so that it shows the new one.
    store().setString(SessionKeys::department, next);
    m_department = next;
    m_inventoryExpanded = false;
    rebuild();
    if (m_onPageChange)
        m_onPageChange(0);
}

QCoro::Task<void> SideMenu::showAlertDialogLogout()
{
    PageGuard<SideMenu> menu(this);
    // The menu may be destroyed while the dialog is open, so after this wait no member may be used
    // before the guard is tested.
    const int choice = co_await AlertDialog::confirm(
        this, QStringLiteral("LOG OUT"), QStringLiteral("Are you sure you want to log out?"),
        QStringLiteral("Cancel"), QStringLiteral("Log out"), AppColors::white, AppColors::mainColor);
    // Anything but an explicit accept leaves the session untouched.
    if (!menu || choice != AlertDialog::Accept)
        co_return;
    // Every session value goes, the patient and branch choices too. The
    // database connection and its warm-up stay for the next sign-in.
    store().clear();
    // Looked up through the guard, after the store is emptied, so the signed-out page is made
    // without any of the old session's values.
    Navigator *navigator = Navigator::of(menu.get());
    if (navigator && m_signedOutPage)
        navigator->replaceAll(m_signedOutPage(), Navigator::Transition::Standard);
}

// Paints the ground that shows through the transparent scroll area and the entries.
void SideMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::sideMenuBG);
}
