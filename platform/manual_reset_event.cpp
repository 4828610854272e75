/*
 * A flag under a mutex, paired with a condition variable: Set() changes the flag before waking the
 * sleepers, and both waits test it through a predicate, so a spurious wake-up does not end them.
 */
#include "platform/manual_reset_event.h"

#include <algorithm>

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    if (timeout <= std::chrono::milliseconds::zero()) {
        return signalled_;
    }
    // Keeps the deadline computation inside the clock's range for callers that pass huge waits.
    constexpr std::chrono::milliseconds LONGEST = std::chrono::hours(24 * 365);
    // The predicate is tested before sleeping too, so an event that is already set returns true
    // without waiting.
    return changed_.wait_for(lock, std::min(timeout, LONGEST), [this] { return signalled_; });
}

void ManualResetEvent::Wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
}
