#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A manual-reset event: once set it stays set, and every waiter passes, until reset().
//
// Thread contract: every member may be called from any thread at any time. `mutex_` guards
// `signalled_`; waiters sleep on `changed_`.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : signalled_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    [[nodiscard]] bool IsSet() const;

    // Returns true when the event is (or becomes) set within `timeout`, false on time-out.
    // A zero or negative time-out only tests the state.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout) const;
    void Wait() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool signalled_;
};
