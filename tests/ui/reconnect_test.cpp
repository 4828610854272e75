// The real window on the simulator behind a link named on the command line: the terminal's
// adapter is pulled and plugged in again while the window runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/ui/dialogue_test_support.h"

namespace {

class ReconnectOnSimulator : public WindowOnSimulator {
protected:
    // A terminal behind the link, as plugging the adapter in makes it.
    void PlugIn() {
        sim_ = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
        ASSERT_FALSE(sim_->Path().empty());
        std::filesystem::create_symlink(sim_->Path(), link_);
    }
    void Pull() {
        sim_.reset();
        std::filesystem::remove(link_);
        ASSERT_TRUE(PumpUntil([this] { return !w_->frame->Dialogue().Port().IsOpen(); }));
    }

    TempDir tmp_{"reconnect"};
    std::string link_ = tmp_.File("terminal");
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
    EXPECT_NE(w_->LogText().find(w_->Text("OnStartCom", "ReconnectWait")), std::string::npos);
    PlugIn();
    w_->frame->SendMessage(WM_TIMER, TIMER_PORTS, 0);
    ASSERT_TRUE(PumpUntil([this] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0; }));
    EXPECT_NE(w_->LogText().find(w_->Text("OnStartCom", "Reconnected")), std::string::npos);
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), link_);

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

}  // namespace
