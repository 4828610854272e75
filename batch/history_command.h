#pragma once

// The history of readouts in batch mode: `history` lists what is stored, and
// `apply --from-history` picks the readout to restore.
//
// Threads: plain functions; any thread.

#include <optional>
#include <ostream>
#include <string>

#include "batch/command_line.h"
#include "files/config_history.h"

// Lists the stored readouts, newest first: time, terminal and path, one line each (with
// --json an array of objects). Status 0, also for an empty history; 2 when standard output
// cannot be written.
int RunHistory(const BatchOptions& options, std::ostream& out, std::ostream& err);

// The readout `options.fromHistory` names (of `options.terminal` when given); nothing, with
// `problem` set, when no such readout is stored. Resolved before the session, so "latest" is
// the newest readout from before this apply, not the one it stores itself.
[[nodiscard]] std::optional<HistoryEntry> HistoryEntryFor(const BatchOptions& options,
                                                          std::string& problem);
