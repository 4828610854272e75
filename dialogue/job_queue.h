#pragma once

// The queue of Jobs waiting for the worker, first in first out, without a size bound.
//
// Threads: every member may be called from any thread. `queueLock` guards `jobs_` and
// `waitsEnded_` and is held only inside these members; WaitForJob() releases it while it
// waits. A caller may hold rxLock when it pushes (the receive path queues follow-up jobs that
// way); nothing here ever takes rxLock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "dialogue/job.h"

class JobQueue {
public:
    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Appends a copy at the tail and wakes a WaitForJob(). In practice the window thread.
    void PushJob(const Job& job);
    // Moves the head into `job` and returns true, or returns false when the queue is empty.
    // The worker.
    [[nodiscard]] bool PopJob(Job& job);
    // Drops every queued job; closing the port does this.
    void ClearJobs();
    [[nodiscard]] std::size_t Size() const;

    // Waits until a job is queued, Wake() or EndWaits() has been called or `timeout` has
    // passed; true when a job is queued. The idle worker waits here, so that a push starts it
    // at once.
    bool WaitForJob(std::chrono::milliseconds timeout);
    // Ends the wait under way in WaitForJob(), or the next one, without a job: something the
    // idle worker looks at has changed (the terminal entered or left settings mode).
    void Wake();
    // Ends every wait in WaitForJob(), those under way and all later ones: the worker is
    // stopping.
    void EndWaits();

private:
    mutable std::mutex queueLock;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool waitsEnded_ = false;
    bool woken_ = false;
};
