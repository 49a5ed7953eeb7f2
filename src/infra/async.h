#pragma once

// Small coroutine building blocks for the one event loop, beside QCoro's own
// tasks: a result-to-come that many can await, a time limit around a task,
// and the serialising queue.

#include "infra/db_error.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Async {

struct Nothing {};

// A result-to-come: completed once, with a value or an error; every awaiter,
// before or after completion, gets that outcome. Later completions are ignored
// (the first outcome wins), which is what a time limit needs.
template <typename T>
class Shared {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        // Nearly always one awaiter: it waits in place, the rare others in
        // the list, so that a result-to-come costs one allocation, not two.
        std::coroutine_handle<> first;
        std::vector<std::coroutine_handle<>> others;
    };

public:
    Shared() : m_state(std::make_shared<State>()) {}

    static Shared completed(T value)
    {
        Shared s;
        s.resolve(std::move(value));
        return s;
    }

    bool isDone() const { return m_state->done; }
    // Completed with a value, not an error.
    bool hasValue() const { return m_state->done && !m_state->error; }

    // Pending again, for one more round of the same wait: in place when
    // nobody else holds this result, else as a fresh one.
    void renew()
    {
        if (m_state.use_count() == 1) {
            m_state->value.reset();
            m_state->error = nullptr;
            m_state->done = false;
        } else {
            m_state = std::make_shared<State>();
        }
    }

    bool resolve(T value)
    {
        if (m_state->done)
            return false;
        m_state->value = std::move(value);
        finish();
        return true;
    }

    bool reject(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h)
        {
            if (!state->first)
                state->first = h;
            else
                state->others.push_back(h);
        }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

    bool operator==(const Shared &other) const { return m_state == other.m_state; }

private:
    void finish()
    {
        m_state->done = true;
        // Taken out before anyone resumes: nothing below touches the state,
        // which a resumed waiter may drop or renew for its next wait.
        const std::coroutine_handle<> first = std::exchange(m_state->first, nullptr);
        auto others = std::move(m_state->others);
        if (first)
            first.resume();
        for (auto h : others)
            h.resume();
    }

    std::shared_ptr<State> m_state;
};

namespace detail {

// Deletes from the event loop, which lets an object finish the signal it is in.
// While the application object is torn down there is no loop left, and its
// posted events are destroyed under the very lock a new post would take: a
// shared owner released then (say, by a queued call that never ran) deletes at
// once instead of hanging the exit.
inline void deleteSoon(QObject *object)
{
    if (QCoreApplication::closingDown() || !QCoreApplication::instance())
        delete object;
    else
        object->deleteLater();
}

// Timers are resumed-from: the coroutine they wake may end and drop the last
// reference inside the timer's own signal, so deletion waits for the loop.
inline std::shared_ptr<QTimer> makePreciseTimer()
{
    auto *t = new QTimer;
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    return std::shared_ptr<QTimer>(t, [](QTimer *timer) {
        timer->stop();
        deleteSoon(timer);
    });
}

// Hands the task's outcome to `outcome`. Nobody holds this task: it frees
// itself at its end, however long after its awaiter stopped caring.
template <typename T, typename Value>
QCoro::Task<void> forward(QCoro::Task<T> task, Shared<Value> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.resolve(Nothing{});
        } else {
            outcome.resolve(co_await std::move(task));
        }
    } catch (...) {
        outcome.reject(std::current_exception());
    }
}

// What the awaiter of a limited task is told when its limit ran out.
inline DbError timedOut(const QString &what, int limitMs)
{
    return DbError(DbError::Kind::Timeout,
                   QStringLiteral("timeout: %1 did not finish within %2 ms").arg(what).arg(limitMs));
}

} // namespace detail

// Races `task` against a time limit of our own (the client library's own
// limits do not hold for TLS reads). When the limit runs out first, the
// awaiter fails with a time-out; the task is not cancelled, it runs on and
// its late outcome is dropped.
template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, int limitMs, QString what)
{
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;
    Shared<Value> outcome;
    detail::forward(std::move(task), outcome);
    // Released with this frame, which may end inside the timer's own signal.
    std::shared_ptr<QTimer> limit;
    if (!outcome.isDone()) {
        limit = detail::makePreciseTimer();
        QObject::connect(limit.get(), &QTimer::timeout, [outcome, what, limitMs]() mutable {
            outcome.reject(std::make_exception_ptr(detail::timedOut(what, limitMs)));
        });
        limit->start(limitMs);
    }
    if constexpr (std::is_void_v<T>)
        co_await outcome;
    else
        co_return co_await outcome;
}

// Starts `task` and keeps its outcome, however late it comes: unlike
// withTimeLimit, a caller may stop waiting at a limit and still learn later
// how the task ended.
template <typename T>
Shared<std::conditional_t<std::is_void_v<T>, Nothing, T>> start(QCoro::Task<T> task)
{
    Shared<std::conditional_t<std::is_void_v<T>, Nothing, T>> outcome;
    detail::forward(std::move(task), outcome);
    return outcome;
}

namespace detail {

template <typename Value>
QCoro::Task<void> tellWhenDone(Shared<Value> outcome, Shared<bool> told)
{
    try {
        co_await outcome;
    } catch (...) {
    }
    told.resolve(true);
}

} // namespace detail

// Waits for `outcome` at most `limitMs`: true once it is there (awaiting it
// then gives its value or its error at once), false when the limit ran out
// first. The outcome is left as it is, to be waited for again.
template <typename Value>
QCoro::Task<bool> waitWithin(Shared<Value> outcome, int limitMs)
{
    if (outcome.isDone())
        co_return true;
    if (limitMs <= 0)
        co_return false;
    Shared<bool> ended;
    detail::tellWhenDone(outcome, ended);
    std::shared_ptr<QTimer> limit;
    if (!ended.isDone()) {
        limit = detail::makePreciseTimer();
        QObject::connect(limit.get(), &QTimer::timeout, [ended]() mutable { ended.resolve(false); });
        limit->start(limitMs);
    }
    co_return co_await ended;
}

// Runs tasks one at a time in the order they were handed in. A failing task
// neither stops nor delays the ones after it. After reset() new tasks start
// without waiting for the ones handed in before.
class AsyncQueue {
public:
    AsyncQueue() : m_tail(Shared<Nothing>::completed({})) {}

    // `task` is any callable giving a QCoro::Task<T>, kept by value in the
    // frame until its turn: no std::function (and its allocation) per task.
    template <typename T, typename MakeTask>
    QCoro::Task<T> run(MakeTask task)
    {
        Shared<Nothing> previous = m_tail;
        Shared<Nothing> mine;
        m_tail = mine;
        co_await previous; // never fails
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task();
                mine.resolve({});
                co_return;
            } else {
                T result = co_await task();
                mine.resolve({});
                co_return result;
            }
        } catch (...) {
            mine.resolve({});
            throw;
        }
    }

    void reset() { m_tail = Shared<Nothing>::completed({}); }

private:
    Shared<Nothing> m_tail;
};

} // namespace Async
