#pragma once

// The queue of Jobs waiting for the worker, first in first out, without a size bound.
//
// Threads: every member may be called from any thread. `queueLock` guards `jobs_` and is held
// only inside these members, never while waiting. A caller may hold rxLock when it pushes (the
// receive path queues follow-up jobs that way); nothing here ever takes rxLock.

#include <cstddef>
#include <deque>
#include <mutex>

#include "dialogue/job.h"

class JobQueue {
public:
    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Appends a copy at the tail. In practice the window thread.
    void PushJob(const Job& job);
    // Moves the head into `job` and returns true, or returns false when the queue is empty.
    // The worker.
    [[nodiscard]] bool PopJob(Job& job);
    // Drops every queued job; closing the port does this.
    void ClearJobs();
    [[nodiscard]] std::size_t Size() const;

private:
    mutable std::mutex queueLock;
    std::deque<Job> jobs_;
};
