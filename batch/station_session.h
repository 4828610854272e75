#pragma once

// get and set on one terminal, and the session that provision runs for each of its terminals.
//
// Both walk the same session as backup and apply (RunBatchSession) with the program's own
// runner. get is a backup into a temporary file whose parameters are then printed. set is an
// apply whose file is made inside the session: the terminal is read first (that readout is kept
// with --keep-readout), its listing (or the --base file's) gets the given values, and that
// listing is loaded as apply loads a file, so the form rules decide what is written and what is
// not (a parameter the terminal's work mode hides is reported, not written).
//
// Threads: the program's main thread, like RunBatchSession.

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_main.h"
#include "batch/overrides.h"

struct GetRequest {
    BatchOptions options;
    // Empty: every parameter of the listing.
    std::vector<std::string> keys;
};

struct SetRequest {
    BatchOptions options;
    std::vector<ParameterValue> values;
    // The listing to start from instead of the terminal's own.
    std::optional<std::string> base;
    // Where the readout before the writes is kept; empty: it is not kept. The listing that is
    // loaded is kept beside it, its ".before.cfg" (or nothing) replaced by ".applied.cfg".
    std::string keepReadout;
    // The Modem's ID number of the unit meant: another unit behind the port is not written.
    std::optional<std::string> unit;
    // A manifest whose rows name their units: the row of the unit behind the port gives the
    // base and the values (--match-by-identity).
    std::string unitRows;
};

// Exit statuses as backup's, and 4 when a named parameter is not in the terminal's listing.
int RunGet(const GetRequest& request, const BatchStreams& streams,
           const BatchRunnerFactory& makeRunner);
// Exit statuses as apply's.
int RunSet(const SetRequest& request, const BatchStreams& streams,
           const BatchRunnerFactory& makeRunner);
