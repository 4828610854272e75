/*
 * Supplies the worker's idle wait in two forms: the base class sleeps out the whole timeout and
 * then looks at the queue, while the steady clock waits on the queue itself.
 */
#include "dialogue/worker_clock.h"

#include <thread>

bool WorkerClock::WaitForJob(JobQueue& queue, std::chrono::milliseconds timeout) {
    Pause(timeout);
    return queue.Size() > 0;
}

bool SteadyWorkerClock::WaitForJob(JobQueue& queue, std::chrono::milliseconds timeout) {
    return queue.WaitForJob(timeout);
}

void SteadyWorkerClock::Pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

bool SteadyWorkerClock::WaitForAnswer(const ManualResetEvent& event,
                                      std::chrono::milliseconds timeout) {
    return event.WaitFor(timeout);
}
