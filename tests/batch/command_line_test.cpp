/*
 * Checks the batch command line from raw arguments to checked options, with tables of inputs and
 * expected results. IsBatchCommandLine decides from the first argument whether the program runs
 * without its window. ParseBatchCommandLine returns a BatchParse whose error is empty on success
 * and whose options then hold the given values and the defaults. SplitCommandArgs, which tells
 * options, values and files apart by an option table, is tested with a small table of its own.
 * Names such as a.cfg are never created here, so parsing has to accept them without looking at the
 * disk.
 */
#include "batch/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Position and case both count: "show" in third place after --port still opens the window, and so
// does "Show". A bare "diff" is already a batch command line although its files are missing,
// because that mistake is for the parser to report and not a reason to open the window.
TEST(BatchCommandLineTest, OnlyAFirstArgumentThatNamesACommandLeavesTheWindow) {
    const struct {
        Args args;
        bool batch;
    } cases[] = {
        {{}, false},
        {{"--port", "/dev/ttyUSB0"}, false},
        {{"--port", "/dev/ttyUSB0", "show", "a.cfg"}, false},
        {{"--screenshot", "x.png"}, false},
        {{"Show", "a.cfg"}, false},
        {{"show", "a.cfg"}, true},
        {{"diff"}, true},
        {{"backup"}, true},
        {{"apply"}, true},
        {{"--help"}, true},
        {{"-h"}, true},
        {{"help"}, true},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the printed arguments identify the one that fails.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(IsBatchCommandLine(c.args), c.batch);
    }
}

TEST(BatchCommandLineTest, MainArgumentsAreLookedAtFromTheFirstAfterTheName) {
    // With a count of 0 the array holds only the closing null pointer, so looking at element 1
    // without checking the count would read past its end.
    const char* none[] = {nullptr};
    const char* window[] = {"m3q27-config", "--port", "/dev/ttyUSB0", nullptr};
    const char* show[] = {"m3q27-config", "show", "a.cfg", nullptr};
    // A program file that is itself called "show" must not count as the command; with a count of 1
    // there is nothing after the name.
    const char* nameOnly[] = {"show", nullptr};
    EXPECT_FALSE(IsBatchCommandLine(0, none));
    EXPECT_FALSE(IsBatchCommandLine(3, window));
    EXPECT_TRUE(IsBatchCommandLine(3, show));
    EXPECT_FALSE(IsBatchCommandLine(1, nameOnly));
}

TEST(BatchCommandLineTest, GoodCommandLinesGiveTheirOptions) {
    using namespace std::chrono_literals;
    // Holds every option, also those a row does not give, so each row pins the defaults too:
    // 115200 baud, 8N1, 30 seconds, no port, no log file and all switches off.
    struct Expected {
        BatchCommand command;
        std::string port;
        int baud;
        std::string format;
        bool login;
        bool dryRun;
        bool json;
        std::string logFile;
        std::chrono::milliseconds timeout;
        Args files;
    };
    // Some rows test conversions: "7e2" comes back as "7E2", and 2.5 seconds as 2500 ms. 4000000
    // baud and 3600 seconds are the largest values accepted. In the help rows --help wins wherever
    // it stands before "--": with "--baud 0" in front there is no error and the baud rate is still
    // the default, not 0.
    const struct {
        Args args;
        Expected expected;
    } cases[] = {
        {{"show", "a.cfg"},
         {BatchCommand::SHOW, "", 115200, "8N1", false, false, false, "", 30s, {"a.cfg"}}},
        {{"show", "--json", "a.cfg"},
         {BatchCommand::SHOW, "", 115200, "8N1", false, false, true, "", 30s, {"a.cfg"}}},
        {{"diff", "a.cfg", "b.cfg", "--json"},
         {BatchCommand::DIFF, "", 115200, "8N1", false, false, true, "", 30s, {"a.cfg", "b.cfg"}}},
        {{"backup", "--port", "/dev/ttyUSB0", "out.cfg"},
         {BatchCommand::BACKUP,
          "/dev/ttyUSB0",
          115200,
          "8N1",
          false,
          false,
          false,
          "",
          30s,
          {"out.cfg"}}},
        {{"apply", "in.cfg", "--port=/dev/pts/3", "--baud", "9600", "--format", "7e2", "--login",
          "--dry-run", "--log", "comm.log", "--timeout", "2.5", "--json"},
         {BatchCommand::APPLY,
          "/dev/pts/3",
          9600,
          "7E2",
          true,
          true,
          true,
          "comm.log",
          2500ms,
          {"in.cfg"}}},
        {{"backup", "--port", "/dev/ttyACM0", "--baud=4000000", "--timeout=3600", "--format=5O1",
          "out.cfg"},
         {BatchCommand::BACKUP,
          "/dev/ttyACM0",
          4000000,
          "5O1",
          false,
          false,
          false,
          "",
          3600s,
          {"out.cfg"}}},
        // After "--" a name that starts with a dash is a file.
        {{"show", "--", "--odd.cfg"},
         {BatchCommand::SHOW, "", 115200, "8N1", false, false, false, "", 30s, {"--odd.cfg"}}},
        {{"show", "-"},
         {BatchCommand::SHOW, "", 115200, "8N1", false, false, false, "", 30s, {"-"}}},
        {{"--help"}, {BatchCommand::HELP, "", 115200, "8N1", false, false, false, "", 30s, {}}},
        {{"apply", "--baud", "0", "--help"},
         {BatchCommand::HELP, "", 115200, "8N1", false, false, false, "", 30s, {}}},
        {{"show", "-h"}, {BatchCommand::HELP, "", 115200, "8N1", false, false, false, "", 30s, {}}},
        {{"show", "--", "--help"},
         {BatchCommand::SHOW, "", 115200, "8N1", false, false, false, "", 30s, {"--help"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const BatchParse parsed = ParseBatchCommandLine(c.args);
        // Stops the whole test at the first row that fails to parse, as comparing the options of a
        // refused command line would only add misleading failures.
        ASSERT_EQ(parsed.error, "");
        const BatchOptions& o = parsed.options;
        const Expected& e = c.expected;
        EXPECT_EQ(o.command, e.command);
        EXPECT_EQ(o.port, e.port);
        EXPECT_EQ(o.baud, e.baud);
        EXPECT_EQ(o.format, e.format);
        EXPECT_EQ(o.login, e.login);
        EXPECT_EQ(o.dryRun, e.dryRun);
        EXPECT_EQ(o.json, e.json);
        EXPECT_EQ(o.logFile, e.logFile);
        EXPECT_EQ(o.timeout, e.timeout);
        EXPECT_EQ(o.files, e.files);
    }
}

TEST(CommandArgsTest, SplitsByTheCommandsOptionTable) {
    // The flag after each name says whether the option takes a value: --port does and --json does
    // not.
    constexpr OptionSpec OPTIONS[] = {{"--port", true}, {"--json", false}};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Each argument as "option=value", "option!problem" or "file".
        std::vector<std::string> split;
    };
    // Turns each CommandArg into one text so that a whole split can be compared at once. The order
    // of the tests matters: a file is shown bare, then a problem takes precedence over a value. An
    // option without a value still gets its equals sign, so "--json=" is the option while "--json"
    // is a file that came after "--".
    const auto shown = [](const std::vector<CommandArg>& split) {
        std::vector<std::string> texts;
        for (const CommandArg& arg : split) {
            texts.push_back(!arg.isOption ? arg.text
                            : arg.problem ? arg.text + "!" + *arg.problem
                                          : arg.text + "=" + arg.value);
        }
        return texts;
    };
    // The first entry of args is the command itself and never shows up in the split. An option
    // that needs a value takes the next argument whatever it looks like, so "--port --json" gives
    // the value "--json". A problem ends the split: after "--baud" the 9600 is not listed, and
    // after "--json=yes" neither is a.cfg.
    for (const Case& c : std::vector<Case>{
             {"value after a blank or an equals sign",
              {"cmd", "--port", "/dev/a", "--port=/dev/b", "--json"},
              {"--port=/dev/a", "--port=/dev/b", "--json="}},
             {"a value that looks like an option", {"cmd", "--port", "--json"}, {"--port=--json"}},
             {"an empty value", {"cmd", "--port=", "x"}, {"--port=", "x"}},
             {"files, a lone dash and everything after --",
              {"cmd", "a.cfg", "-", "--", "--json", "--port"},
              {"a.cfg", "-", "--json", "--port"}},
             {"a missing value", {"cmd", "--port"}, {"--port!--port needs a value"}},
             {"a value given to a flag",
              {"cmd", "--json=yes", "a.cfg"},
              {"--json!--json takes no value"}},
             {"an unknown option ends the split",
              {"cmd", "b.cfg", "--baud", "9600"},
              {"b.cfg", "--baud!unknown option \"--baud\" for cmd"}},
             {"nothing after the command", {"cmd"}, {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(SplitCommandArgs(c.args, "cmd", OPTIONS)), c.split);
    }
}

// The three settings are read from the accepted format, in which the letter has been made a
// capital: "7o2" gives 7, 'O' and 2, so code that uses Parity() sees capitals even when the user
// typed a small letter.
TEST(BatchCommandLineTest, FormatSplitsIntoTheLineSettings) {
    const BatchParse parsed =
        ParseBatchCommandLine({"apply", "--port", "/dev/x", "--format", "7o2", "a.cfg"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.DataBits(), 7);
    EXPECT_EQ(parsed.options.Parity(), 'O');
    EXPECT_EQ(parsed.options.StopBits(), 2);
}

TEST(BatchCommandLineTest, BadCommandLinesSayWhatIsWrong) {
    // Several rows sit just past a limit, such as 4000001 baud. 99999999999 does not fit a 32-bit
    // integer and must be refused, not wrapped into some valid rate. The timeout 3600.0000000001
    // must be compared with the limit before it is rounded to milliseconds, since rounding would
    // give exactly 3600000 ms and let it through. {"apply", "--port"} lacks its file as well, but
    // the missing value is what gets reported.
    const struct {
        Args args;
        // A part of the message that tells the technician what to fix.
        std::string says;
    } cases[] = {
        {{"show"}, "show needs one configuration file"},
        {{"show", "a.cfg", "b.cfg"}, "\"b.cfg\" is one too many"},
        {{"diff", "a.cfg"}, "diff needs two configuration files"},
        {{"diff", "a.cfg", "b.cfg", "c.cfg"}, "\"c.cfg\" is one too many"},
        {{"backup", "--port", "/dev/ttyUSB0"}, "backup needs the file to write"},
        {{"apply", "a.cfg"}, "apply needs the terminal's port: --port PATH"},
        {{"backup", "out.cfg"}, "backup needs the terminal's port"},
        {{"apply", "--port"}, "--port needs a value"},
        {{"apply", "--port", "", "a.cfg"}, "--port needs a device path"},
        {{"apply", "--port", "/dev/a", "--port", "/dev/b", "a.cfg"}, "--port is given twice"},
        {{"show", "--verbose", "a.cfg"}, "unknown option \"--verbose\" for show"},
        {{"apply", "--port", "/dev/a", "--bogus", "a.cfg"}, "unknown option \"--bogus\""},
        {{"show", "--port", "/dev/a", "a.cfg"}, "show reads files only and takes no --port"},
        {{"diff", "--baud", "9600", "a.cfg", "b.cfg"}, "takes no --baud"},
        {{"backup", "--port", "/dev/a", "--dry-run", "o.cfg"}, "--dry-run belongs to apply"},
        {{"apply", "--port", "/dev/a", "--baud", "0", "a.cfg"}, "--baud \"0\" is not a baud rate"},
        {{"apply", "--port", "/dev/a", "--baud", "abc", "a.cfg"}, "--baud \"abc\" is not"},
        {{"apply", "--port", "/dev/a", "--baud", "-9600", "a.cfg"}, "--baud \"-9600\" is not"},
        {{"apply", "--port", "/dev/a", "--baud", "9600x", "a.cfg"}, "--baud \"9600x\" is not"},
        {{"apply", "--port", "/dev/a", "--baud", "4000001", "a.cfg"}, "from 1 to 4000000"},
        {{"apply", "--port", "/dev/a", "--baud", "99999999999", "a.cfg"}, "is not a baud rate"},
        {{"apply", "--port", "/dev/a", "--format", "7X1", "a.cfg"},
         "--format \"7X1\" is not a character format"},
        {{"apply", "--port", "/dev/a", "--format", "9N1", "a.cfg"}, "\"9N1\" is not"},
        {{"apply", "--port", "/dev/a", "--format", "8N3", "a.cfg"}, "\"8N3\" is not"},
        {{"apply", "--port", "/dev/a", "--format", "8N", "a.cfg"}, "\"8N\" is not"},
        {{"apply", "--port", "/dev/a", "--format", "8N1.5", "a.cfg"}, "\"8N1.5\" is not"},
        {{"apply", "--port", "/dev/a", "--timeout", "0", "a.cfg"}, "--timeout \"0\" is not"},
        {{"apply", "--port", "/dev/a", "--timeout", "-3", "a.cfg"}, "--timeout \"-3\" is not"},
        {{"apply", "--port", "/dev/a", "--timeout", "1e3", "a.cfg"}, "--timeout \"1e3\" is not"},
        {{"apply", "--port", "/dev/a", "--timeout", "5.", "a.cfg"}, "--timeout \"5.\" is not"},
        {{"apply", "--port", "/dev/a", "--timeout", "3601", "a.cfg"}, "up to 3600"},
        {{"apply", "--port", "/dev/a", "--timeout", "3600.0001", "a.cfg"}, "up to 3600"},
        {{"apply", "--port", "/dev/a", "--timeout", "3600.0000000001", "a.cfg"}, "up to 3600"},
        {{"apply", "--port", "/dev/a", "--timeout", "soon", "a.cfg"}, "\"soon\" is not a time"},
        {{"apply", "--port", "/dev/a", "--log", "", "a.cfg"}, "--log needs a file name"},
        {{"apply", "--port", "/dev/a", "--log", "-", "--json", "a.cfg"}, "where --json writes"},
        {{"apply", "--port", "/dev/a", "--log=-", "--dry-run", "a.cfg"}, "where --dry-run writes"},
        {{"apply", "--port", "/dev/a", "--json=yes", "a.cfg"}, "--json takes no value"},
        {{"show", ""}, "an empty file name"},
        {{"help", "show"}, "takes nothing after it"},
        {{"frobnicate"}, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const BatchParse parsed = ParseBatchCommandLine(c.args);
        // Looks for a part of the message only, so the rest of the wording may change. A command
        // line that is wrongly accepted fails here too, because its error is empty and the part
        // cannot be found in it.
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

TEST(BatchCommandLineTest, UsageNamesEveryCommandAndOption) {
    const std::string usage = BatchUsageText();
    // This list is kept by hand: a new command or option is checked only after its word has been
    // added here. Only the presence of each word is tested, not its place or explanation.
    for (const char* word :
         {"[--port PATH]...", "--version", "backup", "apply", "show", "diff", "--baud", "--format",
          "--login", "--dry-run", "--log", "--timeout", "--json", "exit status"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
    // The closing line feed is part of the text, so a caller can print it as it stands and the
    // shell prompt still starts on a new line.
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
