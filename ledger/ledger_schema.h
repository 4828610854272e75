#pragma once

// The ledger's schema as the steps that build it, one per version: a ledger at version N is
// brought to the newest by the steps N+1 on. A step only adds (tables, columns, indexes), so
// that no record of an older version is ever lost. A step, once released, never changes: the
// ledgers that have it were made by it. A new version is a new step at the end.
//
// In a step's statements "%ID%" is the column type of an automatic key and "%BLOB%" that of
// bytes, which differ between SQLite and PostgreSQL.

#include <string>
#include <vector>

struct LedgerSchemaStep {
    int version;
    std::vector<std::string> statements;
};

[[nodiscard]] const std::vector<LedgerSchemaStep>& LedgerSchemaSteps();

// A step's statement for the database: SQLite (QSQLITE) or PostgreSQL (QPSQL).
[[nodiscard]] std::string LedgerStatementFor(const std::string& statement, bool postgresql);
