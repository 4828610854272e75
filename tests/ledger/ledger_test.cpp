// The ledger on SQLite files: records in and out whole, the export formats, where it lives, the
// checks of a location, and a ledger of the first schema brought up to date without a loss.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/ledger_schema.h"
#include "tests/support/temp_dir.h"

namespace {

LedgerRecord Sample(const std::string& port, const std::string& ended) {
    LedgerRecord record;
    record.uid = NewLedgerUid();
    record.recordedAt = ended;
    record.startedAt = "2027-01-05T06:00:00.000Z";
    record.endedAt = ended;
    record.station = "station-1";
    record.operatorName = "ana";
    record.command = "provision";
    record.port = port;
    record.name = port.substr(port.rfind('/') + 1);
    record.adapter = "usb-FTDI_FT232R_A10K3XYZ-if00-port0";
    record.deviceTypeBefore = "M3Q27-L";
    record.modemIdBefore = "13800000001";
    record.deviceTypeAfter = "M3Q27-L";
    record.modemIdAfter = "13800000002";
    record.baseFile = "/srv/site.cfg";
    record.baseSha256 = std::string(64, 'a');
    record.writes = {{"LORA ID", "AT+LID", "00A7", "ok"},
                     {"Server's Port", "AT+PORT", "6001", "error"}};
    record.status = 3;
    record.error = "Server's Port: ERROR, \"refused\"";
    // A listing holds the terminal's bytes, GBK text too.
    record.readoutBefore = "\r\nAT+SHOW\r\nLORA ID:1234\r\nSMS:\xb2\xe2\xca\xd4\r\n";
    record.readoutAfter = "\r\nAT+SHOW\r\nLORA ID:00A7\r\n";
    return record;
}

void ExpectSame(const LedgerRecord& got, const LedgerRecord& want) {
    EXPECT_EQ(got.uid, want.uid);
    EXPECT_EQ(got.recordedAt, want.recordedAt);
    EXPECT_EQ(got.startedAt, want.startedAt);
    EXPECT_EQ(got.endedAt, want.endedAt);
    EXPECT_EQ(got.station, want.station);
    EXPECT_EQ(got.operatorName, want.operatorName);
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.adapter, want.adapter);
    EXPECT_EQ(got.deviceTypeBefore, want.deviceTypeBefore);
    EXPECT_EQ(got.modemIdBefore, want.modemIdBefore);
    EXPECT_EQ(got.deviceTypeAfter, want.deviceTypeAfter);
    EXPECT_EQ(got.modemIdAfter, want.modemIdAfter);
    EXPECT_EQ(got.firmware, want.firmware);
    EXPECT_EQ(got.baseFile, want.baseFile);
    EXPECT_EQ(got.baseSha256, want.baseSha256);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.readoutBefore, want.readoutBefore);
    EXPECT_EQ(got.readoutAfter, want.readoutAfter);
    ASSERT_EQ(got.writes.size(), want.writes.size());
    for (std::size_t i = 0; i < got.writes.size(); ++i) {
        EXPECT_EQ(got.writes[i].key, want.writes[i].key);
        EXPECT_EQ(got.writes[i].command, want.writes[i].command);
        EXPECT_EQ(got.writes[i].value, want.writes[i].value);
        EXPECT_EQ(got.writes[i].outcome, want.writes[i].outcome);
    }
}

std::unique_ptr<Ledger> OpenFile(const std::string& path) {
    const LedgerLocationParse parsed = ParseLedgerLocation(path);
    EXPECT_TRUE(parsed.location) << parsed.problem;
    if (!parsed.location) {
        return nullptr;
    }
    std::string problem;
    std::unique_ptr<Ledger> ledger = Ledger::Open(*parsed.location, problem);
    EXPECT_TRUE(ledger) << problem;
    return ledger;
}

class SqliteLedger : public testing::Test {
protected:
    void SetUp() override {
        // The spool and the default file go under the test's folder.
        ::setenv("XDG_DATA_HOME", folder_.File("data").c_str(), 1);
    }

    TempDir folder_{"ledger"};
    const std::string path_ = folder_.File("ledger.sqlite");
};

TEST_F(SqliteLedger, RecordsComeBackWholeAndTheFiltersSelect) {
    const LedgerRecord first = Sample("/dev/ttyUSB0", "2027-01-05T06:00:05.120Z");
    const LedgerRecord second = Sample("/dev/ttyUSB1", "2027-01-05T06:31:00.004Z");
    {
        std::unique_ptr<Ledger> ledger = OpenFile(path_);
        ASSERT_TRUE(ledger);
        EXPECT_EQ(ledger->VersionFound(), 0);
        std::string problem;
        EXPECT_TRUE(ledger->Record(first, problem)) << problem;
        EXPECT_TRUE(ledger->Record(second, problem)) << problem;
        // The same record again (a spool sent twice) is kept once.
        EXPECT_TRUE(ledger->Record(first, problem)) << problem;
    }
    // Another process's view: a new connection to the file.
    std::unique_ptr<Ledger> ledger = OpenFile("sqlite:" + path_);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->VersionFound(), LEDGER_SCHEMA_VERSION);
    std::string problem;
    const std::vector<LedgerRecord> all = ledger->Records({}, problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(all.size(), 2U);
    ExpectSame(all[0], first);
    ExpectSame(all[1], second);

    struct Case {
        LedgerFilter filter;
        std::vector<std::string> ports;
    };
    for (const Case& c : {
             Case{{"ttyUSB1", ""}, {"/dev/ttyUSB1"}},
             Case{{"/dev/ttyUSB0", ""}, {"/dev/ttyUSB0"}},
             Case{{"13800000002", ""}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
             Case{{"13899999999", ""}, {}},
             Case{{"", "2027-01-05T06:30"}, {"/dev/ttyUSB1"}},
             Case{{"", "2027-01-05"}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
             Case{{"", "2027-01-06"}, {}},
             Case{{"ttyUSB0", "2027-01-05T06:30"}, {}},
         }) {
        SCOPED_TRACE(c.filter.terminal + " " + c.filter.since);
        std::vector<std::string> ports;
        for (const LedgerRecord& record : ledger->Records(c.filter, problem)) {
            ports.push_back(record.port);
        }
        EXPECT_EQ(problem, "");
        EXPECT_EQ(ports, c.ports);
    }
}

TEST_F(SqliteLedger, TheExportsCarryEveryFieldInTheirFormat) {
    LedgerRecord record = Sample("/dev/ttyUSB0", "2027-01-05T06:00:05.120Z");
    record.readoutBefore = "\r\nLORA ID:1234\r\n";
    const std::vector<LedgerRecord> records{record};

    const std::string lines = LedgerJsonLines(records);
    ASSERT_TRUE(lines.ends_with("}\n")) << lines;
    EXPECT_EQ(lines.find('\n'), lines.size() - 1) << "one line per record";
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(lines)).object();
    EXPECT_EQ(object.value("port").toString(), "/dev/ttyUSB0");
    EXPECT_EQ(object.value("status").toInt(), 3);
    EXPECT_EQ(object.value("before").toObject().value("Modem's ID number").toString(),
              "13800000001");
    EXPECT_EQ(object.value("after").toObject().value("Modem's ID number").toString(),
              "13800000002");
    EXPECT_TRUE(object.value("firmware").isNull());
    EXPECT_EQ(object.value("readout_before").toString(), "\r\nLORA ID:1234\r\n");
    const QJsonArray writes = object.value("writes").toArray();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].toObject().value("outcome").toString(), "error");
    EXPECT_EQ(writes[1].toObject().value("key").toString(), "Server's Port");

    const std::string csv = LedgerCsv(records);
    EXPECT_TRUE(
        csv.starts_with("end,start,station,operator,command,port,name,adapter,"
                        "device_type_before,modem_id_before,device_type_after,"
                        "modem_id_after,firmware,base,base_sha256,status,error,writes\r\n"))
        << csv;
    // A field with a comma or a quote is quoted, its quotes doubled.
    EXPECT_NE(csv.find(",3,\"Server's Port: ERROR, \"\"refused\"\"\",LORA ID=00A7 (ok); "
                       "Server's Port=6001 (error)\r\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(csv.find("LORA ID:1234"), std::string::npos) << "CSV leaves the readouts out";

    const std::string table = LedgerTable(records);
    EXPECT_NE(table.find("ttyUSB0"), std::string::npos) << table;
    EXPECT_NE(table.find("13800000001>13800000002"), std::string::npos) << table;
    EXPECT_NE(table.find("1/2 ok; Server's Port: ERROR"), std::string::npos) << table;
}

TEST_F(SqliteLedger, ALedgerOfTheFirstSchemaIsMigratedWithItsRecords) {
    // The first version's ledger, made with its own statements, with one record.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first-version");
        db.setDatabaseName(QString::fromStdString(path_));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const std::string& statement : LedgerSchemaSteps().front().statements) {
            ASSERT_TRUE(query.exec(QString::fromStdString(LedgerStatementFor(statement, false))))
                << statement;
        }
        ASSERT_TRUE(
            query.exec("INSERT INTO terminal_record (recorded_at, ended_at, port, status, "
                       "modem_id_before) VALUES ('2026-12-01T08:00:00.000Z', "
                       "'2026-12-01T08:00:00.000Z', '/dev/ttyUSB9', 0, '13700000007')"));
        ASSERT_TRUE(
            query.exec("INSERT INTO terminal_write (record_id, position, key, command, "
                       "value, outcome) VALUES (1, 0, 'LORA ID', 'AT+LID', '0009', 'ok')"));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("first-version");

    std::unique_ptr<Ledger> ledger = OpenFile(path_);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->VersionFound(), 1);
    const LedgerRecord added = Sample("/dev/ttyUSB0", "2027-01-05T06:00:05.120Z");
    std::string problem;
    EXPECT_TRUE(ledger->Record(added, problem)) << problem;
    EXPECT_TRUE(ledger->Record(added, problem)) << problem;
    const std::vector<LedgerRecord> records = ledger->Records({}, problem);
    ASSERT_EQ(records.size(), 2U) << problem;
    EXPECT_EQ(records[0].port, "/dev/ttyUSB9");
    EXPECT_EQ(records[0].modemIdBefore, "13700000007");
    ASSERT_EQ(records[0].writes.size(), 1U);
    EXPECT_EQ(records[0].writes[0].value, "0009");
    ExpectSame(records[1], added);
    ledger.reset();
    EXPECT_EQ(OpenFile(path_)->VersionFound(), LEDGER_SCHEMA_VERSION);

    // A ledger a newer program made is left alone, with the reason.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(QString::fromStdString(path_));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("UPDATE ledger_schema SET version = 99"));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const LedgerLocationParse parsed = ParseLedgerLocation(path_);
    ASSERT_TRUE(parsed.location);
    EXPECT_EQ(Ledger::Open(*parsed.location, problem), nullptr);
    EXPECT_NE(problem.find("schema version 99, newer than this program's"), std::string::npos)
        << problem;
}

TEST_F(SqliteLedger, TheDefaultLivesInTheDataFolderAndIsMadeThere) {
    const LedgerLocationParse parsed = ParseLedgerLocation("");
    ASSERT_TRUE(parsed.location);
    EXPECT_EQ(parsed.location->path, folder_.File("data") + "/m3q27-config/ledger.sqlite");
    std::string problem;
    EXPECT_TRUE(Ledger::Open(*parsed.location, problem)) << problem;
    EXPECT_TRUE(std::filesystem::exists(parsed.location->path));

    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", folder_.File("home").c_str(), 1);
    EXPECT_EQ(ParseLedgerLocation("").location->path,
              folder_.File("home") + "/.local/share/m3q27-config/ledger.sqlite");
}

TEST(LedgerLocation, APasswordIsRefusedAndLibpqOptionsPassThrough) {
    struct Case {
        std::string text;
        // Empty: accepted.
        std::string problem;
    };
    for (const Case& c : {
             Case{"postgresql://station:s3cret@db.example/ledger", "holds a password"},
             Case{"postgres://station:@db.example/ledger", "holds a password"},
             Case{"postgresql://db.example/ledger?password=s3cret", "holds a password"},
             Case{"postgresql://db.example/ledger?sslmode=verify-full&sslrootcert=/etc/ca.pem", ""},
             Case{"postgresql:///ledger?service=station", ""},
             Case{"postgresql://db.example/ledger?fallback=1", "not a libpq connection option"},
             Case{"postgresql://db.example/ledger?application_name=a%20b", "without blanks"},
             Case{"mysql://db.example/ledger", "neither postgresql"},
         }) {
        SCOPED_TRACE(c.text);
        const LedgerLocationParse parsed = ParseLedgerLocation(c.text);
        if (c.problem.empty()) {
            EXPECT_TRUE(parsed.location) << parsed.problem;
            continue;
        }
        EXPECT_FALSE(parsed.location);
        EXPECT_NE(parsed.problem.find(c.problem), std::string::npos) << parsed.problem;
        // The password itself is never repeated.
        EXPECT_EQ(parsed.problem.find("s3cret"), std::string::npos) << parsed.problem;
    }
    const LedgerLocation tls =
        *ParseLedgerLocation(
             "postgresql://station@db.example:5433/ledger?sslmode=verify-full&sslrootcert=/ca.pem")
             .location;
    EXPECT_EQ(tls.kind, LedgerLocation::Kind::POSTGRESQL);
    EXPECT_EQ(tls.host, "db.example");
    EXPECT_EQ(tls.port, 5433);
    EXPECT_EQ(tls.database, "ledger");
    EXPECT_EQ(tls.user, "station");
    EXPECT_EQ(tls.options, "sslmode=verify-full;sslrootcert=/ca.pem;connect_timeout=10");
    EXPECT_EQ(tls.shown,
              "postgresql://station@db.example:5433/ledger?sslmode=verify-full&sslrootcert=/"
              "ca.pem&connect_timeout=10");
    EXPECT_EQ(ParseLedgerLocation("postgresql:///ledger?connect_timeout=3").location->options,
              "connect_timeout=3");
}

TEST(LedgerLocation, SinceTakesAUtcTimeInIsoForm) {
    struct Case {
        std::string given;
        std::string normal;  // empty: refused
    };
    for (const Case& c :
         {Case{"2027-01-05", "2027-01-05"}, Case{"2027-01-05 06:30", "2027-01-05T06:30"},
          Case{"2027-01-05T06:30:00Z", "2027-01-05T06:30:00"},
          Case{"2027-01-05T06:30:00.5", "2027-01-05T06:30:00.5"}, Case{"yesterday", ""},
          Case{"05/01/2027", ""}, Case{"2027-01-05T06:30'; DROP TABLE terminal_record; --", ""}}) {
        SCOPED_TRACE(c.given);
        std::string since = c.given;
        const std::optional<std::string> problem = LedgerTimeProblem(since);
        EXPECT_EQ(problem.has_value(), c.normal.empty());
        if (!problem) {
            EXPECT_EQ(since, c.normal);
        }
    }
}

TEST(LedgerSession, TheWritesOfASessionSummary) {
    const std::vector<LedgerWrite> writes = WritesOfSessionJson(
        "{\"command\": \"set\", \"status\": 3, \"writes\": [{\"key\": \"LORA ID\", \"command\": "
        "\"AT+LID\", \"value\": \"00A7\", \"outcome\": \"ok\"}, {\"key\": \"Server's Port\", "
        "\"command\": \"AT+PORT\", \"value\": \"6001\", \"outcome\": \"port lost\"}]}");
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].key, "LORA ID");
    EXPECT_EQ(writes[0].value, "00A7");
    EXPECT_EQ(writes[1].outcome, "port lost");
    EXPECT_TRUE(WritesOfSessionJson("null").empty());
    EXPECT_TRUE(WritesOfSessionJson("{\"writes\": [").empty());
}

TEST(LedgerSession, FileSha256OfTheBytes) {
    TempDir folder("sha");
    WriteFile(folder.File("abc"), "abc");
    EXPECT_EQ(FileSha256(folder.File("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileSha256(folder.File("missing")), "");
}

}  // namespace
