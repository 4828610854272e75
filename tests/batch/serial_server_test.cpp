// The batch commands and the station against terminals behind a real ser2net: the real program
// as a child process, the simulator on a pseudo-terminal, ser2net serving it over Telnet with
// the COM-Port-Control option and as a raw TCP stream.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using m3qtest::CountOf;
using m3qtest::Ser2NetServer;
using m3qtest::SimulatorDataWith;
using m3qtest::WritesIn;
using Exit = m3qtest::ProgramExit;

const std::string PROGRAM_DIR = M3Q_PROGRAM_DIR;

struct Kind {
    const char* name;
    bool rfc2217;
};
const std::vector<Kind> KINDS = {{"rfc2217", true}, {"raw tcp", false}};

class SerialServer : public testing::Test {
protected:
    void SetUp() override {
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << PROGRAM_DIR;
        }
        if (Ser2NetServer::Program().empty()) {
            GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
        }
        ::setenv("XDG_DATA_HOME", (folder_.Path() / "data").c_str(), 1);
        const std::string data = SimulatorDataWith("Protocol model:", "DCTCP");
        ASSERT_FALSE(data.empty());
        WriteFile(dataFile_, data);
    }
    ~SerialServer() override { ::unsetenv("XDG_DATA_HOME"); }

    // `count` simulators, all behind one ser2net.
    void Start(std::size_t count, const std::vector<std::string>& simOptions = {}) {
        std::vector<std::string> devices;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::string> options = {"--data", dataFile_};
            options.insert(options.end(), simOptions.begin(), simOptions.end());
            sims_.push_back(std::make_unique<m3qtest::LoggingSimulator>(options));
            ASSERT_FALSE(sims_.back()->Device().empty());
            devices.push_back(sims_.back()->Device());
        }
        server_ = std::make_unique<Ser2NetServer>(devices, folder_.Path().string());
        ASSERT_TRUE(server_->Ok()) << server_->Problem();
    }
    std::string Name(const Kind& kind, std::size_t index = 0) const {
        return kind.rfc2217 ? server_->Rfc2217Name(index) : server_->TcpName(index);
    }
    Exit Run(const std::vector<std::string>& args) { return runner_.Run(args); }

    TempDir folder_{"serial-server"};
    const std::string dataFile_ = folder_.File("parameters.tsv");
    std::vector<std::unique_ptr<m3qtest::LoggingSimulator>> sims_;
    std::unique_ptr<Ser2NetServer> server_;
    m3qtest::ProgramRun runner_{folder_.Path(), std::chrono::minutes(3)};
};

TEST_F(SerialServer, BackupAndApplyWorkOverBothKinds) {
    Start(1);
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        const std::string saved = folder_.File(std::string(kind.name) + ".cfg");
        const Exit backup = Run({"backup", "--port", Name(kind), saved});
        ASSERT_EQ(backup.status, 0) << backup.err;
        EXPECT_NE(ReadFile(saved).find("\r\r\nAccess Point Name:cmnet\r\r\n"), std::string::npos);
        // A raw stream cannot set the line: said once, and only there.
        EXPECT_EQ(CountOf(backup.err, "is a raw TCP stream"), kind.rfc2217 ? 0 : 1) << backup.err;

        std::string changed = ReadFile(saved);
        const std::string from = "\r\r\nServer's Port:5001\r\r\n";
        ASSERT_NE(changed.find(from), std::string::npos);
        changed.replace(changed.find(from), from.size(), "\r\r\nServer's Port:6001\r\r\n");
        const std::string changedFile = folder_.File("changed.cfg");
        WriteFile(changedFile, changed);
        const std::size_t mark = sims_[0]->Received().size();
        const Exit apply = Run({"apply", "--login", "--port", Name(kind), changedFile});
        EXPECT_EQ(apply.status, 0) << apply.err;
        EXPECT_EQ(WritesIn(sims_[0]->Received().substr(mark)),
                  std::vector<std::string>{"AT+PORT=6001"});
        // Back as it was, for the other kind.
        EXPECT_EQ(Run({"apply", "--login", "--port", Name(kind), saved}).status, 0);
    }
}

TEST_F(SerialServer, GetAndSetWorkOverBothKinds) {
    Start(1);
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        const std::size_t mark = sims_[0]->Received().size();
        const Exit set = Run({"set", "--login", "--port", Name(kind), "LORA ID=00A7"});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(WritesIn(sims_[0]->Received().substr(mark)),
                  std::vector<std::string>{"AT+LID=00A7"});
        const Exit got = Run({"get", "--login", "--port", Name(kind), "LORA ID"});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, "LORA ID = 00A7\n") << got.err;
        EXPECT_EQ(Run({"set", "--login", "--port", Name(kind), "LORA ID=1234"}).status, 0);
    }
}

TEST_F(SerialServer, AStationOfSeveralTerminalsBehindOneServer) {
    Start(3);
    const std::string out = folder_.File("backups");
    fs::create_directory(out);
    const Exit backup =
        Run({"backup", "--port", server_->Rfc2217Name(0), "--port", server_->TcpName(1), "--port",
             server_->Rfc2217Name(2), "--out-dir", out});
    EXPECT_EQ(backup.status, 0) << backup.err;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(ReadFile(entry.path().string()).find("\r\r\nLORA ID:1234\r\r\n"),
                  std::string::npos)
            << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 3U) << backup.err;

    // The manifest names them as they are, without the by-id folder.
    const std::string site = folder_.File("site.cfg");
    ASSERT_EQ(Run({"backup", "--login", "--port", server_->Rfc2217Name(0), site}).status, 0);
    const std::string manifest = folder_.File("station.csv");
    WriteFile(manifest, "port,base,overrides\n" + server_->Rfc2217Name(0) +
                            ",site.cfg,LORA ID=00A1\n" + server_->TcpName(1) +
                            ",site.cfg,LORA ID=00A2\n" + server_->Rfc2217Name(2) +
                            ",site.cfg,LORA ID=00A3\n");
    std::vector<std::size_t> marks;
    for (const auto& sim : sims_) {
        marks.push_back(sim->Received().size());
    }
    const Exit provision = Run({"provision", "--login", manifest});
    EXPECT_EQ(provision.status, 0) << provision.err;
    const char* ids[] = {"AT+LID=00A1", "AT+LID=00A2", "AT+LID=00A3"};
    for (std::size_t i = 0; i < sims_.size(); ++i) {
        EXPECT_EQ(WritesIn(sims_[i]->Received().substr(marks[i])), std::vector<std::string>{ids[i]})
            << i;
    }
}

TEST_F(SerialServer, UnreachableServersEndTheRunWithStatusOneAndTheirReason) {
    Start(1);
    struct Case {
        std::string port;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"rfc2217://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort()),
         "refused the connection"},
        {"tcp://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort()), "refused the connection"},
        {"rfc2217://no-such-serial-server.invalid:2217", "host name is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const auto started = std::chrono::steady_clock::now();
        const Exit exit =
            Run({"backup", "--connect-timeout", "2", "--port", c.port, folder_.File("x.cfg")});
        EXPECT_EQ(exit.status, 1) << exit.err;
        EXPECT_NE(exit.err.find(c.port + ": "), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find(c.says), std::string::npos) << exit.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_FALSE(fs::exists(folder_.File("x.cfg")));
    }
}

TEST_F(SerialServer, AServerKilledMidReadoutIsALostPort) {
    // A slow line, so that the listing is still under way when the server goes.
    Start(1, {"--baud", "9600"});
    const std::string saved = folder_.File("lost.cfg");
    const pid_t child = runner_.Start({"backup", "--port", server_->Rfc2217Name(0), saved});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountOf(sims_[0]->Received(), "AT+SHOW") == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(CountOf(sims_[0]->Received(), "AT+SHOW"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_->Kill();
    const auto killed = std::chrono::steady_clock::now();
    const Exit exit = runner_.Finish(child);
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_NE(exit.err.find("lost"), std::string::npos) << exit.err;
    // At once, not after the answer wait.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(saved));
}

TEST_F(SerialServer, TheBaudRateReachesTheServersSerialLine) {
    // A terminal at 57600: reachable only when 57600 arrives on its line.
    Start(1, {"--rate", "57600"});
    const std::string saved = folder_.File("slow.cfg");
    const Exit right = Run({"backup", "--baud", "57600", "--port", server_->Rfc2217Name(0), saved});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_NE(ReadFile(saved).find("\r\r\nLORA ID:1234\r\r\n"), std::string::npos);

    const Exit wrong = Run({"backup", "--timeout", "2", "--baud", "115200", "--port",
                            server_->Rfc2217Name(0), folder_.File("fast.cfg")});
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.err.find("did not enter settings mode"), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(folder_.File("fast.cfg")));
}

}  // namespace
