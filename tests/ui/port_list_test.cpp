// The port selector on a fake device tree: adapters by name, plugged in and pulled while the
// window runs.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dui/control.h"
#include "tests/support/fake_device_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"
#include "tests/ui/ui_test_support.h"

namespace {

class PortList : public ::testing::Test {
protected:
    std::unique_ptr<WindowFixture> MakeWindow(std::vector<std::string> ports = {},
                                              const std::function<void(FrameOptions&)>& more = {}) {
        return std::make_unique<WindowFixture>(std::move(ports), 0, [&](FrameOptions& o) {
            o.sysfsRoot = tree_.Sys().string();
            o.devRoot = tree_.Dev().string();
            o.watchWithUdev = false;
            if (more) {
                more(o);
            }
        });
    }
    static std::vector<std::string> Items(WindowFixture& w) {
        dui::Combo* selector = w.Find("SerialPort")->AsCombo();
        std::vector<std::string> items;
        for (int i = 0; i < selector->GetCount(); ++i) {
            items.push_back(selector->GetItemText(i));
        }
        return items;
    }
    static std::string Selected(WindowFixture& w) { return w.Find("SerialPort")->GetText(); }
    // The window's event loop runs: the watch's notices, if any, reach the window.
    static void WatchTick(WindowFixture& /*w*/) {
        RunPending();
        RunPending();
    }

    TempDir tmp_{"port-list"};
    FakeDeviceTree tree_{tmp_.Path()};
};

TEST_F(PortList, ShowsWhichAdapterIsWhich) {
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R USB UART", "A5XK3RJT");
    tree_.AddTty("ttyS0", "pnp0/00:01", "4");
    auto w = MakeWindow({"/dev/m3q-terminal-link"});
    const std::vector<std::string> expected = {
        "COM1  /dev/m3q-terminal-link",
        "COM2  " + tree_.Dev("ttyUSB0") + "  FTDI FT232R USB UART (A5XK3RJT)",
        "COM3  " + tree_.Dev("ttyS0"),
    };
    EXPECT_EQ(Items(*w), expected);
    EXPECT_EQ(Selected(*w), expected[0]);
    EXPECT_TRUE(w->frame->IsWatching(WATCH_PORTS));
    EXPECT_FALSE(w->frame->IsTimerRunning(WATCH_PORTS)) << "no timer wakes an idle window";
}

TEST_F(PortList, FollowsAdaptersPluggedInAndPulledAndKeepsTheSelection) {
    tree_.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    auto w = MakeWindow();
    const std::string cp2102 = tree_.Dev("ttyUSB1") + "  Silicon Labs CP2102 (0001)";
    ASSERT_EQ(Items(*w), std::vector<std::string>{"COM1  " + cp2102});
    WatchTick(*w);
    EXPECT_EQ(Items(*w).size(), 1u) << "nothing changed, nothing is rebuilt";

    // A new adapter sorts before the selected one: the selection stays on its device.
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    WatchTick(*w);
    const std::string ftdi = tree_.Dev("ttyUSB0") + "  FTDI FT232R (A5XK3RJT)";
    EXPECT_EQ(Items(*w), (std::vector<std::string>{"COM1  " + ftdi, "COM2  " + cp2102}));
    EXPECT_EQ(Selected(*w), "COM2  " + cp2102);

    // Pulled, nothing else is chosen in its place; plugged in again, it is selected again.
    tree_.PullUsbAdapter("ttyUSB1", 2);
    WatchTick(*w);
    EXPECT_EQ(Items(*w), std::vector<std::string>{"COM1  " + ftdi});
    EXPECT_EQ(Selected(*w), "");
    tree_.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM2  " + cp2102);

    // The technician's own choice is what the list keeps from then on.
    ASSERT_TRUE(w->Find("SerialPort")->AsCombo()->SelectItem(0));
    tree_.PullUsbAdapter("ttyUSB1", 2);
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM1  " + ftdi);
}

TEST_F(PortList, OpeningTheListReadsTheDevicesAgain) {
    auto w = MakeWindow();
    ASSERT_TRUE(Items(*w).empty());
    // Without the watch's notice: as where neither udev nor the folder watch reports anything.
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    w->Notify("dropdown", "SerialPort");
    EXPECT_EQ(Items(*w), std::vector<std::string>{"COM1  " + tree_.Dev("ttyUSB0") +
                                                  "  FTDI FT232R (A5XK3RJT)"});
}

TEST_F(PortList, OpeningWithNoPortSaysSoAndHowToConnectOne) {
    auto w = MakeWindow();
    EXPECT_TRUE(Items(*w).empty());
    w->Find("BaudRate1")->SetText("9600");
    w->Click("Open");
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->LogText(), "Cannot open the port\nno serial port found, connect one\n");

    // The adapter plugged in afterwards is listed and chosen without a restart.
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM1  " + tree_.Dev("ttyUSB0") + "  FTDI FT232R (A5XK3RJT)");
}

TEST_F(PortList, APseudoTerminalNamedOnTheCommandLineOpensAsCom1) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    const std::string& name = pty.Path();
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    auto w = MakeWindow({name});
    EXPECT_EQ(Items(*w).front(), "COM1  " + name);
    w->Find("BaudRate1")->SetText("9600");
    w->Click("Open");
    EXPECT_TRUE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->frame->Dialogue().Port().Name(), name);
    w->Click("Open");
}

TEST_F(PortList, TheLastPortRateAndFormatAreChosenAgainAndAnOpeningRemembersThem) {
    tree_.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    tree_.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    const std::string byId =
        (tree_.Dev() / "serial" / "by-id" / "usb-adapter_0001_ttyUSB1-if00-port0").string();
    std::vector<LineChoice> remembered;
    auto w = MakeWindow({}, [&](FrameOptions& o) {
        o.rememberedLine = LineChoice{byId, "115200", "7E1"};
        o.rememberLine = [&](const LineChoice& line) { remembered.push_back(line); };
    });
    EXPECT_EQ(Selected(*w), "COM2  " + tree_.Dev("ttyUSB1") + "  Silicon Labs CP2102 (0001)");
    EXPECT_EQ(w->Find("BaudRate1")->GetText(), "115200");
    EXPECT_EQ(w->Find("Checkcode")->GetText(), "7E1");

    // The node of the fake tree is no terminal: the opening fails and nothing is remembered.
    w->Click("Open");
    ASSERT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_TRUE(remembered.empty());
}

TEST_F(PortList, AnOpeningRemembersThePortByTheNameItWasGivenAndNoOtherRunDoes) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    const std::string link = (tmp_.Path() / "terminal").string();
    std::filesystem::create_symlink(pty.Path(), link);
    std::vector<LineChoice> remembered;
    auto w = MakeWindow({link}, [&](FrameOptions& o) {
        o.rememberLine = [&](const LineChoice& line) { remembered.push_back(line); };
    });
    w->Find("BaudRate1")->SetText("57600");
    w->Find("Checkcode")->SetText("8N2");
    w->Click("Open");
    ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(remembered, (std::vector<LineChoice>{{link, "57600", "8N2"}}));
    w->Click("Open");
    w.reset();

    // A remembered port that is not there leaves the first entry selected.
    auto other = MakeWindow({link}, [&](FrameOptions& o) {
        o.rememberedLine = LineChoice{"/dev/serial/by-id/gone", "", ""};
    });
    EXPECT_EQ(Selected(*other), "COM1  " + link);
    other->Click("Open");
    EXPECT_TRUE(other->frame->Dialogue().Port().IsOpen());
    other->Click("Open");
    other.reset();
    EXPECT_EQ(remembered.size(), 1u) << "a window without a place to remember in stores nothing";
}

// The technician's adapter is a pseudo-terminal behind a link named on the command line;
// pulling it closes the far end and removes the link, plugging it in makes both again.
class Reconnect : public PortList {
protected:
    void OpenThroughLink(bool reconnect) {
        std::filesystem::create_symlink(first_.Path(), link_);
        w_ = MakeWindow({link_}, [reconnect](FrameOptions& o) { o.reconnect = reconnect; });
        w_->Find("BaudRate1")->SetText("57600");
        w_->Find("Checkcode")->SetText("8N2");
        w_->Click("Open");
        ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    }
    void Pull() {
        first_.CloseMaster();
        std::filesystem::remove(link_);
        WaitUntilGone();
    }
    void WaitUntilGone() {
        // The event thread notices the hang-up, marks the port closed and then reports it
        // through the window's queue: wait for the window's own line, not for the port.
        for (int i = 0; i < 1000 && Count("The port has gone away\n") == 0; ++i) {
            RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(w_->frame->Dialogue().Port().IsOpen());
        WatchTick(*w_);
    }
    // A USB adapter as a machine without a udev daemon shows it: its sysfs folders and its
    // node, which leads to `pty`, but no by-id link.
    void PlugWithoutById(const std::string& tty, int usbPort, const std::string& serial,
                         const Pty& pty) {
        const std::string usb = "pci0000:00/usb1/1-" + std::to_string(usbPort);
        tree_.AddUsbDevice(usb, "FTDI", "FT232R", serial);
        tree_.AddTty(tty, usb + "/1-" + std::to_string(usbPort) + ":1.0/" + tty, nullptr, false);
        std::filesystem::create_symlink(pty.Path(), tree_.Dev(tty));
    }
    void PlugIn() {
        std::filesystem::create_symlink(second_.Path(), link_);
        WatchTick(*w_);
    }
    int Count(const std::string& text) const { return m3qtest::CountOf(w_->LogText(), text); }

    Pty first_;
    Pty second_;
    std::string link_ = (tmp_.Path() / "terminal").string();
    std::unique_ptr<WindowFixture> w_;
};

TEST_F(Reconnect, TheSameAdapterBackOpensAgainWithTheSameSettingsAndHandshake) {
    PlugWithoutById("ttyUSB0", 1, "A5XK3RJT", first_);
    w_ = MakeWindow({}, [](FrameOptions& o) { o.reconnect = true; });
    w_->Find("BaudRate1")->SetText("57600");
    w_->Find("Checkcode")->SetText("8N2");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    // Changed after the opening: the port opens again as it was opened.
    w_->Find("BaudRate1")->SetText("9600");
    first_.CloseMaster();
    tree_.PullUsbAdapter("ttyUSB0", 1);
    WaitUntilGone();
    EXPECT_EQ(Count("The port has gone away\n"), 1);
    EXPECT_EQ(Count("waiting for the adapter\n"), 1);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen()) << "the adapter is gone";

    PlugWithoutById("ttyUSB0", 1, "A5XK3RJT", second_);
    WatchTick(*w_);
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), tree_.Dev("ttyUSB0"));
    EXPECT_EQ(w_->frame->Dialogue().Port().CurrentLineSettings().baudRate, 57600);
    EXPECT_EQ(w_->frame->Dialogue().Port().CurrentLineSettings().stopBits, 2);
    EXPECT_EQ(w_->Find("SerialPort")->GetText(),
              "COM1  " + tree_.Dev("ttyUSB0") + "  FTDI FT232R (A5XK3RJT)");
    EXPECT_EQ(Count("Port opened\n"), 2);
    EXPECT_EQ(Count("the adapter is back\n"), 1);
    // The settings-mode handshake starts again.
    EXPECT_EQ(w_->frame->Dialogue().Receive().awaitedKind, JOB_ENTER_SETTINGS);
    EXPECT_EQ(w_->frame->TimerPeriod(TIMER_KEY), 300);
    w_->frame->SendMessage(WM_TIMER, TIMER_KEY, 0);
    EXPECT_EQ(second_.Received(), "s");

    // Once is enough: further changes do not open it again.
    WatchTick(*w_);
    EXPECT_EQ(Count("the adapter is back\n"), 1);
}

// Without by-id links the device path is all the list knows of a port: the serial number
// tells whether the adapter that appears is the one that was open.
TEST_F(Reconnect, WithoutByIdLinksTheSerialNumberTellsTheAdapterNotItsPath) {
    PlugWithoutById("ttyUSB0", 1, "A5XK3RJT", first_);
    w_ = MakeWindow({}, [](FrameOptions& o) { o.reconnect = true; });
    w_->Find("BaudRate1")->SetText("57600");
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    first_.CloseMaster();
    tree_.PullUsbAdapter("ttyUSB0", 1);
    WaitUntilGone();

    // Another adapter takes the same path: it is not the one that was open.
    Pty other;
    PlugWithoutById("ttyUSB0", 1, "0001", other);
    WatchTick(*w_);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("the adapter is back"), 0);
    tree_.PullUsbAdapter("ttyUSB0", 1);
    WatchTick(*w_);

    // The adapter itself comes back under another name.
    PlugWithoutById("ttyUSB1", 2, "A5XK3RJT", second_);
    WatchTick(*w_);
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), tree_.Dev("ttyUSB1"));
    EXPECT_EQ(w_->frame->Dialogue().Port().CurrentLineSettings().baudRate, 57600);
    EXPECT_EQ(Count("the adapter is back\n"), 1);
}

// A path alone names no terminal: without the adapter's serial number and without a readout
// that gave the terminal's identity, nothing could tell the device that comes back from
// another one.
TEST_F(Reconnect, APathAloneIsNotOpenedAgainWhenTheTerminalWasNeverRead) {
    OpenThroughLink(true);
    Pull();
    EXPECT_EQ(Count("not opened again by itself\n"), 1);
    EXPECT_EQ(Count("waiting for the adapter"), 0);
    PlugIn();
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("Port opened\n"), 1);
    EXPECT_EQ(second_.Received(), "");
}

TEST_F(Reconnect, TheSettingOffLeavesThePortClosed) {
    OpenThroughLink(false);
    Pull();
    EXPECT_EQ(Count("waiting for the adapter"), 0);
    PlugIn();
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("Port opened\n"), 1);
}

TEST_F(Reconnect, PressingOpenMeanwhileTakesOverFromTheWait) {
    PlugWithoutById("ttyUSB0", 1, "A5XK3RJT", first_);
    w_ = MakeWindow({}, [](FrameOptions& o) { o.reconnect = true; });
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    first_.CloseMaster();
    tree_.PullUsbAdapter("ttyUSB0", 1);
    WaitUntilGone();
    EXPECT_EQ(Count("waiting for the adapter\n"), 1);
    w_->Click("Open");  // the link is gone: the opening fails
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    PlugWithoutById("ttyUSB0", 1, "A5XK3RJT", second_);
    WatchTick(*w_);
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("the adapter is back"), 0);
}

}  // namespace
