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
#include "model/parameter_table.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using namespace std::chrono_literals;

using m3qtest::SimulatorValues;

using Dialogue = WindowOnSimulator;

// Start leaves the port closed; Open clicks the button that opens it. The timer period is read
// before anything pumps the window thread, so it is the period set by the click itself, not one
// set by a later timer tick.
TEST_F(Dialogue, KeysAfterOpeningBringTheTerminalIntoSettingsMode) {
    Start();
    w_->Open();
    EXPECT_EQ(w_->frame->TimerPeriod(TIMER_KEY), KEY_PERIOD_AFTER_OPEN_MS);
    // The login flag alone comes too early for the button checks below: the device commands are
    // usable only once the worker has also announced that it is idle.
    ASSERT_TRUE(PumpUntil([&] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0; }));
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), w_->Text("SetDeviceState", "szLoginOn"));
    EXPECT_FALSE(w_->frame->IsTimerRunning(TIMER_KEY));
    for (const char* command : {"Load", "Save", "RestoreFactory", "GetVer", "CSQ", "quit"}) {
        EXPECT_TRUE(w_->Find(command)->IsEnabled()) << command;
    }
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
    EXPECT_FALSE(w_->Find("SerialPort")->IsEnabled());
    // Looks at the bytes that reached the simulator, so the key really crossed the port and was
    // not merely logged.
    EXPECT_NE(sim_->Received().find('s'), std::string::npos);
    EXPECT_NE(w_->LogText().find("AT+LIST"), std::string::npos);
}

TEST_F(Dialogue, LoginWithTheEscapeEntersSettingsMode) {
    Start({"--settings-timeout", "0"});
    w_->Open();
    // Before the first keystroke is due.
    w_->Click("Login");
    // The window thread has not pumped since the click, so it is the click that stops the key
    // timer. Were the timer left running, an 's' would go out and the last check of this test
    // would fail.
    EXPECT_FALSE(w_->frame->IsTimerRunning(TIMER_KEY));
    EXPECT_EQ(w_->frame->Dialogue().Receive().awaitedKind, JOB_LOGIN);
    ASSERT_TRUE(PumpUntil([&] { return w_->LoggedIn(); }));
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), w_->Text("SetDeviceState", "szLoginOn"));
    EXPECT_NE(w_->LogText().find("+++"), std::string::npos);
    EXPECT_NE(w_->LogText().find("enter setting!"), std::string::npos);
    // Searches everything the simulator received. "+++" holds no 's', so a single match would mean
    // that a key was sent.
    EXPECT_EQ(sim_->Received().find('s'), std::string::npos) << "no key was needed";
}

TEST_F(Dialogue, TheTerminalsOwnSettingsTimeoutLogsOut) {
    StartInSettingsMode({"--settings-timeout", "1"});
    // The test sends nothing after the login, so the logout has to come from what the terminal
    // does when its own time runs out.
    ASSERT_TRUE(PumpUntil([&] { return !w_->LoggedIn(); }));
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), w_->Text("SetDeviceState", "szLoginOff"));
    EXPECT_FALSE(w_->Find("Load")->IsEnabled());
    EXPECT_TRUE(w_->Find("Login")->IsEnabled());
}

TEST_F(Dialogue, ASlowPortStretchesEveryWait) {
    Start();
    // The pseudo-terminal takes any rate; the wait factor comes from the text alone.
    w_->Open("2400");
    ASSERT_TRUE(PumpUntil([&] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0; }));
    // 2400 is a quarter of 9600, which gives the factor 4. The waits below follow from it: a
    // readout waits 24000 ms at 9600 baud, so 4 * 24000 = 96000 ms here, and the version query's
    // 20000 ms is 4 * 5000.
    EXPECT_EQ(w_->frame->Dialogue().WaitFactor(), 4);
    ASSERT_TRUE(ClickAndWait("GetVer"));
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::vector<std::chrono::milliseconds> waits = w_->clock.Waits();
    // The clock notes each answer wait in the order it begins. Exactly two means that the
    // handshake by keys used none and that neither command was sent again; a retry would add an
    // entry and shift the indexes below.
    ASSERT_EQ(waits.size(), 2U);
    EXPECT_EQ(waits[0], 20000ms);
    EXPECT_EQ(waits[1], 96000ms);
}

// Checks every row of `table` whose label the simulator lists against `expected` (label ->
// value, as listed); the number of rows compared.
int CompareWithListedValues(const ParameterTable& table,
                            const std::map<std::string, std::string>& expected) {
    int compared = 0;
    for (const auto& [key, row] : table) {
        std::string label = row.label;
        // Some table labels begin with a line break that the listed labels lack: "\r\nName:" has
        // to become "Name:" before the lookup. rfind from position 0 tests the start only, so a
        // break further on stays.
        if (label.rfind("\r\n", 0) == 0) {
            label.erase(0, 2);
        }
        const auto found = expected.find(label);
        if (found == expected.end()) {
            continue;
        }
        // A mismatch is recorded and the loop goes on, so one run names every differing key. The
        // ASSERT macros return without a value and cannot be used in a function that returns int.
        EXPECT_EQ(row.value, found->second) << key;
        ++compared;
    }
    return compared;
}

TEST_F(Dialogue, LoadFillsTheTableWithTheTerminalsValues) {
    StartInSettingsMode();
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w_->record.fills, 1);
    const std::map<std::string, std::string> expected = SimulatorValues();
    // With an empty map the comparison would skip every row and only its count would tell;
    // stopping here separates missing simulator data from a load that failed.
    ASSERT_FALSE(expected.empty());
    EXPECT_GT(CompareWithListedValues(w_->frame->Dialogue().Table(), expected), 100);
    // Settings mode, idle: every device command usable again.
    EXPECT_TRUE(w_->Find("Save")->IsEnabled());
}

TEST_F(Dialogue, ValuesHoldingOkEndNeitherALoadNorASaveToFileEarly) {
    TempDir files;
    // One value begins with "OK" and the other ends with it, so the listing holds both an "OK"
    // inside a word and one right before a line end. Neither may be taken for the answer that
    // closes the listing.
    std::string data = m3qtest::SimulatorDataWith("Access Point Name:", "OKNET");
    // An empty string from the first replacement is passed on unchanged, so the check below
    // catches a failure of either step.
    data = data.empty() ? data : m3qtest::WithListedValue(data, "Server's Ip:", "DOOR OK");
    ASSERT_FALSE(data.empty());
    const std::string dataFile = files.File("parameters.tsv");
    WriteFile(dataFile, data);
    // Paced at 115200 baud, the listing comes in many pieces and the "OK"s among the first.
    StartInSettingsMode({"--data", dataFile, "--baud", "115200"});
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w_->record.fills, 1);
    const std::map<std::string, std::string> expected = m3qtest::SimulatorValuesOf(data);
    EXPECT_GT(CompareWithListedValues(w_->frame->Dialogue().Table(), expected), 100);
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Access Point Name")->value, "OKNET");

    const std::string path = files.File("terminal.cfg");
    // The answer must be in place before the click, because the file name is asked for while the
    // job is being started.
    w_->dialogs.fileAnswers.emplace_back(path);
    ASSERT_TRUE(ClickAndWait("SaveToFile"));
    const std::string file = ReadFile(path);
    // Every listed row must be in the file, for example "Access Point Name:OKNET\r\r\n". A save
    // that stopped at an early "OK" would lack the rows after it.
    for (const auto& [label, value] : expected) {
        EXPECT_NE(file.find(label + value + "\r\r\n"), std::string::npos) << label << value;
    }
    EXPECT_EQ(w_->LogText().find(Worker("ListingIncomplete")), std::string::npos);
}

TEST_F(Dialogue, ALoadOfAListingTooShortOrUnreadableSaysThatNothingWasFilled) {
    TempDir files;
    // The first ten parameters only: a listing far shorter than a whole configuration.
    std::istringstream in(ReadFile(m3qtest::ProgramDir() + "/dtu-sim-data/m3q27_parameters.tsv"));
    std::string firstRows;
    int rows = 0;
    // The count is tested before getline, so the loop stops right after the tenth row. Blank lines
    // and lines starting with '#' are copied but not counted, and the emptiness test comes first
    // so that line[0] is read only when there is one.
    for (std::string line; rows < 10 && std::getline(in, line);) {
        firstRows += line + "\n";
        rows += !line.empty() && line[0] != '#' ? 1 : 0;
    }
    ASSERT_EQ(rows, 10);
    const std::string shortData = files.File("short.tsv");
    WriteFile(shortData, firstRows);
    // The first case cuts the number of rows; the other two send the full data with line ends that
    // the load does not accept. All three must end in the same message.
    const std::vector<std::vector<std::string>> cases = {
        {"--data", shortData},
        {"--line-end", "lf"},
        {"--line-end", "crlf-nul"},
    };
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        StartInSettingsMode(options);
        // Each case starts a new window, so the value to compare with is taken again before its
        // load. Together with the zero fills it shows that the table was left untouched, not
        // filled in part.
        const std::string apn = w_->frame->Dialogue().Table().findRow("Access Point Name")->value;
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_TRUE(LogHas(Worker("ListingIncomplete")));
        EXPECT_EQ(w_->record.fills, 0);
        EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Access Point Name")->value, apn);
    }
}

TEST_F(Dialogue, ASaveToFileOfAListingTheLoadCannotReadBackSaysSoAndKeepsTheFile) {
    struct Case {
        const char* lineEnd;
        bool whole;
    };
    // Only "crlf" gives a listing that the load can read back. It is the counter-example: a
    // warning that always appeared would fail there, and one that never appeared would fail in the
    // other three.
    for (const Case& c :
         {Case{"crlf", true}, Case{"lf", false}, Case{"cr", false}, Case{"crlf-nul", false}}) {
        SCOPED_TRACE(c.lineEnd);
        TempDir files;
        StartInSettingsMode({"--line-end", c.lineEnd});
        const std::string path = files.File("terminal.cfg");
        w_->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        // Kept as received either way: the bytes are all the technician has of the terminal.
        EXPECT_NE(ReadFile(path).find("Access Point Name:"), std::string::npos);
        // Said while the file is written, before the job ends.
        const bool warned =
            w_->LogText().find(w_->Text("SaveToFile", "NotWhole")) != std::string::npos;
        EXPECT_EQ(warned, !c.whole);
    }
}

TEST_F(Dialogue, ThreeWritesGoOutInQueueOrderEachAfterThePreviousAnswer) {
    StartInSettingsMode();
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"Access Point Name", "internet"},
        {"Dns Server's Ip", "1.1.1.1"},
        {"Second Dns Server's Ip", "9.9.9.9"},
    };
    // Taken before the first push, because the worker runs already and may finish a job and
    // announce idle while the loop is still pushing.
    const int before = w_->record.IdleAnnouncements();
    for (const auto& [key, value] : writes) {
        const std::optional<Job> job =
            MakeWriteJob(key, w_->frame->Dialogue().Table().findRow(key)->command, value);
        ASSERT_TRUE(job);
        w_->frame->Dialogue().Queue().PushJob(*job);
    }
    ASSERT_TRUE(w_->WaitUntilIdleAfter(before));

    // In the log: each command, its answer and its outcome before the next command.
    const std::string log = w_->LogText();
    const std::string success = Worker("SaveSuccess");
    // The search position only moves forward: a command is looked for after the previous command's
    // success, and its own success after the command. A second command sent before the first
    // answer would lie before `at` and not be found.
    std::size_t at = 0;
    for (const auto& [key, value] : writes) {
        const std::string command =
            w_->frame->Dialogue().Table().findRow(key)->command + "=" + value;
        const std::size_t sent = log.find(command, at);
        ASSERT_NE(sent, std::string::npos) << command;
        at = log.find(success, sent);
        ASSERT_NE(at, std::string::npos) << command;
        // No readout has run yet, so the row holds the new value because of the write itself.
        EXPECT_EQ(w_->frame->Dialogue().Table().findRow(key)->value, value);
    }
    const std::string received = sim_->Received();
    const std::size_t first = received.find("=internet");
    const std::size_t second = received.find("=1.1.1.1");
    const std::size_t third = received.find("=9.9.9.9");
    // npos is the largest value, so a missing first or second command already fails one of these
    // comparisons. A missing third would satisfy them, which is why it is checked by itself.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);

    // The terminal's own listing holds the new values.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Access Point Name")->value, "internet");
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Second Dns Server's Ip")->value, "9.9.9.9");
}

TEST_F(Dialogue, AnEchoHoldingOkWaitsForTheTerminalsOwnAnswer) {
    // Paced output in pieces of three bytes, so that the echo comes well before the answer
    // and an "OK" arrives apart from its line end.
    StartInSettingsMode({"--baud", "600", "--chunk", "3"});
    const int idle = w_->record.IdleAnnouncements();
    // The echo of this command is "AT+APN=OKNET". Cut in threes from its start it arrives as
    // "AT+", "APN", "=OK", "NET", so one piece ends in "OK" although the terminal has not
    // answered.
    w_->frame->Dialogue().Queue().PushJob(*MakeWriteJob("Access Point Name", "AT+APN", "OKNET"));
    ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
    EXPECT_NE(w_->LogText().find(Worker("SaveSuccess")), std::string::npos);
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Access Point Name")->value, "OKNET");
    EXPECT_NE(sim_->Received().find("AT+APN=OKNET\r\n"), std::string::npos);
}

TEST_F(Dialogue, TheSettingsModeKeysAreOneLogLineAndZeroBytesOfAnAnswerShow) {
    // The terminal boots when the port opens: the keys go out until it enters settings mode.
    Start({"--fault", "nul"});
    ASSERT_TRUE(w_->OpenIntoSettingsMode());
    const std::string send = w_->Text("ComSend", "send");
    std::string log = w_->LogText();
    // The two escaped bytes are the UTF-8 multiplication sign. Repeated keys share one entry that
    // carries a count after this sign, and the next check rules out an entry for a single key
    // without one.
    EXPECT_EQ(CountOf(log, send + ":s \xC3\x97"), 1) << log;
    EXPECT_EQ(CountOf(log, send + ":s\n"), 0) << log;
    const std::size_t at = log.find(send + ":s \xC3\x97");
    ASSERT_NE(at, std::string::npos);
    // The count starts 5 bytes after the send label: 3 for ":s " and 2 for the multiplication
    // sign. atoi stops at the first character that is not a digit.
    EXPECT_GE(std::atoi(log.c_str() + at + send.size() + 5), 1) << log.substr(at, 40);

    // The simulator puts NUL bytes before its answers: the pane shows them instead of ending
    // the entry there.
    ASSERT_TRUE(ClickAndWait("GetVer"));
    log = w_->LogText();
    const std::size_t version = log.find("+VER");
    ASSERT_NE(version, std::string::npos) << log;
    // Looks for the two visible characters backslash and 0, not for a NUL byte.
    EXPECT_NE(log.find("\\0"), std::string::npos) << log;
}

TEST_F(Dialogue, ACommandForAClosedPortIsRefusedAtOnceAndNeverLoggedAsSent) {
    Start();
    // The port is not open: the query buttons and "+++" send nothing.
    for (const char* button : {"AT+CGSN", "GetVer", "Login"}) {
        SCOPED_TRACE(button);
        // Refusals of the earlier buttons stay in the pane, so each button has to raise the count;
        // finding the text alone would prove nothing from the second button on.
        const std::size_t before = CountOf(w_->LogText(), Worker("NotSent"));
        w_->Click(button);
        ASSERT_TRUE(PumpUntil(
            [&] { return CountOf(w_->LogText(), Worker("NotSent")) > static_cast<int>(before); }));
    }
    RunPending();
    const std::string log = w_->LogText();
    // The refusal is checked from all sides: no sent entry, no time-out, no answer wait under way,
    // and nothing received by the simulator.
    EXPECT_EQ(log.find(w_->Text("ComSend", "send") + ":"), std::string::npos) << log;
    EXPECT_EQ(log.find(Worker("OutTime")), std::string::npos) << log;
    EXPECT_FALSE(w_->clock.IsWaiting());
    EXPECT_EQ(sim_->Received().find("AT+"), std::string::npos);
    EXPECT_EQ(sim_->Received().find("+++"), std::string::npos);
}

TEST_F(Dialogue, ALateAnswerAfterOutTimeIsStillLogged) {
    // Slow enough that the answer cannot come before the wait has run out, even on a machine
    // under load.
    StartInSettingsMode({"--baud", "300"});
    w_->clock.ExpireEveryWait();
    w_->Click("GetVer");
    // The answer is the last thing expected, so once it shows, the time-out entry must be in the
    // pane already. The positions are then compared, since finding both texts would not prove
    // their order.
    ASSERT_TRUE(LogHas("+VER:"));
    const std::string log = w_->LogText();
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
        w_->dialogs.questionAnswers = {true};
        ASSERT_TRUE(ClickAndWait("RestoreFactory"));
        EXPECT_TRUE(LogHas(Worker(c.outcome)));
        // The test never clicks "Load", so a readout command at the simulator can only come from
        // the restore. The same number serves for the table fills: one readout, one fill.
        EXPECT_EQ(CountOf(sim_->Received(), "AT+SHOW"), c.readouts);
        EXPECT_EQ(w_->record.fills, c.readouts);
        TearDown();
    }
}

TEST_F(Dialogue, AnErrorToTheSignalQueryIsRetriedExactlyOnce) {
    StartInSettingsMode({"--fault", "error:AT+CSQ"});
    ASSERT_TRUE(ClickAndWait("CSQ"));
    // The query goes out in this mixed case, and the count needs the exact spelling. Two sends and
    // two errors are the first attempt and its one retry; the second error ends the job.
    EXPECT_EQ(CountOf(sim_->Received(), "At+CSQ\r\n"), 2);
    EXPECT_EQ(CountOf(w_->LogText(), "ERROR"), 2);
}

TEST_F(Dialogue, QuitShowsTheLoggedOutStateAtOnce) {
    StartInSettingsMode();
    w_->Click("quit");
    // Only what the click itself posted has run; the terminal has not answered yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(w_->LoggedIn());
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), w_->Text("SetDeviceState", "szLoginOff"));
    EXPECT_FALSE(w_->Find("Load")->IsEnabled());
    EXPECT_TRUE(w_->Find("Login")->IsEnabled());
    // Showing the logged-out state does not replace the command. This comes last because pumping
    // lets the terminal's answer in, which could then be what changed the state.
    ASSERT_TRUE(PumpUntil([&] { return sim_->Received().find("at+quit") != std::string::npos; }));
}

TEST_F(Dialogue, ThePromptDuringAJobRestartsTheHandshake) {
    Start();
    w_->Open();
    // A job taken before the first key: the terminal is still starting and prints its prompt
    // while the job waits.
    w_->frame->Dialogue().Queue().PushJob(MakeJob(JOB_VERSION, COMMAND_VERSION));
    // A wait under way means that the worker has taken the job. The login below must happen while
    // that wait is still open, so the receive path has to act on the prompt without the worker's
    // help.
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
    ASSERT_TRUE(PumpUntil([&] { return w_->LoggedIn(); }));
    EXPECT_TRUE(PumpUntil([&] { return !w_->frame->IsTimerRunning(TIMER_KEY); }));
    EXPECT_NE(w_->LogText().find("'s' key"), std::string::npos);
    // The job itself was never answered.
    w_->clock.ExpireWait();
    // The expired wait returns false, so the worker reports the time-out now instead of after the
    // full period. That report also proves that the prompt was not taken for the job's answer.
    EXPECT_TRUE(LogHas(Worker("OutTime")));
}

TEST_F(Dialogue, ClosingThePortDuringAReadoutEmptiesTheQueueAndEndsTheReadoutAtOnce) {
    StartInSettingsMode({"--fault", "no-answer:AT+SHOW"});
    w_->Click("Load");
    w_->Click("CSQ");
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
    // The readout has left the queue and is waiting, so the one job left is the signal query.
    EXPECT_EQ(w_->frame->Dialogue().Queue().Size(), 1U);
    // With the port open, the same button closes it. The queue and the login state are checked
    // before any pumping, so the click itself must have cleared them.
    w_->Click("Open");
    EXPECT_EQ(w_->frame->Dialogue().Queue().Size(), 0U);
    EXPECT_FALSE(w_->LoggedIn());
    ASSERT_TRUE(LogHas(Worker("PortLost")));
    ASSERT_TRUE(PumpUntil([&] { return !w_->clock.IsWaiting(); }));
    EXPECT_EQ(w_->LogText().find(Worker("OutTimeListing")), std::string::npos);
    // The test expires no wait, so this one of 24000 ms ended because its event was set. That it
    // is the last wait also shows that the signal query never began one.
    EXPECT_EQ(w_->clock.Waits().back(), 24000ms);
    EXPECT_EQ(sim_->Received().find("CSQ"), std::string::npos);
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), w_->Text("SetDeviceState", "szLoginOff"));
}

TEST_F(Dialogue, ClosingTheWindowWhileTheWorkerWaitsOnItDoesNotHang) {
    struct Case {
        // The first condition must not pump, or the worker's job-start message would be delivered
        // and the blocked state lost. The second has to pump, since the worker gets to its answer
        // wait only after that message is handled.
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
             RunPending();
             return window.clock.IsWaiting();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartInSettingsMode({"--fault", "no-answer:AT+SHOW"});
        w_->Click("Load");
        const auto end = std::chrono::steady_clock::now() + 30s;
        // PumpUntil would not do here, as it pumps on every round; this loop leaves that choice to
        // the case. The deadline keeps a worker that never gets there from holding up the test.
        while (!c.ready(*w_) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(c.ready(*w_));
        // Called while the worker is still blocked. TearDown destroys the window, whose destructor
        // calls Shutdown again, so a second call must do no harm.
        w_->frame->Shutdown();
        EXPECT_TRUE(w_->frame->Dialogue().Worker().StopRequested());
        EXPECT_EQ(w_->record.fills, 0);
        TearDown();
    }
}

}  // namespace
