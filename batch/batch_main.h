#pragma once

// The batch commands' entry point. main() hands the command line here when it starts with a
// batch command (IsBatchCommandLine) and returns what this returns, before any window exists.
//
// Threads: the program's main thread, before or instead of the window's event loop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_report.h"
#include "batch/command_line.h"

// Makes the runner for backup and apply. It is called after the command line has been checked
// and with QT_QPA_PLATFORM set to "offscreen", so that it may create the application object
// and the window without a display. Null when the program cannot be set up, with `problem`
// naming what is missing or damaged (status 5).
using BatchRunnerFactory =
    std::function<std::unique_ptr<BatchRunner>(const BatchOptions&, std::string& problem)>;

// The exit status of the command: 0 to 5 as described in batch/batch_report.h, or 128 plus the
// number of the stop signal that ended the session; for diff 0 same, 1 different, 2 trouble.
// Without a factory, backup and apply say that they are not available and give 2. SIGINT,
// SIGTERM and SIGHUP stop a session the orderly way (see platform/stop_signals.h), SIGPIPE is
// ignored, and standard output is closed and checked before the status is returned.
int RunBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner = {});

// The same with the arguments after the program's name and the streams to report on;
// `stopRequested` as for RunBatchSession.
int RunBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner, const std::function<int()>& stopRequested = {});
