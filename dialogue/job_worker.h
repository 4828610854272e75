#pragma once

// The job worker: takes one Job at a time from the JobQueue, writes its command, waits for the
// receive path to report the answer (or for the time-out) and has the job's completion step
// run on the window thread.
//
// Threads:
// - Start() and Stop() belong to the window thread (start-up and shutdown); RequestStop() and
//   StopRequested() may be called from any thread; Run() is the worker thread's body.
// - The stop mark `stop_` is atomic. `idleAnnounced_` belongs to the worker thread alone.
//   `thread_` belongs to the window thread.
// - Locks: the worker takes the JobQueue's lock only inside PopJob, and state.rxLock only for
//   the reset at a job start; it holds no lock while it writes, waits, sends or hands over.
//   Completion steps read the buffer under rxLock on the window thread.
// - Every completion step and every touch of the ParameterTable runs on the window thread,
//   through DialogueHost::RunOnWindowThread; the worker waits for each.
//
// Shutdown: the window begins its shutdown first (so that the host's synchronous hand-overs
// return at once), then calls Stop(). Stop() sets the stop mark and the answer event and ends
// the queue's idle waits, so a
// waiting job stops waiting and is abandoned without its completion step; a job that has not
// yet written its command is not sent at all. Jobs still queued are never sent. A hand-over
// the host refuses counts as the stop mark too, so the worker winds down even before Stop().

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "dialogue/dialogue_host.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_state.h"
#include "dialogue/worker_clock.h"
#include "model/parameter_table.h"

// A "Load" answer of this many bytes or fewer fills no form.
inline constexpr std::size_t READOUT_MIN_LENGTH = 3000;
// The worker's pause before each look at the queue, and its longest idle wait after finding it
// empty (a push ends that wait early).
inline constexpr std::chrono::milliseconds WORKER_PAUSE{100};
// The idle worker's wait: a push, a change of the settings mode (JobQueue::Wake) or the stop
// ends it long before, so an idle program is not woken to look at an empty queue.
inline constexpr std::chrono::milliseconds WORKER_IDLE_WAIT{std::chrono::minutes(10)};

class JobWorker {
public:
    JobWorker(ReceiveState& state, JobQueue& queue, DialogueHost& host, ParameterTable& table,
              WorkerClock& clock)
        : state_(state), queue_(queue), host_(host), table_(table), clock_(clock) {}
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Starts the worker thread. False when it cannot be created (the window then logs the
    // "WorkThread" text and runs without a worker) or when it runs already.
    [[nodiscard]] bool Start();
    // RequestStop(), then waits until the thread has ended. Safe when it never started.
    void Stop();

    void RequestStop();
    [[nodiscard]] bool StopRequested() const { return stop_.load(); }

    // The worker loop; returns once the stop mark is seen.
    void Run();

private:
    // Runs `step` on the window thread; a refusal sets the stop mark.
    bool HandOver(std::function<void()> step);
    void RunJob(const Job& job);
    // Whether the running job's end is decided yet.
    [[nodiscard]] bool IsDecided() const;
    // The job is no longer under way: the receive path takes nothing more for it.
    void EndJob();
    // Window thread, in one hand-over: the completion step, the outcome line, the report.
    void Finish(const Job& job, JobResult result);
    // The kind's completion step for a confirmed answer; a listing that cannot be used turns
    // the result into Incomplete.
    void Complete(const Job& job, JobResult& result);
    [[nodiscard]] std::string OutcomeLine(const Job& job, const JobResult& result) const;

    ReceiveState& state_;
    JobQueue& queue_;
    DialogueHost& host_;
    ParameterTable& table_;
    WorkerClock& clock_;

    std::atomic<bool> stop_{false};
    bool idleAnnounced_ = false;
    std::thread thread_;
};
