// The forms through the real window against the terminal simulator: "Load" fills them, the
// rules lay them out, "Save" writes exactly the changed shown fields, and the configuration
// files go through the dialogue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/job.h"
#include "files/config_file.h"
#include "tests/support/terminal_text.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using m3qtest::SimulatorDataWith;
using m3qtest::WritesIn;

// Each start writes its own parameter file, so a test knows what the terminal holds before the
// first click. The tests then compare three things that can differ: the commands the simulator
// received, the value in the dialogue's table and the text in the control.
class Forms : public WindowOnSimulator {
protected:
    // The same with the simulator's parameter file changed in one value.
    void StartWithValue(const std::string& label, const std::string& value,
                        std::vector<std::string> options = {}) {
        // An empty result means there is no data to start from. The assertion then leaves this
        // helper before the simulator is started and names the label in the failure.
        const std::string data = SimulatorDataWith(label, value);
        ASSERT_FALSE(data.empty()) << label;
        WriteFile(dataDir_.File("parameters.tsv"), data);
        // The data file is added behind the caller's options, so a case can pass its device type
        // through the same list.
        options.insert(options.end(), {"--data", dataDir_.File("parameters.tsv")});
        StartInSettingsMode(options);
    }
    // Runs what a click queued, and one command after it, so that a click that queued nothing
    // can be told from one whose writes are still to come.
    bool ClickAndFinish(const std::string& name) {
        // GetVer serves as the fence and does not count as a write: the tests expect WritesIn to
        // be empty after it when Save had nothing to send.
        w_->Click(name);
        RunPending();
        return ClickAndWait("GetVer");
    }
    std::string FieldText(const std::string& name) {
        // A missing control yields a marker with its name, so a comparison fails with a readable
        // text where a null pointer would crash the test.
        dui::Control* control = w_->Find(name);
        return control != nullptr ? control->GetText() : "<no control " + name + ">";
    }
    // Whether "Save" looks at the row: the rules show it and its page is in the strip.
    bool Shown(const std::string& key) {
        // The row's page number is the index into Pages(). An unknown key counts as not shown.
        const ParamSpec* row = w_->frame->Dialogue().Table().findRow(key);
        return row != nullptr && row->active &&
               w_->frame->Pages()[static_cast<std::size_t>(row->page)].enabled;
    }
    std::string Value(const std::string& key) {
        // This is the value in the table, while FieldText gives the text in the control. An edit
        // can change one before the other, so the tests check both.
        const ParamSpec* row = w_->frame->Dialogue().Table().findRow(key);
        return row != nullptr ? row->value : "<no row " + key + ">";
    }

    TempDir dataDir_;
};

TEST_F(Forms, LoadShowsTheTerminalsValuesAndItsExtensionPageAndAnUneditedSaveWritesNothing) {
    struct Case {
        const char* deviceType;
        // Pages 7 (LoRa), 8 (ZigBee), 9 (GPS).
        std::vector<bool> extensionPages;
    };
    // Each pass starts again with another device type. At most one extension page is expected per
    // type, and plain "M3Q27" has none of the three.
    for (const Case& c :
         {Case{"M3Q27-L", {true, false, false}}, Case{"M3Q27-Z", {false, true, false}},
          Case{"M8q27", {false, false, true}}, Case{"M3Q27", {false, false, false}}}) {
        SCOPED_TRACE(c.deviceType);
        StartWithValue("Protocol model:", "DCTCP", {"--device-type", c.deviceType});
        EXPECT_EQ(FieldText("Server's Port"), "") << "nothing shown before the first Load";
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(w_->record.fills, 1);
        EXPECT_EQ(FieldText("Access Point Name"), "cmnet");
        EXPECT_EQ(FieldText("Server's Port"), "5001");
        EXPECT_EQ(FieldText("Dns Server's Ip"), "114.114.114.114");
        // The page number less 7 is the index into the expected flags: page 8 reads flag 1, the
        // ZigBee one, which is true for "M3Q27-Z" alone.
        for (int page = 7; page <= 9; ++page) {
            EXPECT_EQ(w_->frame->Pages()[static_cast<std::size_t>(page)].enabled,
                      c.extensionPages[static_cast<std::size_t>(page - 7)])
                << "page " << page;
        }

        // The mark is taken after Load, so only traffic that follows the Save click is judged.
        const std::size_t mark = sim_->Received().size();
        ASSERT_TRUE(ClickAndFinish("Save"));
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
        // No notice in the log shows that Save accepted the earlier Load and found nothing to
        // write, which is a different outcome from refusing to save.
        EXPECT_EQ(w_->LogText().find(w_->Text(SAVE_SECTION, SAVE_LOAD_FIRST_KEY)),
                  std::string::npos);
        EXPECT_TRUE(w_->dialogs.boxes.empty());
    }
}

TEST_F(Forms, SaveBeforeAnyLoadWritesNothingAndSaysSo) {
    StartInSettingsMode();
    // Nothing has been loaded, so there is no reading that an edit could be compared with. The
    // notice is what tells this empty result from a save without changes.
    const std::size_t mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
    EXPECT_NE(w_->LogText().find(w_->Text(SAVE_SECTION, SAVE_LOAD_FIRST_KEY)), std::string::npos);
}

TEST_F(Forms, SaveWritesTheEditOfAShownRowAndNotThatOfAHiddenOne) {
    struct Case {
        const char* protocol;
        const char* hiddenKey;
        const char* hiddenValue;
        const char* shownKey;
        const char* shownCommand;
        const char* shownValue;
    };
    // Each case edits one hidden and one shown field. In the first, "Server's Port" is set to 5099
    // and "LORA ID" to 4321, and the single write expected is AT+LID=4321.
    for (const Case& c : {
             // The server page is not part of the transparent mode; the LoRa page of an
             // "-L" terminal is.
             Case{"TRNS", "Server's Port", "5099", "LORA ID", "AT+LID", "4321"},
             Case{"DCTCP", "Modem'sID number", "13800000099", "Server's Port", "AT+PORT", "5010"},
         }) {
        SCOPED_TRACE(c.protocol);
        StartWithValue("Protocol model:", c.protocol);
        ASSERT_TRUE(ClickAndWait("Load"));
        // Both preconditions are fatal, because the result would say nothing about hidden rows if
        // the protocol did not hide the one and show the other.
        ASSERT_FALSE(Shown(c.hiddenKey));
        ASSERT_TRUE(Shown(c.shownKey));
        const std::string hiddenBefore = Value(c.hiddenKey);
        // The control of a hidden row still exists and takes text, so a pending edit can be made
        // there although the user could not see it.
        w_->Find(c.hiddenKey)->SetText(c.hiddenValue);
        w_->Find(c.shownKey)->SetText(c.shownValue);

        const std::size_t mark = sim_->Received().size();
        ASSERT_TRUE(ClickAndFinish("Save"));
        // Comparing the whole list proves two things at once: the shown edit was written once, and
        // the hidden one was not written.
        EXPECT_EQ(WritesIn(sim_->Received(), mark),
                  std::vector<std::string>{std::string(c.shownCommand) + "=" + c.shownValue});

        // The terminal's own listing: the shown edit taken, the hidden row as it was.
        ASSERT_TRUE(ClickAndWait("Load"));
        // The second Load reads the values back from the terminal. It also replaces the text typed
        // into the hidden control, which is why FieldText must give the old value again.
        EXPECT_EQ(Value(c.shownKey), c.shownValue);
        EXPECT_EQ(Value(c.hiddenKey), hiddenBefore);
        EXPECT_EQ(FieldText(c.hiddenKey), hiddenBefore);
    }
}

// The received text as the configuration file holds it: each LF after a CR.
std::string WithFileLineEnds(const std::string& received) {
    // The CR is added before each LF whatever stands in front of it, so a received CR LF becomes
    // CR CR LF. A CR without an LF stays as it is.
    std::string file;
    for (const char c : received) {
        if (c == '\n') {
            file += '\r';
        }
        file += c;
    }
    return file;
}

TEST_F(Forms, SaveToFileWritesTheListingAsReceived) {
    StartInSettingsMode();
    const std::string path = dataDir_.File("terminal.cfg");
    // The answer is queued before the click because the file dialogue takes it while the command
    // is being handled.
    w_->dialogs.fileAnswers.emplace_back(path);
    // Dropping the chunks recorded so far leaves only what arrives for this command, so that they
    // can be joined and compared with the file.
    w_->record.serialChunks.clear();
    ASSERT_TRUE(ClickAndWait("SaveToFile"));
    ASSERT_EQ(w_->dialogs.fileRequests.size(), 1U);
    EXPECT_TRUE(w_->dialogs.fileRequests[0].save);

    std::string received;
    for (const std::string& chunk : w_->record.serialChunks) {
        received += chunk;
    }
    ASSERT_NE(received.find("\r\nServer's Port:5001\r\n"), std::string::npos);
    const std::string file = ReadFile(path);
    EXPECT_EQ(file, WithFileLineEnds(received));
    // The literal bytes are checked as well, so that the expectation does not rest on
    // WithFileLineEnds alone.
    EXPECT_NE(file.find("\r\r\nServer's Port:5001\r\r\n"), std::string::npos);
    // Saving reads the terminal; it neither fills the forms nor writes anything.
    EXPECT_EQ(w_->record.fills, 0);
    // Without a mark the check covers everything received since the start.
    EXPECT_EQ(WritesIn(sim_->Received()), std::vector<std::string>{});
}

// The file must work both with a previous reading in the forms and without one. In both runs the
// terminal holds port 5001 and the file 5099, so one write is expected.
TEST_F(Forms, LoadFromFileWritesTheOneDifferenceAndTheTerminalKeepsIt) {
    for (const bool loadedBefore : {true, false}) {
        SCOPED_TRACE(loadedBefore ? "after a Load" : "as the first reading");
        StartWithValue("Protocol model:", "DCTCP");
        if (loadedBefore) {
            ASSERT_TRUE(ClickAndWait("Load"));
        }
        // The terminal's own listing as a file, then one value changed in it.
        const std::string path = dataDir_.File("changed.cfg");
        w_->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("SaveToFile"));
        std::string file = ReadFile(path);
        // The line ends on both sides make the search match the complete line and not part of
        // another entry.
        const std::string line = "\r\r\nServer's Port:5001\r\r\n";
        const std::size_t at = file.find(line);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, line.size(), "\r\r\nServer's Port:5099\r\r\n");
        WriteFile(path, file);

        // The mark comes after SaveToFile, whose own request for the listing would otherwise be
        // counted with the one AT+SHOW expected from LoadFromFile.
        const std::size_t mark = sim_->Received().size();
        w_->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("LoadFromFile"));
        EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=5099"});
        EXPECT_EQ(CountOf(sim_->Received().substr(mark), "AT+SHOW"), 1);
        EXPECT_EQ(CountOf(w_->LogText(), w_->Text("WorkerJobThreadProc", "SaveSuccess")), 1);
        EXPECT_EQ(Value("Server's Port"), "5099");
        EXPECT_EQ(FieldText("Server's Port"), "5099");

        // Another Load shows that 5099 now comes from the terminal and is not just left over from
        // the file.
        ASSERT_TRUE(ClickAndWait("Load"));
        EXPECT_EQ(Value("Server's Port"), "5099");
        EXPECT_EQ(FieldText("Server's Port"), "5099");
        EXPECT_TRUE(w_->dialogs.boxes.empty());
    }
}

TEST_F(Forms, AServerCountOfZeroIsRefusedUnlessTheTerminalMayRunWithoutAServer) {
    struct Case {
        const char* deviceType;
        bool refused;
    };
    for (const Case& c : {Case{"M3Q27-L", true}, Case{"M3Q27", true}, Case{"M8q27", false}}) {
        SCOPED_TRACE(c.deviceType);
        StartWithValue("Protocol model:", "DCTCP", {"--device-type", c.deviceType});
        ASSERT_TRUE(ClickAndWait("Load"));
        // Whatever its name says, this combo holds the server count: choosing "0" in it leads to
        // AT+SVRCNT=0.
        dui::Combo* count = w_->Find("ThePPPauthentication")->AsCombo();
        ASSERT_NE(count, nullptr);
        ASSERT_EQ(count->GetText(), "1");
        int zero = -1;
        for (int i = 0; i < count->GetCount(); ++i) {
            // The position of "0" in the list is searched for and not assumed. It stays -1 when
            // there is no such item, and the assertion below then stops the test.
            zero = count->GetItemText(i) == "0" ? i : zero;
        }
        ASSERT_GE(zero, 0);
        ASSERT_TRUE(count->SelectItem(zero));
        RunPending();
        // A refusal shows one box and puts the selection back to "1". Save then finds no
        // difference, so the expected list of writes is empty.
        if (c.refused) {
            ASSERT_EQ(w_->dialogs.boxes.size(), 1U);
            EXPECT_EQ(w_->dialogs.boxes[0].text, w_->Text("Notify", "ServerCount"));
            EXPECT_EQ(count->GetText(), "1");
        } else {
            EXPECT_TRUE(w_->dialogs.boxes.empty());
            EXPECT_EQ(count->GetText(), "0");
        }
        const std::size_t mark = sim_->Received().size();
        ASSERT_TRUE(ClickAndFinish("Save"));
        const std::vector<std::string> expected =
            c.refused ? std::vector<std::string>{} : std::vector<std::string>{"AT+SVRCNT=0"};
        EXPECT_EQ(WritesIn(sim_->Received(), mark), expected);
    }
}

}  // namespace
