// The AT command line under the log: its history, and the real window sending typed commands
// to the simulator.

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/ui/dialogue_test_support.h"
#include "ui/at_command_line.h"

namespace {

TEST(CommandHistory, StepsBackAndForthAndGivesTheTypedTextBack) {
    CommandHistory history;
    EXPECT_EQ(history.Older("typing"), std::nullopt);
    EXPECT_EQ(history.Newer(), std::nullopt);
    for (const char* command : {"AT+VER", "AT+CSQ", "AT+CSQ", "AT+LIST"}) {
        history.Add(command);
    }
    struct Step {
        bool up;
        std::optional<std::string> shown;
    };
    const Step steps[] = {
        {true, "AT+LIST"},     {true, "AT+CSQ"},   {true, "AT+VER"},  // the repeat is kept once
        {true, std::nullopt},                                         // at the oldest
        {false, "AT+CSQ"},     {false, "AT+LIST"}, {false, "AT+C"},   // the text being typed
        {false, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown.value_or("(nothing)"));
        EXPECT_EQ(step.up ? history.Older("AT+C") : history.Newer(), step.shown);
    }
    // Sending ends the browsing: Up starts again at the newest.
    EXPECT_EQ(history.Older(""), "AT+LIST");
    history.Add("AT+SHOW");
    EXPECT_EQ(history.Older(""), "AT+SHOW");
}

TEST(CommandHistory, KeepsOnlyTheNewestCommands) {
    CommandHistory history;
    for (std::size_t i = 0; i < CommandHistory::MAX_ENTRIES + 5; ++i) {
        history.Add("AT+N" + std::to_string(i));
    }
    std::optional<std::string> oldest;
    for (std::optional<std::string> shown = history.Older(""); shown; shown = history.Older("")) {
        oldest = shown;
    }
    EXPECT_EQ(oldest, "AT+N5");
}

class AtCommandLine : public WindowOnSimulator {
protected:
    QLineEdit* Field() { return static_cast<QLineEdit*>(w_->Find("ATCommand")->GetWidget()); }
    // Types `text` into the field and presses `key`, as the technician does.
    void Type(const std::string& text, Qt::Key key = Qt::Key_Return) {
        QLineEdit* field = Field();
        field->setFocus(Qt::MouseFocusReason);
        if (!text.empty()) {
            QTest::keyClicks(field, QString::fromStdString(text));
        }
        QTest::keyClick(field, key);
        RunPending();
    }
    std::string Text(const char* key) { return w_->Text("SendAtCommand", key); }
};

TEST_F(AtCommandLine, SendsTheTypedCommandWithCrLfAndShowsTheAnswer) {
    StartInSettingsMode();
    ASSERT_NE(w_->Find("ATCommand"), nullptr);
    const int before = w_->record.IdleAnnouncements();
    Type("AT+LIST");
    ASSERT_TRUE(w_->WaitUntilIdleAfter(before));
    // Exactly as typed, then CR LF, and nothing after it.
    const std::string received = sim_->Received();
    ASSERT_GE(received.size(), 9u);
    EXPECT_EQ(received.substr(received.size() - 9), "AT+LIST\r\n");
    const std::string log = w_->LogText();
    const std::size_t sent = log.find("AT+LIST");
    ASSERT_NE(sent, std::string::npos) << log;
    EXPECT_NE(log.find("AT+VER       firmware version", sent), std::string::npos) << log;
    EXPECT_EQ(log.find(Worker("OutTime")), std::string::npos) << log;
    EXPECT_EQ(Field()->text(), "");

    // Up brings the command back, Down the empty line that was being typed.
    Type("", Qt::Key_Up);
    EXPECT_EQ(Field()->text(), "AT+LIST");
    Type("", Qt::Key_Down);
    EXPECT_EQ(Field()->text(), "");

    // A command the terminal refuses ends with its ERROR, as any job does.
    const int again = w_->record.IdleAnnouncements();
    Type("at+nosuch");
    ASSERT_TRUE(w_->WaitUntilIdleAfter(again));
    EXPECT_NE(sim_->Received().find("at+nosuch\r\n"), std::string::npos);
    EXPECT_NE(w_->LogText().find("ERROR", log.size()), std::string::npos);
}

TEST_F(AtCommandLine, RefusesLineBreaksAndNulAndSendsNothing) {
    StartInSettingsMode();
    const std::string receivedBefore = sim_->Received();
    for (const std::string& text :
         {std::string("AT+VER\rAT+FACTORY"), std::string("AT+VER\n"), std::string("AT\0+VER", 7)}) {
        w_->Find("ATCommand")->SetText(text);
        Type("");
        EXPECT_EQ(w_->Find("ATCommand")->GetText(), text) << "the text stays to be corrected";
    }
    EXPECT_EQ(CountOf(w_->LogText(), Text("BadCharacter")), 3);
    // Only settings-mode keys may have gone out meanwhile.
    EXPECT_EQ(sim_->Received().find("AT+", receivedBefore.size()), std::string::npos);
}

TEST_F(AtCommandLine, SendsNothingOutsideSettingsMode) {
    Start();
    Type("AT+VER");
    EXPECT_EQ(CountOf(w_->LogText(), Text("NotInSettings")), 1);
    w_->Open();
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    Type("AT+VER");  // the handshake has not ended yet
    EXPECT_EQ(CountOf(w_->LogText(), Text("NotInSettings")), 2);
    EXPECT_EQ(sim_->Received().find("AT+VER"), std::string::npos);
}

TEST_F(AtCommandLine, WaitsForTheRunningJobAndGoesOutAfterItsAnswer) {
    StartInSettingsMode();
    const int before = w_->record.IdleAnnouncements();
    w_->Click("Load");
    Type("AT+VER");
    ASSERT_TRUE(w_->WaitUntilIdleAfter(before));
    ASSERT_TRUE(PumpUntil([&] { return w_->LogText().find("+VER: M3Q27") != std::string::npos; }));
    const std::string received = sim_->Received();
    const std::size_t show = received.find("AT+SHOW\r\n");
    ASSERT_NE(show, std::string::npos);
    EXPECT_GT(received.find("AT+VER\r\n"), show);
    // In the log the whole listing comes before the typed command is sent.
    const std::string log = w_->LogText();
    EXPECT_LT(log.find("Access Point Name:"), log.find("AT+VER"));
}

}  // namespace
