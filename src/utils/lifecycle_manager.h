#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

// Keeps the database connection warm for as long as the application lives:
// a periodic timer whose every tick asks the database service to warm up,
// without waiting for it. The first tick comes one interval after start.
class AppLifecycleManager final : public QObject {
    Q_OBJECT
public:
    using Tick = std::function<void()>;

    // The interval defaults to the warm-up setting (300 s); the tick to
    // MySQLService::instance().warmUp().
    explicit AppLifecycleManager(QObject *parent = nullptr);
    ~AppLifecycleManager() override;

    // Starts the warm-up.
    void init();
    // Stops it.
    void dispose();
    // Cancels a running warm-up timer and starts a new periodic one, so there
    // is never more than one.
    void startDesktopWarmup();

    // The running warm-up timer, or none.
    QTimer *warmupTimer() const { return m_warmupTimer; }

    // Test seams.
    void setWarmupInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    void setTick(Tick tick) { m_tick = std::move(tick); }

private:
    void stopTimer();

    QPointer<QTimer> m_warmupTimer;
    std::chrono::milliseconds m_interval;
    Tick m_tick;
};
