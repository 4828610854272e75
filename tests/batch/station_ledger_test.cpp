// The station's ledger end to end: the real program as a child process against several
// simulators, each with its own Modem's ID number, writing to an SQLite file or to a
// PostgreSQL server the test starts.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/postgres_server.h"
#include "tests/support/program_run.h"
#include "tests/support/silent_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using m3qtest::SimulatorDataWith;
using m3qtest::WritesIn;
using Exit = m3qtest::ProgramExit;

std::vector<QJsonObject> JsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(start, end - start)));
        EXPECT_TRUE(document.isObject()) << text.substr(start, end - start);
        objects.push_back(document.object());
        start = end + 1;
    }
    return objects;
}

std::string Text(const QJsonObject& object, const char* key) {
    return object.value(key).toString().toStdString();
}

bool Until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class StationLedger : public testing::Test {
protected:
    void SetUp() override {
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << m3qtest::ProgramDir();
        }
        // The spool and the default ledger of this test's own.
        ::setenv("XDG_DATA_HOME", folder_.File("data").c_str(), 1);
        ::setenv("USER", "station-tester", 1);
    }

    // A simulator whose unit has Modem's ID number `modemId`.
    m3qtest::LoggingSimulator& Unit(const std::string& modemId,
                                    std::vector<std::string> options = {}) {
        const std::string data = SimulatorDataWith("Modem's ID number:", modemId);
        EXPECT_FALSE(data.empty());
        const std::string file = folder_.File("unit-" + modemId + ".tsv");
        WriteFile(file, data);
        options.insert(options.begin(), {"--data", file});
        sims_.push_back(std::make_unique<m3qtest::LoggingSimulator>(options));
        EXPECT_FALSE(sims_.back()->Device().empty());
        return *sims_.back();
    }

    // A manifest giving each unit its own LoRa ID on top of one site file.
    std::string Manifest(const std::string& name, const std::vector<std::string>& units) {
        if (!fs::exists(folder_.File("site.cfg"))) {
            const Exit backup = Run({"backup", "--port", units.front(), folder_.File("site.cfg")});
            EXPECT_EQ(backup.status, 0) << backup.err;
            // A site file holds the site's values, not one unit's identity.
            std::string site = ReadFile(folder_.File("site.cfg"));
            const std::size_t line = site.find("Modem's ID number:");
            EXPECT_NE(line, std::string::npos);
            site.erase(line, site.find('\n', line) + 1 - line);
            WriteFile(folder_.File("site.cfg"), site);
        }
        std::string text = "port,base,overrides\n";
        int n = 0;
        for (const std::string& unit : units) {
            text += unit + ",site.cfg,LORA ID=00A" + std::to_string(++n) + "\n";
        }
        WriteFile(folder_.File(name), text);
        return folder_.File(name);
    }

    Exit Run(const std::vector<std::string>& args) { return runner_.Run(args); }

    // The ledger's records, as its export prints them.
    std::vector<QJsonObject> Records(const std::string& ledger,
                                     const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"ledger", "--json", "--ledger", ledger};
        args.insert(args.end(), more.begin(), more.end());
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 0) << exit.err;
        return JsonLines(exit.out);
    }

    TempDir folder_{"station-ledger"};
    std::vector<std::unique_ptr<m3qtest::LoggingSimulator>> sims_;
    m3qtest::ProgramRun runner_{folder_.Path(), std::chrono::minutes(3)};
};

TEST_F(StationLedger, AStationKilledMidwayHasEveryFinishedUnitInTheLedgerAndTheReport) {
    const m3qtest::LoggingSimulator& a = Unit("13800000011");
    const m3qtest::LoggingSimulator& b = Unit("13800000012");
    const m3qtest::LoggingSimulator& c = Unit("13800000013");
    // Still reading when the station is killed.
    const m3qtest::LoggingSimulator& slow = Unit("13800000014", {"--fault", "no-answer:AT+SHOW"});
    const std::string manifest =
        Manifest("rack.csv", {a.Device(), b.Device(), c.Device(), slow.Device()});
    const std::string ledger = folder_.File("ledger.sqlite");
    fs::create_directory(folder_.File("out"));

    const std::string out = folder_.File("report.jsonl");
    const std::string err = folder_.File("report.err");
    const pid_t station = m3qtest::StartWithoutDisplay(
        {runner_.program, "provision", "--json", "--timeout", "60", "--ledger", ledger, "--out-dir",
         folder_.File("out"), manifest},
        out, err, {"QT_QPA_PLATFORM"});
    ASSERT_GT(station, 0);
    const auto lines = [&] {
        const std::string text = ReadFile(out);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const bool threeDone = Until([&] { return lines() >= 3; }, std::chrono::seconds(90));
    ASSERT_EQ(::kill(station, SIGKILL), 0);
    const m3qtest::ChildExit killed =
        m3qtest::WaitForChild(station, out, err, std::chrono::seconds(30));
    ASSERT_TRUE(threeDone) << killed.err;
    EXPECT_EQ(killed.signal, SIGKILL);

    // The report: one whole line per finished unit, the slow one not among them.
    std::set<std::string> reported;
    for (const QJsonObject& object : JsonLines(killed.out)) {
        reported.insert(Text(object, "port"));
        EXPECT_EQ(object.value("status").toInt(), 0) << Text(object, "port");
    }
    EXPECT_EQ(reported, (std::set<std::string>{a.Device(), b.Device(), c.Device()}));

    // The ledger: the same units, each with its own identity and its write.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {a.Device(), {"13800000011", "00A1"}},
        {b.Device(), {"13800000012", "00A2"}},
        {c.Device(), {"13800000013", "00A3"}}};
    std::set<std::string> recorded;
    for (const QJsonObject& record : Records(ledger)) {
        const std::string port = Text(record, "port");
        SCOPED_TRACE(port);
        recorded.insert(port);
        ASSERT_TRUE(expected.contains(port));
        EXPECT_EQ(record.value("status").toInt(), 0);
        EXPECT_EQ(Text(record, "command"), "provision");
        EXPECT_EQ(Text(record, "operator"), "station-tester");
        EXPECT_FALSE(Text(record, "station").empty());
        EXPECT_EQ(record.value("before").toObject().value("Modem's ID number").toString(),
                  QString::fromStdString(expected.at(port).first));
        EXPECT_EQ(record.value("before").toObject().value("Device Type").toString(), "M3Q27-L");
        EXPECT_EQ(Text(record, "base"), folder_.File("site.cfg"));
        EXPECT_EQ(Text(record, "base_sha256").size(), 64U);
        const QJsonArray writes = record.value("writes").toArray();
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0].toObject().value("value").toString(),
                  QString::fromStdString(expected.at(port).second));
        EXPECT_EQ(writes[0].toObject().value("outcome").toString(), "ok");
        // Before: the unit as read; after: with the confirmed write.
        EXPECT_NE(Text(record, "readout_before").find("LORA ID:1234"), std::string::npos);
        EXPECT_NE(Text(record, "readout_after").find("LORA ID:" + expected.at(port).second),
                  std::string::npos);
    }
    EXPECT_EQ(recorded, reported);
    // The terminals in flight were not touched by a write.
    EXPECT_EQ(WritesIn(slow.Received()), std::vector<std::string>{});
}

TEST_F(StationLedger, ALedgerThatCannotBeUsedStopsTheRunBeforeAnyTerminalIsTouched) {
    const m3qtest::LoggingSimulator& unit = Unit("13800000021");
    const std::string manifest = Manifest("one.csv", {unit.Device()});
    const std::size_t mark = unit.Received().size();
    fs::create_directory(folder_.File("not-a-folder-parent"));
    WriteFile(folder_.File("a-file"), "x");
    struct Case {
        std::string ledger;
        std::string reason;
    };
    // A port nobody listens on: a fresh socket's, closed again.
    const std::string closed = "postgresql://ledger@127.0.0.1:1/ledger?connect_timeout=3";
    for (const Case& c : {Case{closed, "cannot open the ledger postgresql://ledger@127.0.0.1:1/"},
                          Case{"postgresql://ledger:Hunter2@127.0.0.1/ledger", "holds a password"},
                          Case{folder_.File("a-file") + "/ledger.sqlite", "cannot open the ledger"},
                          Case{"ftp://example/ledger", "neither postgresql"}}) {
        SCOPED_TRACE(c.ledger);
        const Exit exit = Run({"provision", "--ledger", c.ledger, manifest});
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.err.find(c.reason), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("no terminal was touched"), std::string::npos) << exit.err;
        EXPECT_EQ(exit.err.find("Hunter2"), std::string::npos) << exit.err;
        EXPECT_EQ(unit.Received().size(), mark);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_.Path())) {
            EXPECT_FALSE(entry.path().string().ends_with(".before.cfg")) << entry.path();
        }
    }
    // The one-terminal commands keep no ledger and say so.
    const Exit set =
        Run({"set", "--ledger", folder_.File("l.sqlite"), "--port", unit.Device(), "LORA ID=0001"});
    EXPECT_EQ(set.status, 2);
    EXPECT_NE(set.err.find("--ledger and --operator belong to the station's runs"),
              std::string::npos)
        << set.err;
}

TEST_F(StationLedger, ARerunKeepsEarlierReadoutsAndAnUnreachedTerminalHasNoAppliedFile) {
    const m3qtest::LoggingSimulator& unit = Unit("13800000031");
    // Never answers: switched off.
    const m3qtest::SilentTerminal silent;
    const std::string manifest = Manifest("two.csv", {unit.Device(), silent.Device()});
    const std::string out = folder_.File("readouts");
    fs::create_directory(out);
    const std::string ledger = folder_.File("ledger.sqlite");
    for (int run = 0; run < 2; ++run) {
        const Exit exit = Run({"provision", "--timeout", "2", "--json", "--ledger", ledger,
                               "--out-dir", out, manifest});
        EXPECT_EQ(exit.status, 1) << exit.err;
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    const std::string name = fs::path(unit.Device()).parent_path().filename().string() + "-" +
                             fs::path(unit.Device()).filename().string();
    // The first run's files by the plain names, the second's with its time; nothing for the
    // terminal that never gave its readout.
    ASSERT_EQ(files.size(), 4U) << testing::PrintToString(files);
    EXPECT_EQ(files[2], name + ".applied.cfg");
    EXPECT_EQ(files[3], name + ".before.cfg");
    // NAME.20270105T063000Z.applied.cfg and .before.cfg
    const std::string stamp = files[1].substr(name.size() + 1, 16);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}T\d{6}Z)"))) << files[1];
    EXPECT_EQ(files[0], name + "." + stamp + ".applied.cfg");
    EXPECT_EQ(files[1], name + "." + stamp + ".before.cfg");
    EXPECT_NE(ReadFile(out + "/" + files[1]).find("LORA ID:00A1"), std::string::npos)
        << "the second run read what the first had written";
    EXPECT_NE(ReadFile(out + "/" + files[3]).find("LORA ID:1234"), std::string::npos);

    // Both runs of both units are in the ledger; the unreached one without a readout.
    const std::vector<QJsonObject> records = Records(ledger, {"--terminal", silent.Device()});
    ASSERT_EQ(records.size(), 2U);
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record.value("status").toInt(), 1);
        EXPECT_TRUE(record.value("readout_before").isNull());
        EXPECT_FALSE(Text(record, "error").empty());
    }
    EXPECT_EQ(Records(ledger, {"--terminal", "13800000031"}).size(), 2U);
    EXPECT_EQ(Records(ledger, {"--since", "2999-01-01"}).size(), 0U);
    const Exit csv = Run({"ledger", "--csv", "--ledger", ledger, "--terminal", unit.Device()});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;
    // apply of several terminals keeps no readout of its own: the one kept in the history
    // gives the identity.
    const Exit apply = Run({"apply", "--timeout", "2", "--ledger", ledger, "--port", unit.Device(),
                            "--port", silent.Device(), folder_.File("site.cfg")});
    EXPECT_EQ(apply.status, 1) << apply.err;
    const std::vector<QJsonObject> applied = Records(ledger, {"--terminal", unit.Device()});
    ASSERT_EQ(applied.size(), 3U);
    EXPECT_EQ(Text(applied.back(), "command"), "apply");
    EXPECT_EQ(applied.back().value("before").toObject().value("Modem's ID number").toString(),
              "13800000031");
    EXPECT_EQ(Text(applied.back(), "base"), folder_.File("site.cfg"));
    EXPECT_NE(Text(applied.back(), "readout_before").find("LORA ID:00A1"), std::string::npos);

    const Exit bad = Run({"ledger", "--ledger", ledger, "--since", "last week"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("is not a UTC time"), std::string::npos) << bad.err;
}

class StationOnPostgres : public StationLedger {
protected:
    void SetUp() override {
        StationLedger::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (m3qtest::PostgresServer::BinFolder().empty()) {
            GTEST_SKIP() << "PostgreSQL is not installed (/usr/lib/postgresql/*/bin)";
        }
        server_ = std::make_unique<m3qtest::PostgresServer>();
        ASSERT_EQ(server_->Problem(), "");
    }

    std::unique_ptr<m3qtest::PostgresServer> server_;
};

TEST_F(StationOnPostgres, TwoStationsWriteToOneLedgerAtOnce) {
    const m3qtest::LoggingSimulator& a = Unit("13800000041");
    const m3qtest::LoggingSimulator& b = Unit("13800000042");
    const m3qtest::LoggingSimulator& c = Unit("13800000043");
    const m3qtest::LoggingSimulator& d = Unit("13800000044");
    const std::string first = Manifest("first.csv", {a.Device(), b.Device()});
    const std::string second = Manifest("second.csv", {c.Device(), d.Device()});
    const std::string url = server_->Url();
    fs::create_directories(folder_.File("first"));
    fs::create_directories(folder_.File("second"));
    // Both start together: the new ledger's schema is made once, both stations' records go in.
    const auto start = [&](const std::string& manifest, const std::string& who) {
        return m3qtest::StartWithoutDisplay(
            {runner_.program, "provision", "--ledger", url, "--operator", who, "--out-dir",
             folder_.File(who), manifest},
            folder_.File(who + ".out"), folder_.File(who + ".err"), {"QT_QPA_PLATFORM"});
    };
    const pid_t one = start(first, "first");
    const pid_t two = start(second, "second");
    const m3qtest::ChildExit oneExit = m3qtest::WaitForChild(
        one, folder_.File("first.out"), folder_.File("first.err"), std::chrono::minutes(2));
    const m3qtest::ChildExit twoExit = m3qtest::WaitForChild(
        two, folder_.File("second.out"), folder_.File("second.err"), std::chrono::minutes(2));
    EXPECT_EQ(oneExit.status, 0) << oneExit.err;
    EXPECT_EQ(twoExit.status, 0) << twoExit.err;

    std::map<std::string, std::string> operatorOf;
    std::map<std::string, std::string> modemIdOf;
    for (const QJsonObject& record : Records(url)) {
        operatorOf[Text(record, "port")] = Text(record, "operator");
        modemIdOf[Text(record, "port")] =
            record.value("before").toObject().value("Modem's ID number").toString().toStdString();
    }
    EXPECT_EQ(operatorOf, (std::map<std::string, std::string>{{a.Device(), "first"},
                                                              {b.Device(), "first"},
                                                              {c.Device(), "second"},
                                                              {d.Device(), "second"}}));
    EXPECT_EQ(modemIdOf, (std::map<std::string, std::string>{{a.Device(), "13800000041"},
                                                             {b.Device(), "13800000042"},
                                                             {c.Device(), "13800000043"},
                                                             {d.Device(), "13800000044"}}));
}

TEST_F(StationOnPostgres, ALedgerLostMidRunIsSpooledAndTheNextRunSendsIt) {
    const m3qtest::LoggingSimulator& fast = Unit("13800000051");
    // Still trying to reach this one when the server goes.
    const m3qtest::SilentTerminal slow;
    const std::string manifest = Manifest("lost.csv", {fast.Device(), slow.Device()});
    const std::string url = server_->Url();
    fs::create_directories(folder_.File("out"));
    const std::string out = folder_.File("lost.out");
    const std::string err = folder_.File("lost.err");
    const pid_t station =
        m3qtest::StartWithoutDisplay({runner_.program, "provision", "--json", "--timeout", "3",
                                      "--ledger", url, "--out-dir", folder_.File("out"), manifest},
                                     out, err, {"QT_QPA_PLATFORM"});
    ASSERT_GT(station, 0);
    // The fast unit is recorded; then the server goes away while the slow one waits.
    ASSERT_TRUE(Until([&] { return ReadFile(out).find('\n') != std::string::npos; },
                      std::chrono::seconds(60)));
    ASSERT_TRUE(server_->Stop());
    const m3qtest::ChildExit lost =
        m3qtest::WaitForChild(station, out, err, std::chrono::minutes(2));
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_NE(lost.err.find("cannot take records"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("sent on the next run"), std::string::npos) << lost.err;
    // Both units are in the report all the same.
    EXPECT_EQ(JsonLines(lost.out).size(), 2U) << lost.out;

    ASSERT_TRUE(server_->Start());
    const Exit next =
        Run({"backup", "--ledger", url, "--port", fast.Device(), "--out-dir", folder_.File("out")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("sent 1 record that an earlier run kept in its spool"),
              std::string::npos)
        << next.err;
    std::vector<std::pair<std::string, std::string>> records;
    for (const QJsonObject& record : Records(url)) {
        records.emplace_back(Text(record, "command"), Text(record, "port"));
    }
    EXPECT_EQ(records,
              (std::vector<std::pair<std::string, std::string>>{{"provision", fast.Device()},
                                                                {"provision", slow.Device()},
                                                                {"backup", fast.Device()}}));
}

TEST_F(StationLedger, APasswordComesThroughLibpqAndIsWrittenNowhere) {
    if (m3qtest::PostgresServer::BinFolder().empty()) {
        GTEST_SKIP() << "PostgreSQL is not installed (/usr/lib/postgresql/*/bin)";
    }
    const std::string password = "Hunter2-ledger";
    const m3qtest::PostgresServer server(password);
    ASSERT_EQ(server.Problem(), "");
    const m3qtest::LoggingSimulator& unit = Unit("13800000061");
    const std::string manifest = Manifest("secret.csv", {unit.Device()});
    fs::create_directories(folder_.File("out"));
    const std::vector<std::string> run{
        "provision",         "--log",   folder_.File("session.log"), "--out-dir",
        folder_.File("out"), "--ledger"};
    const auto provision = [&](const std::string& url) {
        std::vector<std::string> args = run;
        args.push_back(url);
        args.push_back(manifest);
        return Run(args);
    };

    // Without it the server refuses, and nothing is touched.
    ::unsetenv("PGPASSWORD");
    std::size_t mark = unit.Received().size();
    const Exit refused = provision(server.Url());
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("cannot open the ledger"), std::string::npos) << refused.err;
    EXPECT_EQ(unit.Received().size(), mark);

    // PGPASSWORD, and a password file named by libpq's passfile option.
    ::setenv("PGPASSWORD", password.c_str(), 1);
    const Exit byVariable = provision(server.Url());
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(byVariable.status, 0) << byVariable.err;
    const std::string passfile = folder_.File("pgpass");
    WriteFile(passfile,
              "127.0.0.1:" + std::to_string(server.Port()) + ":*:ledger:" + password + "\n");
    ASSERT_EQ(::chmod(passfile.c_str(), 0600), 0);
    const std::string url = server.Url("sslmode=disable&passfile=" + passfile);
    const Exit byFile = provision(url);
    EXPECT_EQ(byFile.status, 0) << byFile.err;

    const Exit exported = Run({"ledger", "--json", "--ledger", url});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(JsonLines(exported.out).size(), 2U) << exported.out;
    // Not in what was printed, logged, recorded or kept.
    for (const std::string& text :
         {refused.err, byVariable.err, byVariable.out, byFile.err, exported.out,
          ReadFile(folder_.File("session.log") + "." +
                   Text(JsonLines(exported.out).front(), "name"))}) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_.Path())) {
        if (entry.is_regular_file() && entry.path() != passfile) {
            EXPECT_EQ(ReadFile(entry.path().string()).find(password), std::string::npos)
                << entry.path();
        }
    }
}

}  // namespace
