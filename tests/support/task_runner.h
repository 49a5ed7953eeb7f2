#pragma once

// Drives a coroutine to its end on the event loop (tests only; product code
// never spins a local loop). Rethrows what the task threw.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace detail_task_runner {

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop *loop = nullptr;

    void finish()
    {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finish();
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out)
{
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finish();
}

// Runs a real event loop (sleeping between events, as the program's own loop
// does) until the task ends or the time is up.
template <typename Out>
void spin(Out &out, int timeoutMs)
{
    if (out.done)
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    out.loop = &loop;
    loop.exec();
    out.loop = nullptr;
    if (!out.done)
        throw std::runtime_error("task did not finish in time");
}

} // namespace detail_task_runner

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    if constexpr (std::is_void_v<T>) {
        auto out = std::make_shared<detail_task_runner::Outcome<bool>>();
        detail_task_runner::captureVoid(std::move(task), out);
        detail_task_runner::spin(*out, timeoutMs);
        if (out->error)
            std::rethrow_exception(out->error);
    } else {
        auto out = std::make_shared<detail_task_runner::Outcome<T>>();
        detail_task_runner::capture<T>(std::move(task), out);
        detail_task_runner::spin(*out, timeoutMs);
        if (out->error)
            std::rethrow_exception(out->error);
        return std::move(*out->value);
    }
}

// Runs the loop for `ms` (lets timers and sockets run).
inline void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A task started now and ended later: lets a test act while the task waits
// (a lock, a held transaction), then collect its outcome with awaitTask.
template <typename T>
using Started = std::shared_ptr<detail_task_runner::Outcome<std::conditional_t<std::is_void_v<T>, bool, T>>>;

template <typename T>
Started<T> startTask(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        auto out = std::make_shared<detail_task_runner::Outcome<bool>>();
        detail_task_runner::captureVoid(std::move(task), out);
        return out;
    } else {
        auto out = std::make_shared<detail_task_runner::Outcome<T>>();
        detail_task_runner::capture<T>(std::move(task), out);
        return out;
    }
}

// Runs the loop until the started task has ended; rethrows what it threw.
template <typename Out>
auto awaitTask(const std::shared_ptr<Out> &out, int timeoutMs = 10000)
{
    detail_task_runner::spin(*out, timeoutMs);
    if (out->error)
        std::rethrow_exception(out->error);
    return *out->value;
}

// A one-shot timer of the test's own, on time to the millisecond: gone with
// the test, its action too.
inline void armOnce(QTimer &timer, std::function<void()> action)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.callOnTimeout(std::move(action));
}
