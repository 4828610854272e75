// signal end to end: the real program as a child process against the terminal simulator
// answering a given sequence of signal readings.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/command_line.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace {

using m3qtest::CountOf;
using Exit = m3qtest::ProgramExit;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The line without its leading time stamp, which must be a local time with its offset.
std::string AfterTime(const std::string& line, const std::string& before,
                      const std::string& after) {
    static const std::regex TIME(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    const std::size_t start = before.size();
    const std::size_t end = line.find(after, start);
    if (line.rfind(before, 0) != 0 || end == std::string::npos ||
        !std::regex_match(line.substr(start, end - start), TIME)) {
        return "bad time stamp in: " + line;
    }
    return line.substr(end + after.size());
}

class SignalSession : public testing::Test {
protected:
    void SetUp() override {
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << M3Q_PROGRAM_DIR;
        }
        ::setenv("XDG_DATA_HOME", folder_.File("data").c_str(), 1);
    }
    ~SignalSession() override { ::unsetenv("XDG_DATA_HOME"); }

    void StartSimulator(const std::string& readings) {
        sim_ = std::make_unique<m3qtest::LoggingSimulator>(
            std::vector<std::string>{"--csq", readings});
        ASSERT_FALSE(sim_->Device().empty());
    }

    TempDir folder_{"batch-signal"};
    std::unique_ptr<m3qtest::LoggingSimulator> sim_;
    m3qtest::ProgramRun runner_{folder_.Path(), std::chrono::minutes(2)};
};

TEST_F(SignalSession, PrintsOneJsonObjectASampleAndLeavesSettingsMode) {
    StartSimulator("10,20,31,99,+CSQ: 5");
    const Exit exit = runner_.Run(
        {"signal", "--port", sim_->Device(), "--count", "5", "--interval", "0.2", "--json"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    const std::vector<std::string> expected = {
        R"(, "rssi": 10, "dbm": -93, "ber": 99})",
        R"(, "rssi": 20, "dbm": -73, "ber": 99})",
        R"(, "rssi": 31, "dbm": -51, "ber": 99})",
        R"(, "rssi": 99, "dbm": null, "ber": 99})",
        R"(, "rssi": null, "dbm": null, "ber": null, "answer": "+CSQ: 5", "error": "unknown format"})",
    };
    const std::vector<std::string> lines = Lines(exit.out);
    ASSERT_EQ(lines.size(), expected.size()) << exit.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(AfterTime(lines[i], R"({"time": ")", "\""), expected[i]);
    }
    const std::string received = sim_->Received();
    EXPECT_EQ(CountOf(received, "At+CSQ"), 5);
    EXPECT_EQ(CountOf(received, "at+quit"), 1);
    EXPECT_NE(exit.err.find("left settings mode"), std::string::npos) << exit.err;
}

TEST_F(SignalSession, PrintsALineOfTextASample) {
    StartSimulator("0,15,99,45:3");
    const Exit exit =
        runner_.Run({"signal", "--port", sim_->Device(), "--count", "4", "--interval", "0.1"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    const std::vector<std::string> expected = {
        "rssi 0  ber 99  <= -113 dBm  poor",
        "rssi 15  ber 99  -83 dBm  fair",
        "rssi 99  ber 99  unknown",
        "unknown format: +CSQ: 45,3",
    };
    const std::vector<std::string> lines = Lines(exit.out);
    ASSERT_EQ(lines.size(), expected.size()) << exit.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(AfterTime(lines[i], "", "  "), expected[i]);
    }
}

TEST_F(SignalSession, RunsUntilCtrlCAndThenLeavesSettingsMode) {
    StartSimulator("20");
    const pid_t child =
        runner_.Start({"signal", "--port", sim_->Device(), "--interval", "0.2", "--json"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (CountOf(sim_->Received(), "At+CSQ") < 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(CountOf(sim_->Received(), "At+CSQ"), 3);
    ASSERT_EQ(::kill(child, SIGINT), 0);
    const Exit exit = runner_.Finish(child);
    // Ctrl-C is how this run ends: no failure, once the terminal has quit.
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(CountOf(sim_->Received(), "at+quit"), 1);
    EXPECT_NE(exit.err.find("stopped on SIGINT"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("left settings mode"), std::string::npos) << exit.err;
    const std::vector<std::string> lines = Lines(exit.out);
    EXPECT_GE(lines.size(), 3u) << exit.out;
    for (const std::string& line : lines) {
        EXPECT_EQ(AfterTime(line, R"({"time": ")", "\""),
                  R"(, "rssi": 20, "dbm": -73, "ber": 99})");
    }
}

TEST(SignalCommandLine, TakesItsOptionsAndRefusesWhatDoesNotFit) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of it; empty: accepted
        int count;
        long intervalMs;
    };
    const Case cases[] = {
        {{"signal", "--port", "/dev/x"}, "", 0, 1000},
        {{"signal", "--port", "/dev/x", "--count", "3", "--interval", "2.5"}, "", 3, 2500},
        {{"signal", "--port", "/dev/x", "--interval=0.1", "--json"}, "", 0, 100},
        {{"signal"}, "needs the terminal's port", 0, 0},
        {{"signal", "--port", "/dev/x", "--count", "0"}, "not a number of samples", 0, 0},
        {{"signal", "--port", "/dev/x", "--count", "-2"}, "not a number of samples", 0, 0},
        {{"signal", "--port", "/dev/x", "--interval", "0.05"}, "not a time between", 0, 0},
        {{"signal", "--port", "/dev/x", "out.cfg"}, "signal takes no file", 0, 0},
        {{"signal", "--port", "/dev/x", "--dry-run"}, "--dry-run belongs to apply", 0, 0},
        {{"backup", "--port", "/dev/x", "--count", "3", "a.cfg"},
         "--count belongs to signal",
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const BatchParse parsed = ParseBatchCommandLine(c.args);
        if (*c.error == '\0') {
            ASSERT_EQ(parsed.error, "");
            EXPECT_EQ(parsed.options.command, BatchCommand::SIGNAL);
            EXPECT_EQ(parsed.options.count, c.count);
            EXPECT_EQ(parsed.options.interval.count(), c.intervalMs);
        } else {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        }
    }
    EXPECT_TRUE(IsBatchCommandLine(std::vector<std::string>{"signal", "--port", "/dev/x"}));
}

}  // namespace
