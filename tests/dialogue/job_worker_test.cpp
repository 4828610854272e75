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
    ReceiveState state;
    JobQueue queue;
    RecordingHost host;
    ParameterTable table = makeTerminalParameterTable();
    FakeClock fakeClock;
    WorkerClock& clock;
    ReceivePath path{state, queue, host};
    JobWorker worker;

    explicit WorkerRig(WorkerClock* otherClock = nullptr)
        : clock(otherClock != nullptr ? *otherClock : fakeClock),
          worker(state, queue, host, table, clock) {}
    ~WorkerRig() {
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
        Push(makeJob(JOB_VERSION, "AT+SENTINEL\r\n"));
        PumpUntilWritten("AT+SENTINEL\r\n");
    }
    std::size_t Count(const std::string& call) { return host.Count(call); }
    std::string Value(std::string_view key) { return table.findRow(key)->value; }
};

const std::string kSent = "log:[ComSend/send]:";
const std::string kSaveSuccess = "[WorkerJobThreadProc/SaveSuccess]\r\n";
const std::string kSaveError = "[WorkerJobThreadProc/SaveError]\r\n";
const std::string kOutTime = "[WorkerJobThreadProc/OutTime]\r\n";

Job Write(std::string_view key, std::string_view command, std::string_view value) {
    return *makeWriteJob(key, command, value);
}

TEST(JobWorker, WritesGoOutInQueueOrderEachAfterThePreviousAnswer) {
    WorkerRig rig;
    rig.Push(Write("LORA ID", "AT+LID", "7"));
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Push(Write("Access Point Name", "AT+APN", "cmnet"));
    rig.Start();

    const std::vector<std::string> commands = {"AT+LID=7\r\n", "AT+PORT=5000\r\n",
                                               "AT+APN=cmnet\r\n"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        rig.PumpUntilWritten(commands[i]);
        if (i + 1 < commands.size()) {
            EXPECT_EQ(rig.Count("write:" + commands[i + 1]), 0u);
        }
        rig.Feed(commands[i] + "OK\r\n");
    }
    ASSERT_TRUE(rig.host.PumpUntilCall("log:" + kSaveSuccess, 3));

    std::vector<std::string> expected;
    for (const std::string& command : commands) {
        expected.insert(expected.end(),
                        {"send:0,2", "timer-stop", kSent + command, "write:" + command,
                         "log:" + command + "OK\r\n", "log:" + kSaveSuccess});
    }
    EXPECT_EQ(rig.host.Calls(), expected);
    EXPECT_EQ(rig.Value("LORA ID"), "7");
    EXPECT_EQ(rig.Value("Server's Port"), "5000");
    EXPECT_EQ(rig.Value("Access Point Name"), "cmnet");
}

TEST(JobWorker, WriteOutcomeFollowsTheAnswer) {
    struct Case {
        const char* what;
        std::string value;
        std::vector<std::string> answer;
        std::string outcome;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"OK", "5000", {"OK\r\n"}, kSaveSuccess, true},
        {"ERROR", "5000", {"ERROR\r\n"}, kSaveError, false},
        {"bare OK without line end", "5000", {"OK"}, "", false},
        {"both: the refusal wins and nothing is stored",
         "5000",
         {"OK\r\nERROR\r\n"},
         kSaveError,
         false},
        {"echo ending in OK is no confirmation", "NETOK", {"AT+PORT=NETOK\r\n"}, "", false},
        {"echo then the real answer", "NETOK", {"AT+PORT=NETOK\r\nOK\r\n"}, kSaveSuccess, true},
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
        if (!rig.state.answerEvent.isSet()) {
            rig.fakeClock.ExpireWait();
        }
        rig.PumpThroughSentinel();
        EXPECT_EQ(rig.Count("log:" + c.outcome), 1u);
        EXPECT_EQ(rig.Count("log:" + kOutTime), 0u);
        EXPECT_EQ(rig.Value("Server's Port"), c.stored ? c.value : "");
    }
}

TEST(JobWorker, ClockSettingConfirmedChangesNoParameter) {
    WorkerRig rig;
    const ParameterTable before = rig.table;
    rig.Push(makeJob(JOB_WRITE_PARAM, ClockCommand(std::tm{})));
    rig.Start();
    rig.PumpUntilWritten(ClockCommand(std::tm{}));
    rig.Feed("OK\r\n");
    rig.PumpUntilLogged(kSaveSuccess);
    for (const auto& [key, row] : rig.table) {
        EXPECT_EQ(row.value, before.findRow(key)->value) << key;
    }
}

TEST(JobWorker, LateAnswerAfterTimeOutIsStillLogged) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    rig.fakeClock.ExpireWait();
    rig.PumpUntilLogged(kOutTime);

    rig.Feed("OK\r\n");
    EXPECT_EQ(rig.Count("log:OK\r\n"), 1u);
    EXPECT_TRUE(rig.state.answerEvent.isSet());

    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    EXPECT_FALSE(rig.state.answerEvent.isSet());
    EXPECT_EQ(rig.Count("log:" + kSaveSuccess), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

std::string Listing(std::size_t length) {
    std::string text = "\r\nAccess Point Name:CMNET\r\nServer's Port:5001\r\n";
    text += std::string(length - text.size() - 4, '.');
    text += "OK\r\n";
    return text;
}

TEST(JobWorker, ReadoutFillsTheFormOnlyAbove3000Bytes) {
    for (const std::size_t length : {3000u, 3001u}) {
        SCOPED_TRACE(length);
        WorkerRig rig;
        rig.Push(makeJob(JOB_READ_ALL, COMMAND_SHOW));
        rig.Start();
        rig.PumpUntilWritten(std::string(COMMAND_SHOW));
        const std::string listing = Listing(length);
        for (std::size_t at = 0; at < listing.size(); at += 1000) {
            rig.Feed(std::string_view(listing).substr(at, 1000));
        }
        EXPECT_TRUE(rig.state.answerEvent.isSet());
        rig.PumpThroughSentinel();
        const bool filled = length > 3000;
        EXPECT_EQ(rig.Count("fill-form"), filled ? 1u : 0u);
        EXPECT_EQ(rig.Value("Server's Port"), filled ? "5001" : "");
    }
}

TEST(JobWorker, FactoryRestoreReadsTheSettingsAgainOnlyAfterOk) {
    struct Case {
        const char* answer;
        std::string outcome;
        std::size_t readouts;
    };
    for (const Case& c : {Case{"OK\r\n", "[WorkerJobThreadProc/FactorySuccess]\r\n", 1},
                          Case{"ERROR\r\n", "[WorkerJobThreadProc/FactoryError]\r\n", 0}}) {
        SCOPED_TRACE(c.answer);
        WorkerRig rig;
        rig.Push(makeJob(JOB_FACTORY, COMMAND_FACTORY));
        rig.Start();
        rig.PumpUntilWritten(std::string(COMMAND_FACTORY));
        rig.Feed(c.answer);
        rig.PumpUntilLogged(c.outcome);
        if (c.readouts > 0) {
            rig.PumpUntilWritten(std::string(COMMAND_SHOW));
            rig.fakeClock.ExpireWait();
        }
        rig.PumpThroughSentinel();
        EXPECT_EQ(rig.Count("write:" + std::string(COMMAND_SHOW)), c.readouts);
    }
}

TEST(JobWorker, RefusedSignalQueryIsRetriedExactlyOnce) {
    WorkerRig rig;
    rig.Push(makeJob(JOB_SIGNAL, COMMAND_SIGNAL));
    rig.Start();
    const std::string csq(COMMAND_SIGNAL);
    rig.PumpUntilWritten(csq);
    rig.Feed("ERROR\r\n");
    rig.PumpUntilWritten(csq, 2);
    rig.Feed("ERROR\r\n");
    rig.PumpThroughSentinel();
    EXPECT_EQ(rig.Count("write:" + csq), 2u);
    EXPECT_EQ(rig.Count("log:" + kOutTime), 0u);
}

TEST(JobWorker, IdleIsAnnouncedOncePerIdlePeriodWhileLoggedIn) {
    WorkerRig rig;
    rig.Start();
    const auto letPassesGo = [&](long passes) {
        const long until = rig.fakeClock.Pauses() + passes;
        ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.Pauses() >= until; }));
    };
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 0u);

    // Announced late, once the terminal is in settings mode.
    rig.host.loggedIn = true;
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2"));
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 1u);

    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    rig.Feed("OK\r\n");
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2", 2));
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 2u);

    // Not while the port is closed.
    rig.host.portOpen = false;
    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    rig.PumpUntilWritten(std::string(COMMAND_VERSION), 2);
    rig.Feed("OK\r\n");
    letPassesGo(20);
    EXPECT_EQ(rig.Count("send:1,2"), 2u);
}

TEST(JobWorker, QuitShowsTheLoggedOutStateAtOnceAndAgainOnItsAnswer) {
    WorkerRig rig;
    DeviceCommands commands(rig.state, rig.queue, rig.host);
    commands.OnClick("quit");
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"post:0,0"}));
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_QUIT));
    rig.Feed("OK\r\n");
    ASSERT_TRUE(rig.host.PumpUntilCall("send:0,0"));
    const std::vector<std::string> calls = rig.host.Calls();
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"log:OK\r\n", "post:0,0", "send:0,0"}));
}

TEST(JobWorker, PromptDuringAJobLeavesItToTimeOut) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    rig.Feed("\r\nPress 's' key to configure\r\n");
    rig.Feed("OK\r\n");
    EXPECT_FALSE(rig.state.answerEvent.isSet());
    EXPECT_EQ(rig.Count("timer-start:500"), 1u);
    rig.fakeClock.ExpireWait();
    rig.PumpUntilLogged(kOutTime);
    rig.PumpThroughSentinel();
    EXPECT_EQ(rig.Count("log:" + kSaveSuccess), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

TEST(JobWorker, StopEndsAWaitingJobWithoutItsCompletion) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Start();
    rig.PumpUntilWritten("AT+PORT=5000\r\n");
    ASSERT_TRUE(rig.host.PumpUntil([&] { return rig.fakeClock.IsWaiting(); }));
    {
        // An answer that a completion step would take as success, without the event.
        std::lock_guard lock(rig.state.rxLock);
        rig.state.ReplaceContent("OK\r\n");
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        rig.worker.Stop();
        stopped = true;
    });
    // The window keeps handling hand-overs, so a completion step could run if it were issued.
    const bool ended = rig.host.PumpUntil([&] { return stopped.load(); });
    if (!ended) {
        rig.fakeClock.ExpireWait();  // lets the stopper finish so the test fails, not hangs
    }
    stopper.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(rig.Count("log:" + kSaveSuccess), 0u);
    EXPECT_EQ(rig.Count("log:"), 0u);
    EXPECT_EQ(rig.Value("Server's Port"), "");
}

TEST(JobWorker, ShutdownRefusesHandOversSoTheWorkerNeverHangs) {
    WorkerRig rig;
    rig.Push(Write("Server's Port", "AT+PORT", "5000"));
    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    rig.Start();
    // The worker now waits for the window to handle its job-start state; the window closes.
    ASSERT_TRUE(rig.host.WaitUntil([&] { return rig.host.PendingHandovers() > 0; }));
    rig.host.BeginShutdown();
    // The refusal alone winds the worker down, before the window asks it to stop.
    EXPECT_TRUE(rig.host.WaitUntil([&] { return rig.worker.StopRequested(); }));
    rig.worker.Stop();
    for (const std::string& call : rig.host.Calls()) {
        EXPECT_NE(call.rfind("write:", 0), 0u) << call;
        EXPECT_NE(call, "send:0,2");
    }
}

TEST(JobWorker, JobsQueuedAfterTheStopAreNeverSent) {
    WorkerRig rig;
    rig.Start();
    rig.worker.Stop();
    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    EXPECT_TRUE(rig.host.Calls().empty());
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
        {4, makeJob(JOB_READ_ALL, COMMAND_SHOW), milliseconds(96000)},
        {1, makeJob(JOB_LOG_FILE, COMMAND_READ_LOG_FILE), milliseconds(24000)},
        {8, makeJob(JOB_READ_FOR_SAVE, COMMAND_SHOW), milliseconds(192000)},
        {0, makeJob(JOB_RAW, "AT+X\r\n"), milliseconds(5000)},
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
        rig.fakeClock.ExpireWait();
    }
}

TEST(JobWorker, CompletionStepsHandTheAnswerToTheWindow) {
    const std::string listing = "\r\nAccess Point Name:CMNET\r\nServer's Port:5001\r\nOK\r\n";
    struct Case {
        Job job;
        std::string answer;
        std::vector<std::string> window;
    };
    const std::vector<Case> cases = {
        {Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", "/tmp/M3q27.cfg"},
         listing,
         {"save-file:/tmp/M3q27.cfg:" + listing}},
        {makeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW), listing, {"gather"}},
        {makeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE),
         "+FINDNETMODE:LTE\r\nOK\r\n",
         {"net-mode:LTE"}},
        {makeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE), "+FINDNETMODE:LTE OK", {}},
        {makeJob(JOB_VERSION, COMMAND_VERSION), "V1\r\nOK\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.command + c.answer);
        WorkerRig rig;
        rig.Push(c.job);
        rig.Start();
        rig.PumpUntilWritten(c.job.command);
        rig.Feed(c.answer);
        rig.PumpThroughSentinel();
        std::vector<std::string> window;
        for (const std::string& call : rig.host.Calls()) {
            if (call.rfind("save-file:", 0) == 0 || call == "gather" || call == "fill-form" ||
                call.rfind("net-mode:", 0) == 0) {
                window.push_back(call);
            }
        }
        EXPECT_EQ(window, c.window);
        if (c.job.kind == JOB_READ_FOR_LOAD) {
            EXPECT_EQ(rig.Value("Server's Port"), "5001");
        }
    }
}

TEST(JobWorker, RefusedSaveReadoutWritesNoFile) {
    WorkerRig rig;
    rig.Push(Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", "/tmp/x.cfg"});
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_SHOW));
    rig.Feed("ERROR\r\n");
    EXPECT_FALSE(rig.state.answerEvent.isSet());
    rig.fakeClock.ExpireWait();
    rig.PumpUntilLogged(kOutTime);
    rig.PumpThroughSentinel();
    for (const std::string& call : rig.host.Calls()) {
        EXPECT_NE(call.rfind("save-file:", 0), 0u);
    }
}

TEST(JobWorker, CommandIsSentUpToItsFirstZeroByte) {
    WorkerRig rig;
    rig.Push(makeJob(JOB_RAW, std::string("AT+A\r\n\0AT+B\r\n", 13)));
    rig.Start();
    rig.PumpUntilWritten("AT+A\r\n");
    EXPECT_EQ(rig.Count(kSent + "AT+A\r\n"), 1u);
}

TEST(JobWorker, RunsWithTheSteadyClock) {
    SteadyWorkerClock steady;
    WorkerRig rig(&steady);
    rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
    rig.Push(makeJob(JOB_SIGNAL, COMMAND_SIGNAL));
    rig.Start();
    rig.PumpUntilWritten(std::string(COMMAND_VERSION));
    rig.Feed("V1\r\nOK\r\n");
    rig.PumpUntilWritten(std::string(COMMAND_SIGNAL));
    rig.Feed("+CSQ: 20,99\r\nOK\r\n");
    rig.host.loggedIn = true;
    ASSERT_TRUE(rig.host.PumpUntilCall("send:1,2"));
    EXPECT_EQ(rig.Count("log:" + kOutTime), 0u);
    EXPECT_EQ(rig.Count("send:0,2"), 2u);
}

// The steady clock's pauses with an idle wait so long that only a push can end it in time.
class LongIdleClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds duration) override { steady_.Pause(duration); }
    bool WaitForJob(JobQueue& queue, std::chrono::milliseconds /*timeout*/) override {
        ++idleWaits;
        return steady_.WaitForJob(queue, std::chrono::minutes(10));
    }
    bool WaitForAnswer(const ManualResetEvent& event, std::chrono::milliseconds timeout) override {
        return steady_.WaitForAnswer(event, timeout);
    }
    std::atomic<int> idleWaits{0};

private:
    SteadyWorkerClock steady_;
};

TEST(JobWorker, AJobPushedWhileIdleWakesTheWorkerAndStopEndsItsIdleWait) {
    LongIdleClock clock;
    {
        WorkerRig rig(&clock);
        rig.Start();
        ASSERT_TRUE(rig.host.PumpUntil([&] { return clock.idleWaits.load() > 0; }));
        rig.Push(makeJob(JOB_VERSION, COMMAND_VERSION));
        rig.PumpUntilWritten(std::string(COMMAND_VERSION));
        rig.Feed("V1\r\nOK\r\n");
        ASSERT_TRUE(rig.host.PumpUntil([&] { return clock.idleWaits.load() > 1; }));
        // The rig stops the worker in its idle wait: that must not take ten minutes.
    }
    EXPECT_GE(clock.idleWaits.load(), 2);
}

}  // namespace
