#include "app.h"

#include "pages/login_page.h"
#include "utils/lifecycle_manager.h"
#include "utils/navigator.h"

#include <QVBoxLayout>

App::App(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1100, 750);

    m_lifecycle = new AppLifecycleManager(this);
    m_lifecycle->init();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    layout->addWidget(m_navigator);
    // Made inside the window: a page with styled fields that moves into
    // another parent has them all polished once more.
    m_navigator->push(makeFirstPage(m_navigator));
}

App::~App()
{
    m_lifecycle->dispose();
}

QWidget *App::makeFirstPage(QWidget *parent)
{
    return new LoginPage(parent);
}
