#pragma once

// What the device dialogue needs of the main window. The window implements it; tests use a
// small recording one.
//
// Threads: each method names the thread that calls it. "Window thread" methods are only called
// there (by the receive path, the device commands, or inside a step the worker hands over with
// RunOnWindowThread). The receive path calls PostLog, PostDeviceState, StartKeyTimer and
// StopKeyTimer while it holds rxLock: they must return without waiting for another thread.

#include <functional>
#include <string>
#include <string_view>

#include "dialogue/job.h"
#include "dialogue/job_outcome.h"
#include "model/form_codes.h"
#include "model/parameter_table.h"

class DialogueHost {
public:
    virtual ~DialogueHost() = default;

    // Any thread. Hands a text to the window thread for the communication log (UM_LOG); does
    // not wait. Entries appear in the order they were posted; after shutdown has begun they
    // may be dropped.
    virtual void PostLog(std::string text) = 0;

    // Window thread. Posts UM_DEVICE_STATE (state, set): state 1 on, 0 off; set a ControlSet.
    // Handled after the current handler.
    virtual void PostDeviceState(int state, int set) = 0;

    // Worker thread. Sends UM_DEVICE_STATE (state, set) and waits until it has been handled;
    // returns at once, without handling it, once shutdown has begun.
    virtual void SendDeviceState(int state, int set) = 0;

    // Window thread. Starts TIMER_KEY with the period, replacing a running one; stops it. Each
    // tick must call ReceivePath::OnKeyTimer.
    virtual void StartKeyTimer(int periodMs) = 0;
    virtual void StopKeyTimer() = 0;

    // Any thread (the worker for job commands, the window thread for keystrokes and "+++").
    // Writes the bytes to the serial port as one uninterrupted write: the host takes writeLock
    // around the port's Write and holds no other lock with it. When the port is open, posts
    // `logLine` first (unless it is empty), so that the log shows a command only when it goes
    // on the line and always before its answer. False, with nothing posted or sent, when the
    // port is closed; false too when the port refuses the bytes.
    [[nodiscard]] virtual bool WriteToPort(std::string_view bytes, std::string_view logLine) = 0;

    // Worker thread (IsLoggedIn also the window thread). Lock-free reads of atomics the window
    // keeps: the port's open state, loggedIn, and waitFactor (9600 / baud rate, at least 1, set
    // at each port opening).
    [[nodiscard]] virtual bool IsPortOpen() const = 0;
    [[nodiscard]] virtual bool IsLoggedIn() const = 0;
    [[nodiscard]] virtual int WaitFactor() const = 0;

    // Worker thread. Runs `step` on the window thread and returns true once it has finished.
    // Once shutdown has begun it returns false at once, and a step it returns false for must
    // never run later: the step refers to the worker's own stack.
    [[nodiscard]] virtual bool RunOnWindowThread(std::function<void()> step) = 0;

    // Any thread. The catalogue text of (section, key) followed by `suffix`.
    [[nodiscard]] virtual std::string LangText(std::string_view section, std::string_view key,
                                               std::string_view suffix) const = 0;

    // Window thread, completion steps and commands:
    // - FillForm: a "Load" readout has been parsed into the ParameterTable; fill the forms from
    //   it (form binding's fill, then the tab strip and the layout).
    // - SaveChanges: "Save" was clicked: queue a write (MakeWriteJob) for every shown parameter
    //   whose form value differs from its device value, in key order.
    // - GatherChanges: a load readout's listing has been parsed into the table, giving the rows
    //   `listed`; queue the writes that bring the terminal to the loaded file's values.
    // - WriteConfigurationFile: the save readout's listing, to be written to `path`.
    // - SetNetModeText: the text for the control "FINDNETMODE", if the skin has it.
    virtual void FillForm() = 0;
    virtual void SaveChanges() = 0;
    virtual void GatherChanges(const KeySet& listed) = 0;
    virtual void WriteConfigurationFile(const std::string& path, std::string_view listing) = 0;
    virtual void SetNetModeText(const std::string& text) = 0;

    // Window thread, completion step of a confirmed query (signal, SIM state, version): the
    // answer received after the echo, with its result line. Before JobFinished of the job.
    virtual void QueryAnswered(const Job& job, std::string_view answer) {
        (void)job;
        (void)answer;
    }

    // Window thread, after a job's completion step and its outcome line: how the job ended.
    virtual void JobFinished(const Job& job, const JobResult& result) = 0;

    // Window thread, completion step of a readout after which writes may follow ("Load" and
    // the load of a file), before the listing is taken into the form: the listing as received,
    // to be kept. Hosts that keep nothing need not override it.
    virtual void KeepReadout(std::string_view listing) { (void)listing; }

    // Window thread, completion step of a complete JOB_READ_IDENTITY listing, which has not
    // been taken into the table: `purpose` is the job's value. Hosts that never queue the job
    // need not override it.
    virtual void IdentityRead(std::string_view purpose, std::string_view listing) {
        (void)purpose;
        (void)listing;
    }
};
