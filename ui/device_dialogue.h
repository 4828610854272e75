#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>

#include "dialogue/device_commands.h"
#include "dialogue/dialogue_host.h"
#include "dialogue/job_queue.h"
#include "dialogue/job_worker.h"
#include "dialogue/receive_path.h"
#include "dialogue/receive_state.h"
#include "dialogue/worker_clock.h"
#include "model/parameter_table.h"
#include "serial/any_port.h"

// The dialogue with the terminal, owned by the main window: the parameter table with the
// terminal's values, the serial port, the receive state and the receive path that fills it,
// the job queue, the job worker and the device commands. The window reaches the terminal only
// through it; tests and the batch commands read its state here, not in the window.
//
// Thread contract: construction, the parts' window-thread operations and Shutdown() belong to
// the window thread. `loggedIn` and `waitFactor` are atomics the worker reads; `writeLock`
// serialises the writes to the port from the worker and the window thread and is never held
// with another lock (the receive state has its own, `rxLock`).
class DeviceDialogue {
public:
    // `clock` paces the worker (its pauses and answer waits); the steady clock when null. It
    // must outlive the dialogue.
    DeviceDialogue(DialogueHost& host, WorkerClock* clock, DeviceCommands::LocalTime localTime);
    DeviceDialogue(const DeviceDialogue&) = delete;
    DeviceDialogue& operator=(const DeviceDialogue&) = delete;

    // The 163 parameter rows with the terminal's values; window thread.
    ParameterTable& Table() { return table_; }
    const ParameterTable& Table() const { return table_; }
    // The port connection: a local device or a serial server, picked by the name it opens.
    PortConnection& Port() { return port_; }
    const PortConnection& Port() const { return port_; }
    JobQueue& Queue() { return queue_; }
    ReceiveState& Receive() { return receive_; }
    ReceivePath& Path() { return path_; }
    DeviceCommands& Commands() { return commands_; }
    JobWorker& Worker() { return worker_; }

    // True while the terminal is in its settings mode. Any thread.
    [[nodiscard]] bool IsLoggedIn() const { return loggedIn_.load(); }
    // The idle worker hears of it at once: it tells the window when the commands may be used.
    void SetLoggedIn(bool on) {
        loggedIn_.store(on);
        queue_.Wake();
    }
    // 9600 / baud rate of the open port, at least 1: stretches every answer wait. Any thread.
    [[nodiscard]] int WaitFactor() const { return waitFactor_.load(); }
    void SetWaitFactor(int factor) { waitFactor_.store(factor < 1 ? 1 : factor); }

    // The kind of job whose answer the receive path waits for, JOB_NONE when none. Any thread.
    [[nodiscard]] int AwaitedKind();

    // Writes the bytes as one uninterrupted write under the write lock. `beforeWrite` runs
    // under the lock once the port is known to be open, so that what it logs comes before the
    // answer. False, with `beforeWrite` not run, when the port is closed; false too when the
    // port refuses the bytes. Any thread.
    [[nodiscard]] bool Write(std::string_view bytes, const std::function<void()>& beforeWrite);

    // The end of the dialogue, in its order: the receive path drops chunks, the worker is
    // stopped and joined (it reads the table, the receive state and the port), then the port
    // is closed and the queue emptied. Window thread; idempotent.
    void Shutdown();

private:
    ParameterTable table_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<int> waitFactor_{1};
    std::mutex writeLock_;
    AnyPort port_;
    ReceiveState receive_;
    JobQueue queue_;
    SteadyWorkerClock steadyClock_;
    ReceivePath path_;
    DeviceCommands commands_;
    // Last, so that it is destroyed first; Shutdown() has stopped it before anything it uses
    // goes.
    JobWorker worker_;
};
