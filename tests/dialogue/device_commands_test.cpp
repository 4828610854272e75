/*
 * Checks how a clicked control name or a focus change becomes a queued job, a direct host call or
 * nothing, and how received text yields a network mode. A CommandRig joins the state, queue and
 * host to the commands under test, with a frozen clock so that the time command has one possible
 * text. No worker runs here, so queued jobs stay put until a test drains them. The login tests add
 * a ReceivePath on the same state, because login writes at once and its answer comes back through
 * the received bytes.
 */
#include "dialogue/device_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "dialogue/receive_path.h"
#include "recording_host.h"

namespace {

// std::tm counts years from 1900 and months from 0, so 2024 and March are stored as 124 and 2. The
// weekday and day of the year stay zero.
std::tm MakeTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Members are initialised in declaration order: host takes the address of state, and commands
// refers to all three before it, so commands must stay last.
struct CommandRig {
    ReceiveState state;
    JobQueue queue;
    RecordingHost host{&state};
    DeviceCommands commands{state, queue, host, [] { return MakeTime(2024, 3, 7, 9, 5, 3); }};

    // Drains the queue through PopJob, so a second call returns only what was queued in between.
    std::vector<Job> Queued() {
        std::vector<Job> jobs;
        Job job;
        while (queue.PopJob(job)) {
            jobs.push_back(job);
        }
        return jobs;
    }
};

// A name holding "AT+" is sent whole as a raw command with CR LF added, even with "btn" in front.
// The key and value stay empty, for the clock command too, so no parameter is tied to these jobs.
TEST(DeviceCommands, EachButtonQueuesItsJob) {
    struct Case {
        const char* name;
        int kind;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"Load", JOB_READ_ALL, "\r\nAT+SHOW\r\n"},
        {"RestoreFactory", JOB_FACTORY, "\r\nAT+FACTORY\r\n"},
        {"SetTime", JOB_WRITE_PARAM, "AT+EXCCLK=\"2024/03/07,09:05:03\",5\r\n"},
        {"READFILELOG", JOB_LOG_FILE, "at+READFILELOG\r\n"},
        {"CPIN", JOB_SIM, "\r\nAt+CPIN?\r\n"},
        {"CSQ", JOB_SIGNAL, "At+CSQ\r\n"},
        {"GetVer", JOB_VERSION, "At+VER\r\n"},
        {"AT+CGMR", JOB_RAW, "AT+CGMR\r\n"},
        {"btnAT+RESET", JOB_RAW, "btnAT+RESET\r\n"},
        {"quit", JOB_QUIT, "\r\nat+quit\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRig rig;
        EXPECT_TRUE(rig.commands.OnClick(c.name));
        const std::vector<Job> jobs = rig.Queued();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].kind, c.kind);
        EXPECT_EQ(jobs[0].command, c.command);
        EXPECT_TRUE(jobs[0].key.empty());
        EXPECT_TRUE(jobs[0].value.empty());
    }
}

// False means the name was not taken. Matching is by case, so "load" and "at+quit" are refused,
// and "AT" without the plus is no raw command.
TEST(DeviceCommands, OtherNamesAreLeftToTheDispatcher) {
    for (const char* name : {"Open", "Clear", "SaveToFile", "at+quit", "load", "AT"}) {
        SCOPED_TRACE(name);
        CommandRig rig;
        EXPECT_FALSE(rig.commands.OnClick(name));
        EXPECT_TRUE(rig.Queued().empty());
        EXPECT_TRUE(rig.host.Calls().empty());
    }
}

TEST(DeviceCommands, ANameWithALineBreakSendsNothing) {
    CommandRig rig;
    // The click still counts as handled, but nothing is queued: the name would otherwise carry a
    // second command, AT+FACTORY, behind the first.
    EXPECT_TRUE(rig.commands.OnClick("AT+X\r\nAT+FACTORY"));
    EXPECT_TRUE(rig.Queued().empty());
}

TEST(DeviceCommands, SaveGathersTheChangedFields) {
    CommandRig rig;
    EXPECT_TRUE(rig.commands.OnClick("Save"));
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"save"}));
    EXPECT_TRUE(rig.Queued().empty());
}

TEST(DeviceCommands, QuitAnnouncesTheLoggedOutStateAtOnce) {
    CommandRig rig;
    // The post comes from the click itself, while the quit job is still in the queue.
    rig.commands.OnClick("quit");
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"post:0,0"}));
    EXPECT_EQ(rig.queue.Size(), 1u);
}

TEST(DeviceCommands, NetModeIsAskedOnlyInSettingsModeWhenTheTechnicianFocusesTheField) {
    CommandRig rig;
    // True only says that the field is known. A job also needs a logged-in host and a true second
    // argument, so this call queues nothing.
    EXPECT_TRUE(rig.commands.OnSetFocus("FINDNETMODE", true));
    EXPECT_TRUE(rig.Queued().empty());
    rig.host.loggedIn = true;
    // Focus the program or the toolkit moved there asks nothing.
    EXPECT_TRUE(rig.commands.OnSetFocus("FINDNETMODE", false));
    EXPECT_TRUE(rig.Queued().empty());
    EXPECT_TRUE(rig.commands.OnSetFocus("FINDNETMODE", true));
    const std::vector<Job> jobs = rig.Queued();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, JOB_NET_MODE);
    EXPECT_EQ(jobs[0].command, "AT+FINDNETMODE\r\n");
    EXPECT_FALSE(rig.commands.OnSetFocus("Load", true));
}

TEST(DeviceCommands, LoginForgetsOldTextSendsEscapeAndAwaitsTheAnswer) {
    CommandRig rig;
    ReceivePath path(rig.state, rig.queue, rig.host);
    // With no answer awaited, the text below must not count as a login, although it is the very
    // line that confirms one later.
    rig.state.awaitedKind = JOB_NONE;
    const std::string old = "enter setting!\r\n";
    path.OnSerialData(old.data(), old.size());

    rig.commands.OnClick("Login");
    EXPECT_EQ(rig.host.Calls(),
              (std::vector<std::string>{"timer-stop", "log:[ComSend/send]:+++\r\n", "write:+++"}));
    {
        std::lock_guard lock(rig.state.rxLock);
        // An empty buffer shows that the earlier "enter setting!" cannot confirm this login. The
        // braces release the lock before more data is fed.
        EXPECT_EQ(rig.state.rxLength, 0u);
        EXPECT_EQ(rig.state.awaitedKind, JOB_LOGIN);
    }
    // Cleared so that the last comparison covers only what the answer causes: its log line and the
    // logged-in post.
    rig.host.ClearCalls();
    const std::string answer = "+++\r\nenter setting!\r\n";
    path.OnSerialData(answer.data(), answer.size());
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"log:" + answer, "post:1,0"}));
}

TEST(DeviceCommands, LoginRefusedChangesNoState) {
    CommandRig rig;
    ReceivePath path(rig.state, rig.queue, rig.host);
    rig.commands.OnLogin();
    rig.host.ClearCalls();
    path.OnSerialData("ERROR\r\n", 7);
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"log:ERROR\r\n"}));
    std::lock_guard lock(rig.state.rxLock);
    // A refusal ends the login attempt as well, so later text is not taken for its answer.
    EXPECT_EQ(rig.state.awaitedKind, JOB_NONE);
}

TEST(CurrentTimeText, AlwaysTwoDigitsAfterTheYear) {
    EXPECT_EQ(CurrentTimeText(MakeTime(2024, 3, 7, 9, 5, 3)), "2024/03/07,09:05:03");
    EXPECT_EQ(CurrentTimeText(MakeTime(1999, 12, 31, 23, 59, 59)), "1999/12/31,23:59:59");
    EXPECT_EQ(CurrentTimeText(MakeTime(2030, 1, 1, 0, 0, 0)), "2030/01/01,00:00:00");
    EXPECT_EQ(ClockCommand(MakeTime(2024, 3, 7, 9, 5, 3)),
              "AT+EXCCLK=\"2024/03/07,09:05:03\",5\r\n");
}

TEST(ShowNetMode, TakesTheTaggedValueUpToTheLineEnd) {
    struct Case {
        std::string received;
        std::optional<std::string> shown;
    };
    // At 45 characters this is longer than the 39 that are shown, so the case proves the cut.
    const std::string longValue(45, 'L');
    const std::vector<Case> cases = {
        {"AT+FINDNETMODE\r\n+FINDNETMODE:LTE\r\nOK\r\n", "LTE"},
        {"+FINDNETMODE:\r\nOK\r\n", ""},
        {"+FINDNETMODE:" + longValue + "\r\nOK\r\n", std::string(39, 'L')},
        {"+FINDNETMODE:LTE OK", std::nullopt},
        {"\r\nFINDNETMODE:LTE\r\nOK\r\n", std::nullopt},
        {"\r\nOK\r\n+FINDNETMODE:GSM\r\n", "GSM"},
        {"+FINDNETMODE:LTE\r\n" + std::string(100 - 18, 'x'), "LTE"},
        {"+FINDNETMODE:LTE\r\n" + std::string(101 - 18, 'x'), std::nullopt},
    };
    // "+FINDNETMODE:LTE" with its line end is 18 bytes, so the last two cases are 100 and 101
    // bytes long: the first is still read, the second gives no value. An empty value is shown as
    // empty text, unlike a missing tag or line end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(ShowNetMode(c.received), c.shown);
    }
}

}  // namespace
