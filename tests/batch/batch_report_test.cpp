#include "batch/batch_report.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing test listing shows up as
// failed expectations and not as an error here.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The saved listing with a value of 120 characters for the first parameter, which a load
// does not take.
std::string ListingWithALongValue() {
    std::string text = ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.cfg");
    const std::string line = "Access Point Name:cmnet";
    const std::size_t at = text.find(line);
    // An empty result when the line is not found keeps the backup case honest: the fake would save
    // an empty file and the expected "1 of the 162 parameters" would not appear, instead of the
    // unchanged listing being tested.
    return at == std::string::npos
               ? std::string()
               : text.replace(at, line.size(), "Access Point Name:" + std::string(120, 'a'));
}

// A default StepResult counts as success: Ok() is true for it, which SaveToFile below relies on.
// Script uses it as the default for each step, so a case names only the steps that fail.
const StepResult DONE{};

// What the fake terminal does at each step.
struct Script {
    // The cases fill this struct with designated initialisers, which C++ accepts only in the order
    // of declaration. Moving a field therefore breaks the tables below; a new field needs a
    // default so that the cases may leave it out.
    StepResult open = DONE;
    StepResult enter = DONE;
    StepResult save = DONE;
    StepResult load = DONE;
    StepResult quit = DONE;
    // What the comparison of file and terminal is to yield, handed out by LoadFromFile. The fake
    // compares nothing, so these lists need not fit the input file.
    std::vector<WriteRequest> writes{};
    std::vector<SkippedDifference> skipped{};
    // By key; a write not named here is answered "OK".
    std::map<std::string, WriteOutcome> answers{};
    // What a save that is done writes: by default a listing the program saved.
    std::string saved = ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.cfg");
    // The call (as noted in FakeRunner::calls) during which a SIGINT arrives; none when empty.
    std::string stopDuring{};
};

// Plays the runner's side from a script and notes every call, so the tests see what the
// session asked of the terminal.
class FakeRunner : public BatchRunner {
public:
    explicit FakeRunner(Script script) : script_(std::move(script)) {}

    StepResult OpenPort(const PortSettings& port, BatchEvents& events) override {
        // Each method notes its call before it returns the scripted result, so a step that fails
        // is in the list too. A failed open leaves exactly one entry.
        calls.push_back("open " + port.device);
        opened = port;
        // The text given to CommunicationLog here and in the other methods is what the log file
        // test later expects, piece by piece.
        events.CommunicationLog("open " + port.device + "\n");
        return script_.open;
    }
    StepResult EnterSettingsMode(bool login, std::chrono::milliseconds timeout,
                                 BatchEvents& events) override {
        // The way into settings mode shows only in this word: "login" when the option is set,
        // "key" otherwise.
        calls.push_back(login ? "login" : "key");
        enterTimeout = timeout;
        events.CommunicationLog("s\r\n");
        return script_.enter;
    }
    StepResult SaveToFile(const std::string& path, BatchEvents&) override {
        calls.push_back("save " + path);
        // A failed save writes no file. After a good one the unnamed stream is closed before the
        // method returns, so the session can read the complete file back.
        if (script_.save.Ok()) {
            std::ofstream(path, std::ios::binary) << script_.saved;
        }
        return script_.save;
    }
    StepResult LoadFromFile(const std::string& path, std::vector<WriteRequest>& writes,
                            std::vector<SkippedDifference>& skipped, BatchEvents& events) override {
        calls.push_back("load " + path);
        events.CommunicationLog("\r\nAT+SHOW\r\n");
        // Both lists are handed over even when the scripted load fails; it is up to the session to
        // look at the result first.
        writes = script_.writes;
        skipped = script_.skipped;
        return script_.load;
    }
    WriteResult Write(const WriteRequest& write, BatchEvents& events) override {
        // Noted even for a write answered NOT_SENT, so the list shows what the session asked for,
        // not what would have reached a terminal.
        calls.push_back("write " + write.key);
        events.CommunicationLog(WriteCommandText(write));
        // Answers are found by the key alone, so two writes with the same key in one script would
        // get the same answer.
        const auto answer = script_.answers.find(write.key);
        return {answer == script_.answers.end() ? WriteOutcome::OK : answer->second, {}};
    }
    StepResult Quit(BatchEvents&) override {
        calls.push_back("quit");
        return script_.quit;
    }
    void ClosePort() override { calls.push_back("close"); }

    // The stop signal the session sees: SIGINT once the scripted call has been made.
    [[nodiscard]] int StopSignal() const {
        // Depends only on the calls noted so far: with "write LORA ID" it gives 0 up to the first
        // write and SIGINT from the moment the second is noted. It then stays SIGINT, as the list
        // never shrinks.
        return !script_.stopDuring.empty() &&
                       std::find(calls.begin(), calls.end(), script_.stopDuring) != calls.end()
                   ? SIGINT
                   : 0;
    }

    std::vector<std::string> calls;
    PortSettings opened;
    std::chrono::milliseconds enterTimeout{0};

private:
    Script script_;
};

// Key, command and value: shown as "Server's Port = 6001" and sent as "AT+PORT=6001" with \r\n
// behind it.
const WriteRequest PORT{"Server's Port", "AT+PORT", "6001"};
const WriteRequest LORA{"LORA ID", "AT+LID", "7"};
const WriteRequest APN{"Access Point Name", "AT+APN", "internet"};
// Key, the value that is not written, and the reason, which the report prints after the value.
const SkippedDifference HIDDEN_IP{"Server's Ip", "10.1.1.1", "hidden by the work mode TRNS"};

// Holds copies, because the runner and the streams end with Run().
struct Session {
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> calls;
};

class BatchReportTest : public ::testing::Test {
protected:
    BatchOptions Apply(bool dryRun = false) const {
        BatchOptions options;
        options.command = BatchCommand::APPLY;
        // The path is only a name that appears in calls and messages; FakeRunner opens no device.
        options.port = "/dev/pts/9";
        options.dryRun = dryRun;
        // An existing listing, since a missing or unsuitable input file would end the session
        // before the first call.
        options.files = {inputFile_};
        return options;
    }
    BatchOptions Backup() const {
        BatchOptions options;
        options.command = BatchCommand::BACKUP;
        options.port = "/dev/pts/9";
        options.files = {(dir_ / "out.cfg").string()};
        return options;
    }

    // `terminal` tells the report that standard error is a terminal. That switches on the progress
    // bar and the escaping of control characters, so both can be tested on a plain string stream.
    Session Run(const BatchOptions& options, Script script, bool terminal = false) {
        FakeRunner runner(std::move(script));
        std::ostringstream out, err;
        BatchReport report(options, BatchStreams{out, err, terminal});
        // The callback holds the runner by reference, which is enough because the session ends
        // before the runner does. Through it the session learns of a stop without a real signal
        // being sent to the test process.
        const int status =
            RunBatchSession(options, runner, report, [&runner] { return runner.StopSignal(); });
        return {status, out.str(), err.str(), runner.calls};
    }

    // Must stay declared before dir_, which takes its path from it.
    TempDir scratch_{"batch-report"};
    fs::path dir_ = scratch_.Path();
    const std::string inputFile_ = (fs::path(M3Q_TEST_DATA) / "settings_listing.cfg").string();
};

// Builds the result of a failing step; the tests look for the message in the report word for word.
StepResult Failed(StepStatus status, std::string message) {
    return {status, std::move(message)};
}

TEST_F(BatchReportTest, SessionsEndWithTheirExitStatusAndTheStepsTheyTook) {
    const std::string in = "load " + inputFile_;
    const std::string out = "save " + (dir_ / "out.cfg").string();
    const struct {
        const char* name;
        BatchOptions options;
        Script script;
        int status;
        std::vector<std::string> calls;
        // Lines, or parts of lines, that standard error must hold.
        std::vector<std::string> says;
    } cases[] = {
        {"every write confirmed",
         Apply(),
         {.writes = {PORT, LORA}},
         0,
         {"open /dev/pts/9", "key", in, "write Server's Port", "write LORA ID", "quit", "close"},
         {"[1/2] Server's Port = 6001: OK\n", "[2/2] LORA ID = 7: OK\n",
          "all 2 writes confirmed by the terminal\n", "left settings mode\n"}},
        {"refused, unanswered and unsent writes are each named",
         Apply(),
         {.writes = {PORT, LORA, APN, {"LORA Rate", "AT+RSPD", "5"}},
          .answers = {{"LORA ID", WriteOutcome::ERROR},
                      {"Access Point Name", WriteOutcome::TIMEOUT},
                      {"LORA Rate", WriteOutcome::NOT_SENT}}},
         3,
         {"open /dev/pts/9", "key", in, "write Server's Port", "write LORA ID",
          "write Access Point Name", "write LORA Rate", "quit", "close"},
         {"[2/4] LORA ID = 7: ERROR\n", "[3/4] Access Point Name = internet: no answer",
          "[4/4] LORA Rate = 5: not sent\n", "3 of 4 writes failed:\n",
          "  LORA ID = 7 (AT+LID): ERROR\n",
          "  Access Point Name = internet (AT+APN): no answer (timed out)\n",
          "  LORA Rate = 5 (AT+RSPD): not sent\n"}},
        {"a late OK is a write the terminal took: no failure",
         Apply(),
         {.writes = {PORT, LORA}, .answers = {{"Server's Port", WriteOutcome::LATE_OK}}},
         0,
         {"open /dev/pts/9", "key", in, "write Server's Port", "write LORA ID", "quit", "close"},
         {"[1/2] Server's Port = 6001: answered late: OK\n", "[2/2] LORA ID = 7: OK\n",
          "all 2 writes confirmed by the terminal (1 answered late)\n"}},
        {"a late ERROR fails like an ERROR",
         Apply(),
         {.writes = {PORT, LORA}, .answers = {{"LORA ID", WriteOutcome::LATE_ERROR}}},
         3,
         {"open /dev/pts/9", "key", in, "write Server's Port", "write LORA ID", "quit", "close"},
         {"[2/2] LORA ID = 7: answered late: ERROR\n", "1 of 2 writes failed:\n",
          "  LORA ID = 7 (AT+LID): answered late: ERROR\n"}},
        {"the port cannot be opened",
         Apply(),
         {.open = Failed(StepStatus::PORT_FAILED, "cannot open /dev/pts/9: permission denied")},
         1,
         {"open /dev/pts/9"},
         {"m3q27-config: cannot open /dev/pts/9: permission denied\n"}},
        {"no settings mode: nothing is sent and no quit",
         Apply(),
         {.enter = Failed(StepStatus::NO_SETTINGS_MODE, "the terminal did not enter settings mode"),
          .writes = {PORT}},
         1,
         {"open /dev/pts/9", "key", "close"},
         {"the terminal did not enter settings mode\n"}},
        {"the readout is not answered: still leaves settings mode",
         Apply(),
         {.load = Failed(StepStatus::NO_ANSWER, "the terminal did not answer AT+SHOW")},
         1,
         {"open /dev/pts/9", "key", in, "quit", "close"},
         {"the terminal did not answer AT+SHOW\n"}},
        {"quit unanswered after confirmed writes",
         Apply(),
         {.quit = Failed(StepStatus::NO_ANSWER, "the terminal did not answer quit"),
          .writes = {PORT}},
         1,
         {"open /dev/pts/9", "key", in, "write Server's Port", "quit", "close"},
         {"[1/1] Server's Port = 6001: OK\n", "the terminal did not answer quit\n"}},
        {"a failed write outranks the quit that follows",
         Apply(),
         {.quit = Failed(StepStatus::NO_ANSWER, "the terminal did not answer quit"),
          .writes = {PORT},
          .answers = {{"Server's Port", WriteOutcome::TIMEOUT}}},
         3,
         {"open /dev/pts/9", "key", in, "write Server's Port", "quit", "close"},
         {"1 of 1 writes failed:\n"}},
        {"dry run lists the writes and sends none",
         Apply(true),
         {.writes = {PORT, LORA}},
         0,
         {"open /dev/pts/9", "key", in, "quit", "close"},
         {"[1/2] Server's Port = 6001: not sent (dry run)\n",
          "dry run: 2 writes listed, none sent\n"}},
        {"the terminal already holds the file",
         Apply(),
         {},
         0,
         {"open /dev/pts/9", "key", in, "quit", "close"},
         {"nothing to write: the terminal already holds the file's values\n"}},
        {"only hidden differences: status 4, and no claim that the terminal holds the file",
         Apply(),
         {.skipped = {HIDDEN_IP}},
         4,
         {"open /dev/pts/9", "key", in, "quit", "close"},
         {"not written: Server's Ip = 10.1.1.1: hidden by the work mode TRNS\n",
          "nothing written; 1 difference is not written (listed above)\n"}},
        {"writes confirmed and a difference skipped: status 4",
         Apply(),
         {.writes = {PORT}, .skipped = {HIDDEN_IP}},
         4,
         {"open /dev/pts/9", "key", in, "write Server's Port", "quit", "close"},
         {"all 1 writes confirmed by the terminal; 1 difference is not written"}},
        {"a dry run names the differences it would not write",
         Apply(true),
         {.writes = {PORT}, .skipped = {HIDDEN_IP, HIDDEN_IP}},
         4,
         {"open /dev/pts/9", "key", in, "quit", "close"},
         {"not written: Server's Ip = 10.1.1.1: hidden",
          "dry run: 1 writes listed, none sent; 2 differences are not written"}},
        {"a failed write outranks a skipped difference",
         Apply(),
         {.writes = {PORT},
          .skipped = {HIDDEN_IP},
          .answers = {{"Server's Port", WriteOutcome::PORT_LOST}}},
         3,
         {"open /dev/pts/9", "key", in, "write Server's Port", "quit", "close"},
         {"[1/1] Server's Port = 6001: port lost before the answer\n", "1 of 1 writes failed:\n"}},
        {"backup",
         Backup(),
         {},
         0,
         {"open /dev/pts/9", "key", out, "quit", "close"},
         {"saved the terminal's settings to " + (dir_ / "out.cfg").string() + "\n"}},
        {"backup file cannot be written",
         Backup(),
         {.save = Failed(StepStatus::FILE_ERROR, "cannot write out.cfg: the disk is full")},
         2,
         {"open /dev/pts/9", "key", out, "quit", "close"},
         {"cannot write out.cfg: the disk is full\n"}},
        {"a stop signal during a write: the rest is not sent, the terminal quits",
         Apply(),
         {.writes = {PORT, LORA, APN}, .stopDuring = "write LORA ID"},
         130,
         {"open /dev/pts/9", "key", in, "write Server's Port", "write LORA ID", "quit", "close"},
         {"stopping on SIGINT (Ctrl-C): the remaining writes are not sent",
          "[2/3] LORA ID = 7: OK\n", "1 of 3 writes failed:\n",
          "  Access Point Name = internet (AT+APN): not sent\n",
          "stopped on SIGINT (Ctrl-C); the terminal has left settings mode\n"}},
        {"a stop signal before settings mode: no quit",
         Apply(),
         {.enter = Failed(StepStatus::NO_SETTINGS_MODE, "stopped before settings mode"),
          .writes = {PORT},
          .stopDuring = "key"},
         130,
         {"open /dev/pts/9", "key", "close"},
         {"before settings mode; nothing was read or written\n",
          "the terminal was not in settings mode\n"}},
        {"a stop signal during the backup's readout: the file is whole, the terminal quits",
         Backup(),
         {.stopDuring = out},
         130,
         {"open /dev/pts/9", "key", out, "quit", "close"},
         {"the backup was written whole; telling the terminal to quit\n"}},
        {"a backup that does not read back whole names what is missing",
         Backup(),
         {.saved = ListingWithALongValue()},
         4,
         {"open /dev/pts/9", "key", out, "quit", "close"},
         {"does not read back whole: 1 of the 162 parameters the terminal listed",
          "\n  Access Point Name\n", "left settings mode\n"}},
        {"backup readout unanswered",
         Backup(),
         {.save = Failed(StepStatus::NO_ANSWER, "the terminal did not answer AT+SHOW")},
         1,
         {"open /dev/pts/9", "key", out, "quit", "close"},
         {"the terminal did not answer AT+SHOW\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Session session = Run(c.options, c.script);
        EXPECT_EQ(session.status, c.status) << session.err;
        EXPECT_EQ(session.calls, c.calls);
        for (const std::string& line : c.says) {
            EXPECT_NE(session.err.find(line), std::string::npos) << line << "\n" << session.err;
        }
        // Only a dry run puts anything on standard output without --json.
        if (!c.options.dryRun) {
            EXPECT_EQ(session.out, "");
        }
        // Nothing that failed is ever called confirmed (4: every write was).
        if (c.status != 0 && c.status != 4) {
            EXPECT_EQ(session.err.find("confirmed"), std::string::npos) << session.err;
        }
    }
}

TEST_F(BatchReportTest, DryRunListsTheWritesOnStandardOutput) {
    const Session session = Run(Apply(true), {.writes = {PORT, LORA}});
    // The list has no counters and no outcome, unlike the "[1/2] ... not sent (dry run)" lines on
    // standard error.
    EXPECT_EQ(session.out, "Server's Port = 6001\nLORA ID = 7\n");
}

TEST_F(BatchReportTest, ValuesOnATerminalShowTheirControlCharactersEscaped) {
    // A file's value that would retitle the technician's terminal.
    const std::string title = "\033]0;owned\007";
    const WriteRequest write{"Access Point Name", "AT+APN", title};
    const SkippedDifference skip{"Server's Ip", title, "hidden by the work mode TRNS"};
    // Both modes are run because the line of a write ends differently in each, with its outcome or
    // with "not sent (dry run)".
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "apply");
        const Script script{.writes = {write}, .skipped = {skip}};
        const Session terminal = Run(Apply(dryRun), script, true);
        // Looks for ESC followed by "]" and not for ESC alone, since the progress bar itself
        // writes ESC "[K" to a terminal.
        EXPECT_EQ(terminal.err.find("\033]"), std::string::npos) << terminal.err;
        EXPECT_NE(terminal.err.find("not written: Server's Ip = \\x1b]0;owned\\x07: hidden"),
                  std::string::npos)
            << terminal.err;
        // The search ends at the colon, so the same check holds for both modes.
        EXPECT_NE(terminal.err.find("Access Point Name = \\x1b]0;owned\\x07: "), std::string::npos)
            << terminal.err;
        // Into a pipe or a file the bytes stay as they are.
        const Session pipe = Run(Apply(dryRun), script, false);
        EXPECT_NE(pipe.err.find("not written: Server's Ip = " + title + ": hidden"),
                  std::string::npos)
            << pipe.err;
        EXPECT_NE(pipe.err.find("Access Point Name = " + title + ": "), std::string::npos)
            << pipe.err;
    }
}

TEST_F(BatchReportTest, FilesAreCheckedBeforeThePortIsOpened) {
    // Each set of options is valid but for one path, so the message can only come from that path.
    BatchOptions missingInput = Apply();
    missingInput.files = {(dir_ / "missing.cfg").string()};
    BatchOptions notAListing = Apply();
    notAListing.files = {(dir_ / "notes.cfg").string()};
    // The file exists and can be read but holds no parameter lines, which separates this case from
    // the missing file.
    std::ofstream(notAListing.files[0]) << "shopping list\r\n";
    BatchOptions noFolder = Backup();
    noFolder.files = {(dir_ / "no-such-folder" / "out.cfg").string()};
    BatchOptions outputIsFolder = Backup();
    outputIsFolder.files = {dir_.string()};
    BatchOptions logNowhere = Backup();
    logNowhere.logFile = (dir_ / "no-such-folder" / "comm.log").string();
    const struct {
        const char* name;
        BatchOptions options;
        std::string says;
    } cases[] = {
        {"apply input missing", missingInput,
         "cannot read " + missingInput.files[0] + ": the folder or file does not exist"},
        {"apply input without a listing", notAListing,
         notAListing.files[0] + " holds no settings listing"},
        {"backup into a missing folder", noFolder,
         "the folder " + (dir_ / "no-such-folder").string() + " does not exist"},
        {"backup onto a folder", outputIsFolder, "the path is a folder, not a file"},
        {"log file in a missing folder", logNowhere,
         "cannot open the log file " + logNowhere.logFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A write is scripted so that a session that went on by mistake would leave calls behind
        // for the check below.
        const Session session = Run(c.options, {.writes = {PORT}});
        EXPECT_EQ(session.status, 2);
        EXPECT_TRUE(session.calls.empty());
        // rfind with position 0 can only match at the very start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ(session.err.rfind("m3q27-config: ", 0), 0u) << session.err;
        EXPECT_NE(session.err.find(c.says), std::string::npos) << session.err;
    }
}

TEST_F(BatchReportTest, PortSettingsAndTimeOutReachTheRunner) {
    BatchOptions options = Backup();
    options.baud = 9600;
    options.format = "7E2";
    options.login = true;
    options.timeout = std::chrono::milliseconds(2500);
    // The test builds its own runner instead of using Run(), because it needs the recorded port
    // settings and time-out, which a Session does not carry.
    FakeRunner runner({});
    std::ostringstream out, err;
    BatchReport report(options, BatchStreams{out, err, false});
    // Without a callback the session runs with no stop signal. Status 0 also means that the saved
    // listing was read back whole.
    EXPECT_EQ(RunBatchSession(options, runner, report), 0);
    EXPECT_EQ(runner.opened.device, "/dev/pts/9");
    EXPECT_EQ(runner.opened.baud, 9600);
    // The format text "7E2" must arrive split into 7 data bits, parity E and 2 stop bits.
    EXPECT_EQ(runner.opened.dataBits, 7);
    EXPECT_EQ(runner.opened.parity, 'E');
    EXPECT_EQ(runner.opened.stopBits, 2);
    // Entry 0 is the open, entry 1 the way into settings mode. at() throws if the session ended
    // early, where [] would read past the end.
    EXPECT_EQ(runner.calls.at(1), "login");
    EXPECT_EQ(runner.enterTimeout, std::chrono::milliseconds(2500));
}

TEST_F(BatchReportTest, JsonSummaryNamesEveryWriteTheSkippedDifferencesAndTheFailedOnes) {
    BatchOptions options = Apply();
    options.json = true;
    const Session session = Run(options, {.writes = {PORT, LORA},
                                          .skipped = {HIDDEN_IP},
                                          .answers = {{"LORA ID", WriteOutcome::ERROR}}});
    EXPECT_EQ(session.status, 3);
    EXPECT_EQ(session.out, "{\"command\": \"apply\", \"port\": \"/dev/pts/9\", \"file\": \"" +
                               inputFile_ +
                               "\", \"status\": 3, \"settings_mode\": true, \"dry_run\": false, "
                               "\"quit\": true, \"error\": \"LORA ID: ERROR\", \"writes\": [\n"
                               "  {\"key\": \"Server's Port\", \"command\": \"AT+PORT\", "
                               "\"value\": \"6001\", \"outcome\": \"ok\"},\n"
                               "  {\"key\": \"LORA ID\", \"command\": \"AT+LID\", "
                               "\"value\": \"7\", \"outcome\": \"error\"}\n"
                               "], \"skipped\": [\n"
                               "  {\"key\": \"Server's Ip\", \"value\": \"10.1.1.1\", "
                               "\"reason\": \"hidden by the work mode TRNS\"}\n"
                               "], \"failed\": [\"LORA ID\"], \"terminal\": null}\n");
}

TEST_F(BatchReportTest, JsonSummaryOfASessionThatNeverReachedSettingsMode) {
    BatchOptions options = Apply(true);
    options.json = true;
    const Session session =
        Run(options, {.enter = Failed(StepStatus::NO_SETTINGS_MODE, "no settings mode after 30 s"),
                      .writes = {PORT}});
    EXPECT_EQ(session.status, 1);
    EXPECT_EQ(session.out,
              "{\"command\": \"apply\", \"port\": \"/dev/pts/9\", \"file\": \"" + inputFile_ +
                  "\", \"status\": 1, \"settings_mode\": false, \"dry_run\": true, "
                  "\"quit\": null, \"error\": \"no settings mode after 30 s\", "
                  "\"writes\": [], \"skipped\": [], \"failed\": [], \"terminal\": null}\n");
}

TEST_F(BatchReportTest, CommunicationLogGoesOnlyToTheLogFileAndIsAppended) {
    const fs::path log = dir_ / "comm.log";
    // This line must still be there afterwards; a log opened for overwriting would lose it.
    std::ofstream(log) << "earlier run\n";
    BatchOptions options = Apply();
    options.logFile = log.string();
    const Session session = Run(options, {.writes = {PORT}});
    EXPECT_EQ(session.status, 0);
    // The rest is what FakeRunner logs in turn: the open, "s", AT+SHOW with its leading \r\n, and
    // the write command. Its Quit() and ClosePort() log nothing, so the text ends with the write.
    EXPECT_EQ(ReadBytes(log), "earlier run\nopen /dev/pts/9\ns\r\n\r\nAT+SHOW\r\nAT+PORT=6001\r\n");
    EXPECT_EQ(session.err.find("AT+PORT=6001"), std::string::npos) << session.err;
    EXPECT_EQ(session.out, "");
}

TEST_F(BatchReportTest, ProgressBarOnlyWhenStandardErrorIsATerminal) {
    // Three writes divide the bar of 30 characters evenly, so each one adds exactly 10 marks: 1/3
    // shows 10 and 2/3 shows 20.
    const Script script{.writes = {PORT, LORA, APN}};
    const Session pipe = Run(Apply(), script, false);
    // Neither a carriage return nor an escape may reach a pipe or a file, where they would not
    // redraw a line but stay in the text.
    EXPECT_EQ(pipe.err.find('\r'), std::string::npos);
    EXPECT_EQ(pipe.err.find('\033'), std::string::npos);

    const Session terminal = Run(Apply(), script, true);
    // The empty bar has to appear right after the compare line, before the first write is
    // answered.
    EXPECT_NE(terminal.err.find("compare with " + inputFile_ +
                                "\n[                              ] 0/3 writes"),
              std::string::npos)
        << terminal.err;
    EXPECT_NE(terminal.err.find("[##########                    ] 1/3 writes"), std::string::npos)
        << terminal.err;
    EXPECT_NE(terminal.err.find("[####################          ] 2/3 writes"), std::string::npos);
    // The bar is wiped before each line and at the end, so no line starts behind it.
    EXPECT_NE(terminal.err.find("\r\033[K[3/3] Access Point Name = internet: OK\n"),
              std::string::npos);
    // Had the last bar not been wiped, the output would end in its text or in the wipe sequence.
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - 1), "\n");
    // The same lines as without a terminal once the bar is taken out.
    std::string lines = terminal.err;
    // Each pass cuts one bar: from the start of its line up to and including the wipe sequence,
    // which is 4 characters long (\r, ESC, "[", "K"), hence at + 4. The line printed after the
    // wipe moves up to the start of the line. The loop ends because each pass removes the sequence
    // it found.
    for (std::size_t at; (at = lines.find("\r\033[K")) != std::string::npos;) {
        const std::size_t barStart = lines.rfind('\n', at);
        const std::size_t from = barStart == std::string::npos ? 0 : barStart + 1;
        lines.erase(from, at + 4 - from);
    }
    // Equal text shows that the bar only adds to the output and that no message is lost or changed
    // on a terminal. This holds because the values in this script have no control characters,
    // which a terminal would get escaped.
    EXPECT_EQ(lines, pipe.err);
}

}  // namespace
