#pragma once

// A real PostgreSQL server of the test's own: a cluster made with the package's initdb in a
// temporary folder, started with pg_ctl on a free port of 127.0.0.1 for the user "ledger", with
// trust authentication or, given a password, SCRAM. Run as root, the server runs as the
// package's "postgres" user (it refuses to run as root). Stopped and removed with the object.

#include <string>

#include "tests/support/temp_dir.h"

namespace m3qtest {

class PostgresServer {
public:
    explicit PostgresServer(const std::string& password = {});
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The folder of initdb and pg_ctl, or empty when PostgreSQL is not installed.
    static std::string BinFolder();

    // Empty when the server runs; else what went wrong.
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    [[nodiscard]] int Port() const { return port_; }
    // postgresql://ledger@127.0.0.1:PORT/postgres, with `options` ("sslmode=disable") after '?'.
    [[nodiscard]] std::string Url(const std::string& options = "sslmode=disable") const;

    // Stops the server at once (as a crash would) and starts it again on the same port.
    bool Stop();
    bool Start();

private:
    int Run(const std::string& command) const;

    TempDir folder_{"postgres"};
    std::string bin_;
    std::string data_;
    int port_ = -1;
    bool asPostgres_ = false;
    bool running_ = false;
    std::string problem_;
};

}  // namespace m3qtest
