#pragma once

// Work that blocks (a TLS handshake, a name look-up) runs on a thread of its
// own and hands its result back to the event loop. Nothing waits for such a
// thread: one still running when the program ends goes with the process, so
// closing the window never waits for a slow server or resolver.

#include "infra/async.h"

#include <functional>
#include <memory>
#include <thread>

namespace Async {

namespace detail {
// Called on the loop's thread before the first worker starts.
void prepareOffLoop();
// Queues `f` on the event loop; false when the loop is gone or going.
bool postToLoop(std::function<void()> f);
} // namespace detail

// Starts `work` on a thread of its own. The result-to-come completes on the
// event loop with what `work` returned or threw. A caller may give up by
// rejecting it (a time limit, a close); a result nobody takes any more, or
// that comes when the loop is gone, goes to `discard` instead.
template <typename T>
Shared<T> offLoop(std::function<T()> work, std::function<void(T)> discard = {})
{
    detail::prepareOffLoop();
    Shared<T> slot;
    std::thread([slot, work = std::move(work), discard = std::move(discard)]() mutable {
        auto value = std::make_shared<std::optional<T>>();
        std::exception_ptr error;
        try {
            value->emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        const bool posted = detail::postToLoop([slot, value, error, discard]() mutable {
            const bool taken = error ? slot.reject(error) : slot.resolve(**value);
            if (!taken && !error && discard)
                discard(**value);
        });
        if (!posted && !error && discard)
            discard(**value);
    }).detach();
    return slot;
}

} // namespace Async
