#include "dialogue/worker_clock.h"

#include <thread>

void SteadyWorkerClock::Pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

bool SteadyWorkerClock::WaitForAnswer(const ManualResetEvent& event,
                                      std::chrono::milliseconds timeout) {
    return event.waitFor(timeout);
}
