#pragma once

#include <QCoroTask>

// One change of stored data at a time in the whole program. A change of
// balances, stock or patient rows holds a pass from before its first
// statement to the end of the reload that shows its outcome; a change asked
// for meanwhile, from this page or any other, waits its turn and then runs.
// Passes are handed out in the order they were asked for.
namespace ChangeGate {

class Pass {
public:
    Pass() = default;
    ~Pass() { release(); }
    Pass(Pass &&other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    Pass &operator=(Pass &&other) noexcept
    {
        if (this != &other) {
            release();
            m_held = std::exchange(other.m_held, false);
        }
        return *this;
    }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

    bool held() const { return m_held; }
    // Lets the next change in; a second release does nothing.
    void release();

private:
    friend QCoro::Task<Pass> enter();
    explicit Pass(bool held) : m_held(held) {}
    bool m_held = false;
};

// Completes once no other change holds a pass.
QCoro::Task<Pass> enter();
// True while some change holds a pass.
bool busy();
// Changes that wait for their turn.
int waiting();

} // namespace ChangeGate
