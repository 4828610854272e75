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
        sim = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
        ASSERT_FALSE(sim->path().empty());
        std::filesystem::create_symlink(sim->path(), link);
    }
    void Pull() {
        sim.reset();
        std::filesystem::remove(link);
        ASSERT_TRUE(pumpUntil([this] { return !w->frame->Dialogue().Port().IsOpen(); }));
    }

    TempDir tmp{"reconnect"};
    std::string link = tmp.file("terminal");
};

TEST_F(ReconnectOnSimulator, TheTerminalBackIsInSettingsModeAndUnconfirmedChangesAreOffered) {
    PlugIn();
    w = std::make_unique<RealWindow>(std::vector<std::string>{link},
                                     [](FrameOptions& o) { o.reconnect = true; });
    ASSERT_TRUE(w->frame->StartWorker());
    ASSERT_TRUE(w->openIntoSettingsMode());
    ASSERT_TRUE(ClickAndWait("Load"));
    dui::Control* loraId = w->find("LORA ID");
    ASSERT_NE(loraId, nullptr);
    const std::string terminalValue = loraId->GetText();
    loraId->SetText("4321");

    Pull();
    EXPECT_NE(w->logText().find(w->text("OnStartCom", "ReconnectWait")), std::string::npos);
    PlugIn();
    w->frame->SendMessage(WM_TIMER, TIMER_PORTS, 0);
    ASSERT_TRUE(pumpUntil([this] { return w->loggedIn() && w->record.IdleAnnouncements() > 0; }));
    EXPECT_NE(w->logText().find(w->text("OnStartCom", "Reconnected")), std::string::npos);
    EXPECT_EQ(w->frame->Dialogue().Port().DevicePath(), link);

    // The next Load shows the terminal's values, but the change it never confirmed is offered
    // again and "Save" sends it.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w->frame->Dialogue().Table().findRow("LORA ID")->value, terminalValue);
    EXPECT_EQ(loraId->GetText(), "4321");
    EXPECT_NE(w->logText().find(w->text("OnStartCom", "NotConfirmed") + ": LORA ID"),
              std::string::npos)
        << w->logText();
    ASSERT_TRUE(ClickAndWait("Save"));
    EXPECT_NE(sim->Received().find("=4321\r\n"), std::string::npos);
    EXPECT_EQ(w->frame->Dialogue().Table().findRow("LORA ID")->value, "4321");
}

TEST_F(ReconnectOnSimulator, ChangesMeantForAVanishedTerminalAreNotOfferedToAnother) {
    PlugIn();
    spare = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
    ASSERT_FALSE(spare->path().empty());
    w = std::make_unique<RealWindow>(std::vector<std::string>{link, spare->path()},
                                     [](FrameOptions& o) { o.reconnect = true; });
    ASSERT_TRUE(w->frame->StartWorker());
    ASSERT_TRUE(w->openIntoSettingsMode());
    ASSERT_TRUE(ClickAndWait("Load"));
    w->find("LORA ID")->SetText("4321");
    Pull();

    // The technician opens the other terminal instead.
    ASSERT_TRUE(w->find("SerialPort")->AsCombo()->SelectItem(1));
    w->click("Open");
    ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
    ASSERT_TRUE(pumpUntil([&] { return w->loggedIn(); }));
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(w->find("LORA ID")->GetText(),
              w->frame->Dialogue().Table().findRow("LORA ID")->value);
    EXPECT_EQ(w->logText().find(w->text("OnStartCom", "NotConfirmed")), std::string::npos);
}

}  // namespace
