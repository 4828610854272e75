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
            o.sysfsRoot = tree.sys().string();
            o.devRoot = tree.dev().string();
            o.watchWithUdev = false;
            if (more) {
                more(o);
            }
        });
    }
    static std::vector<std::string> Items(WindowFixture& w) {
        dui::Combo* selector = w.find("SerialPort")->AsCombo();
        std::vector<std::string> items;
        for (int i = 0; i < selector->GetCount(); ++i) {
            items.push_back(selector->GetItemText(i));
        }
        return items;
    }
    static std::string Selected(WindowFixture& w) { return w.find("SerialPort")->GetText(); }
    // What the port timer does when the watch has seen something.
    static void WatchTick(WindowFixture& w) {
        w.frame->SendMessage(WM_TIMER, TIMER_PORTS, 0);
        runPending();
    }

    TempDir tmp{"port-list"};
    FakeDeviceTree tree{tmp.path()};
};

TEST_F(PortList, ShowsWhichAdapterIsWhich) {
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R USB UART", "A5XK3RJT");
    tree.AddTty("ttyS0", "pnp0/00:01", "4");
    auto w = MakeWindow({"/dev/m3q-terminal-link"});
    const std::vector<std::string> expected = {
        "COM1  /dev/m3q-terminal-link",
        "COM2  " + tree.Dev("ttyUSB0") + "  FTDI FT232R USB UART (A5XK3RJT)",
        "COM3  " + tree.Dev("ttyS0"),
    };
    EXPECT_EQ(Items(*w), expected);
    EXPECT_EQ(Selected(*w), expected[0]);
    EXPECT_TRUE(w->frame->IsTimerRunning(TIMER_PORTS));
}

TEST_F(PortList, FollowsAdaptersPluggedInAndPulledAndKeepsTheSelection) {
    tree.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    auto w = MakeWindow();
    const std::string cp2102 = tree.Dev("ttyUSB1") + "  Silicon Labs CP2102 (0001)";
    ASSERT_EQ(Items(*w), std::vector<std::string>{"COM1  " + cp2102});
    WatchTick(*w);
    EXPECT_EQ(Items(*w).size(), 1u) << "nothing changed, nothing is rebuilt";

    // A new adapter sorts before the selected one: the selection stays on its device.
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    WatchTick(*w);
    const std::string ftdi = tree.Dev("ttyUSB0") + "  FTDI FT232R (A5XK3RJT)";
    EXPECT_EQ(Items(*w), (std::vector<std::string>{"COM1  " + ftdi, "COM2  " + cp2102}));
    EXPECT_EQ(Selected(*w), "COM2  " + cp2102);

    // Pulled, nothing else is chosen in its place; plugged in again, it is selected again.
    tree.PullUsbAdapter("ttyUSB1", 2);
    WatchTick(*w);
    EXPECT_EQ(Items(*w), std::vector<std::string>{"COM1  " + ftdi});
    EXPECT_EQ(Selected(*w), "");
    tree.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM2  " + cp2102);

    // The technician's own choice is what the list keeps from then on.
    ASSERT_TRUE(w->find("SerialPort")->AsCombo()->SelectItem(0));
    tree.PullUsbAdapter("ttyUSB1", 2);
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM1  " + ftdi);
}

TEST_F(PortList, OpeningTheListReadsTheDevicesAgain) {
    auto w = MakeWindow();
    ASSERT_TRUE(Items(*w).empty());
    // Without the watch's notice: as where neither udev nor the folder watch reports anything.
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    w->notify("dropdown", "SerialPort");
    EXPECT_EQ(Items(*w), std::vector<std::string>{"COM1  " + tree.Dev("ttyUSB0") +
                                                  "  FTDI FT232R (A5XK3RJT)"});
}

TEST_F(PortList, OpeningWithNoPortSaysSoAndHowToConnectOne) {
    auto w = MakeWindow();
    EXPECT_TRUE(Items(*w).empty());
    w->find("BaudRate1")->SetText("9600");
    w->click("Open");
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->logText(), "Cannot open the port\nno serial port found, connect one\n");

    // The adapter plugged in afterwards is listed and chosen without a restart.
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    WatchTick(*w);
    EXPECT_EQ(Selected(*w), "COM1  " + tree.Dev("ttyUSB0") + "  FTDI FT232R (A5XK3RJT)");
}

TEST_F(PortList, APseudoTerminalNamedOnTheCommandLineOpensAsCom1) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    const std::string& name = pty.path();
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    auto w = MakeWindow({name});
    EXPECT_EQ(Items(*w).front(), "COM1  " + name);
    w->find("BaudRate1")->SetText("9600");
    w->click("Open");
    EXPECT_TRUE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->frame->Dialogue().Port().DevicePath(), name);
    w->click("Open");
}

TEST_F(PortList, TheLastPortRateAndFormatAreChosenAgainAndAnOpeningRemembersThem) {
    tree.PlugUsbAdapter("ttyUSB0", 1, "FTDI", "FT232R", "A5XK3RJT");
    tree.PlugUsbAdapter("ttyUSB1", 2, "Silicon Labs", "CP2102", "0001");
    const std::string byId =
        (tree.dev() / "serial" / "by-id" / "usb-adapter_0001_ttyUSB1-if00-port0").string();
    std::vector<LineChoice> remembered;
    auto w = MakeWindow({}, [&](FrameOptions& o) {
        o.rememberedLine = LineChoice{byId, "115200", "7E1"};
        o.rememberLine = [&](const LineChoice& line) { remembered.push_back(line); };
    });
    EXPECT_EQ(Selected(*w), "COM2  " + tree.Dev("ttyUSB1") + "  Silicon Labs CP2102 (0001)");
    EXPECT_EQ(w->find("BaudRate1")->GetText(), "115200");
    EXPECT_EQ(w->find("Checkcode")->GetText(), "7E1");

    // The node of the fake tree is no terminal: the opening fails and nothing is remembered.
    w->click("Open");
    ASSERT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_TRUE(remembered.empty());
}

TEST_F(PortList, AnOpeningRemembersThePortByTheNameItWasGivenAndNoOtherRunDoes) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    const std::string link = (tmp.path() / "terminal").string();
    std::filesystem::create_symlink(pty.path(), link);
    std::vector<LineChoice> remembered;
    auto w = MakeWindow({link}, [&](FrameOptions& o) {
        o.rememberLine = [&](const LineChoice& line) { remembered.push_back(line); };
    });
    w->find("BaudRate1")->SetText("57600");
    w->find("Checkcode")->SetText("8N2");
    w->click("Open");
    ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(remembered, (std::vector<LineChoice>{{link, "57600", "8N2"}}));
    w->click("Open");
    w.reset();

    // A remembered port that is not there leaves the first entry selected.
    auto other = MakeWindow({link}, [&](FrameOptions& o) {
        o.rememberedLine = LineChoice{"/dev/serial/by-id/gone", "", ""};
    });
    EXPECT_EQ(Selected(*other), "COM1  " + link);
    other->click("Open");
    EXPECT_TRUE(other->frame->Dialogue().Port().IsOpen());
    other->click("Open");
    other.reset();
    EXPECT_EQ(remembered.size(), 1u) << "a window without a place to remember in stores nothing";
}

// The technician's adapter is a pseudo-terminal behind a link named on the command line;
// pulling it closes the far end and removes the link, plugging it in makes both again.
class Reconnect : public PortList {
protected:
    void OpenThroughLink(bool reconnect) {
        std::filesystem::create_symlink(first.path(), link);
        w = MakeWindow({link}, [reconnect](FrameOptions& o) { o.reconnect = reconnect; });
        w->find("BaudRate1")->SetText("57600");
        w->find("Checkcode")->SetText("8N2");
        w->click("Open");
        ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
    }
    void Pull() {
        first.CloseMaster();
        std::filesystem::remove(link);
        // The event thread notices the hang-up, marks the port closed and then reports it
        // through the window's queue: wait for the window's own line, not for the port.
        for (int i = 0; i < 1000 && Count("The port has gone away\n") == 0; ++i) {
            runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(w->frame->Dialogue().Port().IsOpen());
        WatchTick(*w);
    }
    void PlugIn() {
        std::filesystem::create_symlink(second.path(), link);
        WatchTick(*w);
    }
    int Count(const std::string& text) const { return m3qtest::countOf(w->logText(), text); }

    Pty first;
    Pty second;
    std::string link = (tmp.path() / "terminal").string();
    std::unique_ptr<WindowFixture> w;
};

TEST_F(Reconnect, TheSameAdapterBackOpensAgainWithTheSameSettingsAndHandshake) {
    OpenThroughLink(true);
    // Changed after the opening: the port opens again as it was opened.
    w->find("BaudRate1")->SetText("9600");
    Pull();
    EXPECT_EQ(Count("The port has gone away\n"), 1);
    EXPECT_EQ(Count("waiting for the adapter\n"), 1);
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen()) << "the link is gone";

    PlugIn();
    ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w->frame->Dialogue().Port().DevicePath(), link);
    EXPECT_EQ(w->frame->Dialogue().Port().CurrentLineSettings().baudRate, 57600);
    EXPECT_EQ(w->frame->Dialogue().Port().CurrentLineSettings().stopBits, 2);
    EXPECT_EQ(w->find("SerialPort")->GetText(), "COM1  " + link);
    EXPECT_EQ(Count("Port opened\n"), 2);
    EXPECT_EQ(Count("the adapter is back\n"), 1);
    // The settings-mode handshake starts again.
    EXPECT_EQ(w->frame->Dialogue().Receive().awaitedKind, JOB_ENTER_SETTINGS);
    EXPECT_EQ(w->frame->TimerPeriod(TIMER_KEY), 300);
    w->frame->SendMessage(WM_TIMER, TIMER_KEY, 0);
    EXPECT_EQ(second.Received(), "s");

    // Once is enough: further changes do not open it again.
    WatchTick(*w);
    EXPECT_EQ(Count("the adapter is back\n"), 1);
}

TEST_F(Reconnect, TheSettingOffLeavesThePortClosed) {
    OpenThroughLink(false);
    Pull();
    EXPECT_EQ(Count("waiting for the adapter"), 0);
    PlugIn();
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("Port opened\n"), 1);
}

TEST_F(Reconnect, PressingOpenMeanwhileTakesOverFromTheWait) {
    OpenThroughLink(true);
    Pull();
    w->click("Open");  // the link is gone: the opening fails
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    PlugIn();
    EXPECT_FALSE(w->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(Count("the adapter is back"), 0);
}

}  // namespace
