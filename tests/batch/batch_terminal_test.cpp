// backup and apply end to end: the real program run as a child process, without a display,
// against the terminal simulator on a pseudo-terminal (or a pseudo-terminal nobody answers).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batch_report.h"
#include "files/config_file.h"
#include "files/config_history.h"
#include "tests/support/child_run.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/silent_terminal.h"
#include "tests/support/small_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using m3qtest::CountOf;
using m3qtest::SilentTerminal;
using m3qtest::SimulatorDataWith;
using m3qtest::WithListedValue;
using m3qtest::WritesIn;

// PROGRAM is what the window test starts directly and what runner_.program is set back to after a
// damaged copy. PROGRAM_DIR also supplies the intact skin files from which the damaged ones are
// cut.
const std::string PROGRAM_DIR = M3Q_PROGRAM_DIR;
const std::string PROGRAM = PROGRAM_DIR + "/m3q27-config";

using Exit = m3qtest::ProgramExit;

// One edit of a saved listing, for Changed. The label is written without its colon and as the
// listing has it, which may differ from the key in the program's messages: "PPP Authentication
// User Id" in the file is "User Id" on standard error. `from` must be the whole listed value, or
// the line is not found.
struct Change {
    std::string label;
    std::string from;
    std::string to;
};

// Three shown parameters whose listing order (User Id, DNS, port) is not their key order.
const std::vector<Change> THREE_CHANGES = {
    {"PPP Authentication User Id", "card", "user7"},
    {"Dns Server's Ip", "114.114.114.114", "8.8.8.8"},
    {"Server's Port", "5001", "6001"},
};
// The writes of THREE_CHANGES, in key order ("Dns Server's Ip", "Server's Port", "User Id").
const std::vector<std::string> THREE_WRITES = {"AT+DNSSVR=8.8.8.8", "AT+PORT=6001",
                                               "AT+USERNAME=user7"};

// The tests share one pattern. They take the length of the simulator's receive log as a mark, run
// the program, and look only at what came after the mark, because earlier backups leave their own
// AT+SHOW and at+quit in the same log. The simulator is not started in SetUp, since its options
// and data file differ from test to test.
class TerminalSession : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a tree without
        // the built program gives skipped tests and not failed ones.
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << PROGRAM_DIR;
        }
        // The child inherits it: the readouts an apply keeps go into this test's folder.
        ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        // A server-connected protocol, so that the server and network pages are shown.
        const std::string data = SimulatorDataWith("Protocol model:", "DCTCP");
        // SimulatorDataWith gives an empty text when it cannot supply the data. Stopping here
        // keeps the tests from running against a terminal without parameters.
        ASSERT_FALSE(data.empty());
        WriteFile(dataFile_, data);
    }

    // Starts a terminal that lists dataFile_, so a test that changes the data must write the file
    // first. A second call builds the new simulator before the old one is destroyed by the
    // assignment; tests that want the old one gone first call sim_.reset(). The assertion returns
    // from this helper only, and the test that called it goes on.
    void StartSimulator(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--data", dataFile_});
        sim_ = std::make_unique<m3qtest::LoggingSimulator>(options);
        ASSERT_FALSE(sim_->Device().empty());
    }

    // The program with `args`; waits for it. Standard output goes to `outPath` when given.
    Exit Run(const std::vector<std::string>& args, const std::string& outPath = {}) {
        // A test gives `outPath` to send the output somewhere special, such as /dev/full, where
        // every write fails as on a full disk. Without it the tests read the output from the
        // result's `out`.
        return runner_.Run(args, outPath);
    }
    // Start and Finish are Run in two halves, for tests that send a signal while the child is
    // working. Each Start needs its Finish, which waits for the child and brings its status and
    // messages.
    pid_t Start(const std::vector<std::string>& args) { return runner_.Start(args); }
    Exit Finish(pid_t child) { return runner_.Finish(child); }

    // A backup of the simulator's terminal into `name`; its path.
    std::string Backup(const std::string& name) {
        // The backup is a full session, so it adds a readout and a quit to the receive log.
        // Callers that count commands take their mark after this call.
        std::string path = folder_.File(name);
        const Exit exit = Run({"backup", "--port", sim_->Device(), path});
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions that
        // return void. After a failed backup the path is still returned, and the test goes on with
        // its failure recorded.
        EXPECT_EQ(exit.status, 0) << exit.err;
        return path;
    }

    // A copy of the configuration file `path` with `changes` made, as `name`.
    std::string Changed(const std::string& path, const std::vector<Change>& changes,
                        const std::string& name) {
        std::string file = ReadFile(path);
        for (const Change& change : changes) {
            // The line ends on both sides are part of the search, so only a whole line matches.
            // "Server's Port:5001" is not found inside a longer label that ends in the same words,
            // nor in a line whose value is 50010.
            const std::string line = "\r\r\n" + change.label + ":" + change.from + "\r\r\n";
            const std::size_t at = file.find(line);
            // A label that is not found fails the test but does not end it. The check below is
            // still needed, as replace() at npos would throw std::out_of_range and hide the
            // message with the label.
            EXPECT_NE(at, std::string::npos) << change.label;
            if (at != std::string::npos) {
                // The value may change its length, as from "card" to "user7", because the whole
                // line is replaced. Both line ends are put back; without the second, the next
                // parameter would no longer start a line and a later change could not find it.
                file.replace(at, line.size(), "\r\r\n" + change.label + ":" + change.to + "\r\r\n");
            }
        }
        std::string changed = folder_.File(name);
        WriteFile(changed, file);
        return changed;
    }

    // `args` (a command, then its options and file) with the simulator's port: status 2 with
    // `message`, before the terminal is touched.
    void ExpectStatusTwoBeforeTheSession(std::vector<std::string> args,
                                         const std::string& message) {
        // Taken before the run so that a backup the test made earlier does not count as contact
        // with the terminal.
        const std::size_t mark = sim_->Received().size();
        // The port goes in right after the command, so args must not be empty: {"apply", "in.cfg"}
        // becomes {"apply", "--port", device, "in.cfg"}. The order of the test's own options and
        // file is kept.
        args.insert(args.begin() + 1, {"--port", sim_->Device()});
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find(message), std::string::npos) << exit.err;
        // Stricter than checking for writes: not even the key or login that opens settings mode
        // may have been sent.
        EXPECT_EQ(sim_->Received().substr(mark), "");
    }

    // The variable belongs to the test process and would outlive this fixture, so that later tests
    // and their children would see a folder that belongs to this one.
    ~TerminalSession() override { ::unsetenv("XDG_DATA_HOME"); }

    // First among the members because the paths below and runner_ are built from it. Members are
    // destroyed in reverse order, so the simulator and the runner go before the folder they use.
    TempDir folder_{"batch-terminal"};
    const std::string dataFile_ = folder_.File("parameters.tsv");
    std::string dataHome_ = folder_.File("data");
    // Where the program keeps its readouts when XDG_DATA_HOME is dataHome_. The history tests read
    // this folder directly and also compare it with the folder that "history --json" prints, so it
    // must match the program's own choice to the letter.
    std::string historyDir_ = dataHome_ + "/m3q27-config/history";
    std::unique_ptr<m3qtest::LoggingSimulator> sim_;
    // Generous: a hung child is killed, so that the test reports it instead of hanging.
    m3qtest::ProgramRun runner_{folder_.Path(), std::chrono::minutes(3)};
};

// Whether process `pid` has a handler for `signal`, from the kernel's SigCgt mask.
bool Catches(pid_t pid, int signal) {
    // The window test needs this to know when a signal may be sent: before the handler is in
    // place, the default action would simply end the child.
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The number is hexadecimal and bit n-1 stands for signal n. A mask of 4002 has bits 1
            // and 14 set, which are SIGINT (2) and SIGTERM (15). substr(7) drops "SigCgt:" and
            // leaves a tab, which stoull skips as white space.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal - 1)) & 1U) != 0;
        }
    }
    // No SigCgt line was found, so the process counts as not ready and the caller's WaitFor asks
    // again.
    return false;
}

// Waits, generously, until `ready` holds; false at the limit.
bool WaitFor(const std::function<bool()>& ready) {
    // The steady clock does not jump when the system time is set, so the limit stays two minutes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The condition is asked before the time is looked at, so one that already holds costs no
    // wait. It is called again every 20 ms and may do work of its own: the SIGHUP test collects
    // the bytes sent so far in it.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Ties the two commands together: what backup saves, apply must read back as equal to the
// terminal's own listing, down to the last parameter. One difference in reading or writing would
// show up here as an unwanted write.
TEST_F(TerminalSession, BackupThenApplyOfTheSameFileWritesNothing) {
    StartSimulator();
    const std::string saved = Backup("terminal.cfg");
    // The terminal's listing as received, each LF after a CR.
    EXPECT_NE(ReadFile(saved).find("\r\r\nAccess Point Name:cmnet\r\r\n"), std::string::npos);
    // Counted over the whole log, which is right only because the simulator is new and the backup
    // is its single session.
    EXPECT_EQ(CountOf(sim_->Received(), "at+quit"), 1) << "backup leaves settings mode";

    // The second time with "+++": after the first apply's quit the terminal is running.
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "--login" : "boot key");
        const std::size_t mark = sim_->Received().size();
        std::vector<std::string> args = {"apply", "--port", sim_->Device(), saved};
        if (login) {
            // Inserted behind the command, which has to stay the first argument.
            args.insert(args.begin() + 1, "--login");
        }
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 0) << exit.err;
        const std::string received = sim_->Received().substr(mark);
        // Exactly one way into settings mode is used in each run: "+++" goes out with --login and
        // must be absent from the boot-key run.
        EXPECT_EQ(CountOf(received, "+++"), login ? 1 : 0);
        EXPECT_EQ(CountOf(received, "AT+SHOW"), 1);
        EXPECT_EQ(WritesIn(received), std::vector<std::string>{});
        // Having nothing to write is no reason to leave early: the session must still end with one
        // quit, or the terminal would stay in settings mode.
        EXPECT_EQ(CountOf(received, "at+quit"), 1);
        EXPECT_NE(exit.err.find("nothing to write"), std::string::npos) << exit.err;
    }
}

// A terminal of a model that needs a server but reports none: the count 0 of its own backup,
// or of the readout a set of another parameter starts from, is no count anybody chose.
TEST_F(TerminalSession, ATerminalsServerCountZeroIsNotReplacedByApplyOrSet) {
    // SetUp has already written the data file; this changes one value in it and must come before
    // StartSimulator, which passes the file to the simulator.
    WriteFile(dataFile_, WithListedValue(ReadFile(dataFile_), "Total Servers:", "0"));
    StartSimulator();
    const std::string saved = Backup("terminal.cfg");
    // The precondition of the test. If the backup did not hold the 0, the two empty checks below
    // would pass without proving anything.
    ASSERT_NE(ReadFile(saved).find("\r\r\nTotal Servers:0\r\r\n"), std::string::npos);

    std::size_t mark = sim_->Received().size();
    const Exit apply = Run({"apply", "--port", sim_->Device(), saved});
    EXPECT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});

    // A new mark, so that the set is judged by its own commands. The single expected write is the
    // parameter that was asked for; a server count corrected along the way would appear as a
    // second element and fail the comparison.
    mark = sim_->Received().size();
    const Exit set = Run({"set", "--login", "--port", sim_->Device(), "Link Fail Retry Times=9"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+RETRY=9"});
}

// The path of a successful apply from end to end: the writes on the line, the progress on standard
// error, the log file, and then the terminal's state, read back by a new backup and by a second
// apply.
TEST_F(TerminalSession, ApplyWritesExactlyTheChangedParametersInKeyOrderAndTheTerminalKeepsThem) {
    StartSimulator();
    const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
    const std::string log = folder_.File("station.log");

    const std::size_t mark = sim_->Received().size();
    const Exit exit = Run({"apply", "--port", sim_->Device(), "--log", log, changed});
    EXPECT_EQ(exit.status, 0) << exit.err;
    // The lists are compared whole, so a missing, additional, repeated or swapped write fails. The
    // listing has User Id first, but the key order puts it last: DNS server, port, User Id.
    EXPECT_EQ(WritesIn(sim_->Received(), mark), THREE_WRITES);
    // Progress lines name a parameter by its key, so "PPP Authentication User Id" from the file
    // appears here as "User Id". The trailing line feed makes sure that nothing follows the OK.
    for (const char* line : {"[1/3] Dns Server's Ip = 8.8.8.8: OK\n",
                             "[2/3] Server's Port = 6001: OK\n", "[3/3] User Id = user7: OK\n"}) {
        EXPECT_NE(exit.err.find(line), std::string::npos) << line << " in\n" << exit.err;
    }
    // The communication log goes to the --log file only, byte for byte as on the line (the
    // window's pane shows escapes and time stamps; the file has neither), up to the quit.
    const std::string written = ReadFile(log);
    EXPECT_NE(written.find("AT+PORT=6001\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Access Point Name:cmnet\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("\\r"), std::string::npos) << "no escapes in the file";
    EXPECT_NE(written.find("at+quit"), std::string::npos) << written;
    // The listing belongs in the log file. Standard error must stay short enough to read the
    // progress and the outcome.
    EXPECT_EQ(exit.err.find("Access Point Name:"), std::string::npos) << exit.err;

    // The terminal now holds the file's parameters, and a second apply has nothing to do.
    const Exit same = Run({"diff", changed, Backup("after.cfg")});
    // Status 0 from diff means that the two files hold the same parameters. The second backup is a
    // fresh readout, so this checks what the terminal stored and not only what it confirmed.
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    const std::size_t again = sim_->Received().size();
    EXPECT_EQ(Run({"apply", "--port", sim_->Device(), changed}).status, 0);
    EXPECT_EQ(WritesIn(sim_->Received(), again), std::vector<std::string>{});
}

// One refused and one unanswered write go through the same checks, since both must be reported as
// failed without stopping the writes behind them.
TEST_F(TerminalSession, AFailedWriteGivesStatusThreeAndNamesTheParameter) {
    struct Case {
        const char* fault;
        WriteOutcome outcome;
    };
    for (const Case& c : {Case{"error:AT+PORT", WriteOutcome::ERROR},
                          Case{"no-answer:AT+PORT", WriteOutcome::TIMEOUT}}) {
        SCOPED_TRACE(c.fault);
        // Each round needs a fresh terminal. The round before ended with User Id set to user7,
        // while Changed looks for the old value "card" and would not find it.
        StartSimulator({"--fault", c.fault});
        const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");

        const std::size_t mark = sim_->Received().size();
        const Exit exit = Run({"apply", "--port", sim_->Device(), changed});
        EXPECT_EQ(exit.status, 3) << exit.err;
        // Every write was tried, each once, and the terminal was still told to quit.
        EXPECT_EQ(WritesIn(sim_->Received(), mark), THREE_WRITES);
        EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);
        // The summary gives the parameter, its value, the command and the kind of failure. The
        // last part comes from WriteOutcomeText, so the same expectation serves ERROR and TIMEOUT
        // and follows the program's wording.
        const std::string failed = "1 of 3 writes failed:\n  Server's Port = 6001 (AT+PORT): " +
                                   std::string(WriteOutcomeText(c.outcome)) + "\n";
        EXPECT_NE(exit.err.find(failed), std::string::npos) << exit.err;
        // The User Id is written after the port, so its OK shows that the run went on behind the
        // failed command.
        EXPECT_NE(exit.err.find("User Id = user7: OK"), std::string::npos) << exit.err;

        // Only the confirmed writes reached the terminal's settings.
        const std::string after = ReadFile(Backup("after.cfg"));
        // The port keeps its old 5001 although 6001 was sent, while the User Id written after it
        // has changed. The report is thereby compared with the terminal's real state.
        EXPECT_NE(after.find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
        EXPECT_NE(after.find("\r\r\nPPP Authentication User Id:user7\r\r\n"), std::string::npos);
    }
}

TEST_F(TerminalSession, ALateAnswerBelongsToItsOwnWriteAndTheNextWriteGetsItsOwn) {
    // The DNS write is answered at 1.1 times its wait, the port write after it is refused, and
    // the user id write is answered at 1.6 times its wait (the wait is 5 s at 115200 baud).
    StartSimulator({"--fault", "late:AT+DNSSVR:5500", "--fault", "error:AT+PORT", "--fault",
                    "late:AT+USERNAME:8000"});
    const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
    const std::size_t mark = sim_->Received().size();
    const Exit exit = Run({"apply", "--json", "--port", sim_->Device(), changed});
    EXPECT_EQ(exit.status, 3) << exit.err;
    EXPECT_EQ(WritesIn(sim_->Received(), mark), THREE_WRITES);
    for (const std::string& line :
         {std::string("[1/3] Dns Server's Ip = 8.8.8.8: answered late: OK\n"),
          std::string("[2/3] Server's Port = 6001: ERROR\n"),
          std::string("[3/3] User Id = user7: answered late: OK\n"),
          std::string("1 of 3 writes failed:\n  Server's Port = 6001 (AT+PORT): ERROR\n")}) {
        EXPECT_NE(exit.err.find(line), std::string::npos) << line << exit.err;
    }
    for (const std::string& object :
         {std::string("\"value\": \"8.8.8.8\", \"outcome\": \"late_ok\"}"),
          std::string("\"value\": \"6001\", \"outcome\": \"error\"}"),
          std::string("\"value\": \"user7\", \"outcome\": \"late_ok\"}"),
          std::string("\"failed\": [\"Server's Port\"]")}) {
        EXPECT_NE(exit.out.find(object), std::string::npos) << object << exit.out;
    }
    EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);
    EXPECT_NE(exit.out.find("\"quit\": true"), std::string::npos) << exit.out;

    // What the program reported is what the terminal holds.
    const std::string after = ReadFile(Backup("after.cfg"));
    EXPECT_NE(after.find("\r\r\nDns Server's Ip:8.8.8.8\r\r\n"), std::string::npos);
    EXPECT_NE(after.find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
    EXPECT_NE(after.find("\r\r\nPPP Authentication User Id:user7\r\r\n"), std::string::npos);
}

TEST_F(TerminalSession, AFileLineWhoseValueALoadDoesNotTakeIsNamedWithStatusFour) {
    StartSimulator();
    const std::string longApn(100, 'a');
    const std::string changed =
        Changed(Backup("before.cfg"), {{"Access Point Name", "cmnet", longApn}}, "long.cfg");
    const std::string text = ReadFile(changed);
    const std::string before = text.substr(0, text.find("Access Point Name:"));
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun);
        const std::size_t mark = sim_->Received().size();
        std::vector<std::string> args = {"apply", "--json", "--port", sim_->Device(), changed};
        if (dryRun) {
            args.push_back("--dry-run");
        }
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 4) << exit.err;
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
        const std::string reason = "line " + std::to_string(line) + " of " + changed +
                                   ": the value has 100 characters; a load takes at most 99, so "
                                   "it is not written";
        EXPECT_NE(exit.err.find("not written: Access Point Name = " + longApn + ": " + reason),
                  std::string::npos)
            << exit.err;
        EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
        EXPECT_NE(exit.out.find("{\"key\": \"Access Point Name\", \"value\": \"" + longApn +
                                "\", \"reason\": \"" + reason + "\"}"),
                  std::string::npos)
            << exit.out;
    }
}

TEST_F(TerminalSession, AListingCutOffIsCalledIncompleteWithWhatCameNotUnanswered) {
    // The readout's wait (24 s) runs out: the listing never gets its final OK.
    StartSimulator({"--fault", "cut:AT+SHOW:2000"});
    const std::string out = folder_.File("cut.cfg");
    const Exit exit = Run({"backup", "--json", "--port", sim_->Device(), out});
    EXPECT_EQ(exit.status, 1) << exit.err;
    // The echo of the command and the 2000 bytes of the listing.
    const std::string said =
        "incomplete listing (2011 bytes, no final OK) from the readout "
        "(AT+SHOW); nothing was taken from it";
    EXPECT_NE(exit.err.find("m3q27-config: " + said + "\n"), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("in time"), std::string::npos) << exit.err;
    EXPECT_NE(exit.out.find("\"error\": \"" + said + "\""), std::string::npos) << exit.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(CountOf(sim_->Received(), "at+quit"), 1);
}

// Status 4 stands for a run in which the writes that were sent succeeded but a difference remains.
// It must not be 0, since the terminal does not hold everything the file asks for.
TEST_F(TerminalSession, AValueThatCannotBeSentIsNotSentAndGivesStatusFour) {
    StartSimulator();
    // A lone CR stays in a loaded value; written, it would end the command early.
    const std::string changed =
        Changed(Backup("before.cfg"),
                {{"Access Point Name", "cmnet", "iot\rexample"}, {"Server's Port", "5001", "6001"}},
                "changed.cfg");
    const std::size_t mark = sim_->Received().size();
    const Exit exit = Run({"apply", "--port", sim_->Device(), changed});
    EXPECT_EQ(exit.status, 4) << exit.err;
    // The refused value holds back only its own parameter; the port behind it is written as usual.
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=6001"});
    // The message must show the carriage return as the two characters backslash and r. Printed
    // raw, it would move the cursor to the start of the line and garble the message on a screen.
    EXPECT_NE(exit.err.find("not written: Access Point Name = iot\\rexample: refused as unsafe"),
              std::string::npos)
        << exit.err;
    // The two counts are kept apart: one write was made and confirmed, and one difference was left
    // out. The same run must not read as a plain success.
    EXPECT_NE(exit.err.find("all 1 writes confirmed by the terminal; 1 difference is not written"),
              std::string::npos)
        << exit.err;
}

TEST_F(TerminalSession, ValuesHoldingOkNeverEndTheListingEarly) {
    // "OK" is also how the terminal ends an answer, so a reader that looks for those letters
    // anywhere would stop inside these values. One value begins with them and the other ends with
    // them, right before the line end.
    std::string data = SimulatorDataWith("Access Point Name:", "OKNET");
    // The second value is set only if the first worked, so an empty text passes through unchanged
    // and the one assertion below covers both steps.
    data = data.empty() ? data : m3qtest::WithListedValue(data, "Server's Ip:", "DOOR OK");
    ASSERT_FALSE(data.empty());
    WriteFile(dataFile_, data);
    // Paced at 115200 baud, the listing comes in many pieces and the "OK"s among the first.
    StartSimulator({"--baud", "115200"});
    const std::string saved = Backup("terminal.cfg");
    // Every parameter the terminal lists is in the file, the ones after the "OK"s too.
    const std::string file = ReadFile(saved);
    int missing = 0;
    // The expectation is taken from the simulator's own data and not from a fixed list. The labels
    // here carry their colon, so label and value are simply joined to give the line.
    for (const auto& [label, value] : m3qtest::SimulatorValuesOf(data)) {
        // The second search leaves out the line end in front, for a parameter that is not directly
        // preceded by one. The line end behind stays required in both, so a value that was cut
        // short is still found missing.
        if (file.find("\r\r\n" + label + value + "\r\r\n") == std::string::npos &&
            file.find(label + value + "\r\r\n") == std::string::npos) {
            // ADD_FAILURE does not leave the loop, so one run names all the parameters that were
            // lost and shows where the listing broke off.
            ADD_FAILURE() << "missing " << label << value;
            ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    // Read back, the same file is what the terminal holds.
    const Exit same = Run({"apply", "--port", sim_->Device(), saved});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.err.find("nothing to write"), std::string::npos) << same.err;
}

// A listing that cannot be parsed looks like one with no parameters. Taken as such, it could pass
// for "no differences" or lead to blind writes, so the apply has to end as an error with nothing
// written.
TEST_F(TerminalSession, AListingWithLineEndsTheParseCannotReadIsAnErrorAndNothingIsWritten) {
    StartSimulator();
    // The input file comes from a terminal with normal line ends, so a failure in the loop can
    // only come from the readout and not from the file.
    const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
    sim_.reset();
    for (const char* lineEnd : {"lf", "cr", "crlf-nul"}) {
        SCOPED_TRACE(lineEnd);
        StartSimulator({"--line-end", lineEnd, "--start-in-settings"});
        const std::size_t mark = sim_->Received().size();
        const Exit exit =
            Run({"apply", "--login", "--timeout", "5", "--port", sim_->Device(), changed});
        // Status 1, not 4: the session itself failed, so there is no comparison from which
        // differences could be named.
        EXPECT_EQ(exit.status, 1) << exit.err;
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
        // Both phrases of a good ending must be absent, as either one would tell the user that the
        // terminal is in the wanted state.
        EXPECT_EQ(exit.err.find("confirmed"), std::string::npos) << exit.err;
        EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("listing was incomplete or could not be read"), std::string::npos)
            << exit.err;
        sim_.reset();
    }
}

TEST_F(TerminalSession, AParameterTheListingLacksIsReportedAndNeverTakenAsEqual) {
    StartSimulator();
    const std::string changed = Changed(
        Backup("before.cfg"),
        {{"PPP Authentication User Id", "card", "user7"}, {"Server's Port", "5001", "6001"}},
        "changed.cfg");
    sim_.reset();
    // A terminal whose listing has no User Id line: its value there is unknown.
    std::string data = ReadFile(dataFile_);
    // The tabs around the label make the match a whole column of the data file, so a longer label
    // with the same words is not taken.
    const std::size_t at = data.find("\tPPP Authentication User Id:\t");
    ASSERT_NE(at, std::string::npos);
    // Start of the row that holds the label. If it is the first row, rfind gives npos, and adding
    // 1 wraps to 0, which is the start of the text.
    const std::size_t begin = data.rfind('\n', at) + 1;
    // The length includes the row's own line feed, so no empty row stays behind. With a row that
    // starts at 40 and has its line feed at 75, this erases 36 characters from 40 on.
    data.erase(begin, data.find('\n', at) + 1 - begin);
    WriteFile(dataFile_, data);
    StartSimulator();
    const std::size_t mark = sim_->Received().size();
    const Exit exit = Run({"apply", "--port", sim_->Device(), changed});
    // The port is written and confirmed, yet the result is 4: one parameter could not be compared,
    // and its wanted value was not sent either.
    EXPECT_EQ(exit.status, 4) << exit.err;
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=6001"});
    EXPECT_NE(exit.err.find(" = user7: the terminal's settings listing does not hold this "
                            "parameter"),
              std::string::npos)
        << exit.err;
    EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
}

TEST_F(TerminalSession, ApplyNamesEveryDifferenceItDoesNotWriteAndGivesStatusFour) {
    // Replaces the server-connected protocol that SetUp chose. Under TRNS the phone number is
    // hidden, which makes it a difference that apply may not write.
    WriteFile(dataFile_, SimulatorDataWith("Protocol model:", "TRNS"));
    StartSimulator();
    const std::string before = Backup("before.cfg");
    // The file's label is "Control Phone No.", while the messages below use the key
    // "ActivationPhoneNO.". It is the only change, so there is nothing at all to write.
    const std::string hiddenOnly =
        Changed(before, {{"Control Phone No.", "13900000009", "13911111111"}}, "hidden.cfg");
    // A dry run must predict the real run, so both are held to the same status, the same message
    // and the same JSON.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "apply");
        const std::size_t mark = sim_->Received().size();
        std::vector<std::string> args = {"apply", "--json", "--port", sim_->Device(), hiddenOnly};
        if (dryRun) {
            args.insert(args.begin() + 1, "--dry-run");
        }
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 4) << exit.err;
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
        EXPECT_NE(exit.err.find("not written: ActivationPhoneNO. = 13911111111: hidden by the "
                                "work mode TRNS"),
                  std::string::npos)
            << exit.err;
        EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
        // Spaces, line breaks and key order are part of the comparison. A change in how the JSON
        // is laid out fails here even when the data is the same.
        EXPECT_NE(exit.out.find("\"skipped\": [\n  {\"key\": \"ActivationPhoneNO.\", "
                                "\"value\": \"13911111111\", \"reason\": \"hidden by the "
                                "work mode TRNS\"}\n]"),
                  std::string::npos)
            << exit.out;
        EXPECT_NE(exit.out.find("\"status\": 4"), std::string::npos) << exit.out;
    }
}

TEST_F(TerminalSession, OutcomesComeFromTheTerminalNotFromTheCatalogueTexts) {
    // A catalogue whose success and refusal texts are the same words, as a careless
    // translation may have them: the refused write must still count as refused.
    TempDir copyFolder{"program-folder"};
    // The catalogue is changed in a copy, so the built program folder stays intact for the other
    // tests.
    const std::string copy = m3qtest::CopyProgramFolder(copyFolder.Path().string());
    const std::string catalogue = copy + "/skin/M3Q27conifgENRes/Language.ini";
    std::string text = ReadFile(catalogue);
    const std::size_t at = text.find("SaveError=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('\n', at);
    // Replaces the entry up to its line feed but not the line feed itself, so the next entry stays
    // on its own line.
    text.replace(at, end - at, "SaveError=Saved: the terminal accepted the setting.");
    WriteFile(catalogue, text);

    // The port is refused as in the failure test, but the answers now arrive slowly and two bytes
    // at a time. An outcome judged from one piece alone would see a fragment of the terminal's
    // answer.
    StartSimulator({"--fault", "error:AT+PORT", "--chunk", "2", "--baud", "9600"});
    const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
    const std::size_t mark = sim_->Received().size();
    // Set after the backup, so that only the apply runs with the altered catalogue. It need not be
    // set back: gtest builds a new fixture, and with it a new runner, for each test.
    runner_.program = copy + "/m3q27-config";
    const Exit exit = Run({"apply", "--port", sim_->Device(), changed});
    EXPECT_EQ(exit.status, 3) << exit.err;
    EXPECT_EQ(WritesIn(sim_->Received(), mark), THREE_WRITES);
    // The others were confirmed although every answer came in pieces of two bytes.
    EXPECT_NE(exit.err.find("[1/3] Dns Server's Ip = 8.8.8.8: OK"), std::string::npos) << exit.err;
    // With equal texts in the catalogue, this line can only be right if the program decides by the
    // terminal's answer.
    EXPECT_NE(exit.err.find("[2/3] Server's Port = 6001: ERROR"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("[3/3] User Id = user7: OK"), std::string::npos) << exit.err;
}

TEST_F(TerminalSession, DryRunListsTheWritesAndSendsNone) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string changed = Changed(before, THREE_CHANGES, "changed.cfg");

    const std::size_t mark = sim_->Received().size();
    const Exit exit = Run({"apply", "--dry-run", "--port", sim_->Device(), changed});
    EXPECT_EQ(exit.status, 0) << exit.err;
    // The whole standard output is compared, so progress and messages must go to standard error. A
    // script can then take each line as one planned write.
    EXPECT_EQ(exit.out, "Dns Server's Ip = 8.8.8.8\nServer's Port = 6001\nUser Id = user7\n");
    const std::string received = sim_->Received().substr(mark);
    // A dry run is still a real session: it reads the listing once, since the writes depend on
    // what the terminal holds, and it quits afterwards.
    EXPECT_EQ(CountOf(received, "AT+SHOW"), 1);
    EXPECT_EQ(WritesIn(received), std::vector<std::string>{});
    EXPECT_EQ(CountOf(received, "at+quit"), 1);
    EXPECT_EQ(Run({"diff", before, Backup("after.cfg")}).status, 0) << "the terminal is unchanged";
}

TEST_F(TerminalSession, ATerminalThatCannotBeReachedGivesStatusOne) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.Device().empty());
    struct Case {
        std::string device;
        const char* message;
    };
    // A device that is not there is named with the reason the window gives.
    const std::string missing = folder_.File("no-such-tty");
    // Must outlive the loop, because the second case keeps a pointer into it.
    const std::string gone = missing + ": No such serial device.";
    for (const Case& c : {Case{silent.Device(), "did not enter settings mode within 2 s"},
                          Case{missing, gone.c_str()}}) {
        SCOPED_TRACE(c.device);
        const std::string out = folder_.File("out.cfg");
        // The time-out of 2 s keeps the test short and also appears in the first expected message,
        // so the two have to be changed together.
        const Exit exit = Run({"backup", "--timeout", "2", "--port", c.device, out});
        EXPECT_EQ(exit.status, 1) << exit.err;
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
        // A failed backup must leave no file, not even an empty one that could later be mistaken
        // for a saved configuration.
        EXPECT_FALSE(fs::exists(out));
    }
    // The silent terminal was really asked: the settings-mode key went out.
    EXPECT_NE(silent.Drain().find('s'), std::string::npos);
}

// An escape lost on the way (a serial server not passing bytes on yet) is sent again, as a
// technician presses "Login" again, until the time-out.
TEST_F(TerminalSession, TheLoginEscapeIsSentAgainWhileTheTerminalDoesNotAnswer) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.Device().empty());
    const Exit exit =
        Run({"backup", "--login", "--timeout", "11", "--port", silent.Device(), folder_.File("x")});
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_NE(exit.err.find("did not enter settings mode within 11 s"), std::string::npos)
        << exit.err;
    const std::string sent = silent.Drain();
    EXPECT_GE(CountOf(sent, "+++"), 3) << sent;
}

TEST_F(TerminalSession, AFileProblemGivesStatusTwoBeforeTheTerminalIsTouched) {
    StartSimulator();
    const std::string notes = folder_.File("notes.txt");
    WriteFile(notes, "nothing to see here\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Three different obstacles: the input is absent, the input is readable but holds no listing,
    // and the output's folder does not exist. The last one could come to light after the readout,
    // when the session would have been in vain.
    for (const Case& c : {
             Case{{"apply", folder_.File("missing.cfg")}, "does not exist"},
             Case{{"apply", notes}, "no settings listing"},
             Case{{"backup", folder_.File("no-folder/out.cfg")}, "no-folder"},
         }) {
        SCOPED_TRACE(c.args.back());
        ExpectStatusTwoBeforeTheSession(c.args, c.message);
    }
    // No backup was made in this test, so the log can be compared as a whole and not only from a
    // mark.
    EXPECT_EQ(sim_->Received(), "");
}

TEST_F(TerminalSession, AStopSignalLetsTheCommandOnTheLineEndQuitsAndGivesTheSignalsStatus) {
    // SIGINT while a write is on the line (the terminal never answers it): the write runs to
    // its time-out, the next one is not sent, the terminal is told to quit.
    {
        SCOPED_TRACE("SIGINT during a write");
        StartSimulator({"--fault", "no-answer:AT+PORT"});
        const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
        const std::size_t mark = sim_->Received().size();
        const pid_t child = Start({"apply", "--port", sim_->Device(), changed});
        // Waits until the command has reached the simulator, so the signal falls into the
        // unanswered write and not before or between commands. The search starts at the mark.
        ASSERT_TRUE(WaitFor(
            [&] { return sim_->Received().find("AT+PORT=6001", mark) != std::string::npos; }));
        ASSERT_EQ(::kill(child, SIGINT), 0);
        const Exit exit = Finish(child);
        // 128 plus the signal number, as shells report it: SIGINT is 2, so 130.
        EXPECT_EQ(exit.status, 130) << exit.err;
        const std::string received = sim_->Received().substr(mark);
        // The first two writes in key order went out, and AT+USERNAME is absent: the signal takes
        // effect between commands and does not cut one off.
        EXPECT_EQ(WritesIn(received),
                  (std::vector<std::string>{"AT+DNSSVR=8.8.8.8", "AT+PORT=6001"}));
        EXPECT_EQ(CountOf(received, "at+quit"), 1);
        EXPECT_NE(exit.err.find("stopping on SIGINT"), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("Dns Server's Ip = 8.8.8.8: OK"), std::string::npos) << exit.err;
        // The user must learn which parameters are still old. A write that was never sent is
        // listed as such, apart from the one that went out without an answer.
        EXPECT_NE(exit.err.find("  User Id = user7 (AT+USERNAME): not sent"), std::string::npos)
            << exit.err;
        EXPECT_NE(exit.err.find("the terminal has left settings mode"), std::string::npos)
            << exit.err;
    }
    // SIGTERM during the readout of a backup that arrives slowly: the backup is whole (or,
    // had the readout failed, absent), and the terminal is told to quit.
    {
        SCOPED_TRACE("SIGTERM during a backup's readout");
        // At 9600 baud about 960 bytes arrive in a second, so the listing is still coming in when
        // the signal is sent.
        StartSimulator({"--baud", "9600"});
        const std::string out = folder_.File("slow.cfg");
        const std::size_t mark = sim_->Received().size();
        const pid_t child = Start({"backup", "--port", sim_->Device(), out});
        ASSERT_TRUE(
            WaitFor([&] { return sim_->Received().find("AT+SHOW", mark) != std::string::npos; }));
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        const Exit exit = Finish(child);
        // SIGTERM is 15, so 128 + 15 = 143. The status tells of the signal even if the backup was
        // completed.
        EXPECT_EQ(exit.status, 143) << exit.err;
        EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);
        // Both endings are allowed, but a file that exists must be complete. It is therefore read
        // back with show, and 162 lines are expected; a cut file would give fewer.
        if (fs::exists(out)) {
            EXPECT_NE(exit.err.find("the backup was written whole"), std::string::npos) << exit.err;
            const Exit shown = Run({"show", out});
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(CountOf(shown.out, "\n"), 162) << shown.out;
        }
        // The interrupted run must not leave a temporary file next to the output either.
        EXPECT_EQ(m3qtest::TemporaryFilesIn(folder_.Path().string()), std::vector<std::string>{});
    }
    // SIGHUP while the terminal has not entered settings mode: the wait ends at once, and
    // there is nothing to quit.
    {
        SCOPED_TRACE("SIGHUP before settings mode");
        SilentTerminal silent;
        ASSERT_FALSE(silent.Device().empty());
        std::string sent;
        // Together with the 600 s time-out this proves the cause of the ending: a child that
        // ignored the signal and waited for its time-out could not be done within the 300 s
        // allowed below.
        const auto started = std::chrono::steady_clock::now();
        const pid_t child =
            Start({"backup", "--timeout", "600", "--port", silent.Device(), folder_.File("x.cfg")});
        // The key 's' shows that the program is waiting for settings mode. Each piece drained is
        // added to `sent`, so the later search for "quit" covers everything from the start of the
        // run.
        ASSERT_TRUE(WaitFor([&] {
            sent += silent.Drain();
            return sent.find('s') != std::string::npos;
        }));
        ASSERT_EQ(::kill(child, SIGHUP), 0);
        const Exit exit = Finish(child);
        // SIGHUP is 1, so 128 + 1 = 129.
        EXPECT_EQ(exit.status, 129) << exit.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(300));
        // The last Drain picks up what was sent after the wait ended. A quit would be meaningless
        // to a terminal that never entered settings mode.
        EXPECT_EQ((sent + silent.Drain()).find("quit"), std::string::npos);
        EXPECT_NE(exit.err.find("before settings mode"), std::string::npos) << exit.err;
        EXPECT_FALSE(fs::exists(folder_.File("x.cfg")));
    }
}

// Started without a command, the program opens its window. A signal must then lead to an ordinary
// exit with a status, and not to the process being killed by it.
TEST_F(TerminalSession, TheWindowClosesOnSigintOrSigtermAsIfTheUserClosedIt) {
    StartSimulator();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The window on the offscreen platform; the program installs its handlers first of all.
        const std::string outPath = folder_.File("window-out");
        const std::string errPath = folder_.File("window-err");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Started without runner_, so this test chooses the output files and waits with
        // WaitForChild itself. The loop gives each signal a process of its own.
        const pid_t child =
            m3qtest::StartWithoutDisplay({PROGRAM, "--port", sim_->Device()}, outPath, errPath, {});
        ASSERT_GT(child, 0);
        // Once the handler is in place (the kernel lists the signal as caught), and a moment
        // for the window to come up.
        ASSERT_TRUE(WaitFor([&] { return Catches(child, signal); }));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(::kill(child, signal), 0);
        const m3qtest::ChildExit exit =
            m3qtest::WaitForChild(child, outPath, errPath, std::chrono::minutes(2));
        EXPECT_FALSE(exit.hung);
        // A process that is killed by the signal and one that exits with 128 plus its number look
        // alike in a shell. Here they are told apart: only a true exit counts.
        EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal << "\n" << exit.err;
        EXPECT_EQ(exit.status, 128 + signal) << exit.err;
    }
}

TEST_F(TerminalSession, TheTerminalsLineSettingsAreAsTheyWereAfterTheRun) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.Device().empty());
    // What a shell leaves on its terminal: canonical input with echo, output processing.
    termios found{};
    // Both ends of a pseudo-terminal share one set of line settings on Linux, so the test can set
    // and read them through the master without opening the device the program will use.
    ASSERT_EQ(::tcgetattr(silent.Master(), &found), 0);
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_oflag |= OPOST | ONLCR;
    found.c_iflag |= ICRNL;
    ASSERT_EQ(::cfsetspeed(&found, B38400), 0);
    ASSERT_EQ(::tcsetattr(silent.Master(), TCSANOW, &found), 0);
    // Read back after setting, since the driver may not take over every flag as asked. The later
    // comparison is then with what was really in force.
    ASSERT_EQ(::tcgetattr(silent.Master(), &found), 0);

    const Exit exit =
        Run({"backup", "--timeout", "1", "--port", silent.Device(), folder_.File("x.cfg")});
    // The run fails on purpose: nobody answers, so this also covers the path on which the program
    // gives up and must still restore the line.
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_NE(silent.Drain().find('s'), std::string::npos) << "the port was used";
    termios after{};
    ASSERT_EQ(::tcgetattr(silent.Master(), &after), 0);
    // The program has to change these flags to talk to the terminal, as echo and line editing
    // would spoil the exchange. Equal values afterwards therefore mean that they were put back.
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&found));
    // And the port is free for the next program.
    const int next = ::open(silent.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(next, 0) << std::strerror(errno);
    if (next >= 0) {
        // Starts at 1 so that a call which stores nothing cannot pass for "not exclusive".
        // TIOCGEXCL reports 0 when no program holds the line for itself.
        int exclusive = 1;
        EXPECT_EQ(::ioctl(next, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(next);
    }
}

// Covers two outputs that go to standard output: the list of a dry run and the JSON of a backup.
// Losing them must be an error, because a script reading the output would otherwise take an empty
// result for a good one.
TEST_F(TerminalSession, OutputThatCannotBeWrittenGivesStatusTwoAndTheTerminalStillQuits) {
    StartSimulator();
    const std::string changed = Changed(Backup("before.cfg"), THREE_CHANGES, "changed.cfg");
    struct Case {
        std::vector<std::string> args;
    };
    for (const Case& c :
         {Case{{"apply", "--dry-run", "--port", sim_->Device(), changed}},
          Case{{"backup", "--json", "--port", sim_->Device(), folder_.File("json.cfg")}}}) {
        SCOPED_TRACE(c.args.front());
        const std::size_t mark = sim_->Received().size();
        // Each write to /dev/full fails with "no space left", which gives a full disk without
        // having to fill one.
        const Exit exit = Run(c.args, "/dev/full");
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find("cannot write the standard output: the disk is full"),
                  std::string::npos)
            << exit.err;
        // The failed output must not cut the session short; the terminal is told to leave settings
        // mode exactly once.
        EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
    }
}

// These answers need no terminal, so no simulator is started. Even so their output is checked, and
// a lost one must not end with status 0.
TEST_F(TerminalSession, TheProgramsOwnAnswersOnAFullDiskGiveStatusTwo) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--help"}}) {
        SCOPED_TRACE(args.front());
        const Exit exit = Run(args, "/dev/full");
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find("cannot write the standard output"), std::string::npos) << exit.err;
    }
}

// "-" is the usual name for standard output. The log must appear there, and no file of that name
// may be made in the working directory.
TEST_F(TerminalSession, TheLogGoesToStandardOutputWhenNamedDash) {
    StartSimulator();
    const Exit exit =
        Run({"backup", "--log", "-", "--port", sim_->Device(), folder_.File("out.cfg")});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_NE(exit.out.find("AT+SHOW"), std::string::npos) << exit.out;
    EXPECT_NE(exit.out.find("Access Point Name:cmnet"), std::string::npos) << exit.out;
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(TerminalSession, ALogOnAFullDiskGivesStatusTwoAndTheSessionStillEndsWithTheQuit) {
    // A local of the test, so it is destroyed before the fixture and its folder_, inside which it
    // is mounted.
    const m3qtest::SmallFileSystem small(folder_.File("disk"), 64 * 1024);
    // Mounting needs rights that an ordinary user often lacks, so a machine without them skips the
    // test.
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.Error();
    }
    // Filled before the run, so the log finds no room while the backup itself is written to
    // another file system.
    ASSERT_TRUE(small.Fill("filler"));
    StartSimulator();
    const std::string log = folder_.File("disk") + "/station.log";
    const Exit exit =
        Run({"backup", "--port", sim_->Device(), "--log", log, folder_.File("out.cfg")});
    EXPECT_EQ(exit.status, 2) << exit.err;
    EXPECT_NE(exit.err.find("cannot write the log file " + log + ": the disk is full"),
              std::string::npos)
        << exit.err;
    // The failed log is reported by the status, but it does not stop the readout or leave the
    // terminal in settings mode.
    EXPECT_EQ(CountOf(sim_->Received(), "at+quit"), 1);
    // The backup itself went to a disk with room.
    EXPECT_NE(ReadFile(folder_.File("out.cfg")).find("Access Point Name:"), std::string::npos);
}

TEST_F(TerminalSession, LogsAndOutputsThatAreNoPlainFileOfTheUserAreRefusedBeforeTheSession) {
    StartSimulator();
    const std::string saved = Backup("saved.cfg");
    const std::size_t mark = sim_->Received().size();
    const std::string fifo = folder_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string before = ReadFile(saved);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The fresh.cfg case matters on its own: neither name exists yet, so comparing two files on
    // the disk would not find them equal. The output and the log have to be recognised as the same
    // before either is made.
    for (const Case& c : {
             // A named pipe nobody reads would hang the open.
             Case{{"apply", "--log", fifo, saved}, "not a regular file"},
             Case{{"backup", "--log", "/dev/null", folder_.File("n.cfg")}, "not a regular file"},
             // The log appended into the file the run reads or writes.
             Case{{"apply", "--log", saved, saved}, "is the configuration file"},
             Case{{"backup", "--log", saved, saved}, "is the configuration file"},
             Case{{"backup", "--log", folder_.File("fresh.cfg"), folder_.File("fresh.cfg")},
                  "is the configuration file"},
         }) {
        // The log path is at index 2 in each of these cases, after the command and --log, so the
        // trace names the path that is refused.
        SCOPED_TRACE(c.args[2]);
        ExpectStatusTwoBeforeTheSession(c.args, c.message);
    }
    EXPECT_EQ(sim_->Received().substr(mark), "");
    // The log would be appended, so one line written before the refusal would already have damaged
    // the saved configuration.
    EXPECT_EQ(ReadFile(saved), before);
    // A check that opens the file to test it would leave an empty one behind; the refused run must
    // leave none.
    EXPECT_FALSE(fs::exists(folder_.File("fresh.cfg")));
}

TEST_F(TerminalSession, AReadOnlyOutputFileIsRefusedBeforeTheTerminalIsTouched) {
    StartSimulator();
    const m3qtest::SmallFileSystem small(folder_.File("disk"), 64 * 1024);
    // With a mounted disk the file lies on it; otherwise it lies in the test's folder, where the
    // mode bits are enough for an ordinary user.
    const std::string out =
        (small.Mounted() ? folder_.File("disk") : folder_.Path().string()) + "/kept.cfg";
    // Written first, as the disk and the file are made read-only only afterwards.
    WriteFile(out, "the old file");
    // Root writes any file, so for root the disk itself is made read-only.
    if (small.Mounted()) {
        ASSERT_TRUE(small.MakeReadOnly());
    } else if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    } else {
        GTEST_SKIP() << "root, and cannot mount a small file system: " << small.Error();
    }
    const Exit exit = Run({"backup", "--port", sim_->Device(), out});
    EXPECT_EQ(exit.status, 2) << exit.err;
    EXPECT_NE(exit.err.find("cannot write " + out + ": the "), std::string::npos) << exit.err;
    // Without its first letter the text matches both "read-only" and "Read-only", since the reason
    // may begin with a capital as the system's own message does.
    EXPECT_NE(exit.err.find("ead-only"), std::string::npos) << exit.err;
    EXPECT_EQ(sim_->Received(), "");
    // Found unwritable before the session, the old backup is neither emptied nor replaced.
    EXPECT_EQ(ReadFile(out), "the old file");
}

TEST_F(TerminalSession, ALinkOfAnotherUserIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a link to another user";
    }
    StartSimulator();
    // A shared folder like /tmp, where another user planted links to root's files.
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 01777), 0);
    const std::string secret = folder_.File("secret");
    WriteFile(secret, "root only");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // The user ID Linux commonly gives to "nobody". What matters for the test is that it is not
    // root's.
    const uid_t nobody = 65534;
    const std::string planted = folder_.File("planted.cfg");
    const std::string plantedLog = folder_.File("planted.log");
    // Root's own link to a file of another user is not followed either.
    const std::string theirs = folder_.File("theirs");
    WriteFile(theirs, "nobody's");
    ASSERT_EQ(::chown(theirs.c_str(), nobody, nobody), 0);
    const std::string mine = folder_.File("mine.cfg");
    // Three links to files: two that will belong to the other user and point to root's file, and
    // one that stays root's own but points to the other user's file.
    for (const auto& [link, target] :
         {std::pair{planted, secret}, std::pair{plantedLog, secret}, std::pair{mine, theirs}}) {
        fs::create_symlink(target, link);
    }
    // And a link that stands for a folder: root's own folder, with a root-only file in it.
    const std::string privateFolder = folder_.File("private");
    fs::create_directory(privateFolder);
    ASSERT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
    const std::string privateFile = privateFolder + "/x.cfg";
    WriteFile(privateFile, "root only");
    const std::string plantedFolder = folder_.File("planted-folder");
    fs::create_symlink(privateFolder, plantedFolder);
    for (const std::string& link : {planted, plantedLog, plantedFolder}) {
        // lchown changes the owner of the link itself. chown would follow it and give away root's
        // file or folder, and the cases below would then test something else.
        ASSERT_EQ(::lchown(link.c_str(), nobody, nobody), 0);
    }

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The owner counts at three places: the link that is the last part of the path, the file a
    // link leads to, and a link to a folder further up the path. The first and the last are tried
    // for the backup file and for the log.
    for (const Case& c : {
             Case{{"backup", planted}, "the symbolic link " + planted + " belongs to another user"},
             Case{{"backup", "--log", plantedLog, folder_.File("a.cfg")},
                  "the symbolic link " + plantedLog + " belongs to another user"},
             Case{{"backup", mine}, "which belongs to another user"},
             Case{{"backup", plantedFolder + "/x.cfg"},
                  "the symbolic link " + plantedFolder + " on the way to"},
             Case{{"backup", "--log", plantedFolder + "/x.cfg", folder_.File("a.cfg")},
                  "the symbolic link " + plantedFolder + " on the way to"},
         }) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        ExpectStatusTwoBeforeTheSession(c.args, c.message);
    }
    EXPECT_EQ(sim_->Received(), "");
    // The files behind the links must keep their contents, because root's rights would have
    // allowed the write.
    EXPECT_EQ(ReadFile(secret), "root only");
    EXPECT_EQ(ReadFile(theirs), "nobody's");
    EXPECT_EQ(ReadFile(privateFile), "root only");
    EXPECT_FALSE(fs::exists(folder_.File("a.cfg")));
}

TEST_F(TerminalSession, ADamagedProgramFolderIsNamedWithItsOwnStatus) {
    StartSimulator();
    const std::string saved = Backup("saved.cfg");
    const std::size_t mark = sim_->Received().size();
    struct Case {
        const char* what;
        // An empty `contents` means that the file is removed, which is why the case of an empty
        // skin writes a single space instead.
        std::string file;      // inside the English skin folder
        std::string contents;  // empty: removed
        std::string message;
    };
    // Taken from the intact program folder, so the cut files stay real beginnings of the current
    // skin and need no upkeep when it changes.
    const std::string skinXml = ReadFile(PROGRAM_DIR + "/skin/M3Q27conifgENRes/skin.xml");
    const std::string wireless = ReadFile(PROGRAM_DIR + "/skin/M3Q27conifgENRes/Wireless.xml");
    for (const Case& c : {
             Case{"truncated skin", "skin.xml", skinXml.substr(0, skinXml.size() / 2),
                  "skin.xml is damaged"},
             Case{"empty skin", "skin.xml", " ", "skin.xml is damaged"},
             // Well-formed, and a window, but not this program's.
             Case{"another skin", "skin.xml",
                  "<Window size=\"400,300\"><Label name=\"x\"/></Window>",
                  "skin.xml is damaged: it has no \"SerialPort\" control"},
             // A page cut short: the fields on it must not pass for equal to the terminal's.
             Case{"truncated page", "Wireless.xml", wireless.substr(0, 300),
                  "Wireless.xml is damaged: the field \"Access Point Name\" is missing"},
             Case{"no catalogue", "Language.ini", "", "Language.ini is missing"},
         }) {
        SCOPED_TRACE(c.what);
        // A copy of the program folder to damage.
        TempDir copy{"batch-program"};
        // A fresh copy in each round, so that only one file is damaged at a time and the message
        // can be tied to it.
        m3qtest::CopyProgramFolder(copy.Path().string());
        const std::string damaged = copy.File("skin/M3Q27conifgENRes/" + c.file);
        if (c.contents.empty()) {
            fs::remove(damaged);
        } else {
            WriteFile(damaged, c.contents);
        }
        runner_.program = copy.File("m3q27-config");
        const Exit exit = Run({"apply", "--port", sim_->Device(), saved});
        // The copy is deleted at the end of the round, so the runner must not be left pointing
        // into it.
        runner_.program = PROGRAM;
        EXPECT_EQ(exit.status, static_cast<int>(BatchExit::PROGRAM)) << exit.err;
        EXPECT_NE(exit.err.find(damaged), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
        // The configuration file is good. Blaming it would send the user to the wrong place, so
        // the message has to name the damaged program file and not `saved`.
        EXPECT_EQ(exit.err.find("cannot read " + saved), std::string::npos) << exit.err;
    }
    EXPECT_EQ(sim_->Received().substr(mark), "");
}

// Whether this kernel's pseudo-terminals keep an even parity set on them (Linux's drop it).
bool PseudoTerminalsTakeParity() {
    std::string device;
    const int master = m3qtest::OpenPseudoTerminal(O_CLOEXEC, device);
    if (master < 0) {
        return false;
    }
    bool taken = false;
    if (const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); slave >= 0) {
        termios line{};
        if (::tcgetattr(slave, &line) == 0) {
            line.c_cflag |= PARENB;
            line.c_cflag &= ~PARODD;
            termios back{};
            taken = ::tcsetattr(slave, TCSANOW, &line) == 0 && ::tcgetattr(slave, &back) == 0 &&
                    (back.c_cflag & PARENB) != 0;
        }
        ::close(slave);
    }
    ::close(master);
    return taken;
}

TEST_F(TerminalSession, ALineSettingThePortDoesNotTakeIsAWarningOnStandardErrorAndInJson) {
    StartSimulator();
    const bool parityTaken = PseudoTerminalsTakeParity();
    const std::string out = folder_.File("even.cfg");
    const Exit exit = Run({"backup", "--json", "--format", "8E1", "--port", sim_->Device(), out});
    // The terminal simulator's line has no parity bits to get wrong: the backup is whole.
    EXPECT_EQ(exit.status, 0) << exit.err;
    const std::string warning =
        "m3q27-config: warning: read-back check Failed with the "
        "following error: the device did not take the parity";
    EXPECT_EQ(exit.err.find(warning) != std::string::npos, !parityTaken) << exit.err;
    EXPECT_EQ(exit.out.find("\"warnings\": [\"read-back check Failed with the following error: "
                            "the device did not take the parity") != std::string::npos,
              !parityTaken)
        << exit.out;
    // The warning comes right after the opening, before the session goes on.
    if (!parityTaken) {
        EXPECT_LT(exit.err.find("opening " + sim_->Device()), exit.err.find(warning));
        EXPECT_LT(exit.err.find(warning), exit.err.find("settings mode"));
    }
    // A line the port takes gives no warning at all.
    const Exit plain = Run({"backup", "--json", "--port", sim_->Device(), out});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.out.find("\"warnings\""), std::string::npos) << plain.out;
}

TEST_F(TerminalSession, ABackupThatDoesNotReadBackWholeSaysWhatIsMissingWithStatusFour) {
    struct Case {
        const char* what;
        std::string value;  // of the first parameter listed
        // A lower bound, because the number of lost parameters in the second case depends on how
        // long the lines behind the value are. The first case loses its one value; the 6000
        // characters push many later parameters out of reach as well.
        std::size_t missingAtLeast;
    };
    for (const Case& c :
         {Case{"a value of 120 characters", std::string(120, 'a'), 1},
          Case{"a listing pushed past what a load reads", std::string(6000, 'n'), 40}}) {
        SCOPED_TRACE(c.what);
        const std::string data = SimulatorDataWith("Access Point Name:", c.value);
        ASSERT_FALSE(data.empty());
        WriteFile(dataFile_, data);
        sim_ = std::make_unique<m3qtest::LoggingSimulator>(
            std::vector<std::string>{"--data", dataFile_});
        const std::string out = folder_.File("long.cfg");
        const Exit exit = Run({"backup", "--json", "--port", sim_->Device(), out});
        // The session succeeded, but a backup that a later apply cannot fully use must not be
        // reported as a plain success.
        EXPECT_EQ(exit.status, static_cast<int>(BatchExit::BACKUP_INCOMPLETE)) << exit.err;
        EXPECT_NE(exit.err.find("does not read back whole"), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("\n  Access Point Name\n"), std::string::npos) << exit.err;
        // Each parameter that was not read back stands on its own line with two spaces in front,
        // so counting these line starts counts the parameters.
        EXPECT_GE(CountOf(exit.err, "\n  "), static_cast<int>(c.missingAtLeast)) << exit.err;
        const std::size_t listed = exit.out.find("\"not_read_back\": [");
        ASSERT_NE(listed, std::string::npos) << exit.out;
        // Searched from the start of the array on, so the name does not count if it stands
        // somewhere earlier in the JSON.
        EXPECT_NE(exit.out.find("\"Access Point Name\"", listed), std::string::npos) << exit.out;
        // The file is kept: it is what the terminal said.
        EXPECT_NE(ReadFile(out).find("Access Point Name:" + c.value), std::string::npos);
        EXPECT_EQ(CountOf(sim_->Received(), "at+quit"), 1);
    }
}

// The same line ends make an apply fail with status 1. Here the bytes were received and saved, so
// the run ends as an incomplete backup, which is status 4 in the JSON too.
TEST_F(TerminalSession, ABackupOfAListingTheLoadCannotReadIsNeverCalledWhole) {
    for (const char* lineEnd : {"lf", "cr", "crlf-nul"}) {
        SCOPED_TRACE(lineEnd);
        StartSimulator({"--line-end", lineEnd, "--start-in-settings"});
        const std::string out = folder_.File(std::string("unreadable-") + lineEnd + ".cfg");
        const Exit exit = Run({"backup", "--login", "--json", "--port", sim_->Device(), out});
        EXPECT_EQ(exit.status, static_cast<int>(BatchExit::BACKUP_INCOMPLETE)) << exit.err;
        EXPECT_NE(exit.err.find("does not read back"), std::string::npos) << exit.err;
        EXPECT_EQ(exit.err.find("read back all"), std::string::npos) << exit.err;
        EXPECT_NE(exit.out.find("\"status\": 4"), std::string::npos) << exit.out;
        // The file is kept: it is what the terminal said.
        EXPECT_NE(ReadFile(out).find("Access Point Name:"), std::string::npos);
        sim_.reset();
    }
}

// The history of readouts: each apply keeps the terminal's listing before it writes, `history`
// lists the readouts, and `apply --from-history` brings the terminal back to one.
class HistorySession : public TerminalSession {};

TEST_F(HistorySession, ApplyKeepsTheReadoutAndFromHistoryRestoresExactlyTheChangedValues) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string terminal =
        TerminalIdentityOfListing(DecodeConfigurationText(ReadFile(before)));
    ASSERT_NE(terminal.find("M3Q27"), std::string::npos) << terminal;
    EXPECT_TRUE(ListHistory(historyDir_).empty()) << "a backup writes nothing to the terminal";

    const Exit applied =
        Run({"apply", "--port", sim_->Device(), Changed(before, THREE_CHANGES, "changed.cfg")});
    ASSERT_EQ(applied.status, 0) << applied.err;
    // The readout before the writes, and the one the apply took after them to check them.
    const std::vector<HistoryEntry> kept = ListHistory(historyDir_);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[1].terminal, terminal);
    EXPECT_EQ(ReadFile(kept[1].path), ReadFile(before)) << "the listing as the apply read it";
    EXPECT_EQ(kept[1].reason, HistoryReason::READ);
    ASSERT_TRUE(kept[1].beforeWrite);
    EXPECT_EQ(kept[0].terminal, terminal);
    EXPECT_EQ(kept[0].reason, HistoryReason::AFTER_WRITE);
    EXPECT_FALSE(kept[0].beforeWrite);
    EXPECT_NE(applied.err.find("kept in the history: " + kept[1].path), std::string::npos)
        << applied.err;
    EXPECT_NE(applied.err.find("the terminal now holds the file's value in every parameter it "
                               "takes"),
              std::string::npos)
        << applied.err;

    const Exit listed = Run({"history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const auto local = [](HistoryClock::time_point time) { return HistoryTimeText(time, false); };
    EXPECT_EQ(listed.out, local(kept[0].time) + "  " + terminal + "  after a write  " +
                              kept[0].path + "\n" + local(kept[1].time) + "  " + terminal +
                              "  read, before a write at " + local(*kept[1].beforeWrite) + "  " +
                              kept[1].path + "\n");
    EXPECT_EQ(Run({"history", "--terminal", terminal}).out, listed.out);
    EXPECT_EQ(Run({"history", "--terminal", "M3Q27-0"}).out, "");
    EXPECT_EQ(Run({"history", "--json", "--utc"}).out,
              "{\"folder\": \"" + historyDir_ + "\", \"readouts\": [\n  {\"id\": \"" + kept[0].id +
                  "\", \"time\": \"" + kept[0].timeText + "\", \"terminal\": \"" + terminal +
                  "\", \"path\": \"" + kept[0].path +
                  "\", \"reason\": \"after a write\", \"last_seen\": \"" + kept[0].timeText +
                  "\", \"before_write\": null, \"comment\": \"\"},\n  {\"id\": \"" + kept[1].id +
                  "\", \"time\": \"" + kept[1].timeText + "\", \"terminal\": \"" + terminal +
                  "\", \"path\": \"" + kept[1].path +
                  "\", \"reason\": \"read\", \"last_seen\": \"" + kept[1].timeText +
                  "\", \"before_write\": \"" + HistoryTimeText(*kept[1].beforeWrite, true) +
                  "\", \"comment\": \"\"}\n]}\n");

    // "latest" is the terminal as it is now; the readout before the last write is the rollback.
    const std::size_t mark = sim_->Received().size();
    const Exit restored = Run({"apply", "--port", sim_->Device(), "--from-history",
                               "before-last-write", "--terminal", terminal});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(WritesIn(sim_->Received().substr(mark)),
              (std::vector<std::string>{"AT+DNSSVR=114.114.114.114", "AT+PORT=5001",
                                        "AT+USERNAME=card"}));
    EXPECT_NE(restored.err.find("reading the terminal's settings again to check the restore"),
              std::string::npos)
        << restored.err;
    EXPECT_EQ(Run({"diff", before, Backup("after.cfg")}).status, 0) << "the terminal is as before";
    // The restore's own readout found the changed terminal as last kept; the readout after the
    // restore is an entry of its own, and an ID names any of them.
    const std::vector<HistoryEntry> now = ListHistory(historyDir_);
    ASSERT_EQ(now.size(), 3U);
    EXPECT_EQ(now[0].reason, HistoryReason::RESTORE);
    EXPECT_EQ(now[1].id, kept[0].id);
    EXPECT_EQ(FindHistoryEntry(historyDir_, "before-last-write")->id, kept[0].id);
    const std::size_t again = sim_->Received().size();
    EXPECT_EQ(Run({"apply", "--port", sim_->Device(), "--from-history", now[1].id}).status, 0);
    EXPECT_EQ(WritesIn(sim_->Received().substr(again)), THREE_WRITES);
}

TEST_F(HistorySession, FiftyFiveDryRunsAfterAWriteLeaveTheReadoutBeforeItToRestore) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string changed = Changed(before, THREE_CHANGES, "changed.cfg");
    ASSERT_EQ(Run({"apply", "--port", sim_->Device(), changed}).status, 0);
    // Routine runs after the change, more of them than the history keeps of a terminal: dry
    // runs of another file, and applies that find nothing to write.
    const std::string other = Changed(changed, {{"Server's Port", "6001", "7001"}}, "other.cfg");
    for (int i = 0; i < 55; ++i) {
        // "+++" instead of the boot key: the terminal is running, and it is quicker.
        const Exit dry =
            i % 11 == 10 ? Run({"apply", "--login", "--port", sim_->Device(), changed})
                         : Run({"apply", "--login", "--dry-run", "--port", sim_->Device(), other});
        ASSERT_EQ(dry.status, 0) << i << dry.err;
    }
    const std::vector<HistoryEntry> kept = ListHistory(historyDir_);
    ASSERT_EQ(kept.size(), 2U) << "identical readouts are not kept again";
    EXPECT_GT(kept[0].lastSeen, kept[0].time);

    const std::size_t mark = sim_->Received().size();
    const Exit restored =
        Run({"apply", "--port", sim_->Device(), "--from-history", "before-last-write"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(WritesIn(sim_->Received().substr(mark)),
              (std::vector<std::string>{"AT+DNSSVR=114.114.114.114", "AT+PORT=5001",
                                        "AT+USERNAME=card"}));
    EXPECT_EQ(Run({"diff", before, Backup("after.cfg")}).status, 0) << "the terminal is as before";
}

TEST_F(HistorySession, ARestoreOrApplyNamesEachParameterTheTerminalDidNotTake) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    ASSERT_EQ(
        Run({"apply", "--port", sim_->Device(), Changed(before, THREE_CHANGES, "c.cfg")}).status,
        0);
    // The same terminal with the changed port, now answering a write of the port with OK but
    // keeping its value.
    sim_.reset();
    WriteFile(dataFile_, WithListedValue(ReadFile(dataFile_), "Server's Port:", "6001"));
    StartSimulator({"--fault", "ok-but-keep:AT+PORT"});
    const Exit restored =
        Run({"apply", "--json", "--port", sim_->Device(), "--from-history", "before-last-write"});
    EXPECT_EQ(restored.status, 4) << restored.err;
    EXPECT_NE(restored.err.find("[1/1] Server's Port = 5001: OK"), std::string::npos)
        << restored.err;
    EXPECT_NE(restored.err.find("1 parameter could not be brought to the file's value:\n"
                                "not brought back: Server's Port = 5001 (the terminal holds 6001)"),
              std::string::npos)
        << restored.err;
    EXPECT_EQ(restored.err.find("all 1 writes confirmed"), std::string::npos) << restored.err;
    EXPECT_NE(restored.out.find("\"not_brought_back\": [{\"key\": \"Server's Port\", \"value\": "
                                "\"5001\", \"terminal\": \"6001\"}]"),
              std::string::npos)
        << restored.out;
    // The terminal held after the restore what it held before it: the restore's readouts
    // found no change, and the newest entry is the one before this (last) write.
    const std::vector<HistoryEntry> kept = ListHistory(historyDir_);
    ASSERT_EQ(kept.size(), 3U);
    EXPECT_EQ(FindHistoryEntry(historyDir_, "before-last-write")->id, kept[0].id);
    EXPECT_NE(DecodeConfigurationText(ReadFile(kept[0].path)).find("\r\nServer's Port:6001\r\n"),
              std::string::npos);
}

TEST_F(HistorySession, TerminalsReadAtTheSameTimeGetAHistoryEntryEach) {
    // Terminals of two identities (as simulators and a batch of new terminals have: 32 of each,
    // within the history's 50 of a terminal), each with its own settings, read by programs
    // running at once.
    constexpr int TERMINALS = 64;
    StartSimulator();
    const std::string file = Backup("site.cfg");
    const std::string data = ReadFile(dataFile_);
    std::vector<std::unique_ptr<m3qtest::LoggingSimulator>> terminals;
    for (int i = 0; i < TERMINALS; ++i) {
        const std::string own = folder_.File("terminal" + std::to_string(i) + ".tsv");
        WriteFile(own,
                  WithListedValue(WithListedValue(data, "Server's Port:", std::to_string(7000 + i)),
                                  "Modem's ID number:", i % 2 == 0 ? "1001" : "1002"));
        terminals.push_back(
            std::make_unique<m3qtest::LoggingSimulator>(std::vector<std::string>{"--data", own}));
        ASSERT_FALSE(terminals.back()->Device().empty());
    }
    std::vector<pid_t> children;
    for (int i = 0; i < TERMINALS; ++i) {
        children.push_back(Start({"apply", "--dry-run", "--login", "--port",
                                  terminals[static_cast<std::size_t>(i)]->Device(), file}));
    }
    for (const pid_t child : children) {
        // 0: the file's modem ID is another unit's, which each terminal keeps at no cost.
        EXPECT_EQ(Finish(child).status, 0);
    }
    const std::vector<HistoryEntry> kept = ListHistory(historyDir_);
    std::set<std::string> names;
    std::map<std::string, int> perTerminal;
    for (const HistoryEntry& entry : kept) {
        names.insert(entry.id);
        ++perTerminal[entry.terminal];
        EXPECT_EQ(entry.reason, HistoryReason::READ) << "every index line kept";
    }
    EXPECT_EQ(perTerminal, (std::map<std::string, int>{{"M3Q27-L-1001", TERMINALS / 2},
                                                       {"M3Q27-L-1002", TERMINALS / 2}}));
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(TERMINALS));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(TERMINALS));
}

TEST_F(HistorySession, TheNewestReadoutOfAnotherTerminalIsNoRestoreUnlessNamedByItsId) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string listing = DecodeConfigurationText(ReadFile(before));
    // Another terminal's readout (of the same settings) as the newest in the history.
    const auto refused = [&](HistoryClock::time_point readAt) {
        // Stored with limits of {0, 0}, under which even a readout 400 days old is still there for
        // the apply to find. The assertion leaves only this lambda, and the test goes on.
        ASSERT_TRUE(
            StoreReadout(historyDir_, listing, "M3Q27-Z-1", readAt, HistoryLimits{0, 0}).ok);
        const std::size_t mark = sim_->Received().size();
        const Exit exit = Run({"apply", "--port", sim_->Device(), "--from-history", "latest"});
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find("is of the terminal M3Q27-Z-1, but the terminal on " +
                                sim_->Device() + " is M3Q27-"),
                  std::string::npos)
            << exit.err;
        // Which terminal is on the port is known only from its listing, so the refusal comes in
        // the middle of a session. Nothing may be written, but the quit still has to be sent.
        EXPECT_EQ(WritesIn(sim_->Received().substr(mark)), std::vector<std::string>{});
        EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);
    };
    {
        SCOPED_TRACE("past the age limit: the apply's own readout prunes it as it reads it");
        refused(HistoryClock::now() - std::chrono::hours(24) * 400);
        EXPECT_TRUE(ListHistory(historyDir_, "M3Q27-Z-1").empty());
    }
    // Gives this terminal a readout of its own and changes its three values. The next block then
    // has two candidates for "latest", and the copy at the end has something to write.
    ASSERT_EQ(
        Run({"apply", "--port", sim_->Device(), Changed(before, THREE_CHANGES, "changed.cfg")})
            .status,
        0);
    {
        SCOPED_TRACE("newer than this terminal's own");
        // One hour ahead, so that the other terminal's readout is newer than the one just kept and
        // "latest" picks it.
        refused(HistoryClock::now() + std::chrono::hours(1));
    }

    // Named by its ID, the other terminal's readout is written: a deliberate copy.
    const std::size_t mark = sim_->Received().size();
    // at() throws if the list is empty, which fails the test clearly instead of reading past the
    // end.
    const std::string id = ListHistory(historyDir_, "M3Q27-Z-1").at(0).id;
    EXPECT_EQ(Run({"apply", "--port", sim_->Device(), "--from-history", id}).status, 0);
    EXPECT_EQ(WritesIn(sim_->Received().substr(mark)),
              (std::vector<std::string>{"AT+DNSSVR=114.114.114.114", "AT+PORT=5001",
                                        "AT+USERNAME=card"}));
}

// These mistakes can be seen from the arguments and the history folder alone, which is empty here.
// No simulator is started, and /dev/null as the port shows that the message is about the usage and
// not about the device.
TEST_F(HistorySession, AnUnknownReadoutOrAFileBesideFromHistoryIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Case& c : {
             Case{{"apply", "--port", "/dev/null", "--from-history", "latest"},
                  "no stored readout \"latest\""},
             Case{{"apply", "--port", "/dev/null", "--from-history", "20260101-000000-000_x"},
                  "\"m3q27-config history\" lists them"},
             Case{{"apply", "--port", "/dev/null", "--from-history", "latest", "in.cfg"},
                  "IN.cfg or --from-history, not both"},
             Case{{"apply", "--port", "/dev/null", "--terminal", "x", "in.cfg"},
                  "--terminal goes with --from-history"},
             Case{{"backup", "--port", "/dev/null", "--no-history-ok", "out.cfg"},
                  "--no-history-ok belongs to apply"},
             Case{{"history", "x.cfg"}, "history takes no file"},
         }) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Exit exit = Run(c.args);
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
    }
}

// A regular file in place of the folder makes its creation fail for root as well, which a folder
// without write permission would not.
TEST_F(HistorySession, AHistoryThatCannotBeWrittenStopsTheWritesUnlessAllowed) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string changed = Changed(before, THREE_CHANGES, "changed.cfg");
    // A file where the history folder should be made.
    WriteFile(dataHome_, "not a folder");

    std::size_t mark = sim_->Received().size();
    const Exit refused = Run({"apply", "--port", sim_->Device(), changed});
    // The readout is the way back after a wrong apply, so by default no write is made without it.
    // The message names the option that allows it.
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("could not be kept in the history"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--no-history-ok"), std::string::npos) << refused.err;
    EXPECT_EQ(WritesIn(sim_->Received().substr(mark)), std::vector<std::string>{});
    // The listing had to be read before it could be kept, so the session is already open at this
    // point and must be closed with the quit.
    EXPECT_EQ(CountOf(sim_->Received().substr(mark), "at+quit"), 1);

    mark = sim_->Received().size();
    const Exit allowed = Run({"apply", "--no-history-ok", "--port", sim_->Device(), changed});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    // The option permits the writes but does not silence the warning: the user still learns that
    // this run cannot be taken back from the history.
    EXPECT_NE(allowed.err.find("could not be kept in the history"), std::string::npos)
        << allowed.err;
    EXPECT_EQ(WritesIn(sim_->Received().substr(mark)), THREE_WRITES);
}

TEST_F(HistorySession, DryRunShowsTheReviewRowOfEachWrite) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const Exit exit = Run({"apply", "--dry-run", "--port", sim_->Device(),
                           Changed(before, THREE_CHANGES, "changed.cfg")});
    // All six lines are searched for as one text, so their order and the absence of other lines
    // between them are checked too. One parameter has three names here: "PPP Authentication User
    // Id" in the file, "PPP user name" in the window and "User Id" as the key.
    EXPECT_EQ(exit.status, 0) << exit.err;
    // Page and label as the English skin shows them, the terminal's value, the new value,
    // each row before its write.
    EXPECT_NE(exit.err.find("review: Dial-up | DNS server | 114.114.114.114 -> 8.8.8.8\n"
                            "[1/3] Dns Server's Ip = 8.8.8.8: not sent (dry run)\n"
                            "review: Servers | Main server port | 5001 -> 6001\n"
                            "[2/3] Server's Port = 6001: not sent (dry run)\n"
                            "review: Dial-up | PPP user name | card -> user7\n"
                            "[3/3] User Id = user7: not sent (dry run)\n"),
              std::string::npos)
        << exit.err;
}

// Without a display, as from a script or an SSH session: a mistyped command or option is told
// with status 2, never Qt's abort for want of a display.
TEST(WindowCommandLine, AMistypedCommandWithoutADisplayIsUsageStatusTwo) {
    if (!m3qtest::ProgramIsBuilt()) {
        GTEST_SKIP() << "the program is not built";
    }
    TempDir folder("mistyped");
    m3qtest::ProgramRun runner(folder.Path(), std::chrono::seconds(30));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"bakup", "--port", "/dev/null", "x.cfg"}, "unknown command \"bakup\""},
        {{"--bogus"}, "unknown argument: --bogus"},
    };
    for (const auto& [args, said] : cases) {
        const Exit exit = runner.Run(args);
        EXPECT_EQ(exit.status, 2) << args.front() << ": " << exit.err;
        EXPECT_NE(exit.err.find(said), std::string::npos) << exit.err;
        EXPECT_EQ(exit.err.find("reinstall"), std::string::npos) << exit.err;
    }
}

}  // namespace
