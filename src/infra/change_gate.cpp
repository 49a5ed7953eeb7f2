/*
 * Keeps one held flag and a first-in, first-out line of waiters: enter() takes the free flag or
 * queues, and release() hands the turn on.
 */
#include "infra/change_gate.h"

#include "infra/async.h"

#include <deque>

namespace ChangeGate {

namespace {

struct Gate {
    bool held = false;
    std::deque<Async::Shared<Async::Nothing>> waiters;
};

Gate &gate()
{
    static Gate g;
    return g;
}

} // namespace

void Pass::release()
{
    if (!std::exchange(m_held, false))
        return;
    Gate &g = gate();
    if (g.waiters.empty()) {
        g.held = false;
        return;
    }
    // The gate stays held: the turn passes straight to the next in line.
    Async::Shared<Async::Nothing> next = g.waiters.front();
    // Popped before resolving: resolve() resumes the waiter inside this call, and that waiter may
    // release its own pass and read the queue again.
    g.waiters.pop_front();
    next.resolve({});
}

QCoro::Task<Pass> enter()
{
    Gate &g = gate();
    if (!g.held) {
        g.held = true;
        co_return Pass(true);
    }
    Async::Shared<Async::Nothing> turn;
    g.waiters.push_back(turn);
    co_await turn;
    // No second check of `held`: release() left it true for this waiter.
    co_return Pass(true);
}

bool busy()
{
    return gate().held;
}

int waiting()
{
    return int(gate().waiters.size());
}

} // namespace ChangeGate
