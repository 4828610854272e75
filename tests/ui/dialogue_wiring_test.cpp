// The whole dialogue through the real window: its handlers, timers, worker and receive path,
// against the terminal simulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/job.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using namespace std::chrono_literals;

using m3qtest::simulatorValues;

using Dialogue = WindowOnSimulator;

TEST_F(Dialogue, KeysAfterOpeningBringTheTerminalIntoSettingsMode) {
    Start();
    w->open();
    EXPECT_EQ(w->frame->TimerPeriod(TIMER_KEY), KEY_PERIOD_AFTER_OPEN_MS);
    ASSERT_TRUE(pumpUntil([&] { return w->loggedIn() && w->record.IdleAnnouncements() > 0; }));
    EXPECT_EQ(w->find("DeviceState")->GetText(), w->text("SetDeviceState", "szLoginOn"));
    EXPECT_FALSE(w->frame->IsTimerRunning(TIMER_KEY));
    for (const char* command : {"Load", "Save", "RestoreFactory", "GetVer", "CSQ", "quit"}) {
        EXPECT_TRUE(w->find(command)->IsEnabled()) << command;
    }
    EXPECT_FALSE(w->find("Login")->IsEnabled());
    EXPECT_FALSE(w->find("SerialPort")->IsEnabled());
    EXPECT_NE(sim->Received().find('s'), std::string::npos);
    EXPECT_NE(w->logText().find("AT+LIST"), std::string::npos);
}

TEST_F(Dialogue, LoginWithTheEscapeEntersSettingsMode) {
    Start({"--settings-timeout", "0"});
    w->open();
    // Before the first keystroke is due.
    w->click("Login");
    EXPECT_FALSE(w->frame->IsTimerRunning(TIMER_KEY));
    EXPECT_EQ(w->frame->Dialogue().Receive().awaitedKind, JOB_LOGIN);
    ASSERT_TRUE(pumpUntil([&] { return w->loggedIn(); }));
    EXPECT_EQ(w->find("DeviceState")->GetText(), w->text("SetDeviceState", "szLoginOn"));
    EXPECT_NE(w->logText().find("+++"), std::string::npos);
    EXPECT_NE(w->logText().find("enter setting!"), std::string::npos);
    EXPECT_EQ(sim->Received().find('s'), std::string::npos) << "no key was needed";
}

TEST_F(Dialogue, TheTerminalsOwnSettingsTimeoutLogsOut) {
    StartInSettingsMode({"--settings-timeout", "1"});
    ASSERT_TRUE(pumpUntil([&] { return !w->loggedIn(); }));
    EXPECT_EQ(w->find("DeviceState")->GetText(), w->text("SetDeviceState", "szLoginOff"));
    EXPECT_FALSE(w->find("Load")->IsEnabled());
    EXPECT_TRUE(w->find("Login")->IsEnabled());
}

TEST_F(Dialogue, ASlowPortStretchesEveryWait) {
    Start();
    // The pseudo-terminal takes any rate; the wait factor comes from the text alone.
    w->open("2400");
    ASSERT_TRUE(pumpUntil([&] { return w->loggedIn() && w->record.IdleAnnouncements() > 0; }));
    EXPECT_EQ(w->frame->Dialogue().WaitFactor(), 4);
    ASSERT_TRUE(ClickAndWait("GetVer"));
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::vector<std::chrono::milliseconds> waits = w->clock.Waits();
    ASSERT_EQ(waits.size(), 2U);
    EXPECT_EQ(waits[0], 20000ms);
    EXPECT_EQ(waits[1], 96000ms);
}

TEST_F(Dialogue, LoadFillsTheTableWithTheTerminalsValues) {
    StartInSettingsMode();
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w->record.fills, 1);
    const std::map<std::string, std::string> expected = simulatorValues();
    ASSERT_FALSE(expected.empty());
    int compared = 0;
    for (const auto& [key, row] : w->frame->Dialogue().Table()) {
        std::string label = row.label;
        if (label.rfind("\r\n", 0) == 0) {
            label.erase(0, 2);
        }
        const auto found = expected.find(label);
        if (found == expected.end()) {
            continue;
        }
        EXPECT_EQ(row.value, found->second) << key;
        ++compared;
    }
    EXPECT_GT(compared, 100);
    // Settings mode, idle: every device command usable again.
    EXPECT_TRUE(w->find("Save")->IsEnabled());
}

TEST_F(Dialogue, ThreeWritesGoOutInQueueOrderEachAfterThePreviousAnswer) {
    StartInSettingsMode();
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"Access Point Name", "internet"},
        {"Dns Server's Ip", "1.1.1.1"},
        {"Second Dns Server's Ip", "9.9.9.9"},
    };
    const int before = w->record.IdleAnnouncements();
    for (const auto& [key, value] : writes) {
        const std::optional<Job> job =
            makeWriteJob(key, w->frame->Dialogue().Table().findRow(key)->command, value);
        ASSERT_TRUE(job);
        w->frame->Dialogue().Queue().PushJob(*job);
    }
    ASSERT_TRUE(w->waitUntilIdleAfter(before));

    // In the log: each command, its answer and its outcome before the next command.
    const std::string log = w->logText();
    const std::string success = Worker("SaveSuccess");
    std::size_t at = 0;
    for (const auto& [key, value] : writes) {
        const std::string command =
            w->frame->Dialogue().Table().findRow(key)->command + "=" + value;
        const std::size_t sent = log.find(command, at);
        ASSERT_NE(sent, std::string::npos) << command;
        at = log.find(success, sent);
        ASSERT_NE(at, std::string::npos) << command;
        EXPECT_EQ(w->frame->Dialogue().Table().findRow(key)->value, value);
    }
    const std::string received = sim->Received();
    const std::size_t first = received.find("=internet");
    const std::size_t second = received.find("=1.1.1.1");
    const std::size_t third = received.find("=9.9.9.9");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);

    // The terminal's own listing holds the new values.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w->frame->Dialogue().Table().findRow("Access Point Name")->value, "internet");
    EXPECT_EQ(w->frame->Dialogue().Table().findRow("Second Dns Server's Ip")->value, "9.9.9.9");
}

TEST_F(Dialogue, AnEchoHoldingOkWaitsForTheTerminalsOwnAnswer) {
    // Paced output in pieces of three bytes, so that the echo comes well before the answer
    // and an "OK" arrives apart from its line end.
    StartInSettingsMode({"--baud", "600", "--chunk", "3"});
    const int idle = w->record.IdleAnnouncements();
    w->frame->Dialogue().Queue().PushJob(*makeWriteJob("Access Point Name", "AT+APN", "OKNET"));
    ASSERT_TRUE(w->waitUntilIdleAfter(idle));
    EXPECT_NE(w->logText().find(Worker("SaveSuccess")), std::string::npos);
    EXPECT_EQ(w->frame->Dialogue().Table().findRow("Access Point Name")->value, "OKNET");
    EXPECT_NE(sim->Received().find("AT+APN=OKNET\r\n"), std::string::npos);
}

TEST_F(Dialogue, TheSettingsModeKeysAreOneLogLineAndZeroBytesOfAnAnswerShow) {
    // The terminal boots when the port opens: the keys go out until it enters settings mode.
    Start({"--fault", "nul"});
    ASSERT_TRUE(w->openIntoSettingsMode());
    const std::string send = w->text("ComSend", "send");
    std::string log = w->logText();
    EXPECT_EQ(countOf(log, send + ":s \xC3\x97"), 1) << log;
    EXPECT_EQ(countOf(log, send + ":s\n"), 0) << log;
    const std::size_t at = log.find(send + ":s \xC3\x97");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::atoi(log.c_str() + at + send.size() + 5), 1) << log.substr(at, 40);

    // The simulator puts NUL bytes before its answers: the pane shows them instead of ending
    // the entry there.
    ASSERT_TRUE(ClickAndWait("GetVer"));
    log = w->logText();
    const std::size_t version = log.find("+VER");
    ASSERT_NE(version, std::string::npos) << log;
    EXPECT_NE(log.find("\\0"), std::string::npos) << log;
}

TEST_F(Dialogue, ACommandForAClosedPortIsRefusedAtOnceAndNeverLoggedAsSent) {
    Start();
    // The port is not open: the query buttons and "+++" send nothing.
    for (const char* button : {"AT+CGSN", "GetVer", "Login"}) {
        SCOPED_TRACE(button);
        const std::size_t before = countOf(w->logText(), Worker("NotSent"));
        w->click(button);
        ASSERT_TRUE(pumpUntil(
            [&] { return countOf(w->logText(), Worker("NotSent")) > static_cast<int>(before); }));
    }
    runPending();
    const std::string log = w->logText();
    EXPECT_EQ(log.find(w->text("ComSend", "send") + ":"), std::string::npos) << log;
    EXPECT_EQ(log.find(Worker("OutTime")), std::string::npos) << log;
    EXPECT_FALSE(w->clock.IsWaiting());
    EXPECT_EQ(sim->Received().find("AT+"), std::string::npos);
    EXPECT_EQ(sim->Received().find("+++"), std::string::npos);
}

TEST_F(Dialogue, ALateAnswerAfterOutTimeIsStillLogged) {
    // Slow enough that the answer cannot come before the wait has run out, even on a machine
    // under load.
    StartInSettingsMode({"--baud", "300"});
    w->clock.ExpireEveryWait();
    w->click("GetVer");
    ASSERT_TRUE(LogHas("+VER:"));
    const std::string log = w->logText();
    const std::size_t outTime = log.find(Worker("OutTime"));
    ASSERT_NE(outTime, std::string::npos);
    EXPECT_LT(outTime, log.find("+VER:"));
}

TEST_F(Dialogue, FactoryRestoreQueuesOneReadoutOnOkAndNoneOnError) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* outcome;
        int readouts;
    };
    for (const Case& c : {Case{"accepted", {}, "FactorySuccess", 1},
                          Case{"refused", {"--fault", "error:AT+FACTORY"}, "FactoryError", 0}}) {
        SCOPED_TRACE(c.what);
        StartInSettingsMode(c.options);
        w->dialogs.questionAnswers = {true};
        ASSERT_TRUE(ClickAndWait("RestoreFactory"));
        EXPECT_TRUE(LogHas(Worker(c.outcome)));
        EXPECT_EQ(countOf(sim->Received(), "AT+SHOW"), c.readouts);
        EXPECT_EQ(w->record.fills, c.readouts);
        TearDown();
    }
}

TEST_F(Dialogue, AnErrorToTheSignalQueryIsRetriedExactlyOnce) {
    StartInSettingsMode({"--fault", "error:AT+CSQ"});
    ASSERT_TRUE(ClickAndWait("CSQ"));
    EXPECT_EQ(countOf(sim->Received(), "At+CSQ\r\n"), 2);
    EXPECT_EQ(countOf(w->logText(), "ERROR"), 2);
}

TEST_F(Dialogue, QuitShowsTheLoggedOutStateAtOnce) {
    StartInSettingsMode();
    w->click("quit");
    // Only what the click itself posted has run; the terminal has not answered yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(w->loggedIn());
    EXPECT_EQ(w->find("DeviceState")->GetText(), w->text("SetDeviceState", "szLoginOff"));
    EXPECT_FALSE(w->find("Load")->IsEnabled());
    EXPECT_TRUE(w->find("Login")->IsEnabled());
    ASSERT_TRUE(pumpUntil([&] { return sim->Received().find("at+quit") != std::string::npos; }));
}

TEST_F(Dialogue, ThePromptDuringAJobRestartsTheHandshake) {
    Start();
    w->open();
    // A job taken before the first key: the terminal is still starting and prints its prompt
    // while the job waits.
    w->frame->Dialogue().Queue().PushJob(makeJob(JOB_VERSION, COMMAND_VERSION));
    ASSERT_TRUE(pumpUntil([&] { return w->clock.IsWaiting(); }));
    ASSERT_TRUE(pumpUntil([&] { return w->loggedIn(); }));
    EXPECT_TRUE(pumpUntil([&] { return !w->frame->IsTimerRunning(TIMER_KEY); }));
    EXPECT_NE(w->logText().find("'s' key"), std::string::npos);
    // The job itself was never answered.
    w->clock.ExpireWait();
    EXPECT_TRUE(LogHas(Worker("OutTime")));
}

TEST_F(Dialogue, ClosingThePortDuringAReadoutEmptiesTheQueueAndEndsTheReadoutAtOnce) {
    StartInSettingsMode({"--fault", "no-answer:AT+SHOW"});
    w->click("Load");
    w->click("CSQ");
    ASSERT_TRUE(pumpUntil([&] { return w->clock.IsWaiting(); }));
    EXPECT_EQ(w->frame->Dialogue().Queue().Size(), 1U);
    w->click("Open");
    EXPECT_EQ(w->frame->Dialogue().Queue().Size(), 0U);
    EXPECT_FALSE(w->loggedIn());
    ASSERT_TRUE(LogHas(Worker("PortLost")));
    ASSERT_TRUE(pumpUntil([&] { return !w->clock.IsWaiting(); }));
    EXPECT_EQ(w->logText().find(Worker("OutTimeListing")), std::string::npos);
    EXPECT_EQ(w->clock.Waits().back(), 24000ms);
    EXPECT_EQ(sim->Received().find("CSQ"), std::string::npos);
    EXPECT_EQ(w->find("DeviceState")->GetText(), w->text("SetDeviceState", "szLoginOff"));
}

TEST_F(Dialogue, ClosingTheWindowWhileTheWorkerWaitsOnItDoesNotHang) {
    struct Case {
        const char* what;
        // Runs after "Load"; the window is closed once it holds.
        std::function<bool(RealWindow&)> ready;
    };
    const std::vector<Case> cases = {
        // The worker sends its job-start state to a window thread that does not pump.
        {"job start",
         [](RealWindow& window) { return window.frame->Dialogue().Queue().Size() == 0; }},
        {"readout wait",
         [](RealWindow& window) {
             runPending();
             return window.clock.IsWaiting();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartInSettingsMode({"--fault", "no-answer:AT+SHOW"});
        w->click("Load");
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!c.ready(*w) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(c.ready(*w));
        w->frame->Shutdown();
        EXPECT_TRUE(w->frame->Dialogue().Worker().StopRequested());
        EXPECT_EQ(w->record.fills, 0);
        TearDown();
    }
}

}  // namespace
