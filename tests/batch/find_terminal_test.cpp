// find end to end: the real program as a child process, listening on pseudo-terminals with the
// terminal simulator, or nobody, on the other end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/silent_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"
#include "tools/dtu-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;
using m3qtest::CountOf;
using m3qtest::LoggingSimulator;
using m3qtest::SilentTerminal;

// A second a set-up is a little under the terminal's prompt period of one second plus the
// line time, so each set-up still hears one whole prompt; the tests stay short by trying only
// the first rates (115200, 9600, 57600).
const std::vector<std::string> QUICK = {"--listen", "1100"};

// A terminal that keeps booting: the search may hear its prompt at any moment.
std::vector<std::string> BootingAt(const std::string& rate) {
    return {"--rate", rate, "--prompts", "0"};
}

std::string FoundEntry(const std::string& device, int baud, const std::string& by) {
    return "{\"port\": \"" + device +
           "\", \"adapter\": \"\", \"by_id\": \"\", \"baud\": " + std::to_string(baud) +
           ", \"format\": \"8N1\", \"by\": \"" + by + "\"";
}

std::string SearchedEntry(const std::string& device, const std::string& result) {
    return "{\"port\": \"" + device + "\", \"adapter\": \"\", \"by_id\": \"\", \"result\": \"" +
           result + "\"";
}

class FindTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config and dtu-sim in " << m3qtest::ProgramDir();
        }
    }

    // `listen`: the time at each rate, in ms; QUICK's unless a test needs more.
    m3qtest::ProgramExit Find(std::vector<std::string> args, const std::string& listen = {}) {
        args.insert(args.begin(), "find");
        if (listen.empty()) {
            args.insert(args.end(), QUICK.begin(), QUICK.end());
        } else {
            args.insert(args.end(), {"--listen", listen});
        }
        return run_.Run(args);
    }

    TempDir dir_{"m3q-find"};
    m3qtest::ProgramRun run_{dir_.Path(), 60s};
};

TEST_F(FindTerminal, FindsATerminalAt57600AmongSilentPortsAndSkipsOneInUse) {
    SimProcess sim(m3qtest::SimulatorProgram(), BootingAt("57600"));
    SilentTerminal first;
    SilentTerminal second;
    SilentTerminal held;
    ASSERT_FALSE(sim.Device().empty());
    // Another program has this one open: the search must not touch it.
    const int holder = ::open(held.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const auto exit = Find({"--port", first.Device(), "--port", sim.Device(), "--port",
                            held.Device(), "--port", second.Device(), "--json", "--timeout", "20"});
    ::close(holder);
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.err.rfind("Power the terminal on now", 0), 0u) << exit.err;
    EXPECT_EQ(CountOf(exit.out, "\"by\": "), 1) << exit.out;
    EXPECT_NE(exit.out.find("{\"found\": [" + FoundEntry(sim.Device(), 57600, "prompt") + "}]"),
              std::string::npos)
        << exit.out;
    EXPECT_NE(exit.out.find(SearchedEntry(sim.Device(), "found")), std::string::npos);
    EXPECT_NE(exit.out.find(SearchedEntry(first.Device(), "not found")), std::string::npos);
    EXPECT_NE(exit.out.find(SearchedEntry(held.Device(), "skipped") + ", \"reason\": \"in use by "),
              std::string::npos)
        << exit.out;
    // Listening only: the silent ports, the one in use above all, got no byte.
    EXPECT_EQ(first.Drain(), "");
    EXPECT_EQ(second.Drain(), "");
    EXPECT_EQ(held.Drain(), "");
    EXPECT_NE(exit.err.find("listening at 9600 8N1 on 3 ports"), std::string::npos) << exit.err;
}

TEST_F(FindTerminal, ARunningTerminalReceivesNothingFromASearchWithoutLogin) {
    LoggingSimulator sim({"--running", "--rate", "57600"});
    ASSERT_FALSE(sim.Device().empty());
    const auto exit = Find({"--port", sim.Device(), "--timeout", "4"});
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_EQ(exit.out.rfind("not found: no terminal was heard on 1 port within 4 s", 0), 0u)
        << exit.out;
    EXPECT_EQ(sim.Received().size(), 0u);
}

TEST_F(FindTerminal, WithLoginARunningTerminalIsFoundAndToldToLeaveSettingsMode) {
    LoggingSimulator sim({"--running", "--rate", "57600"});
    ASSERT_FALSE(sim.Device().empty());
    const auto exit = Find({"--port", sim.Device(), "--login", "--json", "--timeout", "20"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_NE(
        exit.out.find(FoundEntry(sim.Device(), 57600, "login") + ", \"settings_left\": true}"),
        std::string::npos)
        << exit.out;
    // "+++" at 115200 and 9600 went nowhere; the one at 57600 was taken, and the quit followed.
    EXPECT_EQ(sim.Received(),
              "+++"
              "+++"
              "+++"
              "\r\nat+quit\r\n");
}

TEST_F(FindTerminal, NoiseThatSpellsThePromptWithTheHighBitSetIsNoMatch) {
    // At 600 baud, which the search never tries, every rate hears the prompt's letters with the
    // eighth bit set and without line ends.
    SimProcess sim(m3qtest::SimulatorProgram(), BootingAt("600"));
    ASSERT_FALSE(sim.Device().empty());
    const auto exit = Find({"--port", sim.Device(), "--timeout", "4"});
    EXPECT_EQ(exit.status, 1) << exit.out << exit.err;
    EXPECT_EQ(exit.out.rfind("not found: ", 0), 0u) << exit.out;
}

TEST_F(FindTerminal, TwoTerminalsOnTwoPortsAreBothReported) {
    SimProcess one(m3qtest::SimulatorProgram(), BootingAt("57600"));
    SimProcess two(m3qtest::SimulatorProgram(), BootingAt("57600"));
    SilentTerminal silent;
    ASSERT_FALSE(one.Device().empty());
    ASSERT_FALSE(two.Device().empty());
    // Once one port has found its terminal, the others finish the rate they listen at: long
    // enough for two of the prompts, which come about once a second, on a slow machine too.
    const auto exit = Find({"--port", one.Device(), "--port", silent.Device(), "--port",
                            two.Device(), "--timeout", "30"},
                           "2500");
    EXPECT_EQ(exit.status, 0) << exit.err;
    const std::string first = "found: " + one.Device() + " at 57600 8N1 (by its boot prompt)\n";
    const std::string second = "found: " + two.Device() + " at 57600 8N1 (by its boot prompt)\n";
    EXPECT_NE(exit.out.find(first), std::string::npos) << exit.out;
    EXPECT_NE(exit.out.find(second), std::string::npos) << exit.out;
    EXPECT_EQ(CountOf(exit.out, "found: "), 2) << exit.out;
}

TEST_F(FindTerminal, APortNoneCanListenOnIsNamedWithItsReason) {
    SilentTerminal held;
    const int holder = ::open(held.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A serial server that nothing answers for is a port like the others.
    const std::string noServer = "rfc2217://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort());
    const auto exit =
        Find({"--port", held.Device(), "--port", "/dev/no-such-port", "--port", noServer});
    ::close(holder);
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "not found: none of the 3 ports could be listened on\n");
    EXPECT_NE(exit.err.find("  skipped " + noServer + ": cannot be opened: "), std::string::npos)
        << exit.err;
    EXPECT_NE(exit.err.find("  skipped " + held.Device() + ": in use by "), std::string::npos)
        << exit.err;
    EXPECT_NE(exit.err.find("  skipped /dev/no-such-port: cannot be opened: "), std::string::npos)
        << exit.err;
    EXPECT_EQ(held.Drain(), "");
}

TEST_F(FindTerminal, ATerminalBehindAnRfc2217ServerIsFoundAt57600) {
    if (m3qtest::Ser2NetServer::Program().empty()) {
        GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
    }
    SimProcess sim(m3qtest::SimulatorProgram(), BootingAt("57600"));
    ASSERT_FALSE(sim.Device().empty());
    const m3qtest::Ser2NetServer server({sim.Device()}, dir_.Path().string());
    ASSERT_TRUE(server.Ok()) << server.Problem();
    const std::string name = server.Rfc2217Name(0);
    const auto exit = Find({"--port", name, "--json", "--timeout", "20"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    // Each set-up reached the server's serial line: heard at 57600 only, after 115200 and 9600.
    EXPECT_NE(exit.out.find("{\"found\": [" + FoundEntry(name, 57600, "prompt") + "}]"),
              std::string::npos)
        << exit.out << exit.err;
    EXPECT_NE(exit.err.find("listening at 9600 8N1 on " + name), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("the line is the server's"), std::string::npos) << exit.err;
}

TEST_F(FindTerminal, ATerminalBehindARawTcpServerIsFoundAtTheServersLine) {
    if (m3qtest::Ser2NetServer::Program().empty()) {
        GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
    }
    SimProcess sim(m3qtest::SimulatorProgram(), BootingAt("57600"));
    SilentTerminal silent;
    ASSERT_FALSE(sim.Device().empty());
    const m3qtest::Ser2NetServer server({sim.Device()}, dir_.Path().string(), "57600n81");
    ASSERT_TRUE(server.Ok()) << server.Problem();
    const std::string name = server.TcpName(0);
    const auto exit =
        Find({"--port", silent.Device(), "--port", name, "--json", "--timeout", "20"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_NE(exit.out.find("{\"found\": [{\"port\": \"" + name +
                            "\", \"adapter\": \"\", \"by_id\": \"\", \"baud\": null, "
                            "\"format\": null, \"by\": \"prompt\"}]"),
              std::string::npos)
        << exit.out << exit.err;
    EXPECT_NE(exit.out.find(SearchedEntry(silent.Device(), "not found")), std::string::npos)
        << exit.out;
    EXPECT_EQ(CountOf(exit.err, "the line is the server's"), 1) << exit.err;
    // The set-ups are tried on the local port alone.
    EXPECT_NE(exit.err.find("listening at 115200 8N1 on " + silent.Device()), std::string::npos)
        << exit.err;
    EXPECT_EQ(exit.err.find("listening at 115200 8N1 on 2 ports"), std::string::npos) << exit.err;
    EXPECT_EQ(silent.Drain(), "");

    const auto text = Find({"--port", name, "--timeout", "20"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("found: " + name + " at the server's line (by its boot prompt)\n", 0),
              0u)
        << text.out;
}

TEST_F(FindTerminal, AStopSignalEndsTheSearchAtOnce) {
    SilentTerminal silent;
    const pid_t child =
        run_.Start({"find", "--port", silent.Device(), "--timeout", "60", "--listen", "5000"});
    std::this_thread::sleep_for(700ms);
    const auto before = std::chrono::steady_clock::now();
    ::kill(child, SIGINT);
    const auto exit = run_.Finish(child);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_EQ(exit.status, 130) << exit.err;
    EXPECT_NE(exit.err.find("the search was stopped"), std::string::npos) << exit.err;
}

}  // namespace
