// backup and apply end to end: the real program run as a child process, without a display,
// against the terminal simulator on a pseudo-terminal (or a pseudo-terminal nobody answers).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_report.h"
#include "files/config_file.h"
#include "files/config_history.h"
#include "tests/support/child_run.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using m3qtest::countOf;
using m3qtest::simulatorDataWith;
using m3qtest::writesIn;

const std::string kProgramDir = M3Q_PROGRAM_DIR;
const std::string kProgram = kProgramDir + "/m3q27-config";
const std::string kSimulator = m3qtest::SimulatorProgram();

// A pseudo-terminal whose other end never answers.
class SilentTerminal {
public:
    SilentTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            device_ = ::ptsname(master_);
        }
    }
    ~SilentTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    [[nodiscard]] const std::string& device() const { return device_; }
    // What the program sent, so far.
    [[nodiscard]] std::string Drain() const {
        std::string bytes;
        char buffer[256];
        for (ssize_t n = 0; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int master_ = -1;
    std::string device_;
};

struct Exit {
    int status = -1;
    std::string out;
    std::string err;
};

struct Change {
    std::string label;
    std::string from;
    std::string to;
};

// Three shown parameters whose listing order (User Id, DNS, port) is not their key order.
const std::vector<Change> kThreeChanges = {
    {"PPP Authentication User Id", "card", "user7"},
    {"Dns Server's Ip", "114.114.114.114", "8.8.8.8"},
    {"Server's Port", "5001", "6001"},
};
// The writes of kThreeChanges, in key order ("Dns Server's Ip", "Server's Port", "User Id").
const std::vector<std::string> kThreeWrites = {"AT+DNSSVR=8.8.8.8", "AT+PORT=6001",
                                               "AT+USERNAME=user7"};

class TerminalSession : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kProgram) || !fs::exists(kSimulator) ||
            !fs::exists(kProgramDir + "/skin/M3Q27conifgENRes/skin.xml")) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << kProgramDir;
        }
        // The child inherits it: the readouts an apply keeps go into this test's folder.
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        // A server-connected protocol, so that the server and network pages are shown.
        const std::string data = simulatorDataWith("Protocol model:", "DCTCP");
        ASSERT_FALSE(data.empty());
        writeFile(dataFile, data);
    }

    void StartSimulator(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--data", dataFile});
        sim = std::make_unique<m3qtest::LoggingSimulator>(options);
        ASSERT_FALSE(sim->device().empty());
    }

    // The program with `args`, without a display; waits for it (generously: a hung child is
    // killed so that the test reports it instead of hanging).
    Exit Run(const std::vector<std::string>& args) {
        const std::string outPath = folder.file("stdout");
        const std::string errPath = folder.file("stderr");
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        const m3qtest::ChildExit child = m3qtest::runWithoutDisplay(
            argv, outPath, errPath, {"QT_QPA_PLATFORM"}, std::chrono::minutes(3));
        if (child.hung) {
            ADD_FAILURE() << "m3q27-config did not end";
        }
        EXPECT_TRUE(child.exited);
        return {child.status, child.out, child.err};
    }

    // A backup of the simulator's terminal into `name`; its path.
    std::string Backup(const std::string& name) {
        std::string path = folder.file(name);
        const Exit exit = Run({"backup", "--port", sim->device(), path});
        EXPECT_EQ(exit.status, 0) << exit.err;
        return path;
    }

    // A copy of the configuration file `path` with `changes` made, as `name`.
    std::string Changed(const std::string& path, const std::vector<Change>& changes,
                        const std::string& name) {
        std::string file = readFile(path);
        for (const Change& change : changes) {
            const std::string line = "\r\r\n" + change.label + ":" + change.from + "\r\r\n";
            const std::size_t at = file.find(line);
            EXPECT_NE(at, std::string::npos) << change.label;
            if (at != std::string::npos) {
                file.replace(at, line.size(), "\r\r\n" + change.label + ":" + change.to + "\r\r\n");
            }
        }
        std::string changed = folder.file(name);
        writeFile(changed, file);
        return changed;
    }

    ~TerminalSession() override { ::unsetenv("XDG_DATA_HOME"); }

    TempDir folder{"batch-terminal"};
    const std::string dataFile = folder.file("parameters.tsv");
    std::string dataHome = folder.file("data");
    std::string historyDir = dataHome + "/m3q27-config/history";
    std::unique_ptr<m3qtest::LoggingSimulator> sim;
};

TEST_F(TerminalSession, BackupThenApplyOfTheSameFileWritesNothing) {
    StartSimulator();
    const std::string saved = Backup("terminal.cfg");
    // The terminal's listing as received, each LF after a CR.
    EXPECT_NE(readFile(saved).find("\r\r\nAccess Point Name:cmnet\r\r\n"), std::string::npos);
    EXPECT_EQ(countOf(sim->Received(), "at+quit"), 1) << "backup leaves settings mode";

    // The second time with "+++": after the first apply's quit the terminal is running.
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "--login" : "boot key");
        const std::size_t mark = sim->Received().size();
        std::vector<std::string> args = {"apply", "--port", sim->device(), saved};
        if (login) {
            args.insert(args.begin() + 1, "--login");
        }
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 0) << exit.err;
        const std::string received = sim->Received().substr(mark);
        EXPECT_EQ(countOf(received, "+++"), login ? 1 : 0);
        EXPECT_EQ(countOf(received, "AT+SHOW"), 1);
        EXPECT_EQ(writesIn(received), std::vector<std::string>{});
        EXPECT_EQ(countOf(received, "at+quit"), 1);
        EXPECT_NE(exit.err.find("nothing to write"), std::string::npos) << exit.err;
    }
}

TEST_F(TerminalSession, ApplyWritesExactlyTheChangedParametersInKeyOrderAndTheTerminalKeepsThem) {
    StartSimulator();
    const std::string changed = Changed(Backup("before.cfg"), kThreeChanges, "changed.cfg");
    const std::string log = folder.file("station.log");

    const std::size_t mark = sim->Received().size();
    const Exit exit = Run({"apply", "--port", sim->device(), "--log", log, changed});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(writesIn(sim->Received(), mark), kThreeWrites);
    for (const char* line : {"[1/3] Dns Server's Ip = 8.8.8.8: OK\n",
                             "[2/3] Server's Port = 6001: OK\n", "[3/3] User Id = user7: OK\n"}) {
        EXPECT_NE(exit.err.find(line), std::string::npos) << line << " in\n" << exit.err;
    }
    // The communication log goes to the --log file only.
    EXPECT_NE(readFile(log).find("AT+PORT=6001"), std::string::npos);
    EXPECT_NE(readFile(log).find("Access Point Name:cmnet"), std::string::npos);
    EXPECT_EQ(exit.err.find("Access Point Name:"), std::string::npos) << exit.err;

    // The terminal now holds the file's parameters, and a second apply has nothing to do.
    const Exit same = Run({"diff", changed, Backup("after.cfg")});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    const std::size_t again = sim->Received().size();
    EXPECT_EQ(Run({"apply", "--port", sim->device(), changed}).status, 0);
    EXPECT_EQ(writesIn(sim->Received(), again), std::vector<std::string>{});
}

TEST_F(TerminalSession, AFailedWriteGivesStatusThreeAndNamesTheParameter) {
    struct Case {
        const char* fault;
        WriteOutcome outcome;
    };
    for (const Case& c : {Case{"error:AT+PORT", WriteOutcome::Error},
                          Case{"no-answer:AT+PORT", WriteOutcome::Timeout}}) {
        SCOPED_TRACE(c.fault);
        StartSimulator({"--fault", c.fault});
        const std::string changed = Changed(Backup("before.cfg"), kThreeChanges, "changed.cfg");

        const std::size_t mark = sim->Received().size();
        const Exit exit = Run({"apply", "--port", sim->device(), changed});
        EXPECT_EQ(exit.status, 3) << exit.err;
        // Every write was tried, each once, and the terminal was still told to quit.
        EXPECT_EQ(writesIn(sim->Received(), mark), kThreeWrites);
        EXPECT_EQ(countOf(sim->Received().substr(mark), "at+quit"), 1);
        const std::string failed = "1 of 3 writes failed:\n  Server's Port = 6001 (AT+PORT): " +
                                   std::string(writeOutcomeText(c.outcome)) + "\n";
        EXPECT_NE(exit.err.find(failed), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("User Id = user7: OK"), std::string::npos) << exit.err;

        // Only the confirmed writes reached the terminal's settings.
        const std::string after = readFile(Backup("after.cfg"));
        EXPECT_NE(after.find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
        EXPECT_NE(after.find("\r\r\nPPP Authentication User Id:user7\r\r\n"), std::string::npos);
    }
}

TEST_F(TerminalSession, AValueThatCannotBeSentIsNotSentAndGivesStatusFour) {
    StartSimulator();
    // A lone CR stays in a loaded value; written, it would end the command early.
    const std::string changed =
        Changed(Backup("before.cfg"),
                {{"Access Point Name", "cmnet", "iot\rexample"}, {"Server's Port", "5001", "6001"}},
                "changed.cfg");
    const std::size_t mark = sim->Received().size();
    const Exit exit = Run({"apply", "--port", sim->device(), changed});
    EXPECT_EQ(exit.status, 4) << exit.err;
    EXPECT_EQ(writesIn(sim->Received(), mark), std::vector<std::string>{"AT+PORT=6001"});
    EXPECT_NE(exit.err.find("not written: Access Point Name = iot\\rexample: refused as unsafe"),
              std::string::npos)
        << exit.err;
    EXPECT_NE(exit.err.find("all 1 writes confirmed by the terminal; 1 difference is not written"),
              std::string::npos)
        << exit.err;
}

TEST_F(TerminalSession, ValuesHoldingOkNeverEndTheListingEarly) {
    std::string data = simulatorDataWith("Access Point Name:", "OKNET");
    data = data.empty() ? data : m3qtest::withListedValue(data, "Server's Ip:", "DOOR OK");
    ASSERT_FALSE(data.empty());
    writeFile(dataFile, data);
    StartSimulator();
    const std::string saved = Backup("terminal.cfg");
    // Every parameter the terminal lists is in the file, the ones after the "OK"s too.
    const std::string file = readFile(saved);
    int missing = 0;
    for (const auto& [label, value] : m3qtest::simulatorValuesOf(data)) {
        if (file.find("\r\r\n" + label + value + "\r\r\n") == std::string::npos &&
            file.find(label + value + "\r\r\n") == std::string::npos) {
            ADD_FAILURE() << "missing " << label << value;
            ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    // Read back, the same file is what the terminal holds.
    const Exit same = Run({"apply", "--port", sim->device(), saved});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.err.find("nothing to write"), std::string::npos) << same.err;
}

TEST_F(TerminalSession, AListingWithLineEndsTheParseCannotReadIsAnErrorAndNothingIsWritten) {
    StartSimulator();
    const std::string changed = Changed(Backup("before.cfg"), kThreeChanges, "changed.cfg");
    sim.reset();
    for (const char* lineEnd : {"lf", "cr", "crlf-nul"}) {
        SCOPED_TRACE(lineEnd);
        StartSimulator({"--line-end", lineEnd, "--start-in-settings"});
        const std::size_t mark = sim->Received().size();
        const Exit exit =
            Run({"apply", "--login", "--timeout", "5", "--port", sim->device(), changed});
        EXPECT_EQ(exit.status, 1) << exit.err;
        EXPECT_EQ(writesIn(sim->Received(), mark), std::vector<std::string>{});
        EXPECT_EQ(exit.err.find("confirmed"), std::string::npos) << exit.err;
        EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
        EXPECT_NE(exit.err.find("listing was incomplete or could not be read"), std::string::npos)
            << exit.err;
        sim.reset();
    }
}

TEST_F(TerminalSession, ApplyNamesEveryDifferenceItDoesNotWriteAndGivesStatusFour) {
    writeFile(dataFile, simulatorDataWith("Protocol model:", "TRNS"));
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string hiddenOnly =
        Changed(before, {{"Control Phone No.", "13900000009", "13911111111"}}, "hidden.cfg");
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "apply");
        const std::size_t mark = sim->Received().size();
        std::vector<std::string> args = {"apply", "--json", "--port", sim->device(), hiddenOnly};
        if (dryRun) {
            args.insert(args.begin() + 1, "--dry-run");
        }
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 4) << exit.err;
        EXPECT_EQ(writesIn(sim->Received(), mark), std::vector<std::string>{});
        EXPECT_NE(exit.err.find("not written: ActivationPhoneNO. = 13911111111: hidden by the "
                                "work mode TRNS"),
                  std::string::npos)
            << exit.err;
        EXPECT_EQ(exit.err.find("already holds"), std::string::npos) << exit.err;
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
    TempDir program{"program-folder"};
    const std::string copy = m3qtest::CopyProgramFolder(program.path().string());
    const std::string catalogue = copy + "/skin/M3Q27conifgENRes/Language.ini";
    std::string text = readFile(catalogue);
    const std::size_t at = text.find("SaveError=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('\n', at);
    text.replace(at, end - at, "SaveError=Saved: the terminal accepted the setting.");
    writeFile(catalogue, text);

    StartSimulator({"--fault", "error:AT+PORT", "--chunk", "2", "--baud", "9600"});
    const std::string changed = Changed(Backup("before.cfg"), kThreeChanges, "changed.cfg");
    const std::size_t mark = sim->Received().size();
    std::vector<std::string> argv{copy + "/m3q27-config", "apply", "--port", sim->device(),
                                  changed};
    const m3qtest::ChildExit exit = m3qtest::runWithoutDisplay(
        argv, folder.file("out"), folder.file("err"), {"QT_QPA_PLATFORM"}, std::chrono::minutes(3));
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 3) << exit.err;
    EXPECT_EQ(writesIn(sim->Received(), mark), kThreeWrites);
    // The others were confirmed although every answer came in pieces of two bytes.
    EXPECT_NE(exit.err.find("[1/3] Dns Server's Ip = 8.8.8.8: OK"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("[2/3] Server's Port = 6001: ERROR"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("[3/3] User Id = user7: OK"), std::string::npos) << exit.err;
}

TEST_F(TerminalSession, DryRunListsTheWritesAndSendsNone) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string changed = Changed(before, kThreeChanges, "changed.cfg");

    const std::size_t mark = sim->Received().size();
    const Exit exit = Run({"apply", "--dry-run", "--port", sim->device(), changed});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "Dns Server's Ip = 8.8.8.8\nServer's Port = 6001\nUser Id = user7\n");
    const std::string received = sim->Received().substr(mark);
    EXPECT_EQ(countOf(received, "AT+SHOW"), 1);
    EXPECT_EQ(writesIn(received), std::vector<std::string>{});
    EXPECT_EQ(countOf(received, "at+quit"), 1);
    EXPECT_EQ(Run({"diff", before, Backup("after.cfg")}).status, 0) << "the terminal is unchanged";
}

TEST_F(TerminalSession, ATerminalThatCannotBeReachedGivesStatusOne) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.device().empty());
    struct Case {
        std::string device;
        const char* message;
    };
    for (const Case& c : {Case{silent.device(), "did not enter settings mode within 2 s"},
                          Case{folder.file("no-such-tty"), "no such device"}}) {
        SCOPED_TRACE(c.device);
        const std::string out = folder.file("out.cfg");
        const Exit exit = Run({"backup", "--timeout", "2", "--port", c.device, out});
        EXPECT_EQ(exit.status, 1) << exit.err;
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // The silent terminal was really asked: the settings-mode key went out.
    EXPECT_NE(silent.Drain().find('s'), std::string::npos);
}

TEST_F(TerminalSession, AFileProblemGivesStatusTwoBeforeTheTerminalIsTouched) {
    StartSimulator();
    const std::string notes = folder.file("notes.txt");
    writeFile(notes, "nothing to see here\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Case& c : {
             Case{{"apply", folder.file("missing.cfg")}, "does not exist"},
             Case{{"apply", notes}, "no settings listing"},
             Case{{"backup", folder.file("no-folder/out.cfg")}, "no-folder"},
         }) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--port", sim->device()});
        const Exit exit = Run(args);
        EXPECT_EQ(exit.status, 2) << exit.err;
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
    }
    EXPECT_EQ(sim->Received(), "");
}

// The history of readouts: each apply keeps the terminal's listing before it writes, `history`
// lists the readouts, and `apply --from-history` brings the terminal back to one.
class HistorySession : public TerminalSession {};

TEST_F(HistorySession, ApplyKeepsTheReadoutAndFromHistoryRestoresExactlyTheChangedValues) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string terminal =
        terminalIdentityOfListing(decodeConfigurationText(readFile(before)));
    ASSERT_NE(terminal.find("M3Q27"), std::string::npos) << terminal;
    EXPECT_TRUE(listHistory(historyDir).empty()) << "a backup writes nothing to the terminal";

    const Exit applied =
        Run({"apply", "--port", sim->device(), Changed(before, kThreeChanges, "changed.cfg")});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const std::vector<HistoryEntry> kept = listHistory(historyDir);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].terminal, terminal);
    EXPECT_EQ(readFile(kept[0].path), readFile(before)) << "the listing as the apply read it";
    EXPECT_NE(applied.err.find("kept in the history: " + kept[0].path), std::string::npos)
        << applied.err;

    const Exit listed = Run({"history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, kept[0].timeText + "  " + terminal + "  " + kept[0].path + "\n");
    EXPECT_EQ(Run({"history", "--terminal", terminal}).out, listed.out);
    EXPECT_EQ(Run({"history", "--terminal", "M3Q27-0"}).out, "");
    EXPECT_EQ(Run({"history", "--json"}).out,
              "{\"folder\": \"" + historyDir + "\", \"readouts\": [\n  {\"id\": \"" + kept[0].id +
                  "\", \"time\": \"" + kept[0].timeText + "\", \"terminal\": \"" + terminal +
                  "\", \"path\": \"" + kept[0].path + "\"}\n]}\n");

    const std::size_t mark = sim->Received().size();
    const Exit restored =
        Run({"apply", "--port", sim->device(), "--from-history", "latest", "--terminal", terminal});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(writesIn(sim->Received().substr(mark)),
              (std::vector<std::string>{"AT+DNSSVR=114.114.114.114", "AT+PORT=5001",
                                        "AT+USERNAME=card"}));
    EXPECT_EQ(Run({"diff", before, Backup("after.cfg")}).status, 0) << "the terminal is as before";
    // The restore kept the changed terminal's readout too, and an ID names it.
    const std::vector<HistoryEntry> now = listHistory(historyDir);
    ASSERT_EQ(now.size(), 2U);
    EXPECT_EQ(now[1].id, kept[0].id);
    const std::size_t again = sim->Received().size();
    EXPECT_EQ(Run({"apply", "--port", sim->device(), "--from-history", now[0].id}).status, 0);
    EXPECT_EQ(writesIn(sim->Received().substr(again)), kThreeWrites);
}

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

TEST_F(HistorySession, AHistoryThatCannotBeWrittenStopsTheWritesUnlessAllowed) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const std::string changed = Changed(before, kThreeChanges, "changed.cfg");
    // A file where the history folder should be made.
    writeFile(dataHome, "not a folder");

    std::size_t mark = sim->Received().size();
    const Exit refused = Run({"apply", "--port", sim->device(), changed});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("could not be kept in the history"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--no-history-ok"), std::string::npos) << refused.err;
    EXPECT_EQ(writesIn(sim->Received().substr(mark)), std::vector<std::string>{});
    EXPECT_EQ(countOf(sim->Received().substr(mark), "at+quit"), 1);

    mark = sim->Received().size();
    const Exit allowed = Run({"apply", "--no-history-ok", "--port", sim->device(), changed});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("could not be kept in the history"), std::string::npos)
        << allowed.err;
    EXPECT_EQ(writesIn(sim->Received().substr(mark)), kThreeWrites);
}

TEST_F(HistorySession, DryRunShowsTheReviewRowOfEachWrite) {
    StartSimulator();
    const std::string before = Backup("before.cfg");
    const Exit exit = Run({"apply", "--dry-run", "--port", sim->device(),
                           Changed(before, kThreeChanges, "changed.cfg")});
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

}  // namespace
