#pragma once

// The batch commands' entry point. main() hands the command line here when it starts with a
// batch command (isBatchCommandLine) and returns what this returns, before any window exists.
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
// and the window without a display.
using BatchRunnerFactory = std::function<std::unique_ptr<BatchRunner>(const BatchOptions&)>;

// The exit status of the command: 0, 1, 2 or 3 as described in batch/batch_report.h; for diff
// 0 same, 1 different, 2 trouble. Without a factory, backup and apply say that they are not
// available and give 2.
int runBatch(int argc, char** argv, const BatchRunnerFactory& makeRunner = {});

// The same with the arguments after the program's name and the streams to report on.
int runBatch(const std::vector<std::string>& args, BatchStreams streams,
             const BatchRunnerFactory& makeRunner);
