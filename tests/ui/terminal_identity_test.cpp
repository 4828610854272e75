// The real window with the terminal swapped behind the same pseudo-terminal path while it is
// open: the technician closes the port, another terminal takes the path, the port is opened
// again. Driven with mouse clicks on the window's widgets.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/config_history.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

constexpr const char* OTHER_MODEM_ID = "13800000002";

class SwappedTerminal : public WindowOnSimulator {
protected:
    void LinkTo(const SimulatorProcess& sim) {
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(sim.Path(), link_);
    }
    bool ClickByHandAndWait(const std::string& name) {
        const int before = w_->record.IdleAnnouncements();
        w_->ClickByHand(name);
        return w_->WaitUntilIdleAfter(before);
    }
    // Opens the port with a click and waits for settings mode and the commands it enables.
    void OpenByHand() {
        w_->Find("SerialPort")->AsCombo()->SelectItem(0);
        w_->Find("BaudRate1")->SetText("9600");
        w_->Find("Checkcode")->SetText("8N1");
        w_->ClickByHand("Open");
        ASSERT_TRUE(PumpUntil([this] { return w_->frame->Dialogue().Port().IsOpen(); }));
        ASSERT_TRUE(PumpUntil([this] { return w_->LoggedIn() && w_->Find("Load")->IsEnabled(); }))
            << w_->LogText();
    }
    // The first terminal behind the link, the window open on it and its settings read.
    void StartAndLoad() {
        sim_ = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
        ASSERT_FALSE(sim_->Path().empty());
        LinkTo(*sim_);
        w_ = std::make_unique<RealWindow>(std::vector<std::string>{link_});
        ASSERT_TRUE(w_->frame->StartWorker());
        w_->ShowAndActivate();
        OpenByHand();
        ASSERT_TRUE(ClickByHandAndWait("Load"));
        formTerminal_ = TerminalIdentity(w_->frame->Dialogue().Table());
        ASSERT_EQ(formTerminal_, "M3Q27-L-13800000001");
    }
    // The port closed with a click, the path given to `next` (another terminal, or the same
    // one again), the port opened with a click.
    void ReopenOn(const SimulatorProcess& next) {
        w_->ClickByHand("Open");
        ASSERT_TRUE(PumpUntil([this] { return !w_->frame->Dialogue().Port().IsOpen(); }));
        LinkTo(next);
        OpenByHand();
    }
    void SwapTerminal() {
        spare_ = std::make_unique<SimulatorProcess>(
            std::vector<std::string>{"--modem-id", OTHER_MODEM_ID});
        ASSERT_FALSE(spare_->Path().empty());
        ReopenOn(*spare_);
    }
    // Waits until the refusal's question has been asked.
    bool Asked(std::size_t before) {
        return PumpUntil([&] { return w_->dialogs.questions.size() > before; });
    }

    TempDir tmp_{"swapped"};
    std::string link_ = tmp_.File("terminal");
    std::string formTerminal_;
};

TEST_F(SwappedTerminal, NoWriteGoesToAnotherTerminalBehindThePathAndBothAreNamed) {
    struct Case {
        const char* button;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"Save", [this] { w_->Find("LORA ID")->SetText("4321"); }},
        // The first terminal's own settings: to the other terminal they would give its
        // modem ID.
        // An edit made before the file is loaded: the refused load leaves the form as it was.
        {"LoadFromFile",
         [this] {
             w_->Find("LORA ID")->SetText("4321");
             w_->dialogs.fileAnswers.emplace_back(w_->frame->Forms()->LastHistoryFile());
         }},
        {"History",
         [this] {
             w_->Find("LORA ID")->SetText("4321");
             w_->dialogs.historyAnswers = {0U};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        StartAndLoad();
        c.prepare();
        SwapTerminal();
        const std::size_t questions = w_->dialogs.questions.size();
        const std::size_t reviews = w_->dialogs.reviews.size();
        w_->ClickByHand(c.button);
        ASSERT_TRUE(Asked(questions));

        const std::string connected = std::string("M3Q27-L-") + OTHER_MODEM_ID;
        const std::string said = w_->dialogs.questions.back().text;
        EXPECT_NE(said.find(w_->Text("Identity", "FormHolds") + " " + formTerminal_),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(w_->Text("Identity", "Connected") + " " + connected), std::string::npos)
            << said;
        EXPECT_NE(said.find(w_->Text("Identity", "AskLoad")), std::string::npos);
        const std::string log = w_->LogText();
        EXPECT_NE(log.find(w_->Text("Identity", "Other")), std::string::npos) << log;
        EXPECT_NE(log.find(connected), std::string::npos) << log;
        // Read, never written: no review, no "=" on the line.
        EXPECT_EQ(w_->dialogs.reviews.size(), reviews);
        const std::string received = spare_->Received();
        EXPECT_NE(received.find("AT+SHOW"), std::string::npos);
        EXPECT_EQ(received.find('='), std::string::npos) << received;
        EXPECT_EQ(w_->Find("LORA ID")->GetText(), "4321") << "the form is as it was";
    }
}

TEST_F(SwappedTerminal, TheOfferedLoadShowsTheConnectedTerminalAndItsWritesGoToIt) {
    StartAndLoad();
    w_->Find("LORA ID")->SetText("4321");
    SwapTerminal();
    w_->dialogs.questionAnswers = {true};
    const int fills = w_->record.fills;
    w_->ClickByHand("Save");
    ASSERT_TRUE(PumpUntil([&] { return w_->record.fills > fills; }));
    ASSERT_TRUE(PumpUntil([this] { return w_->Find("Save")->IsEnabled(); }));
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow("Modem'sID number")->value, OTHER_MODEM_ID);
    EXPECT_EQ(w_->Find("LORA ID")->GetText(),
              w_->frame->Dialogue().Table().findRow("LORA ID")->value)
        << "the change meant for the first terminal is gone";

    // The form is the connected terminal's now: a change is written to it at once.
    w_->Find("LORA ID")->SetText("4322");
    ASSERT_TRUE(ClickByHandAndWait("Save"));
    EXPECT_NE(spare_->Received().find("=4322\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(spare_->Received(), "AT+SHOW"), 2) << "the check, the Load";
}

TEST_F(SwappedTerminal, TheSameTerminalBackIsWrittenAndTheReviewShowsItsOwnValues) {
    StartAndLoad();
    const std::string before = w_->frame->Dialogue().Table().findRow("LORA ID")->value;
    w_->Find("LORA ID")->SetText("4321");
    ReopenOn(*sim_);
    const std::size_t showsBefore = CountOf(sim_->Received(), "AT+SHOW");
    ASSERT_TRUE(ClickByHandAndWait("Save"));
    ASSERT_TRUE(PumpUntil([this] { return !w_->frame->Forms()->WritesOutstanding(); }));
    EXPECT_EQ(CountOf(sim_->Received(), "AT+SHOW"), showsBefore + 1) << "read again first";
    EXPECT_NE(sim_->Received().find("=4321\r\n"), std::string::npos);
    EXPECT_TRUE(w_->dialogs.questions.empty());
    ASSERT_FALSE(w_->dialogs.reviews.empty());
    ASSERT_EQ(w_->dialogs.reviews.back().rows.size(), 1U);
    EXPECT_EQ(w_->dialogs.reviews.back().rows[0].terminalValue, before);
    EXPECT_NE(w_->LogText().find(w_->Text("Identity", "Checking")), std::string::npos);
}

}  // namespace
