#pragma once

// Small coroutine building blocks for the one event loop: a result-to-come
// that many can await, a time limit around a task, and the serialising queue.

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

// A one-shot precise timer without an object of its own: the time limits run
// on every round trip, and a QTimer per limit would cost an object, a
// deferred delete and a wake-up of the loop each time. Stops when destroyed.
class OneShot {
public:
    OneShot(int ms, std::function<void()> fire);
    ~OneShot();
    OneShot(const OneShot &) = delete;
    OneShot &operator=(const OneShot &) = delete;

private:
    int m_id = 0;
};

// A coroutine of the service's own that one caller awaits at once, the only
// time it is awaited. Starts at once, as QCoro's tasks do, and hands its
// outcome straight to its one awaiter: none of the list of awaiters and the
// shared flag a QCoro task keeps, which cost two allocations more each time a
// task is awaited unfinished. One dropped unfinished frees itself at its end.
template <typename T>
class [[nodiscard]] Step {
public:
    struct promise_type {
        std::coroutine_handle<> awaiting;
        std::optional<T> value;
        std::exception_ptr error;
        bool dropped = false;

        Step get_return_object() { return Step(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        struct Final {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept
            {
                promise_type &p = done.promise();
                if (p.dropped) {
                    done.destroy();
                    return std::noop_coroutine();
                }
                return p.awaiting ? p.awaiting : std::noop_coroutine();
            }
            void await_resume() const noexcept {}
        };
        Final final_suspend() const noexcept { return {}; }
        template <typename U>
        void return_value(U &&v)
        {
            value.emplace(std::forward<U>(v));
        }
        void unhandled_exception() { error = std::current_exception(); }
    };

    Step(Step &&other) noexcept : m_coroutine(std::exchange(other.m_coroutine, nullptr)) {}
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;
    ~Step()
    {
        if (!m_coroutine)
            return;
        if (m_coroutine.done())
            m_coroutine.destroy();
        else
            m_coroutine.promise().dropped = true;
    }

    bool await_ready() const noexcept { return m_coroutine.done(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { m_coroutine.promise().awaiting = awaiting; }
    T await_resume()
    {
        promise_type &p = m_coroutine.promise();
        if (p.error)
            std::rethrow_exception(p.error);
        return std::move(*p.value);
    }

private:
    template <typename>
    friend class LimitedStep;
    explicit Step(std::coroutine_handle<promise_type> coroutine) : m_coroutine(coroutine) {}

    std::coroutine_handle<promise_type> m_coroutine;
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

// A coroutine nobody awaits: it frees itself at its end. Its body catches
// everything.
struct Detached {
    struct promise_type {
        Detached get_return_object() const noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
};

template <typename T>
Detached forward(QCoro::Task<T> task, Shared<T> slot)
{
    try {
        slot.resolve(co_await std::move(task));
    } catch (...) {
        slot.reject(std::current_exception());
    }
}

inline Detached forwardVoid(QCoro::Task<void> task, Shared<Nothing> slot)
{
    try {
        co_await std::move(task);
        slot.resolve(Nothing{});
    } catch (...) {
        slot.reject(std::current_exception());
    }
}

// What the awaiter of a limited task or step is told when its limit ran out.
inline DbError timedOut(const QString &what, int limitMs)
{
    return DbError(DbError::Kind::Timeout,
                   QStringLiteral("timeout: %1 did not finish within %2 ms").arg(what).arg(limitMs));
}

} // namespace detail

// What withTimeLimit gives for a QCoro task (a connect, the wait for a busy
// connection): awaited once, at once. It is no coroutine of its own: it waits
// in its awaiter's frame, which it must not leave, and arms its limit only
// when the task did not finish at once.
template <typename T>
class [[nodiscard]] Limited {
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;

public:
    Limited(QCoro::Task<T> task, int limitMs, QString what) : m_limitMs(limitMs), m_what(std::move(what))
    {
        if constexpr (std::is_void_v<T>)
            detail::forwardVoid(std::move(task), m_slot);
        else
            detail::forward<T>(std::move(task), m_slot);
    }
    // Moved only before it is awaited (GCC 12 moves a co_await operand into
    // the frame), when no limit points at it yet.
    Limited(Limited &&other) noexcept
        : m_slot(std::move(other.m_slot)), m_limitMs(other.m_limitMs), m_what(std::move(other.m_what))
    {
        Q_ASSERT(!other.m_limit);
    }
    Limited(const Limited &) = delete;
    Limited &operator=(const Limited &) = delete;

    bool await_ready() const noexcept { return m_slot.isDone(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_limit.emplace(m_limitMs, [this] { expire(); });
        m_slot.operator co_await().await_suspend(awaiting);
    }
    T await_resume()
    {
        m_limit.reset();
        if constexpr (std::is_void_v<T>)
            m_slot.operator co_await().await_resume();
        else
            return m_slot.operator co_await().await_resume();
    }

private:
    // Resumes the awaiter, which may end this object: nothing after the reject.
    void expire()
    {
        m_slot.reject(std::make_exception_ptr(detail::timedOut(m_what, m_limitMs)));
    }

    Shared<Value> m_slot;
    int m_limitMs;
    QString m_what;
    std::optional<OneShot> m_limit;
};

// The same for a Step, which needs no go-between: the limit resumes the
// awaiter itself and leaves the step to end on its own, so a round trip's
// limit costs neither a frame nor a shared result-to-come.
template <typename T>
class [[nodiscard]] LimitedStep {
public:
    LimitedStep(Step<T> step, int limitMs, QString what)
        : m_step(std::move(step)), m_limitMs(limitMs), m_what(std::move(what))
    {
    }
    // Moved only before it is awaited, as Limited.
    LimitedStep(LimitedStep &&other) noexcept
        : m_step(std::move(other.m_step)), m_limitMs(other.m_limitMs), m_what(std::move(other.m_what))
    {
        Q_ASSERT(!other.m_limit);
    }
    LimitedStep(const LimitedStep &) = delete;
    LimitedStep &operator=(const LimitedStep &) = delete;

    bool await_ready() const noexcept { return m_step.await_ready(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_step.await_suspend(awaiting);
        m_limit.emplace(m_limitMs, [this, awaiting] {
            // The step ends later with nobody to resume; this object, and
            // with it the step, may end inside the resume.
            m_step.m_coroutine.promise().awaiting = nullptr;
            m_expired = true;
            awaiting.resume();
        });
    }
    T await_resume()
    {
        m_limit.reset();
        if (m_expired)
            throw detail::timedOut(m_what, m_limitMs);
        return m_step.await_resume();
    }

private:
    Step<T> m_step;
    int m_limitMs;
    QString m_what;
    bool m_expired = false;
    std::optional<OneShot> m_limit;
};

// Runs `task` with a time limit of our own (the client library's own limits
// do not hold for TLS reads). When the limit runs out first, the awaiter fails
// with a time-out; the task is not cancelled, it runs on and its late outcome
// is dropped.
template <typename T>
Limited<T> withTimeLimit(QCoro::Task<T> task, int limitMs, QString what)
{
    return Limited<T>(std::move(task), limitMs, std::move(what));
}

template <typename T>
LimitedStep<T> withTimeLimit(Step<T> step, int limitMs, QString what)
{
    return LimitedStep<T>(std::move(step), limitMs, std::move(what));
}

// A one-shot wait of `ms` on the event loop.
QCoro::Task<void> sleep(int ms);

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
