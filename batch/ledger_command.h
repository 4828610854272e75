#pragma once

// m3q27-config ledger [--terminal ID] [--since TIME] [--json|--csv] [--ledger URL]: the
// station's ledger of record (see batch/station_ledger.h), exported on standard output.
//
// Threads: the program's main thread.

#include <string>
#include <vector>

#include "batch/batch_report.h"

// The command line without the program's name, starting with "ledger"; 0, or 2 with the
// reason.
int RunLedgerCommand(const std::vector<std::string>& args, const BatchStreams& streams);

// Its usage lines, ending with a line end.
[[nodiscard]] std::string LedgerUsageText();
