// The ledger on a real PostgreSQL server that the test starts: records in and out, a server
// lost between records (the spool, sent when the ledger is next opened), an unreachable one.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_dir.h"

namespace {

LedgerRecord Named(const std::string& port) {
    LedgerRecord record;
    record.uid = NewLedgerUid();
    record.recordedAt = "2027-01-05T06:00:00.000Z";
    record.endedAt = record.recordedAt;
    record.port = port;
    record.status = 0;
    record.writes = {{"LORA ID", "AT+LID", "00A7", "ok"}};
    record.readoutBefore = "LORA ID:1234\r\n\xb2\xe2";
    return record;
}

std::vector<std::string> PortsIn(Ledger& ledger) {
    std::string problem;
    std::vector<std::string> ports;
    for (const LedgerRecord& record : ledger.Records({}, problem)) {
        ports.push_back(record.port);
    }
    EXPECT_EQ(problem, "");
    return ports;
}

// One server for the suite: starting one takes a second.
m3qtest::PostgresServer* gServer = nullptr;

class PostgresLedger : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (m3qtest::PostgresServer::BinFolder().empty()) {
            return;
        }
        gServer = new m3qtest::PostgresServer;
    }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }

    void SetUp() override {
        if (gServer == nullptr) {
            GTEST_SKIP() << "PostgreSQL is not installed (/usr/lib/postgresql/*/bin)";
        }
        ASSERT_EQ(gServer->Problem(), "");
        ::setenv("XDG_DATA_HOME", folder_.File("data").c_str(), 1);
    }

    std::unique_ptr<Ledger> Open(const std::string& url, std::string& problem) {
        const LedgerLocationParse parsed = ParseLedgerLocation(url);
        EXPECT_TRUE(parsed.location) << parsed.problem;
        return parsed.location ? Ledger::Open(*parsed.location, problem) : nullptr;
    }

    TempDir folder_{"pg-ledger"};
};

TEST_F(PostgresLedger, RecordsGoInAndALostServerLeavesThemInTheSpoolUntilTheNextOpen) {
    // Each test a database of its own.
    const std::string url = gServer->Url("sslmode=disable&application_name=spool-test");
    std::string problem;
    std::unique_ptr<Ledger> ledger = Open(url, problem);
    ASSERT_TRUE(ledger) << problem;
    const std::vector<std::string> before = PortsIn(*ledger);
    LedgerRecord first = Named("/dev/pg-first");
    ASSERT_TRUE(ledger->Record(first, problem)) << problem;
    std::string got;
    for (const LedgerRecord& record : ledger->Records({"/dev/pg-first", ""}, problem)) {
        got = record.readoutBefore;
        EXPECT_EQ(record.writes.size(), 1U);
    }
    // Bytes of the terminal's listing come back as they were.
    EXPECT_EQ(got, first.readoutBefore);

    ASSERT_TRUE(gServer->Stop());
    EXPECT_FALSE(ledger->Record(Named("/dev/pg-second"), problem));
    EXPECT_NE(problem.find("are kept in " + folder_.File("data") + "/m3q27-config/spool/"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("sent on the next run"), std::string::npos) << problem;
    // Said once; the next record goes straight to the spool.
    problem.clear();
    EXPECT_FALSE(ledger->Record(Named("/dev/pg-third"), problem));
    EXPECT_EQ(problem, "");
    ledger.reset();

    // Unreachable: no ledger, with the server's reason.
    EXPECT_EQ(Open(url, problem), nullptr);
    EXPECT_NE(problem.find("cannot open the ledger postgresql://ledger@127.0.0.1:"),
              std::string::npos)
        << problem;

    ASSERT_TRUE(gServer->Start());
    ledger = Open(url, problem);
    ASSERT_TRUE(ledger) << problem;
    EXPECT_EQ(ledger->SentFromSpool(), 2);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), {"/dev/pg-first", "/dev/pg-second", "/dev/pg-third"});
    EXPECT_EQ(PortsIn(*ledger), expected);
    // The spool is empty now: a second open sends nothing again.
    ledger = Open(url, problem);
    ASSERT_TRUE(ledger) << problem;
    EXPECT_EQ(ledger->SentFromSpool(), 0);
    EXPECT_EQ(PortsIn(*ledger), expected);
}

}  // namespace
