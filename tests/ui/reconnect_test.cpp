// The real window on the simulator behind a link named on the command line: the terminal's
// adapter is pulled and plugged in again while the window runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files/config_history.h"
#include "tests/support/silent_terminal.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

class ReconnectOnSimulator : public WindowOnSimulator {
protected:
    // A terminal behind the link, as plugging the adapter in makes it.
    void PlugIn(const std::vector<std::string>& options = {}) {
        sim_ = std::make_unique<SimulatorProcess>(options);
        ASSERT_FALSE(sim_->Path().empty());
        std::filesystem::create_symlink(sim_->Path(), link_);
    }
    void Pull() {
        sim_.reset();
        std::filesystem::remove(link_);
        ASSERT_TRUE(PumpUntil([this] { return !w_->frame->Dialogue().Port().IsOpen(); }));
    }
    // The window on the link with reconnecting on, the terminal read and one change made.
    void OpenLoadAndChange(int checkMs = 20000) {
        PlugIn();
        w_ = std::make_unique<RealWindow>(std::vector<std::string>{link_},
                                          [checkMs](FrameOptions& o) {
                                              o.reconnect = true;
                                              o.reconnectCheckMs = checkMs;
                                          });
        ASSERT_TRUE(w_->frame->StartWorker());
        w_->ShowAndActivate();
        ASSERT_TRUE(w_->OpenIntoSettingsMode());
        const int idle = w_->record.IdleAnnouncements();
        w_->ClickByHand("Load");
        ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
        terminal_ = TerminalIdentity(w_->frame->Dialogue().Table());
        ASSERT_EQ(terminal_, "M3Q27-L-13800000001");
        w_->Find("LORA ID")->SetText("4321");
    }
    // The watch sees the link again: its notice reaches the window as the loop runs.
    void NoticeThePort() { RunPending(); }
    bool PortClosedWith(const char* key) {
        return PumpUntil([&] {
            return !w_->frame->Dialogue().Port().IsOpen() &&
                   w_->LogText().find(w_->Text("OnStartCom", key)) != std::string::npos;
        });
    }

    TempDir tmp_{"reconnect"};
    std::string link_ = tmp_.File("terminal");
    std::string terminal_;
};

TEST_F(ReconnectOnSimulator, TheTerminalBackIsInSettingsModeAndUnconfirmedChangesAreOffered) {
    PlugIn();
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{link_},
                                      [](FrameOptions& o) { o.reconnect = true; });
    ASSERT_TRUE(w_->frame->StartWorker());
    ASSERT_TRUE(w_->OpenIntoSettingsMode());
    ASSERT_TRUE(ClickAndWait("Load"));
    dui::Control* loraId = w_->Find("LORA ID");
    ASSERT_NE(loraId, nullptr);
    const std::string terminalValue = loraId->GetText();
    loraId->SetText("4321");

    Pull();
    EXPECT_NE(w_->LogText().find(w_->Text("OnStartCom", "ReconnectWaitCheck")), std::string::npos);
    PlugIn();
    // Behind a path alone, the device is the terminal once its identity reads as before.
    ASSERT_TRUE(LogHas(w_->Text("OnStartCom", "ReconnectCheck")));
    const std::string terminal = TerminalIdentity(w_->frame->Dialogue().Table());
    ASSERT_TRUE(LogHas(w_->Text("OnStartCom", "ReconnectSame") + " " + terminal));
    ASSERT_TRUE(PumpUntil([this] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0; }));
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), link_);
    EXPECT_EQ(w_->LogText().find(w_->Text("OnStartCom", "Reconnected")), std::string::npos);

    // The next Load shows the terminal's values, but the change it never confirmed is offered
    // again and "Save" sends it.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("LORA ID")->value, terminalValue);
    EXPECT_EQ(loraId->GetText(), "4321");
    EXPECT_NE(w_->LogText().find(w_->Text("OnStartCom", "NotConfirmed") + ": LORA ID"),
              std::string::npos)
        << w_->LogText();
    ASSERT_TRUE(ClickAndWait("Save"));
    EXPECT_NE(sim_->Received().find("=4321\r\n"), std::string::npos);
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("LORA ID")->value, "4321");
}

TEST_F(ReconnectOnSimulator, ChangesMeantForAVanishedTerminalAreNotOfferedToAnother) {
    PlugIn();
    spare_ = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
    ASSERT_FALSE(spare_->Path().empty());
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{link_, spare_->Path()},
                                      [](FrameOptions& o) { o.reconnect = true; });
    ASSERT_TRUE(w_->frame->StartWorker());
    ASSERT_TRUE(w_->OpenIntoSettingsMode());
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("LORA ID")->SetText("4321");
    Pull();

    // The technician opens the other terminal instead.
    ASSERT_TRUE(w_->Find("SerialPort")->AsCombo()->SelectItem(1));
    w_->Click("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    ASSERT_TRUE(PumpUntil([&] { return w_->LoggedIn(); }));
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w_->Find("LORA ID")->GetText(),
              w_->frame->Dialogue().Table().findRow("LORA ID")->value);
    EXPECT_EQ(w_->LogText().find(w_->Text("OnStartCom", "NotConfirmed")), std::string::npos);
}

// Another terminal at the path: it enters settings mode and lists its settings, but its modem
// ID is not the one the form was read from.
TEST_F(ReconnectOnSimulator, AnotherTerminalAtThePathIsNotTakenForTheOneThatWasThere) {
    OpenLoadAndChange();
    Pull();
    EXPECT_TRUE(LogHas(w_->Text("OnStartCom", "ReconnectWaitCheck") + " " + terminal_));
    PlugIn({"--modem-id", "13899999999"});
    NoticeThePort();
    ASSERT_TRUE(PortClosedWith("ReconnectOther"));
    const std::string log = w_->LogText();
    EXPECT_NE(log.find("(" + terminal_ + " -> M3Q27-L-13899999999)"), std::string::npos) << log;
    EXPECT_EQ(log.find(w_->Text("OnStartCom", "ReconnectSame")), std::string::npos);
    EXPECT_EQ(log.find(w_->Text("OnStartCom", "Reconnected")), std::string::npos);
    // It was asked for its listing, and nothing else.
    const std::string received = sim_->Received();
    EXPECT_EQ(CountOf(received, "AT+SHOW"), 1) << received;
    EXPECT_EQ(received.find('='), std::string::npos) << received;
    // The change meant for the first terminal is not offered to this one after a Load.
    w_->ClickByHand("Open");
    ASSERT_TRUE(PumpUntil([this] { return w_->LoggedIn() && w_->Find("Load")->IsEnabled(); }));
    const int idle = w_->record.IdleAnnouncements();
    w_->ClickByHand("Load");
    ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
    EXPECT_EQ(w_->Find("LORA ID")->GetText(),
              w_->frame->Dialogue().Table().findRow("LORA ID")->value);
    EXPECT_EQ(w_->LogText().find(w_->Text("OnStartCom", "NotConfirmed")), std::string::npos);
}

// Another program's pseudo-terminal at the path: it never answers the settings-mode keys.
TEST_F(ReconnectOnSimulator, ADeviceThatNeverEntersSettingsModeIsNotCalledTheTerminal) {
    OpenLoadAndChange(600);
    Pull();
    m3qtest::SilentTerminal other;
    ASSERT_FALSE(other.Device().empty());
    std::filesystem::create_symlink(other.Device(), link_);
    NoticeThePort();
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    ASSERT_TRUE(PortClosedWith("ReconnectNotTerminal"));
    const std::string log = w_->LogText();
    EXPECT_EQ(log.find(w_->Text("OnStartCom", "ReconnectSame")), std::string::npos);
    EXPECT_EQ(log.find(w_->Text("OnStartCom", "Reconnected")), std::string::npos);
    // Only the settings-mode key went to it: no command.
    const std::string sent = other.Drain();
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent.find_first_not_of('s'), std::string::npos) << sent;
    // The wait is over: the device does not get the port again.
    NoticeThePort();
    RunPending();
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
}

}  // namespace
