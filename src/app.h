#pragma once

#include <QWidget>

class AppLifecycleManager;
class Navigator;

// The program's one window: frameless (every page draws its own title bar),
// holding the navigator with the pages. It keeps the database connection
// warm for as long as it lives.
class App final : public QWidget {
    Q_OBJECT
public:
    explicit App(QWidget *parent = nullptr);
    ~App() override;

    Navigator *navigator() const { return m_navigator; }
    AppLifecycleManager *lifecycle() const { return m_lifecycle; }

    // The page the program starts on.
    static QWidget *makeFirstPage(QWidget *parent = nullptr);

private:
    AppLifecycleManager *m_lifecycle;
    Navigator *m_navigator;
};
