#pragma once

// A change held open by a test: its store waits until release(), so the
// program's change pass (and, for a viewer's change, the viewer's busy flag)
// stays taken meanwhile. It sends no statement.

#include "infra/async.h"
#include "infra/stored_change.h"
#include "support/task_runner.h"

class HeldChange {
public:
    // A change of a page without a viewer's flag.
    HeldChange() { m_running = startTask(StoredChange::run(steps())); }
    // A change of a viewer (or anything with the viewer's change()).
    template <class Owner>
    explicit HeldChange(Owner *owner)
    {
        m_running = startTask(owner->change(steps()));
    }
    HeldChange(const HeldChange &) = delete;
    HeldChange &operator=(const HeldChange &) = delete;
    ~HeldChange() { release(); }

    // Lets the change end, and waits until it has.
    StoredChange::Outcome release()
    {
        if (m_open) {
            m_open = false;
            m_go.resolve({});
            m_outcome = awaitTask(m_running);
        }
        return m_outcome;
    }

private:
    static QCoro::Task<void> waitFor(Async::Shared<Async::Nothing> go) { co_await go; }
    StoredChange::Steps steps()
    {
        return {.store = [go = m_go] { return waitFor(go); }};
    }

    Async::Shared<Async::Nothing> m_go;
    Started<StoredChange::Outcome> m_running;
    StoredChange::Outcome m_outcome = StoredChange::Outcome::Gone;
    bool m_open = true;
};
