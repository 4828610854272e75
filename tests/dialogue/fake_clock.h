#pragma once

// A worker clock for tests: pauses pass at once and are counted; an answer wait records its
// time-out and lasts until the event is set or the test lets it expire.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dialogue/worker_clock.h"

class FakeClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds /*duration*/) override {
        {
            std::lock_guard lock(mutex_);
            ++pauses_;
        }
        // Lets the other threads run instead of spinning on the queue.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    bool WaitForAnswer(const ManualResetEvent& event, std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(timeout);
            waiting_ = true;
        }
        for (;;) {
            if (event.WaitFor(std::chrono::milliseconds(1))) {
                std::lock_guard lock(mutex_);
                waiting_ = false;
                return true;
            }
            std::lock_guard lock(mutex_);
            if (expiries_ > 0) {
                --expiries_;
                waiting_ = false;
                return false;
            }
        }
    }

    // The current (or next) answer wait ends by time-out.
    void ExpireWait() {
        std::lock_guard lock(mutex_);
        ++expiries_;
    }

    [[nodiscard]] std::vector<std::chrono::milliseconds> Waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    [[nodiscard]] bool IsWaiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    [[nodiscard]] long Pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    long pauses_ = 0;
    std::vector<std::chrono::milliseconds> waits_;
    bool waiting_ = false;
    int expiries_ = 0;
};
