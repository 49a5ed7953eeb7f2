#pragma once

#include <QString>
#include <QWidget>

class SideMenu;
class QHBoxLayout;

// What the user sees after signing in: the side menu on the left and, filling
// the rest, the one page chosen by an index. Every page change gives the new
// page a key no page had before, so a tap on any entry, also on the entry of
// the page shown, throws the old page away and makes the chosen one afresh.
class MainScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(QWidget *parent = nullptr);

    // Shows page `index` (0 to 11; anything else is the home page), made anew.
    void changePage(int index);
    // Lays the screen out again; the page stays unless its key changed.
    void rebuild();

    int selectedIndex() const { return m_selectedIndex; }
    int pageKeyCounter() const { return m_pageKeyCounter; }
    // The key of the page for the current state, e.g. "allpx_3"; the page
    // widget carries it as its object name.
    QString pageKey() const;
    QWidget *currentPage() const { return m_page; }
    SideMenu *sideMenu() const { return m_menu; }

    static QString keyPrefix(int index);

private:
    // The page for the current index, keyed.
    QWidget *buildPage();

    int m_selectedIndex = 0;
    int m_pageKeyCounter = 0;

    QHBoxLayout *m_row;
    SideMenu *m_menu;
    QWidget *m_page = nullptr;
};
