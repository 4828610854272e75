#pragma once

// The station's side of the ledger (ledger/ledger.h): opened before any terminal is touched,
// so that a ledger that cannot be reached stops the run with status 2; then one record per
// terminal, written as that terminal ends.
//
// Threads: the program's main thread.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "batch/parallel_run.h"

class Ledger;

struct StationLedgerSettings {
    // --ledger; empty: the default SQLite file.
    std::string location;
    // --operator; empty: $USER.
    std::string operatorName;
    // The station's command as typed: provision, apply, backup.
    std::string command;
};

class StationLedger {
public:
    // Null with the reason in one sentence when the ledger cannot be used. `err` gets a note
    // when records an earlier run spooled were sent.
    [[nodiscard]] static std::unique_ptr<StationLedger> Open(const StationLedgerSettings& settings,
                                                             std::ostream& err,
                                                             std::string& problem);
    ~StationLedger();
    StationLedger(const StationLedger&) = delete;
    StationLedger& operator=(const StationLedger&) = delete;

    // The record of a terminal that has ended; a problem (the ledger lost, the record spooled)
    // is said on `err` once.
    void Ended(const TerminalEnd& end, std::ostream& err);

private:
    StationLedger(std::unique_ptr<Ledger> ledger, StationLedgerSettings settings);

    std::unique_ptr<Ledger> ledger_;
    StationLedgerSettings settings_;
    std::string station_;
};
