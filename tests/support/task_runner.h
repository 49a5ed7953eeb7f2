#pragma once

// Drives a coroutine to its end on the event loop (tests only; product code
// never spins a local loop). Rethrows what the task threw.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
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
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out)
{
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename Out>
void spin(const Out &out, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!out.done) {
        if (clock.elapsed() > timeoutMs)
            throw std::runtime_error("task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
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

// Spins the loop for `ms` (lets timers and sockets run).
inline void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(ms - clock.elapsed()) + 1);
}
