#pragma once

// Several terminals at once: every terminal's session runs in a child process of this program
// of its own, so that one terminal's failure, hang or unplugged adapter cannot touch another's.
// The parent only starts the children, follows their progress lines, and reports.
//
// Progress: on a terminal a table with one line per port and its phase (opening, settings
// mode, reading, writing n/m, done, failed), redrawn as it changes; otherwise (or when the
// table would be taller than the window) each child's lines prefixed with its name. Then a summary
// line per terminal. With --json, one JSON object per terminal and line on standard output,
// written and flushed as that terminal ends, so that a station killed midway has reported every
// terminal that finished.
//
// Exit status: the worst of the terminals', in the order 2 (usage or file error) worse than 3
// (a write failed: the terminal may be half written) worse than 1 (the terminal was not
// reached or did not answer) worse than 4 (differences not written) worse than 0. A child that
// ends without a status (killed by a signal) counts as 3 once it had started writing, else 1.
//
// Each child runs in a process group of its own. SIGINT, SIGTERM and SIGHUP of the parent
// (a Ctrl-C reaches only the parent's group) are passed on to every child once, which ends its
// session; the run ends when they have. SIGPIPE is ignored while the run lasts, in the children
// too.
//
// Threads: the program's main thread; no threads of its own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_report.h"

struct TerminalJob {
    // As given: a device path.
    std::string port;
    // Unique, safe in a file name: the device's name.
    std::string name;
    // The child's command line, after the program's name.
    std::vector<std::string> args;
    // A file that holds the terminal's listing once the child has ended, for its identity;
    // empty when there is none.
    std::string readout;
    // The configuration file the terminal is brought to (the base of its manifest row, apply's
    // file); empty for a backup.
    std::string base;
};

// One terminal's object of a --json report: the same for every terminal of a station run and
// for a one-port apply. `identityJson` and `sessionJson` are JSON texts ("null" for none).
struct TerminalOutcome {
    std::string port;
    std::string name;
    // The readout kept, or empty.
    std::string readout;
    std::string identityJson = "null";
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    int status = 0;
    std::string sessionJson = "null";
};

// {"port", "name", "adapter", "terminal", "readout", "start", "end", "status", "session"}, on one
// line unless the session's own text holds line ends.
[[nodiscard]] std::string TerminalOutcomeJson(const TerminalOutcome& outcome);

// The name a port's files and lines carry: its last part, "pts-3" for /dev/pts/3.
[[nodiscard]] std::string TerminalNameOf(const std::string& port);

// A terminal whose session has ended, as the station knows it at that moment.
struct TerminalEnd {
    const TerminalJob* job = nullptr;
    int status = 0;
    // UTC, ISO 8601 with milliseconds.
    std::string start;
    std::string end;
    // The adapter's name under /dev/serial/by-id, or empty.
    std::string adapter;
    // The session's own --json summary on one line, or "null".
    std::string session;
    // The terminal's readout before the writes: the job's, or the one the session kept in the
    // history; empty when there is none.
    std::string readout;
    // The session's first failure, or what ended it; empty when it failed in nothing.
    std::string error;
};

// Called as each terminal ends, before its line of the report is written.
using TerminalEnded = std::function<void(const TerminalEnd&)>;

// `when` in UTC, ISO 8601 with milliseconds ("2027-01-05T06:30:00.125Z").
[[nodiscard]] std::string UtcTimeText(std::chrono::system_clock::time_point when);

// Gives every job a name from its port's last part, made unique; a problem when two jobs name
// the same port.
[[nodiscard]] std::optional<std::string> NameTerminals(std::vector<TerminalJob>& jobs);

// The worse of two exit statuses, in the order above.
[[nodiscard]] int WorseStatus(int a, int b);

// The terminals in flight by default: as many as the open-file limit leaves room for (each
// costs the station two pipes), at most 64 per core.
[[nodiscard]] std::size_t DefaultJobsInFlight();

// Runs every job, each as `program` (this program when empty) with its arguments, at most
// `inFlight` at once (0: DefaultJobsInFlight) in the order given, and waits for all of them;
// the worst status. `ended` is told of each terminal as it ends, before its line of the
// report is written (at once, with --json).
int RunTerminalJobs(const std::vector<TerminalJob>& jobs, const BatchStreams& streams, bool json,
                    const std::string& program = {}, std::size_t inFlight = 0,
                    const TerminalEnded& ended = {});
