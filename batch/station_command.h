#pragma once

// The commands of a provisioning station, beside backup and apply:
//
//   m3q27-config get --port PATH [options] [KEY...]
//   m3q27-config set --port PATH [options] [--base FILE] [--keep-readout FILE] KEY=VALUE...
//   m3q27-config apply --port A --port B... [options] IN.cfg
//   m3q27-config backup --port A --port B... [options] --out-dir DIR
//   m3q27-config provision [options] [--out-dir DIR] MANIFEST.csv
//
// With several terminals every one runs in a child process of this program of its own (see
// batch/parallel_run.h); the options of backup and apply are checked by their own parser.
//
// Threads: the program's main thread.

#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_main.h"

// True for get, set and provision, and for backup and apply with several --port options or
// with --out-dir.
[[nodiscard]] bool IsStationCommandLine(const std::vector<std::string>& args);
[[nodiscard]] bool IsStationCommandName(std::string_view name);

// Runs such a command line (without the program's name); the exit status.
int RunStation(const std::vector<std::string>& args, const BatchStreams& streams,
               const BatchRunnerFactory& makeRunner);

// The usage lines of these commands, ending with a line end.
[[nodiscard]] std::string StationUsageText();
