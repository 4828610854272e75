#pragma once

// The ledger of record: one row per terminal a station worked on, written the moment that
// terminal's session ends, so that a station that dies loses at most the terminals in flight.
//
// Where it lives: an SQLite file (the default, $XDG_DATA_HOME/m3q27-config/ledger.sqlite) or a
// PostgreSQL database (`postgresql://[user@]host[:port]/dbname?sslmode=...`) that several
// stations share. Both go through Qt SQL (drivers QSQLITE and QPSQL). A URL never carries a
// password: libpq finds it itself (a service file, ~/.pgpass, PGPASSWORD), so that it never
// appears on a command line, in `ps`, in a log or in the ledger.
//
// When the ledger cannot take a record during a run (the server went away, the disk is full),
// the record goes to a local spool (an SQLite file of the same schema under
// $XDG_DATA_HOME/m3q27-config/spool/, one per ledger) and is sent when the ledger is next opened.
//
// The schema carries its version and is migrated forward step by step; nothing is dropped.
//
// The public header is plain C++; Qt stays inside the library.
//
// Threads: one thread per Ledger object (Qt SQL connections belong to the thread that made
// them). Several processes may write to one ledger at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LedgerWrite {
    std::string key;
    std::string command;
    std::string value;
    // As the session reports it: ok, error, timeout, not sent, port lost, listed.
    std::string outcome;
};

struct LedgerRecord {
    // Unique over every station and run, so that a record sent twice (from the spool after an
    // answer that was lost) is kept once.
    std::string uid;
    // UTC, ISO 8601 with milliseconds: when the record was made, the session's start and end.
    std::string recordedAt;
    std::string startedAt;
    std::string endedAt;
    std::string station;
    std::string operatorName;
    // The station's command: provision, apply, backup.
    std::string command;
    std::string port;
    // The name the terminal's files and lines carry.
    std::string name;
    // The adapter's name under /dev/serial/by-id, or empty.
    std::string adapter;
    // The identity read before the writes and the one the confirmed writes left; empty when
    // not known.
    std::string deviceTypeBefore;
    std::string modemIdBefore;
    std::string deviceTypeAfter;
    std::string modemIdAfter;
    // Empty when the session did not read it.
    std::string firmware;
    // The base (or applied) file's name and the SHA-256 of its bytes, lower-case hex.
    std::string baseFile;
    std::string baseSha256;
    std::vector<LedgerWrite> writes;
    int status = 0;
    // The session's first failure, or empty.
    std::string error;
    // The listings: as read before the writes, and as the confirmed writes left it.
    std::string readoutBefore;
    std::string readoutAfter;
};

// Where a ledger is, from the text of --ledger (or the default when empty).
struct LedgerLocation {
    enum class Kind { SQLITE, POSTGRESQL };
    Kind kind = Kind::SQLITE;
    // SQLite: the file.
    std::string path;
    // PostgreSQL: each may be empty (libpq's defaults, a service file).
    std::string host;
    int port = -1;
    std::string database;
    std::string user;
    // libpq options of the URL (sslmode, service, connect_timeout, ...), as "name=value;...".
    std::string options;
    // The location as shown to the user and kept with spooled records; never a password.
    std::string shown;
};

// The location of `text` (empty: the default SQLite file), or the problem with it in one
// sentence: a password in the URL, an unknown scheme, an option that is not libpq's.
struct LedgerLocationParse {
    std::optional<LedgerLocation> location;
    std::string problem;
};
[[nodiscard]] LedgerLocationParse ParseLedgerLocation(const std::string& text);

// $XDG_DATA_HOME/m3q27-config (or ~/.local/share/m3q27-config); the default ledger and the
// spool live there.
[[nodiscard]] std::string LedgerDataFolder();

// What an export selects; empty fields select everything.
struct LedgerFilter {
    // Modem's ID number (before or after), the port, its name or the adapter.
    std::string terminal;
    // UTC, a prefix of ISO 8601 ("2027-01-05", "2027-01-05T06:00"): records that ended then or
    // later.
    std::string since;
};

// Checks and normalises a --since text; the problem in one sentence, or nothing.
[[nodiscard]] std::optional<std::string> LedgerTimeProblem(std::string& since);

// The newest schema version this program writes.
constexpr int LEDGER_SCHEMA_VERSION = 2;

class Ledger {
public:
    // Opens (creating and migrating as needed) the ledger at `location`, then sends whatever
    // an earlier run left in its spool. Null with the reason when it cannot be reached.
    [[nodiscard]] static std::unique_ptr<Ledger> Open(const LedgerLocation& location,
                                                      std::string& problem);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // Writes the record in one transaction, committed before this returns. When the ledger
    // cannot take it, the record goes to the spool, `problem` says why (only the first time),
    // and the result is false; later records of this object go straight to the spool.
    bool Record(const LedgerRecord& record, std::string& problem);

    // The records, oldest first; nothing with `problem` set when they cannot be read.
    [[nodiscard]] std::vector<LedgerRecord> Records(const LedgerFilter& filter,
                                                    std::string& problem);

    // How many records the spool sent when the ledger was opened, and that said in a sentence
    // (empty when none were).
    [[nodiscard]] int SentFromSpool() const;
    [[nodiscard]] std::string SentFromSpoolNote() const;
    // The schema version found when the ledger was opened (0 for a new one).
    [[nodiscard]] int VersionFound() const;

    class Impl;

private:
    explicit Ledger(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A fresh uid for a record: the time, the station and random bits.
[[nodiscard]] std::string NewLedgerUid();

// The SHA-256 of the bytes of `path`, lower-case hex; empty when it cannot be read.
[[nodiscard]] std::string FileSha256(const std::string& path);

// The writes a session's --json summary lists (its "writes" array); nothing when the text is
// not such a summary.
[[nodiscard]] std::vector<LedgerWrite> WritesOfSessionJson(const std::string& json);

// The export formats of `m3q27-config ledger`: a table for people, JSON Lines (every field,
// the readouts too), CSV (RFC 4180, one row per record, the writes in one column, without the
// readouts).
[[nodiscard]] std::string LedgerTable(const std::vector<LedgerRecord>& records);
[[nodiscard]] std::string LedgerJsonLines(const std::vector<LedgerRecord>& records);
[[nodiscard]] std::string LedgerCsv(const std::vector<LedgerRecord>& records);
