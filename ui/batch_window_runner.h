#pragma once

// backup and apply on the real main window, built but never shown: the English skin of the
// program folder, the form rules, the jobs, the receive path and the file format, exactly as a
// click on the window would run them. The file dialogs answer with the command line's path and
// message boxes become step errors.
//
// Threads: create it, call it and destroy it on the program's main thread, which becomes the
// window thread.

#include <memory>
#include <string>

#include "batch/batch_report.h"
#include "batch/command_line.h"

// The runner for `options` (backup or apply), or null when the window cannot be set up (a
// skin or catalogue in the program folder that is missing or damaged, no worker thread), with
// `problem` naming the file and what to do. The application object must exist already and
// outlive the runner.
[[nodiscard]] std::unique_ptr<BatchRunner> MakeWindowBatchRunner(const BatchOptions& options,
                                                                 std::string& problem);
