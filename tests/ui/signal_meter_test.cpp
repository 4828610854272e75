// The signal meter on the real window, turned on with the mouse, against the terminal
// simulator answering a given sequence of signal readings.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/dialogue_test_support.h"
#include "ui/terminal_status.h"

namespace {

class SignalMeterOnSimulator : public WindowOnSimulator {
protected:
    void ClickByHand(const std::string& name) {
        dui::Control* control = w_->Find(name);
        ASSERT_NE(control, nullptr) << name;
        auto* widget = static_cast<QWidget*>(control->GetWidget());
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseClick(widget, Qt::LeftButton);
        RunPending();
    }
    SignalMeter& Meter() { return w_->frame->Meter(); }
    std::size_t Readings() { return Meter().Trace().Points().size(); }
    bool WaitForReadings(std::size_t count) {
        return PumpUntil([&] { return Readings() >= count; }, std::chrono::seconds(15));
    }
    int QueriesSent() { return CountOf(sim_->Received(), "At+CSQ"); }
    std::string Text(const char* key) { return w_->Text("SignalMeter", key); }
    // Runs the window for `duration` of real time.
    static void RunFor(std::chrono::milliseconds duration) {
        (void)PumpUntil([] { return false; }, duration);
    }
};

TEST_F(SignalMeterOnSimulator, ShowsEachReadingAsTheStandardMapsIt) {
    StartInSettingsMode({"--csq", "10,20,31,99,+CSQ: 5"});
    ShowAndActivate();
    ClickByHand("SignalMeter");
    ASSERT_TRUE(Meter().IsOn());
    ASSERT_TRUE(Meter().View().IsShown());
    struct Expected {
        const char* value;
        const char* noteKey;  // the note names the band, or says what is unusual
        std::optional<int> dbm;
    };
    const Expected expected[] = {
        {"-93 dBm", "Poor", -93},
        {"-73 dBm", "Good", -73},
        {">= -51 dBm", "Good", -51},
        {"", "UnknownNote", std::nullopt},
        {"+CSQ: 5", "UnknownFormat", std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForReadings(i + 1));
        const std::string value = Meter().View().ValueText();
        EXPECT_EQ(value, *expected[i].value != '\0' ? expected[i].value : Text("Unknown"));
        EXPECT_EQ(Meter().View().NoteText().rfind(Text(expected[i].noteKey), 0), 0u)
            << Meter().View().NoteText();
        EXPECT_EQ(Meter().Trace().Points().back().dbm, expected[i].dbm);
    }
    // One query per reading: never a second one while the first is under way.
    EXPECT_LE(QueriesSent(), static_cast<int>(Readings()) + 1);
    const std::string statistics = Meter().View().StatisticsText();
    EXPECT_NE(statistics.find("-93 dBm"), std::string::npos) << statistics;
    EXPECT_NE(statistics.find("-51 dBm"), std::string::npos) << statistics;
    EXPECT_NE(statistics.find("-72.3 dBm"), std::string::npos) << statistics;

    // The button again turns it off: no query follows.
    ClickByHand("SignalMeter");
    EXPECT_FALSE(Meter().IsOn());
    EXPECT_FALSE(Meter().View().IsShown());
    (void)PumpUntil([&] { return !Meter().QueryInFlight(); }, std::chrono::seconds(2));
    const int sent = QueriesSent();
    RunFor(std::chrono::milliseconds(1300));
    EXPECT_EQ(QueriesSent(), sent);
}

TEST_F(SignalMeterOnSimulator, PausesWhileALoadRunsAndResumesAfterIt) {
    StartInSettingsMode({"--csq", "20", "--fault", "no-answer:AT+SHOW"});
    ShowAndActivate();
    ClickByHand("SignalMeter");
    ASSERT_TRUE(WaitForReadings(1));
    ClickByHand("Load");
    // The readout waits for an answer that does not come; meanwhile no query goes out.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(sim_->Received(), "AT+SHOW") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting() && !Meter().QueryInFlight(); }));
    const int sent = QueriesSent();
    const std::size_t readings = Readings();
    RunFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(QueriesSent(), sent);
    EXPECT_EQ(Readings(), readings);
    EXPECT_EQ(Meter().View().NoteText(), Text("Paused"));
    EXPECT_TRUE(Meter().IsOn());

    w_->clock.ExpireWait();
    ASSERT_TRUE(WaitForReadings(readings + 1));
    EXPECT_GT(QueriesSent(), sent);
    EXPECT_EQ(Meter().View().ValueText(), "-73 dBm");
    EXPECT_NE(Meter().View().NoteText(), Text("Paused"));
}

TEST_F(SignalMeterOnSimulator, StopsWhenSettingsModeEndsOrThePortCloses) {
    struct Case {
        const char* what;
        const char* button;
    };
    const Case cases[] = {{"leaving settings mode", "quit"}, {"closing the port", "Open"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartInSettingsMode({"--csq", "15"});
        ShowAndActivate();
        ClickByHand("SignalMeter");
        ASSERT_TRUE(WaitForReadings(1));
        ASSERT_TRUE(PumpUntil([&] { return !Meter().QueryInFlight(); }));
        ClickByHand(c.button);
        ASSERT_TRUE(PumpUntil([&] { return !Meter().IsOn(); }, std::chrono::seconds(10)));
        // The last readings stay on show, marked as stopped.
        EXPECT_EQ(Meter().View().NoteText(), Text("Stopped"));
        const int sent = QueriesSent();
        RunFor(std::chrono::milliseconds(1300));
        EXPECT_EQ(QueriesSent(), sent);
        // Outside settings mode the button does not turn it on again.
        w_->frame->Meter().Start();
        EXPECT_FALSE(Meter().IsOn());
    }
}

TEST_F(SignalMeterOnSimulator, TheStatusLineShowsTheTerminalAndOnlyWhatWasAskedOfIt) {
    StartInSettingsMode();
    ShowAndActivate();
    dui::Control* line = w_->Find("TerminalStatus");
    ASSERT_NE(line, nullptr);
    const std::string hint = line->GetText();
    EXPECT_FALSE(hint.empty()) << "the skin's hint";
    const auto clickAndWait = [&](const std::string& button) {
        const int before = w_->record.IdleAnnouncements();
        ClickByHand(button);
        return w_->WaitUntilIdleAfter(before);
    };
    ASSERT_TRUE(clickAndWait("Load"));
    const ParameterTable& table = w_->frame->Dialogue().Table();
    const std::string type = table.findRow("Device Type")->value;
    const std::string id = table.findRow("Modem'sID number")->value;
    const std::string mode = w_->Find("Protocolmodel")->GetText();
    ASSERT_FALSE(type.empty());
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(mode.empty());
    const std::string afterReadout =
        "Device Type: " + type + "   ID: " + id + "   Work mode: " + mode;
    EXPECT_EQ(line->GetText(), afterReadout);
    // The readout asked for nothing more.
    const std::string received = sim_->Received();
    EXPECT_EQ(CountOf(received, "At+VER"), 0);
    EXPECT_EQ(CountOf(received, "At+CPIN?"), 0);
    EXPECT_EQ(CountOf(received, "At+CSQ"), 0);

    ASSERT_TRUE(clickAndWait("GetVer"));
    EXPECT_EQ(line->GetText(), afterReadout + "   Firmware: M3Q27 " + type + " V2.1.8 2024-03-07");
    ASSERT_TRUE(clickAndWait("CPIN"));
    EXPECT_EQ(line->GetText(),
              afterReadout + "   Firmware: M3Q27 " + type + " V2.1.8 2024-03-07   SIM: READY");
    // Another readout of the same terminal keeps what was asked.
    ASSERT_TRUE(clickAndWait("Load"));
    EXPECT_NE(line->GetText().find("SIM: READY"), std::string::npos);

    ClickByHand("Open");
    ASSERT_TRUE(PumpUntil([&] { return line->GetText() == hint; }));
}

}  // namespace

TEST(TerminalStatusLine, AnAnswersValueIsOneShortLine) {
    EXPECT_EQ(AnswerValue("\r\n+CPIN: READY\r\n\r\nOK\r\n", "+CPIN:"), "READY");
    EXPECT_EQ(AnswerValue("\r\nSIM PIN\r\nOK\r\n", "+CPIN:"), "SIM PIN");
    EXPECT_EQ(AnswerValue(std::string("+VER: a\x01"
                                      "b\0c\r\n",
                                      13),
                          "+VER:"),
              "a\\x01b\\x00c");
    EXPECT_EQ(AnswerValue("\r\nOK\r\n", "+VER:"), "OK");
    EXPECT_EQ(AnswerValue("+VER: " + std::string(200, 'v'), "+VER:").size(), 80u);
}

TEST(SignalTrace, KeepsItsSpanAndCountsOnlyKnownReadings) {
    SignalTrace trace(10000);
    EXPECT_EQ(trace.Minimum(), std::nullopt);
    EXPECT_EQ(trace.Average(), std::nullopt);
    trace.Add(0, -60);
    trace.Add(1000, std::nullopt);
    trace.Add(2000, -80);
    EXPECT_EQ(trace.Minimum(), -80);
    EXPECT_EQ(trace.Maximum(), -60);
    EXPECT_DOUBLE_EQ(*trace.Average(), -70.0);
    // 10 s after the second reading the first is out of the span.
    trace.Add(11000, -90);
    ASSERT_EQ(trace.Points().size(), 3u);
    EXPECT_EQ(trace.Points().front().timeMs, 1000);
    EXPECT_EQ(trace.Maximum(), -80);
    EXPECT_DOUBLE_EQ(*trace.Average(), -85.0);
}
