#include "ledger/ledger_schema.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

const std::vector<LedgerSchemaStep>& LedgerSchemaSteps() {
    static const std::vector<LedgerSchemaStep> STEPS = {
        {1,
         {"CREATE TABLE ledger_schema (version INTEGER NOT NULL)",
          std::string("CREATE TABLE terminal_record (id %ID%, recorded_at TEXT NOT NULL, ") +
              "started_at TEXT, ended_at TEXT, station TEXT, operator TEXT, command TEXT, " +
              "port TEXT, name TEXT, adapter TEXT, device_type_before TEXT, " +
              "modem_id_before TEXT, device_type_after TEXT, modem_id_after TEXT, " +
              "firmware TEXT, base_file TEXT, base_sha256 TEXT, status INTEGER NOT NULL, " +
              "error TEXT, readout_before %BLOB%, readout_after %BLOB%)",
          std::string("CREATE TABLE terminal_write (record_id BIGINT NOT NULL REFERENCES ") +
              "terminal_record (id), position INTEGER NOT NULL, key TEXT, command TEXT, " +
              "value TEXT, outcome TEXT)",
          "CREATE INDEX terminal_record_ended ON terminal_record (ended_at)",
          "CREATE INDEX terminal_write_record ON terminal_write (record_id)",
          "INSERT INTO ledger_schema (version) VALUES (1)"}},
        // Every record gets an id of its own, so that a record sent again from a station's
        // spool (its first sending was taken but the answer lost) is kept once. Older records
        // have none, which a unique index allows.
        {2,
         {"ALTER TABLE terminal_record ADD COLUMN uid TEXT",
          "CREATE UNIQUE INDEX terminal_record_uid ON terminal_record (uid)",
          "UPDATE ledger_schema SET version = 2"}},
    };
    return STEPS;
}

std::string LedgerStatementFor(const std::string& statement, bool postgresql) {
    std::string text = statement;
    ReplaceAll(text, "%ID%",
               postgresql ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
    ReplaceAll(text, "%BLOB%", postgresql ? "BYTEA" : "BLOB");
    return text;
}
