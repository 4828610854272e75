// "Find" in the port bar, pressed with the mouse on the real window: the search runs while the
// window goes on, shows its progress, selects what it found and offers to open it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/dialogue_test_support.h"

namespace {

using namespace std::chrono_literals;

class FindButton : public testing::Test {
protected:
    void SetUp() override {
        if (!SimulatorProcess::Available() || !RealWindow::Available()) {
            GTEST_SKIP() << "needs the simulator and the generated skin in " << M3Q_PROGRAM_DIR;
        }
    }
    // The window with `ports` only: the machine's own serial devices are not searched.
    void Start(std::vector<std::string> ports) {
        w_ = std::make_unique<RealWindow>(std::move(ports), [this](FrameOptions& o) {
            o.sysfsRoot = noDevices_.Path().string();
            o.devRoot = noDevices_.Path().string();
            o.watchWithUdev = false;
            o.findListen = 1100ms;
        });
        ASSERT_TRUE(w_->frame->StartWorker());
        w_->frame->CenterAndShow();
        auto* top = static_cast<QWidget*>(w_->frame->Host()->GetWidget());
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    void TearDown() override { w_.reset(); }

    QWidget* Widget(const std::string& name) {
        dui::Control* control = w_->Find(name);
        return control != nullptr ? static_cast<QWidget*>(control->GetWidget()) : nullptr;
    }
    void ClickFind() {
        QWidget* button = Widget("Find");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click's notification reaches the window through its queue.
        RunPending();
    }
    std::string Text(std::string_view key) { return w_->Text("FindTerminal", key); }

    TempDir noDevices_{"m3q-no-devices"};
    std::unique_ptr<RealWindow> w_;
};

TEST_F(FindButton, FindsTheTerminalSelectsItsPortAndRateAndOpensItOnYes) {
    Pty silent;
    SimulatorProcess sim({"--rate", "57600", "--prompts", "0"});
    ASSERT_FALSE(sim.Path().empty());
    Start({silent.Path(), sim.Path()});
    w_->dialogs.questionAnswers.push_back(true);
    ClickFind();
    // The search runs off the window thread: the window answers, the port bar is held.
    EXPECT_TRUE(w_->frame->Finding());
    EXPECT_EQ(w_->Find("Find")->GetText(), Text("Cancel"));
    EXPECT_FALSE(w_->Find("Open")->IsEnabled());
    EXPECT_FALSE(w_->Find("SerialPort")->IsEnabled());
    ASSERT_TRUE(PumpUntil(
        [&] { return w_->Find("DeviceState")->GetText().rfind(Text("Status"), 0) == 0; }, 3s));
    ASSERT_TRUE(PumpUntil([&] { return !w_->dialogs.questions.empty(); }, 20s));
    EXPECT_NE(w_->dialogs.questions[0].text.find(sim.Path() + " 57600 8N1"), std::string::npos)
        << w_->dialogs.questions[0].text;
    EXPECT_NE(w_->Find("SerialPort")->GetText().find(sim.Path()), std::string::npos);
    EXPECT_EQ(w_->Find("BaudRate1")->GetText(), "57600");
    EXPECT_EQ(w_->Find("Checkcode")->GetText(), "8N1");
    EXPECT_EQ(w_->Find("Find")->GetText(), Text("Find"));
    // Yes opened the port found at its rate, and the terminal went into settings mode.
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), sim.Path());
    EXPECT_EQ(w_->frame->Dialogue().Port().CurrentLineSettings().baudRate, 57600);
    EXPECT_TRUE(PumpUntil([&] { return w_->LoggedIn(); }, 10s));
    const std::string log = w_->LogText();
    EXPECT_NE(log.find(Text("Start")), std::string::npos) << log;
    EXPECT_NE(log.find(Text("Found") + " " + sim.Path()), std::string::npos) << log;
    // "Find" is for a closed port only.
    EXPECT_FALSE(w_->Find("Find")->IsEnabled());
    // Listening only: the silent port got nothing.
    EXPECT_EQ(silent.Received(), "");
}

TEST_F(FindButton, CancelStopsTheSearchAtOnceAndChangesNothing) {
    Pty silent;
    Start({silent.Path()});
    const std::string rate = w_->Find("BaudRate1")->GetText();
    ClickFind();
    ASSERT_TRUE(w_->frame->Finding());
    PumpUntil([] { return false; }, 300ms);
    const auto before = std::chrono::steady_clock::now();
    ClickFind();
    ASSERT_TRUE(PumpUntil([&] { return !w_->frame->Finding(); }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(w_->Find("Open")->IsEnabled());
    EXPECT_TRUE(w_->Find("BaudRate1")->IsEnabled());
    EXPECT_EQ(w_->Find("Find")->GetText(), Text("Find"));
    EXPECT_EQ(w_->Find("BaudRate1")->GetText(), rate);
    EXPECT_TRUE(w_->dialogs.questions.empty());
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_NE(w_->LogText().find(Text("Cancelled")), std::string::npos);
    EXPECT_EQ(silent.Received(), "");
}

TEST_F(FindButton, ADeclinedOpeningLeavesThePortClosedWithTheFindSelected) {
    SimulatorProcess sim({"--rate", "115200", "--prompts", "0"});
    ASSERT_FALSE(sim.Path().empty());
    Pty silent;
    Start({silent.Path(), sim.Path()});
    w_->Find("BaudRate1")->SetText("9600");
    w_->dialogs.questionAnswers.push_back(false);
    ClickFind();
    ASSERT_TRUE(PumpUntil([&] { return !w_->dialogs.questions.empty(); }, 10s));
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    EXPECT_EQ(w_->Find("BaudRate1")->GetText(), "115200");
    EXPECT_NE(w_->Find("SerialPort")->GetText().find(sim.Path()), std::string::npos);
    EXPECT_TRUE(w_->Find("Find")->IsEnabled());
    EXPECT_TRUE(w_->Find("Open")->IsEnabled());
}

}  // namespace
