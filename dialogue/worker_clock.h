#pragma once

// The worker's sense of time: its fixed pauses, the idle wait for the next job and the bounded
// wait for the answer. Tests put a clock of their own here so that a 24 s readout wait passes
// at once; the steady clock below is the program's.
//
// Threads: called by the worker thread only; an implementation may be driven by others.

#include <chrono>

#include "dialogue/job_queue.h"
#include "platform/manual_reset_event.h"

class WorkerClock {
public:
    virtual ~WorkerClock() = default;
    virtual void Pause(std::chrono::milliseconds duration) = 0;
    // The idle worker's wait: at most `timeout`, ended early when a job is pushed (the steady
    // clock) or not (by default, a plain pause). True when a job is queued.
    virtual bool WaitForJob(JobQueue& queue, std::chrono::milliseconds timeout);
    // True when `event` is or becomes set within `timeout`, false on time-out.
    [[nodiscard]] virtual bool WaitForAnswer(const ManualResetEvent& event,
                                             std::chrono::milliseconds timeout) = 0;
};

class SteadyWorkerClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds duration) override;
    bool WaitForJob(JobQueue& queue, std::chrono::milliseconds timeout) override;
    [[nodiscard]] bool WaitForAnswer(const ManualResetEvent& event,
                                     std::chrono::milliseconds timeout) override;
};
