#include "dialogue/job_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "dialogue/device_commands.h"
#include "dialogue/receive_path.h"
#include "fake_clock.h"
#include "recording_host.h"

namespace {

using std::chrono::milliseconds;

// The window's side of the dialogue, with the test thread as the window thread.
struct WorkerRig {
    // Declared before everything that refers to it, so it is built first and destroyed last. The
    // worker comes last for the same reason.
    ReceiveState state;
    JobQueue queue;
    RecordingHost host;
    ParameterTable table = MakeTerminalParameterTable();
    FakeClock fakeClock;
    // Refers to the fake clock unless a test passes its own, which must then outlive the rig.
    WorkerClock& clock;
    ReceivePath path{state, queue, host};
    JobWorker worker;

    explicit WorkerRig(WorkerClock* otherClock = nullptr)
        : clock(otherClock != nullptr ? *otherClock : fakeClock),
          worker(state, queue, host, table, clock) {}
    ~WorkerRig() {
        // The test thread no longer pumps here, so a worker waiting for a hand-over would block
        // Stop. Refusing hand-overs first releases it.
        host.BeginShutdown();
        worker.Stop();
    }

    void Start() { ASSERT_TRUE(worker.Start()); }
    void Feed(std::string_view chunk) { path.OnSerialData(chunk.data(), chunk.size()); }
    void Push(const Job& job) { queue.PushJob(job); }
    // Runs hand-overs until the worker has written `command` for the `times`th time.
    void PumpUntilWritten(const std::string& command, std::size_t times = 1) {
        ASSERT_TRUE(host.PumpUntilCall("write:" + command, times)) << command;
    }
    void PumpUntilLogged(const std::string& text) {
        ASSERT_TRUE(host.PumpUntilCall("log:" + text)) << text;
    }
    // The completion of every job before it has ended once the worker writes this one.
    void PumpThroughSentinel() {
        Push(MakeJob(JOB_VERSION, "AT+SENTINEL\r\n"));
        PumpUntilWritten("AT+SENTINEL\r\n");
    }
    // The running job's wait runs out, and so does its late wait where its kind has one.
    void TimeOut(int kind) {
        fakeClock.ExpireWait();
        if (LateWait(kind).count() > 0) {
            fakeClock.ExpireWait();
        }
    }
    std::size_t Count(const std::string& call) { return host.Count(call); }
    std::string Value(std::string_view key) { return table.findRow(key)->value; }
};

const std::string SENT = "log:[ComSend/send]:";

const ParameterTable& RigTable() {
    static const ParameterTable TABLE = MakeTerminalParameterTable();
    return TABLE;
}
const std::string SAVE_SUCCESS = "[WorkerJobThreadProc/SaveSuccess]\r\n";
const std::string SAVE_ERROR = "[WorkerJobThreadProc/SaveError]\r\n";
const std::string OUT_TIME = "[WorkerJobThreadProc/OutTime]\r\n";
const std::string NOT_SENT = "[WorkerJobThreadProc/NotSent]\r\n";
const std::string PORT_LOST = "[WorkerJobThreadProc/PortLost]\r\n";
const std::string INCOMPLETE = "[WorkerJobThreadProc/ListingIncomplete]\r\n";
const std::string OUT_TIME_LISTING = "[WorkerJobThreadProc/OutTimeListing]\r\n";
const std::string LATE_WAIT = "[WorkerJobThreadProc/LateWait]\r\n";
const std::string LATE_SUCCESS = "[WorkerJobThreadProc/LateSuccess]\r\n";
const std::string LATE_ERROR = "[WorkerJobThreadProc/LateError]\r\n";

// A settings listing as the terminal sends it: every labelled row of the table with the value
// "1", except "Server's Port" with 5001, ended by the "OK" line. `lineEnd` replaces each CR LF.
std::string FullListing(const std::string& lineEnd = "\r\n") {
    // Written by hand with its own value, and therefore left out of the loop below.
    std::string text = "\r\nAccess Point Name:CMNET\r\n";
    for (const auto& [key, row] : MakeTerminalParameterTable()) {
        if (row.label.empty() || key == "Access Point Name") {
            continue;
        }
        // Label and value are joined with nothing between them, so the separator has to be part of
        // the label.
        text += row.label + (key == "Server's Port" ? "5001" : "1") + "\r\n";
    }
    text += "\r\nOK\r\n";
    std::string replaced;
    // Copies byte by byte and swaps each CR LF pair, with the extra step passing over the LF: with
    // "\n" as `lineEnd`, "A\r\nB" becomes "A\nB".
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            replaced += lineEnd;
            ++at;
        } else {
            replaced += text[at];
        }
    }
    return replaced;
}

Job Write(std::string_view key, std::string_view command, std::string_view value) {
    // The optional is opened unchecked, so callers must pass a command and value that MakeWriteJob
    // accepts: no line breaks, no zero byte and a command that is not empty.
    return *MakeWriteJob(key, command, value);
}

TEST(JobWorker, WritesGoOutInQueueOrderEachAfterThePreviousAnswer) {
    WorkerRig rig;
    // All three are queued before the worker starts, so the order of sending depends on the queue
    // alone.
    rig.Push(Write("LORA ID", "AT+LID", "7"));
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Push(Write("Access Point Name", "AT+APN", "cmnet"));
    rig.Start();

    const std::vector<std::string> commands = {"AT+LID=7\r\n", "AT+PORT=5000\r\n",
                                               "AT+APN=cmnet\r\n"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        rig.PumpUntilWritten(commands[i]);
        if (i + 1 < commands.size()) {
            // The next command must not be out while the current one is still unanswered.
            EXPECT_EQ(rig.Count("write:" + commands[i + 1]), 0u);
        }
        rig.Feed(commands[i] + "OK\r\n");
    }
    ASSERT_TRUE(rig.host.PumpUntilCall("log:" + SAVE_SUCCESS, 3));

    // Seven calls for each job, 21 in all, compared as one list: a step that is missing, doubled
    // or out of order fails, as does any overlap between two jobs.
    std::vector<std::string> expected;
    for (const std::string& command : commands) {
        expected.insert(expected.end(), {"send:0,2", "timer-stop", SENT + command,
                                         "write:" + command, "log:" + command + "OK\r\n",
                                         "log:" + SAVE_SUCCESS, "finished:2:confirmed"});
    }
    EXPECT_EQ(rig.host.Calls(), expected);
    EXPECT_EQ(rig.Value("LORA ID"), "7");
    EXPECT_EQ(rig.Value("Server's Port"), "5000");
    EXPECT_EQ(rig.Value("Access Point Name"), "cmnet");
}

TEST(JobWorker, WriteOutcomeFollowsTheResultLineOfTheAnswer) {
    struct Case {
        const char* what;
        std::string value;
        std::vector<std::string> answer;
        std::string outcome;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"OK", "5000", {"OK\r\n"}, SAVE_SUCCESS, true},
        {"ERROR", "5000", {"ERROR\r\n"}, SAVE_ERROR, false},
        {"bare OK without line end: no answer", "5000", {"OK"}, OUT_TIME, false},
        {"OK whose line end comes in its own pieces",
         "5000",
         {"\r\nO", "K", "\r", "\n"},
         SAVE_SUCCESS,
         true},
        {"both: the refusal wins and nothing is stored",
         "5000",
         {"OK\r\nERROR\r\n"},
         SAVE_ERROR,
         false},
        {"echo ending in OK is no confirmation", "NETOK", {"AT+PORT=NETOK\r\n"}, OUT_TIME, false},
        {"OK inside a line is no confirmation", "5000", {"\r\nDOOR OK\r\n"}, OUT_TIME, false},
        {"echo then the real answer", "NETOK", {"AT+PORT=NETOK\r\nOK\r\n"}, SAVE_SUCCESS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        rig.Push(Write("Server's Port", "AT+PORT", c.value));
        rig.Start();
        rig.PumpUntilWritten("AT+PORT=" + c.value + "\r\n");
        for (const std::string& chunk : c.answer) {
            rig.Feed(chunk);
        }
        if (!rig.state.answerEvent.IsSet()) {
            rig.TimeOut(JOB_WRITE_PARAM);
        }
        rig.PumpThroughSentinel();
        EXPECT_EQ(rig.Count("log:" + c.outcome), 1u);
        EXPECT_EQ(rig.Value("Server's Port"), c.stored ? c.value : "");
        const auto results = rig.host.Results();
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front().second.outcome, c.outcome == SAVE_SUCCESS ? JobOutcome::CONFIRMED
                                                  : c.outcome == SAVE_ERROR
                                                      ? JobOutcome::REFUSED
                                                      : JobOutcome::NO_ANSWER);
    }
}

TEST(JobWorker, ALateAnswerIsNeverCreditedToTheNextWrite) {
    // Within the late wait: the answer is its own write's, and the next write goes out only
    // after it, to be answered on its own.
    for (const std::string& late : {std::string("\r\nOK\r\n"), std::string("\r\nERROR\r\n")}) {
        SCOPED_TRACE(late);
        const bool ok = late.find("OK") != std::string::npos;
        WorkerRig rig;
        rig.Push(Write("LORA ID", "AT+LID", "7"));
        rig.Push(Write("Access Point Name", "AT+APN", "cmnet"));
        rig.Start();
        rig.PumpUntilWritten("AT+LID=7\r\n");
        ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.IsWaiting(); }));
        rig.fakeClock.ExpireWait();
        rig.PumpUntilLogged(LATE_WAIT);
        ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.Waits().size() == 2; }));
        EXPECT_EQ(rig.Count("write:AT+APN=cmnet\r\n"), 0u) << "sent before the late answer";
        rig.Feed(late);
        rig.PumpUntilWritten("AT+APN=cmnet\r\n");
        rig.Feed("\r\nERROR\r\n");
        rig.PumpUntilLogged(SAVE_ERROR);
        EXPECT_EQ(rig.Count("log:" + (ok ? LATE_SUCCESS : LATE_ERROR)), 1u);
        EXPECT_EQ(rig.Count("log:" + OUT_TIME), 0u);
        EXPECT_EQ(rig.Count("log:" + SAVE_SUCCESS), 0u);
        EXPECT_EQ(rig.Value("LORA ID"), ok ? "7" : "") << "a late OK is a write the terminal took";
        EXPECT_EQ(rig.Value("Access Point Name"), "");
        const auto results = rig.host.Results();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].second, (JobResult{ok ? JobOutcome::CONFIRMED : JobOutcome::REFUSED,
                                                ok ? "" : "ERROR", true}));
        EXPECT_EQ(results[1].second, (JobResult{JobOutcome::REFUSED, "ERROR", false}));
    }

    // Later still, from a terminal that echoes: only what follows a command's echo answers it.
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    rig.Feed("AT+PORT=5000\r\nOK\r\n");
    rig.PumpUntilLogged(SAVE_SUCCESS);

    rig.Push(Write("LORA ID", "AT+LID", "7"));
    rig.PumpUntilWritten("AT+LID=7\r\n");
    rig.Feed("AT+LID=7\r\n");
    rig.TimeOut(JOB_WRITE_PARAM);
    rig.PumpUntilLogged(OUT_TIME);

    rig.Push(Write("Access Point Name", "AT+APN", "cmnet"));
    rig.PumpUntilWritten("AT+APN=cmnet\r\n");
    // The answer to AT+LID comes only now, before the echo of AT+APN.
    rig.Feed("\r\nOK\r\n");
    EXPECT_FALSE(rig.state.answerEvent.IsSet());
    rig.Feed("AT+APN=cmnet\r\nERROR\r\n");
    rig.PumpUntilLogged(SAVE_ERROR);
    EXPECT_EQ(rig.Value("LORA ID"), "");
    EXPECT_EQ(rig.Value("Access Point Name"), "");
    EXPECT_EQ(rig.Count("log:" + SAVE_SUCCESS), 1u);
}

TEST(JobWorker, OnlyTheShortCommandsWaitOnceMoreForALateAnswer) {
    struct Case {
        Job job;
        std::vector<milliseconds> waits;
    };
    const std::vector<Case> cases = {
        {Write("Server's Port", "AT+PORT", "1"), {milliseconds(10000), milliseconds(10000)}},
        {MakeJob(JOB_QUIT, COMMAND_QUIT), {milliseconds(10000), milliseconds(10000)}},
        {MakeJob(JOB_READ_ALL, COMMAND_SHOW), {milliseconds(48000)}},
        {MakeJob(JOB_LOG_FILE, COMMAND_READ_LOG_FILE), {milliseconds(48000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.command);
        WorkerRig rig;
        rig.host.waitFactor = 2;
        rig.Push(c.job);
        rig.Start();
        rig.PumpUntilWritten(c.job.command);
        rig.TimeOut(c.job.kind);
        rig.PumpThroughSentinel();
        // The sentinel is written before its own wait begins: that wait is awaited too.
        ASSERT_TRUE(
            rig.host.PumpUntil([&] { return rig.fakeClock.Waits().size() > c.waits.size(); }));
        std::vector<milliseconds> waits = rig.fakeClock.Waits();
        waits.pop_back();  // the sentinel's
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(rig.Count("log:" + LATE_WAIT), c.waits.size() - 1);
        ASSERT_FALSE(rig.host.Results().empty());
        EXPECT_EQ(rig.host.Results()[0].second.outcome, JobOutcome::NO_ANSWER);
    }
}

TEST(JobWorker, AJobForAClosedPortIsNotSentAndSaysSoAtOnce) {
    WorkerRig rig;
    rig.host.portOpen = false;
    rig.Push(MakeJob(JOB_RAW, "AT+CGSN\r\n"));
    rig.Start();
    rig.PumpUntilLogged(NOT_SENT);
    EXPECT_EQ(rig.Count("write:AT+CGSN\r\n"), 0u);
    for (const std::string& call : rig.host.Calls()) {
        // rfind with position 0 looks only at the start of the text, so this rejects lines that
        // begin with the sent prefix.
        EXPECT_NE(call.rfind(SENT, 0), 0u) << "logged as sent: " << call;
    }
    EXPECT_EQ(rig.Count("log:" + OUT_TIME), 0u);
    ASSERT_EQ(rig.host.Results().size(), 1u);
    EXPECT_EQ(rig.host.Results()[0].second.outcome, JobOutcome::NOT_SENT);
}

TEST(JobWorker, ALostPortEndsTheWaitingJobAtOnce) {
    WorkerRig rig;
    rig.Push(MakeJob(JOB_READ_ALL, COMMAND_SHOW));
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_SHOW));
    // A partial listing is in the buffer when the port goes, and it must not reach the form.
    rig.Feed(FullListing().substr(0, 500));
    // What the window does when the adapter goes: no wait runs out here.
    rig.state.EndRunningJob(JobResult{JobOutcome::PORT_LOST, {}});
    // The fake wait is never expired in this test, so the worker can get here only through
    // EndRunningJob.
    rig.PumpUntilLogged(PORT_LOST);
    EXPECT_EQ(rig.Count("log:" + OUT_TIME_LISTING), 0u);
    EXPECT_EQ(rig.Count("fill-form"), 0u);
    ASSERT_EQ(rig.host.Results().size(), 1u);
    EXPECT_EQ(rig.host.Results()[0].second.outcome, JobOutcome::PORT_LOST);
}

TEST(JobWorker, ClockSettingConfirmedChangesNoParameter) {
    WorkerRig rig;
    // Copied before the worker starts, as the state to compare with afterwards.
    const ParameterTable before = rig.table;
    // A write job without a parameter key: its success is logged, but there is no row to store a
    // value in.
    rig.Push(MakeJob(JOB_WRITE_PARAM, ClockCommand(std::tm{})));
    rig.Start();
    rig.PumpUntilWritten(ClockCommand(std::tm{}));
    rig.Feed("OK\r\n");
    rig.PumpUntilLogged(SAVE_SUCCESS);
    for (const auto& [key, row] : rig.table) {
        EXPECT_EQ(row.value, before.findRow(key)->value) << key;
    }
}

TEST(JobWorker, LateAnswerAfterTimeOutIsStillLoggedButEndsNothing) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    rig.TimeOut(JOB_WRITE_PARAM);
    rig.PumpUntilLogged(OUT_TIME);

    rig.Feed("OK\r\n");
    EXPECT_EQ(rig.Count("log:OK\r\n"), 1u);
    EXPECT_FALSE(rig.state.answerEvent.IsSet());

    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    EXPECT_FALSE(rig.state.answerEvent.IsSet());
    EXPECT_EQ(rig.Count("log:" + SAVE_SUCCESS), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

TEST(JobWorker, ReadoutFillsTheFormOnlyFromAWholeReadableListing) {
    std::string shortListing = "\r\nAccess Point Name:CMNET\r\nServer's Port:5001\r\n";
    // The 6 taken off are the bytes of "\r\nOK\r\n", so the padded text is exactly 3000 bytes
    // long.
    shortListing += std::string(3000 - shortListing.size() - 6, '.') + "\r\nOK\r\n";
    // The listing begins with CR LF, so the insertion below lands at offset 2. Its trailing "OK "
    // then joins the next line, which becomes "OK Access Point Name:CMNET".
    std::string withOkValues = FullListing();
    // Values holding "OK" inside their lines do not end the listing.
    withOkValues.insert(withOkValues.find("\r\n") + 2, "Door:DOOR OK\r\nNet:OKNET\r\nOK ");
    const struct {
        const char* what;
        std::string listing;
        bool answered;
        bool filled;
        std::string line;
    } cases[] = {
        {"a whole listing", FullListing(), true, true, ""},
        {"values holding OK", withOkValues, true, true, ""},
        {"3000 bytes are too short", shortListing, true, false, INCOMPLETE},
        {"bare LF line ends cannot be read", FullListing("\n"), true, false, INCOMPLETE},
        {"bare CR line ends cannot be read", FullListing("\r"), true, false, INCOMPLETE},
        {"a NUL after every line end cannot be read", FullListing(std::string("\r\n\0", 3)), true,
         false, INCOMPLETE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        rig.Push(MakeJob(JOB_READ_ALL, COMMAND_SHOW));
        rig.Start();
        rig.PumpUntilWritten(std::string(COMMAND_SHOW));
        // Fed in pieces of 700 bytes, so lines are cut at arbitrary places. The early check is
        // skipped for a tail of 16 bytes or less, since part of the closing OK line may then have
        // been fed already.
        for (std::size_t at = 0; at < c.listing.size(); at += 700) {
            // Nothing ends the readout before its last line has come.
            if (at + 16 < c.listing.size()) {
                EXPECT_FALSE(rig.state.answerEvent.IsSet()) << at;
            }
            rig.Feed(std::string_view(c.listing).substr(at, 700));
        }
        EXPECT_EQ(rig.state.answerEvent.IsSet(), c.answered);
        if (!c.answered) {
            rig.fakeClock.ExpireWait();
        }
        rig.PumpThroughSentinel();
        EXPECT_EQ(rig.Count("fill-form"), c.filled ? 1u : 0u);
        // A listing judged incomplete leaves the table as it was, so the port it contains must not
        // show up.
        EXPECT_EQ(rig.Value("Server's Port"), c.filled ? "5001" : "");
        if (!c.line.empty()) {
            EXPECT_EQ(rig.Count("log:" + c.line), 1u);
        }
    }
}

TEST(JobWorker, AReadoutCutOffSaysHowMuchCameAndSilenceSaysNothingCame) {
    const std::string half = FullListing().substr(0, 1800);
    struct Case {
        const char* what;
        std::string received;
        JobOutcome outcome;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a listing without its final OK", "AT+SHOW\r\n" + half, JobOutcome::LISTING_CUT,
         "[WorkerJobThreadProc/ListingCut]\r\n"},
        {"nothing but the echo", "\r\nAT+SHOW\r\n", JobOutcome::NO_ANSWER, OUT_TIME_LISTING},
        {"nothing at all", "", JobOutcome::NO_ANSWER, OUT_TIME_LISTING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        rig.Push(MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW));
        rig.Start();
        rig.PumpUntilWritten(std::string(COMMAND_SHOW));
        rig.Feed(c.received);
        rig.TimeOut(JOB_READ_FOR_LOAD);
        rig.PumpUntilLogged(c.line);
        rig.PumpThroughSentinel();
        ASSERT_FALSE(rig.host.Results().empty());
        const JobResult result = rig.host.Results()[0].second;
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == JobOutcome::LISTING_CUT) {
            EXPECT_EQ(result.bytes, c.received.size());
            EXPECT_EQ(result.detail, std::to_string(c.received.size()) + " bytes, no final OK");
        }
        for (const std::string& call : rig.host.Calls()) {
            EXPECT_NE(call.rfind("gather:", 0), 0u) << "nothing is taken from it";
        }
        EXPECT_EQ(rig.Value("Server's Port"), "");
    }
}

TEST(JobWorker, FactoryRestoreReadsTheSettingsAgainOnlyAfterOk) {
    struct Case {
        const char* answer;
        std::string outcome;
        std::size_t readouts;
    };
    // Only the confirmed restore leads to one new readout. After a refusal the count stays at
    // zero.
    for (const Case& c : {Case{"OK\r\n", "[WorkerJobThreadProc/FactorySuccess]\r\n", 1},
                          Case{"ERROR\r\n", "[WorkerJobThreadProc/FactoryError]\r\n", 0}}) {
        SCOPED_TRACE(c.answer);
        WorkerRig rig;
        rig.Push(MakeJob(JOB_FACTORY, COMMAND_FACTORY));
        rig.Start();
        rig.PumpUntilWritten(std::string(COMMAND_FACTORY));
        rig.Feed(c.answer);
        rig.PumpUntilLogged(c.outcome);
        if (c.readouts > 0) {
            rig.PumpUntilWritten(std::string(COMMAND_SHOW));
            // No listing is fed, since only the sending of the readout matters. Expiring its wait
            // lets the worker go on to the sentinel.
            rig.fakeClock.ExpireWait();
        }
        rig.PumpThroughSentinel();
        EXPECT_EQ(rig.Count("write:" + std::string(COMMAND_SHOW)), c.readouts);
    }
}

TEST(JobWorker, RefusedSignalQueryIsRetriedExactlyOnce) {
    WorkerRig rig;
    rig.Push(MakeJob(JOB_SIGNAL, COMMAND_SIGNAL));
    rig.Start();
    const std::string csq(COMMAND_SIGNAL);
    rig.PumpUntilWritten(csq);
    rig.Feed("ERROR\r\n");
    // Waits for the second sending, because the first one is already in the record.
    rig.PumpUntilWritten(csq, 2);
    rig.Feed("ERROR\r\n");
    rig.PumpThroughSentinel();
    // The second refusal must not cause a third sending, and the sentinel shows that the worker
    // has moved on.
    EXPECT_EQ(rig.Count("write:" + csq), 2u);
    EXPECT_EQ(rig.Count("log:" + OUT_TIME), 0u);
}

TEST(JobWorker, IdleIsAnnouncedOncePerIdlePeriodWhileLoggedIn) {
    WorkerRig rig;
    rig.Start();
    // Pumps until the worker has paused the given number of further times, which gives it that
    // many chances to announce idleness again.
    const auto letPassesGo = [&](long passes) {
        const long until = rig.fakeClock.Pauses() + passes;
        ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.Pauses() >= until; }));
    };
    letPassesGo(20);
    // Twenty idle passes without a login announce nothing.
    EXPECT_EQ(rig.Count("send:1,2"), 0u);

    // Announced late, once the terminal is in settings mode.
    rig.host.loggedIn = true;
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2"));
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 1u);

    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    rig.Feed("OK\r\n");
    // A finished job begins a new idle period, so the total rises from one to two and then stays
    // there.
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2", 2));
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 2u);

    // Not while the port is closed (the job is not even sent then).
    rig.host.portOpen = false;
    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilLogged(NOT_SENT);
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 2u);
}

TEST(JobWorker, QuitShowsTheLoggedOutStateAtOnceAndAgainOnItsAnswer) {
    WorkerRig rig;
    DeviceCommands commands(rig.state, rig.queue, rig.host);
    // Clicked before the worker starts, so the first post can come only from the click.
    commands.OnClick("quit");
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"post:0,0"}));
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_QUIT));
    rig.Feed("OK\r\n");
    ASSERT_TRUE(rig.host.PumpUntilCall("send:0,0"));
    const std::vector<std::string> calls = rig.host.Calls();
    // The last three calls are taken because sending and logging come before them. The logged-out
    // state must follow the finished job.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"post:0,0", "finished:7:confirmed", "send:0,0"}));
}

TEST(JobWorker, PromptDuringAJobLeavesItToTimeOut) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    rig.Feed("\r\nPress 's' key to configure\r\n");
    rig.Feed("OK\r\n");
    EXPECT_FALSE(rig.state.answerEvent.IsSet());
    EXPECT_EQ(rig.Count("timer-start:500"), 1u);
    rig.TimeOut(JOB_WRITE_PARAM);
    rig.PumpUntilLogged(OUT_TIME);
    rig.PumpThroughSentinel();
    EXPECT_EQ(rig.Count("log:" + SAVE_SUCCESS), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

TEST(JobWorker, StopEndsAWaitingJobWithoutItsCompletion) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    // Stop must meet the worker inside its answer wait, not before it, so the test pumps until the
    // clock reports one.
    ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.IsWaiting(); }));
    {
        // An answer that a completion step would take as success, without the event.
        std::lock_guard lock(rig.state.rxLock);
        rig.state.ReplaceContent("OK\r\n");
    }
    std::atomic<bool> stopped{false};
    // Stop runs on a second thread because the test thread has to go on pumping, as the window
    // would.
    std::thread stopper([&] {
        rig.worker.Stop();
        stopped = true;
    });
    // The window keeps handling hand-overs, so a completion step could run if it were issued.
    const bool ended = rig.host.PumpUntil([&] { return stopped.load(); });
    if (!ended) {
        rig.fakeClock.ExpireWait();  // lets the stopper finish so the test fails, not hangs
    }
    // Joined before the assertion, which would otherwise return and destroy a joinable thread.
    stopper.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(rig.Count("log:" + SAVE_SUCCESS), 0u);
    EXPECT_EQ(rig.Count("log:"), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

TEST(JobWorker, ShutdownRefusesHandOversSoTheWorkerNeverHangs) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    rig.Start();
    // The worker now waits for the window to handle its job-start state; the window closes.
    ASSERT_TRUE(rig.host.WaitUntil([&] { return rig.host.PendingHandovers() > 0; }));
    rig.host.BeginShutdown();
    // The refusal alone winds the worker down, before the window asks it to stop.
    EXPECT_TRUE(rig.host.WaitUntil([&] { return rig.worker.StopRequested(); }));
    rig.worker.Stop();
    for (const std::string& call : rig.host.Calls()) {
        // The job-start hand-over was refused, so neither of the two queued jobs may be written
        // and the start state is never recorded.
        EXPECT_NE(call.rfind("write:", 0), 0u) << call;
        EXPECT_NE(call, "send:0,2");
    }
}

TEST(JobWorker, JobsQueuedAfterTheStopAreNeverSent) {
    WorkerRig rig;
    rig.Start();
    // The rig's destructor calls Stop again, so a second call must do no harm.
    rig.worker.Stop();
    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    EXPECT_TRUE(rig.host.Calls().empty());
    // The job stays in the queue, because the stopped worker no longer takes any.
    EXPECT_EQ(rig.queue.Size(), 1u);
}

TEST(JobWorker, WaitsAreStretchedByTheWaitFactor) {
    struct Case {
        int factor;
        Job job;
        milliseconds wait;
    };
    const std::vector<Case> cases = {
        {4, Write("Server's Port", "AT+PORT", "1"), milliseconds(20000)},
        {4, MakeJob(JOB_READ_ALL, COMMAND_SHOW), milliseconds(96000)},
        {1, MakeJob(JOB_LOG_FILE, COMMAND_READ_LOG_FILE), milliseconds(24000)},
        {8, MakeJob(JOB_READ_FOR_SAVE, COMMAND_SHOW), milliseconds(192000)},
        {0, MakeJob(JOB_RAW, "AT+X\r\n"), milliseconds(5000)},
    };
    WorkerRig rig;
    rig.Start();
    std::size_t waits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.command);
        rig.host.waitFactor = c.factor;
        rig.Push(c.job);
        ++waits;
        ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.Waits().size() >= waits; }));
        EXPECT_EQ(rig.fakeClock.Waits().back(), c.wait);
        waits += LateWait(c.job.kind).count() > 0 ? 1 : 0;
        rig.TimeOut(c.job.kind);
    }
}

TEST(JobWorker, CompletionStepsHandTheAnswerToTheWindow) {
    const std::string listing = FullListing();
    const std::size_t labelled = static_cast<std::size_t>(
        std::count_if(RigTable().begin(), RigTable().end(),
                      [](const auto& row) { return !row.second.label.empty(); }));
    struct Case {
        Job job;
        std::string answer;
        std::vector<std::string> window;
    };
    const std::vector<Case> cases = {
        {Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", "/tmp/M3q27.cfg"},
         listing,
         {"save-file:/tmp/M3q27.cfg:" + listing}},
        {MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW), listing, {"gather:" + std::to_string(labelled)}},
        {MakeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE),
         "+FINDNETMODE:LTE\r\nOK\r\n",
         {"net-mode:LTE"}},
        {MakeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE), "+FINDNETMODE:LTE OK", {}},
        {MakeJob(JOB_VERSION, COMMAND_VERSION), "V1\r\nOK\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.command + c.answer);
        WorkerRig rig;
        rig.Push(c.job);
        rig.Start();
        rig.PumpUntilWritten(c.job.command);
        rig.Feed(c.answer);
        if (!rig.state.answerEvent.IsSet()) {
            rig.TimeOut(c.job.kind);
        }
        rig.PumpThroughSentinel();
        std::vector<std::string> window;
        for (const std::string& call : rig.host.Calls()) {
            if (call.rfind("save-file:", 0) == 0 || call.rfind("gather", 0) == 0 ||
                call == "fill-form" || call.rfind("net-mode:", 0) == 0) {
                window.push_back(call);
            }
        }
        EXPECT_EQ(window, c.window);
        if (c.job.kind == JOB_READ_FOR_LOAD) {
            EXPECT_EQ(rig.Value("Server's Port"), "5001");
        }
    }
}

TEST(JobWorker, RefusedSaveReadoutWritesNoFileAndSaysSo) {
    WorkerRig rig;
    rig.Push(Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", "/tmp/x.cfg"});
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_SHOW));
    rig.Feed("ERROR\r\n");
    // ERROR alone ends the readout, so a refused listing does not use up its long wait.
    EXPECT_TRUE(rig.state.answerEvent.IsSet());
    rig.PumpUntilLogged("[WorkerJobThreadProc/ListingRefused]\r\n");
    rig.PumpThroughSentinel();
    for (const std::string& call : rig.host.Calls()) {
        EXPECT_NE(call.rfind("save-file:", 0), 0u);
    }
}

TEST(JobWorker, CommandIsSentUpToItsFirstZeroByte) {
    WorkerRig rig;
    // The length 13 covers both six-byte commands and the zero byte between them. Without it the
    // string would end before AT+B, and there would be nothing to cut.
    rig.Push(MakeJob(JOB_RAW, std::string("AT+A\r\n\0AT+B\r\n", 13)));
    rig.Start();
    rig.PumpUntilWritten("AT+A\r\n");
    EXPECT_EQ(rig.Count(SENT + "AT+A\r\n"), 1u);
}

TEST(JobWorker, RunsWithTheSteadyClock) {
    // Declared before the rig, which keeps a reference to it. The waits are real here, so the
    // answers must arrive within them.
    SteadyWorkerClock steady;
    WorkerRig rig(&steady);
    rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
    rig.Push(MakeJob(JOB_SIGNAL, COMMAND_SIGNAL));
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    rig.Feed("V1\r\nOK\r\n");
    rig.PumpUntilWritten(std::string(COMMAND_SIGNAL));
    rig.Feed("+CSQ: 20,99\r\nOK\r\n");
    rig.host.loggedIn = true;
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2"));
    EXPECT_EQ(rig.Count("log:" + OUT_TIME), 0u);
    // One job-start state for each of the two jobs.
    EXPECT_EQ(rig.Count("send:0,2"), 2u);
}

// The steady clock's pauses with an idle wait so long that only a push can end it in time.
class LongIdleClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds duration) override { steady_.Pause(duration); }
    bool WaitForJob(JobQueue& queue, std::chrono::milliseconds /*timeout*/) override {
        ++idleWaits;
        // Ignores the requested time-out, so an idle wait cannot end quickly by itself.
        return steady_.WaitForJob(queue, std::chrono::minutes(10));
    }
    bool WaitForAnswer(const ManualResetEvent& event, std::chrono::milliseconds timeout) override {
        return steady_.WaitForAnswer(event, timeout);
    }
    // Atomic because the worker counts while the test thread reads. It goes up before the wait
    // begins.
    std::atomic<int> idleWaits{0};

private:
    SteadyWorkerClock steady_;
};

TEST(JobWorker, AJobPushedWhileIdleWakesTheWorkerAndStopEndsItsIdleWait) {
    // Stands outside the inner block, so it outlives the rig and can be read after the worker has
    // stopped.
    LongIdleClock clock;
    {
        WorkerRig rig(&clock);
        rig.Start();
        ASSERT_TRUE(rig.host.PumpUntil([&] { return clock.idleWaits.load() > 0; }));
        rig.Push(MakeJob(JOB_VERSION, COMMAND_VERSION));
        rig.PumpUntilWritten(std::string(COMMAND_VERSION));
        rig.Feed("V1\r\nOK\r\n");
        // A second idle wait has begun, so the one the destructor has to end is a new one.
        ASSERT_TRUE(rig.host.PumpUntil([&] { return clock.idleWaits.load() > 1; }));
        // The rig stops the worker in its idle wait: that must not take ten minutes.
    }
    EXPECT_GE(clock.idleWaits.load(), 2);
}

// The steady clock's waits as they are asked for, counted.
class CountingSteadyClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds duration) override { steady_.Pause(duration); }
    bool WaitForJob(JobQueue& queue, std::chrono::milliseconds timeout) override {
        ++idleWaits;
        longestIdleWait = std::max(longestIdleWait.load(), timeout);
        return steady_.WaitForJob(queue, timeout);
    }
    bool WaitForAnswer(const ManualResetEvent& event, std::chrono::milliseconds timeout) override {
        return steady_.WaitForAnswer(event, timeout);
    }
    std::atomic<int> idleWaits{0};
    std::atomic<std::chrono::milliseconds> longestIdleWait{std::chrono::milliseconds(0)};

private:
    SteadyWorkerClock steady_;
};

// Idle, the worker sleeps until something happens: no timer of its own wakes it. Entering
// settings mode wakes it, so that it tells the window at once that the commands may be used.
TEST(JobWorker, TheIdleWorkerSleepsUntilAJobOrAChangeOfTheSettingsModeWakesIt) {
    CountingSteadyClock clock;
    WorkerRig rig(&clock);
    rig.Start();
    ASSERT_TRUE(rig.host.PumpUntil([&] { return clock.idleWaits.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(clock.idleWaits.load(), 1) << "the idle worker woke by itself";
    EXPECT_GE(clock.longestIdleWait.load(), std::chrono::milliseconds(std::chrono::minutes(1)));
    rig.host.loggedIn = true;
    rig.queue.Wake();
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2"));
}

}  // namespace
