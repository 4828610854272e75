#include "dialogue/job_queue.h"

#include <utility>

void JobQueue::PushJob(const Job& job) {
    {
        std::lock_guard lock(queueLock);
        jobs_.push_back(job);
    }
    changed_.notify_all();
}

bool JobQueue::PopJob(Job& job) {
    std::lock_guard lock(queueLock);
    if (jobs_.empty()) {
        return false;
    }
    job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
}

void JobQueue::ClearJobs() {
    std::lock_guard lock(queueLock);
    jobs_.clear();
}

std::size_t JobQueue::Size() const {
    std::lock_guard lock(queueLock);
    return jobs_.size();
}

bool JobQueue::WaitForJob(std::chrono::milliseconds timeout) {
    std::unique_lock lock(queueLock);
    changed_.wait_for(lock, timeout, [this] { return !jobs_.empty() || waitsEnded_ || woken_; });
    woken_ = false;
    return !jobs_.empty();
}

void JobQueue::Wake() {
    {
        std::lock_guard lock(queueLock);
        woken_ = true;
    }
    changed_.notify_all();
}

void JobQueue::EndWaits() {
    {
        std::lock_guard lock(queueLock);
        // Set under the lock, or a waiter between its test and its sleep could miss the wake-up.
        waitsEnded_ = true;
    }
    changed_.notify_all();
}
