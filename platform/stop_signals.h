#pragma once

// SIGINT, SIGTERM and SIGHUP as requests to stop, not as the end of the process: a run that
// talks to a terminal must still tell it to leave settings mode, close the port and restore
// its line settings before it ends. SIGPIPE is ignored, so that a closed pipe is a write error
// the program reports instead of a silent death.
//
// The handler only records the first signal and wakes a self-pipe; the program polls
// StopSignal() between its steps or watches StopSignalDescriptor() in its event loop.
//
// Threads: InstallStopSignals() once, on the main thread, before other threads start. The
// signal may arrive on any thread; stopSignal() may be read from any thread.

// Installs the handlers. A stop signal that the process inherited as ignored (nohup, a
// background job) stays ignored. Returns false when the self-pipe cannot be made; the signals
// then keep their default action.
bool InstallStopSignals();

// The first stop signal that arrived (SIGINT, SIGTERM or SIGHUP), 0 while none did. Later
// ones are ignored: the stop they ask for is already under way.
[[nodiscard]] int StopSignal();

// Readable once a stop signal has arrived, and from then on; -1 before InstallStopSignals().
[[nodiscard]] int StopSignalDescriptor();

// The exit status that tells a shell the program ended on `signal`: 128 + its number.
[[nodiscard]] constexpr int ExitStatusForSignal(int signal) {
    return 128 + signal;
}

// "SIGINT", "SIGTERM" or "SIGHUP", with what usually sends it.
[[nodiscard]] const char* StopSignalName(int signal);
