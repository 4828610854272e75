// The simulator's side of the dialogue, driven over its pseudo-terminal through CSerialPort.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "tests/serial/serial_test_support.h"
#include "tools/dtu-sim/sim_process.h"

using namespace std::chrono_literals;

namespace {

class SimDialogue : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& options, int baud = 115200) {
        mark_ = owner_.Received().size();
        sim_ = std::make_unique<SimProcess>(DTU_SIM_PATH, options);
        ASSERT_EQ(sim_->Device().rfind("/dev/pts/", 0), 0u) << "first line: " << sim_->Device();
        ASSERT_TRUE(port_.Open(&owner_, 1, sim_->Device(), baud, 'N', 8, 1))
            << port_.LastOpenError().message;
        ASSERT_TRUE(port_.StartEventThread());
    }
    void TearDown() override { port_.Close(); }

    void Send(const std::string& bytes) {
        // Set before the write: a fast reply could arrive before Write returns and would then fall
        // in front of the mark.
        mark_ = owner_.Received().size();
        ASSERT_EQ(port_.Write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    }
    // Waits until `text` has arrived since the last Send.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const std::size_t from = mark_;
        return owner_.WaitUntil(
            [&](const RecordingOwner&) {
                // Inside the predicate the text is read through the Locked accessor, unlike in
                // Since, which is called outside a wait.
                return SinceLocked(from).find(text) != std::string::npos;
            },
            limit);
    }
    std::string Since() const {
        // The minimum keeps the start within the text, because substr throws when it lies beyond
        // the end.
        return owner_.Received().substr(std::min(mark_, owner_.Received().size()));
    }
    // Sends a command and returns everything up to its OK or ERROR.
    std::string Exchange(const std::string& command) {
        // The \r\n in front of OK makes it stand on a line of its own, so an echoed "AT+APN=OKNET"
        // does not end the wait. The result of the wait is not checked: if no ending comes, the
        // caller gets what has arrived and its own expectations fail.
        Send(command);
        const std::size_t from = mark_;
        owner_.WaitUntil([&](const RecordingOwner&) {
            const std::string got = SinceLocked(from);
            return got.find("\r\nOK\r\n") != std::string::npos ||
                   got.find("ERROR\r\n") != std::string::npos;
        });
        return Since();
    }

    std::unique_ptr<SimProcess> sim_;
    RecordingOwner owner_;
    CSerialPort port_;
    std::size_t mark_ = 0;

private:
    std::string SinceLocked(std::size_t from) const {
        const std::string& all = owner_.ReceivedLocked();
        return from < all.size() ? all.substr(from) : std::string();
    }
};

TEST_F(SimDialogue, BootPromptNamesTheSKeyAndTheKeyEntersSettingsMode) {
    Start({});
    ASSERT_TRUE(WaitFor("Press 's' key"));
    Send("s");
    EXPECT_TRUE(WaitFor("AT+LIST"));
    // The answer is searched for AT+SHOW and not for AT+LIST, because an echo of the command would
    // already contain the latter.
    EXPECT_NE(Exchange("\r\nAT+LIST\r\n").find("AT+SHOW"), std::string::npos);
}

TEST_F(SimDialogue, KeysSentFromTheMomentThePortOpensEnterSettingsMode) {
    Start({});
    // As the program does: a key every 300 ms until the settings text shows.
    bool entered = false;
    // At most 30 keys with up to 300 ms after each, so it gives up after about 9 seconds.
    for (int i = 0; i < 30 && !entered; ++i) {
        ASSERT_EQ(port_.Write("s", 1), 1);
        entered = owner_.WaitUntil(
            [](const RecordingOwner& o) {
                // Searches all that was received, so a reply to an earlier key counts even if it
                // arrives after the next one was written.
                return o.ReceivedLocked().find("AT+LIST") != std::string::npos;
            },
            300ms);
    }
    ASSERT_TRUE(entered);
    const std::string answer = Exchange("\r\nAT+SHOW\r\n");
    EXPECT_NE(answer.find("Access Point Name:"), std::string::npos);
    EXPECT_NE(answer.find("\r\nOK\r\n"), std::string::npos);
    // No prompt after settings mode was entered, or the program would start over.
    const std::string all = owner_.Received();
    // The search starts at the first AT+LIST, so the prompts printed before it do not count.
    EXPECT_EQ(all.find("'s' key", all.find("AT+LIST")), std::string::npos);
}

TEST_F(SimDialogue, EscapeEntersSettingsModeDuringBootAndAtWork) {
    Start({});
    ASSERT_TRUE(WaitFor("'s' key"));
    Send("+++");
    EXPECT_TRUE(WaitFor("enter setting!"));
    EXPECT_NE(Exchange("\r\nat+quit\r\n").find("\r\nOK\r\n"), std::string::npos);
    // At work the terminal ignores the key but still takes the escape.
    Send("s");
    // Send moves the mark, so the "enter setting!" of the first escape cannot satisfy the wait
    // below.
    Send("+++");
    EXPECT_TRUE(WaitFor("enter setting!"));
}

TEST_F(SimDialogue, ListingHoldsEveryLabelOnceAndEndsWithOk) {
    Start({"--start-in-settings", "--device-type", "M3Q27-Z"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    const std::string answer = Exchange("\r\nAT+SHOW\r\n");
    const std::size_t start = answer.find("Access Point Name:");
    ASSERT_NE(start, std::string::npos) << answer;
    // Cut at the first label, so an echo of the command is counted neither in the size nor among
    // the labels.
    const std::string listing = answer.substr(start);
    EXPECT_GT(listing.size(), 3000u);
    EXPECT_LT(listing.size(), 8191u);
    // The last 8 bytes are an empty line followed by the OK line.
    EXPECT_EQ(listing.substr(listing.size() - 8), "\r\n\r\nOK\r\n");
    const char* lineStarts[] = {
        "\r\nDevice Type:M3Q27-Z\r\n",
        "\r\nLORA ID:",
        "\r\nZigBee_WorkMode :",
        "\r\nCustom Keep Online  reply Info:",
        "\r\nDebug Level :",
        "\r\nSms Center :",
        "\r\nServer's Ip:",
        "\r\nServer4's Port:",
        "\r\nDIO1 workmode:",
        "\r\nThe DIO2 data format:",
        "\r\nDIO3 output control result:",
        "\r\nMobus address:",
        "\r\nHeartbeat poll time seconds:",
        "\r\nEL transmit channel:",
    };
    for (const char* label : lineStarts) {
        // The leading \r\n in each label ties it to the start of a line, so the same words inside
        // a longer label do not match. For a missing label, at + 1 wraps to 0 and the second
        // search finds nothing either, so just the first check fails.
        const std::size_t at = listing.find(label);
        EXPECT_NE(at, std::string::npos) << label;
        EXPECT_EQ(listing.find(label, at + 1), std::string::npos) << label << " listed twice";
    }
}

TEST_F(SimDialogue, StoresAWrittenValueAndShowsItInTheNextListing) {
    Start({"--start-in-settings"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    struct Case {
        std::string command;
        std::string listed;
    };
    // The cases mix upper and lower case in the command name and cover double blanks, an empty
    // value, a value that begins with OK, and "+++" inside a command, which must be stored and not
    // taken as the escape.
    const Case cases[] = {
        {"At+ENHRT=0\r\n", "\r\nRegistration and heart function:0\r\n"},
        {"at+lid=77\r\n", "\r\nLORA ID:77\r\n"},
        {"AT+APN=OKNET two  blanks\r\n", "Access Point Name:OKNET two  blanks\r\n"},
        {"AT+DIOWORKMODE1=4\r\n", "\r\nDIO1 workmode:4\r\n"},
        {"AT+PHONE3=\r\n", "\r\nsms Phone3 No.:\r\n"},
        {"AT+CONNRGST=a+++b\r\n", "\r\nCustom Register Info:a+++b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_NE(Exchange(c.command).find("\r\nOK\r\n"), std::string::npos);
        EXPECT_NE(Exchange("\r\nAT+SHOW\r\n").find(c.listed), std::string::npos);
    }
    // The factory reset comes last, after the cases have changed the APN and the LORA ID, so the
    // listing can show that both values were replaced.
    EXPECT_NE(Exchange("\r\nAT+FACTORY\r\n").find("\r\nOK\r\n"), std::string::npos);
    const std::string restored = Exchange("\r\nAT+SHOW\r\n");
    EXPECT_EQ(restored.find("\r\nLORA ID:77\r\n"), std::string::npos);
    EXPECT_NE(restored.find("Access Point Name:cmnet\r\n"), std::string::npos);
}

TEST_F(SimDialogue, AnswersErrorToUnknownCommandsAndRefusedValues) {
    // Without the echo the answer is the bare result, which allows the exact comparison below.
    Start({"--start-in-settings", "--no-echo"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    // A port of 70000 is beyond 65535. The clock needs quotes, a comma between date and time, and
    // a real date: month 13 fails, and so does 29 February 2023, as that year is not a leap year.
    const std::pair<std::string, bool> cases[] = {
        {"AT+NOSUCH=1\r\n", false},
        {"AT+NOSUCH\r\n", false},
        {"AT+PORT=70000\r\n", false},
        {"AT+PORT=5002\r\n", true},
        {"AT+EXCCLK=\"2024/03/07,09:05:03\",5\r\n", true},
        {"AT+EXCCLK=\"2024/13/07,09:05:03\",5\r\n", false},
        {"AT+EXCCLK=\"2023/02/29,09:05:03\",5\r\n", false},
        {"AT+EXCCLK=\"2024/03/07 09:05:03\",5\r\n", false},
        {"AT+EXCCLK=2024/03/07,09:05:03\r\n", false},
    };
    for (const auto& [command, accepted] : cases) {
        SCOPED_TRACE(command);
        const std::string answer = Exchange(command);
        EXPECT_EQ(answer, accepted ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    }
}

TEST_F(SimDialogue, AnswersTheQueriesAsTheProgramSendsThem) {
    Start({"--start-in-settings"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    // The quit command has to stay last, because it ends the mode in which the others are
    // answered.
    const std::pair<std::string, std::string> cases[] = {
        {"At+VER\r\n", "+VER:"},
        {"\r\nAt+CPIN?\r\n", "+CPIN: READY\r\n"},
        {"At+CSQ\r\n", "+CSQ: 23,99\r\n"},
        {"AT+FINDNETMODE\r\n", "+FINDNETMODE:LTE\r\n"},
        {"at+READFILELOG\r\n", "power on\r\n"},
        {"\r\nat+quit\r\n", "at+quit"},
    };
    for (const auto& [command, expected] : cases) {
        SCOPED_TRACE(command);
        const std::string answer = Exchange(command);
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
        EXPECT_EQ(answer.substr(answer.size() - 6), "\r\nOK\r\n") << answer;
    }
    // Settings mode is left: commands go unanswered.
    Send("At+CSQ\r\n");
    // Silence can be shown only by waiting, so this check takes the full 300 ms when it passes.
    EXPECT_FALSE(WaitFor("OK", 300ms));
}

TEST_F(SimDialogue, LeavesSettingsModeByItselfAfterTheTimeOut) {
    Start({"--start-in-settings", "--settings-timeout", "1"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    // Nothing is sent in between, so both waits search the same stretch of output, from the start
    // of the simulator on.
    EXPECT_TRUE(WaitFor("Seting Timeout and quit"));
    EXPECT_TRUE(WaitFor("'s' key"));
}

TEST_F(SimDialogue, EchoesWhatItReceivesUnlessAskedNotTo) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "no echo");
        Start({"--start-in-settings", echo ? "--echo" : "--no-echo"});
        ASSERT_TRUE(WaitFor("AT+LIST"));
        const std::string answer = Exchange("At+CSQ\r\n");
        // Comparing with rfind at position 0 asks whether the answer begins with the command, and
        // that must be true exactly when the echo is on.
        EXPECT_EQ(answer.rfind("At+CSQ\r\n", 0) == 0, echo) << answer;
        // Start opens port_ again on the next simulator's terminal, so it is closed at the end of
        // each pass.
        port_.Close();
    }
}

TEST_F(SimDialogue, BootsAgainWhenThePortIsOpenedAgain) {
    Start({});
    ASSERT_TRUE(WaitFor("'s' key"));
    Send("s");
    ASSERT_TRUE(WaitFor("AT+LIST"));
    port_.Close();
    // Start is not called again, so the mark is moved by hand; otherwise the first boot's prompt
    // would satisfy the last wait. The simulator process is the same one throughout.
    mark_ = owner_.Received().size();
    ASSERT_TRUE(port_.Open(&owner_, 1, sim_->Device(), 115200, 'N', 8, 1));
    ASSERT_TRUE(port_.StartEventThread());
    EXPECT_TRUE(WaitFor("Press 's' key"));
}

TEST_F(SimDialogue, LeavesAFaultedCommandUnanswered) {
    Start({"--start-in-settings", "--no-echo", "--fault", "no-answer:AT+SHOW"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    Send("\r\nAT+SHOW\r\n");
    EXPECT_FALSE(WaitFor("OK", 500ms));
    // The next command still gets its own answer, and the withheld listing must not turn up late
    // in it.
    EXPECT_EQ(Exchange("At+VER\r\n").find("Access Point Name:"), std::string::npos);
}

TEST_F(SimDialogue, InjectsTheRequestedFaults) {
    Start({"--start-in-settings", "--no-echo", "--fault", "error:AT+CSQ", "--fault", "nul",
           "--fault", "garbage"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    const std::string error = Exchange("At+CSQ\r\n");
    EXPECT_NE(error.find("\r\nERROR\r\n"), std::string::npos);
    // The error fault names AT+CSQ, so this other command still ends in OK; its answer is where
    // the zero byte and the garbage are looked for.
    const std::string answer = Exchange("At+VER\r\n");
    EXPECT_NE(answer.find('\0'), std::string::npos);
    // The cast is needed because char may be signed, and bytes from 0x80 up would then compare as
    // negative.
    EXPECT_TRUE(std::any_of(answer.begin(), answer.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    EXPECT_NE(answer.find("\r\nOK\r\n"), std::string::npos);
}

TEST_F(SimDialogue, HangsUpAfterTheGivenNumberOfCommands) {
    Start({"--start-in-settings", "--fault", "hangup-after:2"});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    EXPECT_NE(Exchange("At+CSQ\r\n").find("OK"), std::string::npos);
    // Checked between the two commands, so a hang-up that comes one command early is noticed.
    EXPECT_EQ(owner_.LostReports(), 0);
    EXPECT_NE(Exchange("At+VER\r\n").find("OK"), std::string::npos);
    // The loss is reported independently of the command's answer, so the test waits for it instead
    // of checking at once.
    EXPECT_TRUE(
        owner_.WaitUntil([](const RecordingOwner& o) { return o.LostReportsLocked() == 1; }));
    EXPECT_FALSE(port_.IsOpen());
}

TEST_F(SimDialogue, PacesTheListingAtTheGivenBaudRate) {
    const int baud = 38400;
    Start({"--start-in-settings", "--no-echo", "--baud", std::to_string(baud)});
    ASSERT_TRUE(WaitFor("AT+LIST"));
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Exchange("\r\nAT+SHOW\r\n");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(answer.find("\r\nOK\r\n"), std::string::npos);
    // Each byte takes 10 bits on the line: a start bit, 8 data bits and a stop bit. An answer of
    // 3840 bytes at 38400 baud gives 1000000 microseconds, one second.
    const auto wireTime = std::chrono::microseconds(answer.size() * 10 * 1000000 / baud);
    // Just a lower bound, with a fifth allowed off: 0.8 seconds would do for a one-second answer.
    // A busy machine can only make it slower, which does not fail the test.
    EXPECT_GE(took, wireTime * 8 / 10);
}

TEST_F(SimDialogue, RecordsWhatItReceivedInItsLog) {
    // The process id keeps test runs at the same time from sharing a log, and the removal below
    // clears a leftover from an earlier process with the same id.
    const auto logPath = std::filesystem::temp_directory_path() /
                         ("dtu-sim-log-" + std::to_string(::getpid()) + ".bin");
    std::filesystem::remove(logPath);
    Start({"--log", logPath.string()});
    ASSERT_TRUE(WaitFor("'s' key"));
    Send("s");
    ASSERT_TRUE(WaitFor("AT+LIST"));
    // The length is given because a string built from the plain literal would stop at the zero
    // byte; the expected text below needs one for the same reason.
    Exchange(std::string("AT+APN=\xb2\xe2\x00x\r\n", 12));
    port_.Close();
    // The port is closed and the simulator object destroyed before the log is read, so nothing
    // more is being added to it.
    sim_.reset();
    std::ifstream log(logPath, std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
    // The leading s is the key sent during boot, so the log covers single keys as well as
    // commands, with bytes above 0x7F and the zero byte unchanged.
    EXPECT_EQ(recorded, std::string("sAT+APN=\xb2\xe2\x00x\r\n", 13));
    std::filesystem::remove(logPath);
}

TEST_F(SimDialogue, AtItsOwnRateTheTerminalSpeaksPlainly) {
    Start({"--rate", "57600"}, 57600);
    ASSERT_TRUE(WaitFor("\r\nPress 's' key to enter settings mode\r\n"));
    Send("s");
    EXPECT_TRUE(WaitFor("AT+LIST"));
}

TEST_F(SimDialogue, AtAnotherRateItsOutputIsNoiseAndItsInputIsLost) {
    Start({"--rate", "57600", "--prompts", "0"}, 115200);
    ASSERT_TRUE(owner_.WaitUntil(
        [](const RecordingOwner& o) { return o.ReceivedLocked().size() >= 60; }, 3s));
    const std::string noise = owner_.Received();
    for (char c : noise) {
        ASSERT_GE(static_cast<unsigned char>(c), 0x80u) << "plain byte in " << noise;
    }
    // Had the key or the escape been taken, the prompts would stop; they go on.
    Send("s");
    Send("+++");
    const std::size_t before = owner_.Received().size();
    EXPECT_TRUE(owner_.WaitUntil(
        [before](const RecordingOwner& o) { return o.ReceivedLocked().size() >= before + 60; },
        3s));
}

TEST_F(SimDialogue, KeepsPromptingWhenToldToAndGoesToWorkOtherwise) {
    auto prompts = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("'s' key"); at != std::string::npos;
             at = text.find("'s' key", at + 1)) {
            ++count;
        }
        return count;
    };
    Start({"--prompts", "0"});
    EXPECT_TRUE(owner_.WaitUntil(
        [&](const RecordingOwner& o) { return prompts(o.ReceivedLocked()) >= 4; }, 6s));
    EXPECT_EQ(owner_.Received().find("Working"), std::string::npos);
    port_.Close();
    Start({"--prompts", "1"});
    ASSERT_TRUE(WaitFor("Working: data mode"));
    EXPECT_EQ(prompts(Since()), 1u);
}

TEST_F(SimDialogue, ARunningTerminalIsSilentUntilTheEscape) {
    Start({"--running"});
    EXPECT_FALSE(WaitFor("'s' key", 1500ms));
    Send("s\r\nAT\r\n");
    EXPECT_FALSE(WaitFor("OK", 500ms));
    EXPECT_EQ(owner_.Received(), "");
    Send("+++");
    ASSERT_TRUE(WaitFor("enter setting!"));
    EXPECT_NE(Exchange("\r\nat+quit\r\n").find("\r\nOK\r\n"), std::string::npos);
    // Back at work: no echo, no answer.
    Send("AT\r\n");
    EXPECT_FALSE(WaitFor("AT", 500ms));
}

TEST(SimCommandLine, RefusesAnUnknownOptionWithoutOpeningATerminal) {
    // The first option is unknown; the other two are known but lack their value, and they are
    // refused in the same way.
    for (const char* bad : {"--frobnicate", "--baud", "--fault"}) {
        SCOPED_TRACE(bad);
        SimProcess sim(DTU_SIM_PATH, {bad});
        EXPECT_TRUE(sim.Device().empty());
        // The exit status 2 shows that the program ended by itself after refusing the option.
        EXPECT_EQ(sim.Wait(), 2);
    }
}

TEST(SimCommandLine, RefusesARateWithoutALineCodeAndABadPromptCount) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "12345"}, {"--rate", "fast"}, {"--rate", "0"}, {"--prompts", "-1"}};
    for (const auto& options : cases) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        SimProcess sim(DTU_SIM_PATH, options);
        EXPECT_TRUE(sim.Device().empty());
        EXPECT_EQ(sim.Wait(), 2);
    }
}

}  // namespace
