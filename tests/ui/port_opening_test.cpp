#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/dui/control.h"
#include "tests/ui/ui_test_support.h"

namespace {

class PortOpening : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running. The window exists by then,
    // because member initialisers run before SetUp.
    void SetUp() override { ASSERT_FALSE(pty_.Path().empty()); }

    void SetFields(const std::string& baud, const std::string& format = "8N1") {
        w_->Find("BaudRate1")->SetText(baud);
        w_->Find("Checkcode")->SetText(format);
    }
    std::string Caption() { return w_->Find("Open")->GetText(); }
    // The search goes on one character after the last match, so overlapping matches count as well.
    int Count(const std::string& text) {
        const std::string log = w_->LogText();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // The terminals stand before the window because its initialiser reads their paths. Members are
    // destroyed in reverse order, so the window also goes first while both masters are still
    // there.
    Pty pty_;
    Pty second_;
    std::unique_ptr<WindowFixture> w_ =
        std::make_unique<WindowFixture>(std::vector<std::string>{pty_.Path(), second_.Path()});
};

TEST_F(PortOpening, TheCommandLinePortsComeFirstAsCom1AndCom2) {
    dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
    ASSERT_GE(selector->GetCount(), 2);
    EXPECT_EQ(selector->GetCurSel(), 0);
    EXPECT_EQ(selector->GetItemText(0), "COM1  " + pty_.Path());
    EXPECT_EQ(selector->GetItemText(1), "COM2  " + second_.Path());
    // DevicePathOf takes the COM number, which starts at 1, not the list index: 2 is the entry at
    // index 1. A number that is not listed gives an empty path.
    EXPECT_EQ(w_->frame->DevicePathOf(2), second_.Path());
    EXPECT_EQ(w_->frame->DevicePathOf(99), "");
}

TEST_F(PortOpening, OpeningStartsTheKeyTimerAndClosingStopsIt) {
    SetFields("9600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), pty_.Path());
    EXPECT_EQ(w_->LogText(), "Port opened\n");
    EXPECT_EQ(Caption(), "Close port");
    EXPECT_EQ(w_->frame->TimerPeriod(TIMER_KEY), 300);
    EXPECT_EQ(w_->frame->Dialogue().Receive().awaitedKind, JOB_ENTER_SETTINGS);
    RunPending();
    EXPECT_TRUE(w_->Find("Login")->IsEnabled());
    EXPECT_FALSE(w_->Find("SerialPort")->IsEnabled());

    w_->frame->SendMessage(WM_TIMER, TIMER_KEY, 0);
    EXPECT_EQ(pty_.Received(), "s");

    w_->frame->SendMessage(UM_DEVICE_STATE, 1, 0);
    ASSERT_TRUE(w_->frame->Dialogue().IsLoggedIn());
    w_->Click("Open");
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_FALSE(w_->frame->IsTimerRunning(TIMER_KEY));
    EXPECT_FALSE(w_->frame->Dialogue().IsLoggedIn());
    EXPECT_EQ(Caption(), "Open port");
    // The key the timer sent is one line, before the notice (this catalogue has no send text).
    EXPECT_EQ(w_->LogText(),
              "Port opened\n:s \xC3\x97"
              "1\nPort closed\n");
    RunPending();
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
    EXPECT_TRUE(w_->Find("SerialPort")->IsEnabled());
}

TEST_F(PortOpening, TheComNumberPicksTheDeviceOfThisRun) {
    // Index 1 is COM2, so the port number must be 2 and the key must arrive at the second
    // terminal.
    ASSERT_TRUE(w_->Find("SerialPort")->AsCombo()->SelectItem(1));
    SetFields("115200");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->frame->Dialogue().Port().PortNumber(), 2);
    w_->frame->SendMessage(WM_TIMER, TIMER_KEY, 0);
    EXPECT_EQ(second_.Received(), "s");
}

TEST_F(PortOpening, TheWaitFactorFollowsTheBaudRateOfEachOpening) {
    struct Case {
        const char* baud;
        int factor;
    };
    // For these rates the factor is 9600 divided by the rate, but at least 1: 1200 gives 8 and
    // 115200 gives 1. The repeated 2400 would show a factor that builds up from one opening to the
    // next, and 4800 after 115200 one that never rises again.
    for (const Case& c : {Case{"2400", 4}, Case{"2400", 4}, Case{"115200", 1}, Case{"4800", 2},
                          Case{"1200", 8}, Case{"9600", 1}}) {
        SetFields(c.baud);
        w_->Click("Open");
        ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen()) << c.baud;
        EXPECT_EQ(w_->frame->Dialogue().WaitFactor(), c.factor) << c.baud;
        w_->Click("Open");
    }
}

TEST_F(PortOpening, AShortOrEmptyFormatOpensWith8N1) {
    // With fewer than three characters nothing of the format is used, not even a valid first
    // digit: "7" opens with 8 data bits.
    for (const char* format : {"", "8N", "7"}) {
        SetFields("9600", format);
        w_->Click("Open");
        ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen()) << format;
        const LineSettings& line = w_->frame->Dialogue().Port().CurrentLineSettings();
        EXPECT_EQ(line.dataBits, 8) << format;
        EXPECT_EQ(line.parity, 'N') << format;
        EXPECT_EQ(line.stopBits, 1) << format;
        w_->Click("Open");
    }
    // A complete format that differs from 8N1 in all three places shows that the default is not
    // simply used every time.
    SetFields("9600", "7E2");
    w_->Click("Open");
    const LineSettings& line = w_->frame->Dialogue().Port().CurrentLineSettings();
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.parity, 'E');
    EXPECT_EQ(line.stopBits, 2);
}

TEST_F(PortOpening, ABaudRateThatIsNotAPositiveNumberIsRefused) {
    for (const char* baud : {"0", "abc", "", "-9600"}) {
        SetFields(baud);
        w_->Click("Open");
        EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen()) << baud;
        EXPECT_EQ(w_->frame->Dialogue().WaitFactor(), 1) << baud;
    }
    EXPECT_EQ(Count("The baud rate must be a positive number\n"), 4);
    // "Open" is the caption from before any successful opening; a port that was open and then
    // closed leaves "Open port".
    EXPECT_EQ(Caption(), "Open");
    EXPECT_FALSE(w_->frame->IsTimerRunning(TIMER_KEY));
}

TEST_F(PortOpening, AFailedOpeningLogsOnlyTheErrorAndTheNextPressTriesAgain) {
    WindowFixture missing({"/dev/m3q-no-such-port"});
    missing.Find("BaudRate1")->SetText("9600");
    missing.Click("Open");
    missing.Click("Open");
    EXPECT_FALSE(missing.frame->Dialogue().Port().IsOpen());
    // The system's message is read from the port, so its wording does not matter here. Comparing
    // the whole log also shows that no "Port opened" or "Port closed" line slips in.
    EXPECT_EQ(missing.LogText(),
              "Cannot open the port\n/dev/m3q-no-such-port: no such device (" +
                  missing.frame->Dialogue().Port().LastOpenError().message +
                  ")\nCannot open the port\n/dev/m3q-no-such-port: no such device (" +
                  missing.frame->Dialogue().Port().LastOpenError().message + ")\n");
    EXPECT_EQ(missing.Find("Open")->GetText(), "Open");
    EXPECT_FALSE(missing.frame->IsTimerRunning(TIMER_KEY));
    RunPending();
    EXPECT_FALSE(missing.Find("Login")->IsEnabled());
}

TEST_F(PortOpening, APortHeldByAnotherProgramIsNamedAsBusy) {
    // A flock lock belongs to the open file description, so this second descriptor conflicts with
    // the window's own opening although both are in one process. O_NOCTTY keeps the terminal from
    // becoming the controlling one.
    const int holder = ::open(pty_.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    SetFields("9600");
    w_->Click("Open");
    ::close(holder);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    // rfind from position 0 tests for a prefix; the system's message that follows in the brackets
    // is left open.
    EXPECT_EQ(w_->LogText().rfind(
                  "Cannot open the port\n" + pty_.Path() + ": in use by another program (", 0),
              0u)
        << w_->LogText();
    EXPECT_EQ(Caption(), "Open");
}

TEST_F(PortOpening, ANumberOutsideThisRunsListDoesNotOpen) {
    dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
    // The entry is put into the selector alone, so the window has no device for number 42. The log
    // then names the entry's text in place of a path, with no system message after it.
    selector->AddItem("COM42  /dev/elsewhere");
    ASSERT_TRUE(selector->SelectItem(selector->GetCount() - 1));
    SetFields("9600");
    w_->Click("Open");
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->LogText(), "Cannot open the port\nCOM42  /dev/elsewhere: no such device\n");
}

TEST_F(PortOpening, AVanishedDeviceClosesThePortWithItsOwnLine) {
    SetFields("9600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    pty_.CloseMaster();
    // The event thread notices the hang-up and reports it through the window's queue.
    for (int i = 0; i < 500 && Count("The port has gone away") == 0; ++i) {
        // At most 500 rounds of 10 ms, about five seconds, so a report that never comes fails the
        // test instead of hanging it.
        RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Count("The port has gone away\n"), 1);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_FALSE(w_->frame->IsTimerRunning(TIMER_KEY));
    EXPECT_EQ(Caption(), "Open port");
    EXPECT_TRUE(w_->dialogs.boxes.empty());
}

TEST_F(PortOpening, ADriverErrorIsShownInABoxOnTheWindowThread) {
    // Three characters are enough to escape the 8N1 default, so the unusable values get as far as
    // the port's set-up.
    SetFields("9600", "9X3");
    w_->Click("Open");
    EXPECT_TRUE(w_->dialogs.boxes.empty()) << "not from inside the opening";
    RunPending();
    ASSERT_EQ(w_->dialogs.boxes.size(), 1u);
    EXPECT_EQ(w_->dialogs.boxes[0].caption, "Port set-up");
    EXPECT_NE(w_->dialogs.boxes[0].text.find("Failed with the following error"), std::string::npos);
}

TEST_F(PortOpening, ReceivedBytesReachTheWindowThreadAsSerialMessages) {
    SetFields("9600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    ASSERT_TRUE(pty_.Send("AT+LIST\r\n"));
    std::string received;
    for (int i = 0; i < 500 && received.size() < 9; ++i) {
        RunPending();
        // The bytes may come in several chunks, and the record keeps them all, so the text is
        // joined afresh in each round; adding to it would repeat earlier chunks. Nine is the
        // length of "AT+LIST" with CR and LF.
        received.clear();
        for (const std::string& chunk : w_->record.serialChunks) {
            received += chunk;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(received, "AT+LIST\r\n");
}

TEST_F(PortOpening, ClosingWhileADeliveryWaitsForTheWindowDoesNotHang) {
    SetFields("9600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    // The event thread takes the bytes and waits for the window, which is busy here.
    ASSERT_TRUE(pty_.Send("Press 's' key to enter setting\r\n"));
    // The pause gives the event thread time to take the bytes. No RunPending may stand here, or
    // the delivery would no longer be waiting when the port is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    w_->Click("Open");
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    // Nothing of the sent line is in the log: the waiting delivery is dropped by the closing.
    EXPECT_EQ(w_->LogText(), "Port opened\nPort closed\n");
}

TEST_F(PortOpening, ClosingTheWindowWithTheLinkOpenEndsCleanly) {
    SetFields("9600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    // Destroys the window with no click to close the port first, so its destruction alone has to
    // release the device.
    w_.reset();
    // The device is released: the master side sees the hang-up of the last slave.
    EXPECT_TRUE(pty_.HungUp());
}

}  // namespace
