#include "utils/lifecycle_manager.h"

#include "infra/mysql_service.h"
#include "utils/app_settings.h"

AppLifecycleManager::AppLifecycleManager(QObject *parent)
    : QObject(parent),
      m_interval(std::chrono::seconds(AppSettings::current().limits.warmupS)),
      m_tick([] {
          // Not awaited: the tick only starts the warm-up, which never fails.
          // Its ping runs beside the queue, not in it, and is not held back
          // by an open transaction.
          MySQLService::instance().warmUp();
      })
{
}

AppLifecycleManager::~AppLifecycleManager()
{
    dispose();
}

void AppLifecycleManager::init()
{
    startDesktopWarmup();
}

void AppLifecycleManager::dispose()
{
    stopTimer();
}

void AppLifecycleManager::startDesktopWarmup()
{
    stopTimer();
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("warmupTimer"));
    timer->setInterval(m_interval);
    connect(timer, &QTimer::timeout, this, [this] {
        if (m_tick)
            m_tick();
    });
    timer->start();
    m_warmupTimer = timer;
}

void AppLifecycleManager::stopTimer()
{
    if (m_warmupTimer) {
        m_warmupTimer->stop();
        delete m_warmupTimer.data();
    }
    m_warmupTimer = nullptr;
}
