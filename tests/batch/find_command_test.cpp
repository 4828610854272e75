// The command line of find, and what it says before any port is opened.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_main.h"
#include "batch/command_line.h"
#include "batch/find_command.h"

namespace {

using std::chrono::milliseconds;

TEST(FindCommandLine, IsABatchCommand) {
    EXPECT_TRUE(IsBatchCommandLine(std::vector<std::string>{"find"}));
    const char* argv[] = {"m3q27-config", "find", "--json"};
    EXPECT_TRUE(IsBatchCommandLine(3, argv));
    EXPECT_FALSE(IsBatchCommandLine(std::vector<std::string>{"finder"}));
}

TEST(FindCommandLine, TakesPortsTimeOutListeningTimeLoginAndJson) {
    const FindParse plain = ParseFindCommandLine({"find"});
    EXPECT_EQ(plain.error, "");
    EXPECT_TRUE(plain.options.ports.empty());
    EXPECT_EQ(plain.options.timeout, milliseconds(60000));
    EXPECT_EQ(plain.options.listen, milliseconds(1200));
    EXPECT_FALSE(plain.options.login);
    EXPECT_FALSE(plain.options.json);

    const FindParse full =
        ParseFindCommandLine({"find", "--port", "/dev/ttyUSB0", "--port=/dev/ttyUSB1", "--timeout",
                              "2.5", "--listen", "300", "--login", "--json"});
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.options.ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(full.options.timeout, milliseconds(2500));
    EXPECT_EQ(full.options.listen, milliseconds(300));
    EXPECT_TRUE(full.options.login);
    EXPECT_TRUE(full.options.json);
}

TEST(FindCommandLine, RefusesWhatItCannotTakeWithExitStatus2) {
    const std::vector<std::vector<std::string>> bad = {
        {"find", "extra.cfg"},
        {"find", "--baud", "9600"},
        {"find", "--timeout"},
        {"find", "--timeout", "0"},
        {"find", "--timeout", "-1"},
        {"find", "--timeout", "3601"},
        {"find", "--timeout", "1", "--timeout", "2"},
        {"find", "--listen", "10"},
        {"find", "--listen", "fast"},
        {"find", "--login=yes"},
        {"find", "--port", ""},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& arg : args) {
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        EXPECT_NE(ParseFindCommandLine(args).error, "");
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunFind(args, BatchStreams{out, err}), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("usage:\n  m3q27-config find"), std::string::npos) << err.str();
    }
}

TEST(FindCommandLine, HelpNamesEveryOptionAndTheExitStatus) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunFind({"find", "--help"}, BatchStreams{out, err}), 0);
    for (const char* option :
         {"--port", "--timeout", "--login", "--listen", "--json", "exit status"}) {
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    }
    std::ostringstream all;
    EXPECT_EQ(RunBatch({"--help"}, BatchStreams{all, err}, {}), 0);
    EXPECT_NE(all.str().find(FindUsageText()), std::string::npos) << all.str();
}

}  // namespace
