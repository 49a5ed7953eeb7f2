#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

// One line of the side menu: an icon and a title, tinted as one. An entry
// with a page index leads to that page; the optical inventory group and the
// department switch have none.
class SideMenuEntry final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int noPage = -1;

    // `indent` moves icon and title right (the entries inside a group).
    SideMenuEntry(const QString &icon, const QString &title, int pageIndex, QWidget *parent,
                  int iconSize = 24, int indent = 0);

    int pageIndex() const { return m_pageIndex; }
    QString iconName() const { return m_icon; }
    QColor color() const { return m_color; }
    void setLook(const QFont &font, const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    int m_pageIndex;
    int m_iconSize;
    int m_indent;
    QColor m_color;
    QPixmap m_tinted;
    qreal m_tintedRatio = 0;
    bool m_hovered = false;
};

// The menu on the left of the main screen. It decides which pages the user
// is offered, from the session read once when the menu is made (role,
// department, whether the account holds any branch), switches the session
// department, and logs out. Page changes rebuild it in place and keep its
// state.
class SideMenu final : public QWidget {
    Q_OBJECT
public:
    static constexpr int menuWidth = 220;
    static constexpr int headerHeight = 65;
    static constexpr int logoutHeight = 50;

    using PageChange = std::function<void(int index)>;

    SideMenu(int selectedIndex, PageChange onPageChange, QWidget *parent = nullptr);

    // The page a confirmed logout replaces every page with (the sign-in
    // page, which the main screen knows and the kit does not).
    using PageMaker = std::function<QWidget *()>;
    void setSignedOutPage(PageMaker make) { m_signedOutPage = std::move(make); }

    // The main screen's page index, for highlighting; rebuilds the menu.
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }

    QString role() const { return m_role; }
    QString department() const { return m_department; }
    bool hasAccess() const { return m_hasAccess; }
    bool inventoryExpanded() const { return m_inventoryExpanded; }

    // Whether the department switch is offered; read from the store at
    // every build of the menu.
    bool canSwitch() const;
    QColor iconColor(int index) const;
    // The title font of the entry for page `index`; its colour is
    // iconColor(index).
    QFont textStyle(int index) const;

    // Every entry of the list, in order, shown or not.
    QList<SideMenuEntry *> entries() const { return m_entries; }
    SideMenuEntry *departmentSwitch() const { return m_switch; }
    SideMenuEntry *inventoryGroup() const { return m_opticalGroup; }
    QAbstractButton *logoutButton() const { return m_logout; }

    QCoro::Task<void> showAlertDialogLogout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void toggleInventory();
    void switchDepartment();

    int m_selectedIndex;
    PageChange m_onPageChange;
    PageMaker m_signedOutPage;

    QString m_role;
    QString m_department;
    bool m_hasAccess = false;
    bool m_inventoryExpanded = false;

    QList<SideMenuEntry *> m_entries;
    SideMenuEntry *m_home = nullptr;
    SideMenuEntry *m_allPatients = nullptr;
    SideMenuEntry *m_patientsToday = nullptr;
    SideMenuEntry *m_newPatient = nullptr;
    SideMenuEntry *m_dentalInventory = nullptr;
    SideMenuEntry *m_opticalGroup = nullptr;
    SideMenuEntry *m_frames = nullptr;
    SideMenuEntry *m_lenses = nullptr;
    SideMenuEntry *m_branches = nullptr;
    SideMenuEntry *m_sales = nullptr;
    SideMenuEntry *m_expenses = nullptr;
    SideMenuEntry *m_financials = nullptr;
    SideMenuEntry *m_users = nullptr;
    SideMenuEntry *m_switch = nullptr;
    SideMenuEntry *m_logout = nullptr;
};
