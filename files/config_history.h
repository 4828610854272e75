#pragma once

// The history of readouts: every listing read from a terminal before writes are sent to it is
// kept as a configuration file, so that what the terminal held before can be brought back.
//
// The files live in one folder per user ($XDG_DATA_HOME/m3q27-config/history, by default
// ~/.local/share/m3q27-config/history) and are named "<time>_<terminal>.cfg": the time in UTC
// as YYYYMMDD-HHMMSS-mmm, then the terminal's identity from its listing (device type and
// modem ID, reduced to characters safe in a file name). Sorting the names sorts by time.
//
// Threads: plain functions on files; any thread. The program calls them on the window thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/config_file.h"
#include "model/parameter_table.h"

using HistoryClock = std::chrono::system_clock;

struct HistoryEntry {
    std::string path;
    // The file name without ".cfg": what `--from-history` takes as the entry's ID.
    std::string id;
    std::string terminal;
    HistoryClock::time_point time;
    // The time as "YYYY-MM-DD HH:MM:SS UTC".
    std::string timeText;
};

struct HistoryLimits {
    // Older readouts are removed; 0 keeps them at any age.
    int maxAgeDays = 365;
    // Only this many of the newest readouts of one terminal are kept; 0 keeps all.
    int maxPerTerminal = 50;
};

// The history folder from the environment: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, then "/m3q27-config/history". Empty when no home folder is known.
[[nodiscard]] std::string HistoryFolder();

// The terminal's identity from the device values: "Device Type" and "Modem's ID number",
// joined by '-', each reduced to letters, digits, '.', '+' and '-' (others become '_'); "unknown"
// for a value the listing does not hold.
[[nodiscard]] std::string TerminalIdentity(const ParameterTable& table);
// The same from a listing's text.
[[nodiscard]] std::string TerminalIdentityOfListing(std::string_view listing);

// Stores `listing` as a new readout of `terminal` taken at `now`, written atomically like a
// saved file, then prunes the terminal's readouts by `limits`. The folder is made when missing.
// Returns the new file's path, or the reason it could not be written.
struct HistoryStoreResult {
    bool ok = false;
    std::string path;
    std::string reason;
};
[[nodiscard]] HistoryStoreResult StoreReadout(const std::string& folder, std::string_view listing,
                                              const std::string& terminal,
                                              HistoryClock::time_point now,
                                              const HistoryLimits& limits);

// The readouts in `folder`, newest first; with `terminal`, only that terminal's. Files whose
// names are not readout names are left out.
[[nodiscard]] std::vector<HistoryEntry> ListHistory(const std::string& folder,
                                                    std::string_view terminal = {});

// Removes the readouts older than the age limit and, per terminal, all but the newest
// `maxPerTerminal`. Returns how many files were removed.
int PruneHistory(const std::string& folder, HistoryClock::time_point now,
                 const HistoryLimits& limits);

// The entry `id` names: "latest" (the newest, of `terminal` when given), an entry's ID, or
// its file name. Nothing when no such entry is stored.
[[nodiscard]] std::optional<HistoryEntry> FindHistoryEntry(const std::string& folder,
                                                           std::string_view id,
                                                           std::string_view terminal = {});
