#pragma once

// The history of readouts: listings read from a terminal are kept as configuration files, so
// that what the terminal held before a write can be brought back.
//
// The files live in one folder per user ($XDG_DATA_HOME/m3q27-config/history, by default
// ~/.local/share/m3q27-config/history, made readable by its owner only) and are named
// "<time>_<terminal>.cfg": the time in UTC as YYYYMMDD-HHMMSS-mmm, then the terminal's identity
// from its listing (device type and modem ID, reduced to characters safe in a file name), and
// "~N" before ".cfg" when that name was taken already. Sorting the names sorts by time.
//
// A readout is kept only when it differs from the terminal's newest kept one; an identical one
// only moves that entry's "last seen" time. What a readout file cannot hold (why it was taken,
// when it was last seen, when it was last read right before a write, the technician's
// comment) is in the folder's index file "index.tsv", one line per entry. A readout without a
// line there (kept by an earlier version of the program) reads as "reason not recorded", last
// seen when it was taken.
//
// Changes to the folder (a store, a mark, a comment, the pruning) take an exclusive lock on the
// folder's ".lock" file, so that programs running at the same time neither lose index lines
// nor pick the same name; the index is replaced atomically, so readers need no lock.
//
// Threads: plain functions on files; any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/config_file.h"
#include "model/parameter_table.h"

using HistoryClock = std::chrono::system_clock;

// Why a readout was taken.
enum class HistoryReason { NOT_RECORDED, READ, BEFORE_WRITE, AFTER_WRITE, RESTORE };

// "read", "before a write", "after a write", "restore", "not recorded".
[[nodiscard]] std::string_view HistoryReasonText(HistoryReason reason);

struct HistoryEntry {
    std::string path;
    // The file name without ".cfg": what `--from-history` takes as the entry's ID.
    std::string id;
    std::string terminal;
    // When it was taken.
    HistoryClock::time_point time;
    // The time as "YYYY-MM-DD HH:MM:SS UTC".
    std::string timeText;
    HistoryReason reason = HistoryReason::NOT_RECORDED;
    // The last readout that found the terminal holding these values; `time` at first.
    HistoryClock::time_point lastSeen;
    // The last time these values were read right before writes were sent; nothing when never.
    std::optional<HistoryClock::time_point> beforeWrite;
    std::string comment;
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

// A time as "YYYY-MM-DD HH:MM:SS ZONE": in the local time zone (its abbreviation, or the
// offset where the zone has none), or in UTC with `utc`.
[[nodiscard]] std::string HistoryTimeText(HistoryClock::time_point time, bool utc);

// Whether two listings hold the same settings: the same parameters with the same values (for
// texts in which the parse finds no parameter, the same text).
[[nodiscard]] bool SameReadout(std::string_view a, std::string_view b);

// Keeps `listing` as a readout of `terminal` taken at `now` for `reason`, then prunes the
// terminal's readouts by `limits`. The folder is made when missing. When the listing holds the
// same settings as the terminal's newest kept readout, no file is added: that entry's last
// seen time becomes `now` (and, for BEFORE_WRITE, its before-a-write time), and `added` is
// false. Returns the entry's path, or the reason it could not be kept.
struct HistoryStoreResult {
    bool ok = false;
    std::string path;
    std::string reason;
    bool added = false;
};
[[nodiscard]] HistoryStoreResult StoreReadout(const std::string& folder, std::string_view listing,
                                              const std::string& terminal,
                                              HistoryClock::time_point now,
                                              const HistoryLimits& limits,
                                              HistoryReason reason = HistoryReason::READ);

// Records that writes are being sent right after the readout at `path` was taken: it becomes
// the terminal's readout "before the last write". False with `problem` set when the entry is
// gone or the index cannot be written.
[[nodiscard]] bool MarkBeforeWrite(const std::string& folder, const std::string& path,
                                   HistoryClock::time_point now, std::string& problem);

// Sets (or, with an empty text, removes) the comment of the entry `id` names (an ID or file
// name). Line breaks and tabs in the text become blanks. False with `problem` set otherwise.
[[nodiscard]] bool SetHistoryComment(const std::string& folder, std::string_view id,
                                     std::string_view comment, std::string& problem);

// The readouts in `folder`, newest first; with `terminal`, only that terminal's. Files whose
// names are not readout names are left out.
[[nodiscard]] std::vector<HistoryEntry> ListHistory(const std::string& folder,
                                                    std::string_view terminal = {});

// Removes the readouts older than the age limit and, per terminal, all but the newest
// `maxPerTerminal`; a terminal's readout before its last write always stays. Returns how many
// files were removed.
int PruneHistory(const std::string& folder, HistoryClock::time_point now,
                 const HistoryLimits& limits);

// The entry among `entries` (newest first) that was read last right before writes; of
// `terminal` when given. Null when none was.
[[nodiscard]] const HistoryEntry* BeforeLastWrite(const std::vector<HistoryEntry>& entries,
                                                  std::string_view terminal = {});

// The entry `id` names: "latest" (the newest, of `terminal` when given), "before-last-write"
// (see BeforeLastWrite), an entry's ID, or its file name. Nothing when no such entry is stored.
[[nodiscard]] std::optional<HistoryEntry> FindHistoryEntry(const std::string& folder,
                                                           std::string_view id,
                                                           std::string_view terminal = {});
