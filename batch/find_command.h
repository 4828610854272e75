#pragma once

// The search for the terminal's port and line rate:
//
//   m3q27-config find [--port PORT]... [--timeout S] [--login] [--json] [--listen MS]
//
// It listens on the named ports, or on every port of the machine, for the terminal's boot
// prompt (see serial/terminal_search.h); with --login it sends "+++" as well. Standard error
// gets the instruction to power the terminal on and the progress, standard output the result.
// Exit status: 0 found, 1 not found within the time-out (60 s), 2 usage or output error, 128
// plus the signal's number when a stop signal ended it.
//
// Threads: the program's main thread.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_report.h"

struct FindOptions {
    std::vector<std::string> ports;
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds listen{1200};
    bool login = false;
    bool json = false;
    bool help = false;
};

struct FindParse {
    FindOptions options;
    std::string error;  // empty when the command line is good
};

[[nodiscard]] bool IsFindCommandName(std::string_view name);

// `args` without the program's name, starting with "find".
[[nodiscard]] FindParse ParseFindCommandLine(const std::vector<std::string>& args);

// Runs the command line; the exit status. A stop signal (platform/stop_signals.h) ends the
// search at once; the ports are closed with their lines as they were found.
int RunFind(const std::vector<std::string>& args, const BatchStreams& streams);

// The usage lines of find, ending with a line end.
[[nodiscard]] std::string FindUsageText();
