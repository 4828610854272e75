// The review before writing and the history of readouts, through the real window against the
// terminal simulator: what the review lists, what confirm, cancel and the switch-off do, the
// summary of writes that did not get written, and the readouts kept before writes.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "files/config_file.h"
#include "files/config_history.h"
#include "platform/dui/review_dialogs.h"
#include "platform/ini_file.h"
#include "settings/settings.h"
#include "tests/support/terminal_text.h"
#include "tests/ui/dialogue_test_support.h"
#include "ui/write_review.h"

namespace {

using m3qtest::SimulatorDataWith;
using m3qtest::WritesIn;

// Fixture for the tests below: the base class supplies the window in `w_` and the simulator in
// `sim_`, and this class adds a data folder of its own, so that the readouts kept by a test land
// where HistoryDir() can list them.
class Review : public WindowOnSimulator {
protected:
    // The variable is set before a test body starts the terminal, so the history folder worked out
    // later lies under `dataHome_` and not in the user's own data folder.
    void SetUp() override {
        WindowOnSimulator::SetUp();
        ::setenv("XDG_DATA_HOME", dataHome_.Folder().c_str(), 1);
    }
    // Not in TearDown: every Start runs that.
    ~Review() override { ::unsetenv("XDG_DATA_HOME"); }
    // A server-connected terminal, so that the server page is shown.
    void StartServerTerminal(std::vector<std::string> options = {}) {
        // The file has to exist before the start, since the simulator is given its path as an
        // option.
        WriteFile(data_.File("parameters.tsv"), SimulatorDataWith("Protocol model:", "DCTCP"));
        // Appended after the caller's options, so a test can pass its `--fault` pairs and still
        // get the server terminal.
        options.insert(options.end(), {"--data", data_.File("parameters.tsv")});
        StartInSettingsMode(options);
    }
    // Clicks `name`, then uses a version query as the end marker: once that query is done, the
    // work started by the first click is done too. This also serves a click that ends up sending
    // nothing, such as a cancelled save. The query itself does not show up in WritesIn(), so tests
    // can expect an empty list after it.
    bool ClickAndFinish(const std::string& name) {
        w_->Click(name);
        RunPending();
        return ClickAndWait("GetVer");
    }
    // A failed ASSERT here leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    void SelectItem(const std::string& name, int index) {
        dui::Control* control = w_->Find(name);
        ASSERT_NE(control, nullptr) << name;
        ASSERT_NE(control->AsCombo(), nullptr) << name;
        ASSERT_TRUE(control->AsCombo()->SelectItem(index)) << name;
        RunPending();
    }
    // Reads the dialogue's table, not the control. After a refused write the control can still
    // hold 5010 while this returns 5001. A missing row gives a text that names the key, so a
    // failed comparison tells which one was absent.
    std::string Value(const std::string& key) {
        const ParamSpec* row = w_->frame->Dialogue().Table().findRow(key);
        return row != nullptr ? row->value : "<no row " + key + ">";
    }
    std::string Text(const char* section, const char* key) { return w_->Text(section, key); }
    // The rows of the last review as "label = new value (reason it is written again)".
    std::vector<std::string> LastReviewRows() const {
        // Needs at least one recorded review, because back() on an empty vector is undefined; the
        // callers assert the number of reviews first.
        std::vector<std::string> shown;
        for (const dui::WriteReviewRow& row : w_->dialogs.reviews.back().rows) {
            shown.push_back(row.label + " = " + row.newValue +
                            (row.retryReason.empty() ? "" : " (" + row.retryReason + ")"));
        }
        return shown;
    }
    // Folder() ends in a slash, so the name is joined on directly. The same `m3q27-config` name is
    // used further down to block the folder with a plain file.
    std::string HistoryDir() const { return dataHome_.Folder() + "m3q27-config/history"; }
    // Tests write this file while the window is open, and the review's switch-off is read back
    // from it.
    std::string SettingsFile() const { return w_->programFolder.File("config.ini"); }

    // `dataHome_` receives the history, while `data_` holds the simulator's parameters and the
    // files a test saves or loads.
    TempDir dataHome_;
    TempDir data_;
};

// Makes three changes of which two can be written, cancels once and then confirms, to show that
// cancelling loses neither the changes nor their order.
TEST_F(Review, SaveListsEveryWriteAndWhatIsNotWrittenAndCancelSendsNothing) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Server's Port")->SetText("5010");
    // Hidden in a server mode: a difference that is not written.
    w_->Find("Modem'sID number")->SetText("13800000099");
    // A drop-down: shown by its item texts.
    SelectItem("EXFUN", 1);

    // The first field confirms the writes, the second turns the review off. One queued answer
    // serves one review: the second Save below finds none left and is confirmed by default.
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    // Received() keeps growing over the whole test, so the mark cuts off the traffic of the Load
    // and leaves what the Save sent.
    std::size_t mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
    EXPECT_NE(w_->LogText().find(Text("Review", "Cancelled")), std::string::npos);
    ASSERT_EQ(w_->dialogs.reviews.size(), 1U);
    const dui::WriteReviewRequest& review = w_->dialogs.reviews[0];
    EXPECT_EQ(review.texts.caption, Text("Review", "Caption"));
    // Three fields were changed, but the hidden one is listed under `skipped`, which leaves two
    // rows.
    ASSERT_EQ(review.rows.size(), 2U);
    // In the order of the writes: key order.
    EXPECT_EQ(review.rows[0].label, "ICMP link check");
    EXPECT_EQ(review.rows[0].terminalValue, "Off");
    EXPECT_EQ(review.rows[0].newValue, "ICMP check on");
    EXPECT_EQ(review.rows[1].page, "Servers");
    EXPECT_EQ(review.rows[1].label, "Main server port");
    EXPECT_EQ(review.rows[1].terminalValue, "5001");
    EXPECT_EQ(review.rows[1].newValue, "5010");
    // Both rows come straight from the technician's edits, so neither is marked as derived, and no
    // earlier write failed that would give a reason for a retry.
    for (const dui::WriteReviewRow& row : review.rows) {
        EXPECT_FALSE(row.derived) << row.label;
        EXPECT_EQ(row.retryReason, "") << row.label;
    }
    ASSERT_EQ(review.skipped.size(), 1U);
    EXPECT_EQ(review.skipped[0].value, "13800000099");
    EXPECT_EQ(review.skipped[0].reason, Text("Review", "SkipHidden"));

    // The form still holds the changes: confirming now writes them.
    mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(w_->dialogs.reviews.size(), 2U);
    // The writes follow the order of the rows. The drop-down's item 1 goes out as 3, so what is
    // sent is the item's code and neither its position nor the text shown in the review. The
    // hidden field is again left out.
    EXPECT_EQ(WritesIn(sim_->Received(), mark),
              (std::vector<std::string>{"AT+EXFUN=3", "AT+PORT=5010"}));
    EXPECT_EQ(Value("Server's Port"), "5010");
}

// One good and one unsendable value are saved together, to show that the bad one is held back
// without stopping the other.
TEST_F(Review, AValueThatCannotBeSentIsListedAsRefusedWithItsLineBreakEscaped) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
    w_->Find("User Id")->SetText("user\n7");

    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{true, false}};
    const std::size_t mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_EQ(w_->dialogs.reviews.size(), 1U);
    const dui::WriteReviewRequest& review = w_->dialogs.reviews[0];
    ASSERT_EQ(review.rows.size(), 1U);
    EXPECT_EQ(review.rows[0].label, "DNS server");
    ASSERT_EQ(review.skipped.size(), 1U);
    EXPECT_EQ(review.skipped[0].page, "Dial-up");
    EXPECT_EQ(review.skipped[0].label, "PPP user name");
    // The C++ literal stands for a backslash followed by the letter n: the six characters typed,
    // with a real line break among them, are shown as seven on one line.
    EXPECT_EQ(review.skipped[0].value, "user\\n7");
    EXPECT_EQ(review.skipped[0].reason, Text("Review", "SkipUnsafe"));
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+DNSSVR=8.8.8.8"});
    // The table keeps the terminal's value, because the refused text was never written.
    EXPECT_EQ(Value("User Id"), "card");
}

TEST_F(Review, TheWorkModeAnIOSelectionSetsIsMarkedAsFollowingFromIt) {
    // Activated by the I/O lines, which shows the I/O selection.
    WriteFile(data_.File("parameters.tsv"),
              m3qtest::WithListedValue(SimulatorDataWith("Protocol model:", "DCTCP"),
                                       "Activate Method:", "DIO"));
    StartInSettingsMode({"--data", data_.File("parameters.tsv")});
    ASSERT_TRUE(ClickAndWait("Load"));
    ASSERT_TRUE(w_->Find("I/O selection")->IsVisible());
    // The technician changes just the I/O selection; the work mode that has to be written follows
    // from that choice.
    SelectItem("I/O selection", 1);
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_EQ(w_->dialogs.reviews.size(), 1U);
    const std::vector<dui::WriteReviewRow>& rows = w_->dialogs.reviews[0].rows;
    // The I/O selection itself gives no row; the one row is the work mode it sets.
    ASSERT_EQ(rows.size(), 1U);
    // The accessible name may go on after the label, so it is cut to the label's length before
    // comparing.
    EXPECT_EQ(rows[0].label,
              w_->Find("DIO2 workmode")->GetAccessibleName().substr(0, rows[0].label.size()));
    EXPECT_TRUE(rows[0].derived);
    // The work mode's code, not the item the list would show for it.
    EXPECT_EQ(rows[0].terminalValue, "0");
    EXPECT_EQ(rows[0].newValue, "4");
}

// Follows the setting through three saves: turned off from the review, left off, then turned on
// again in the file.
TEST_F(Review, TheBoxInTheReviewTurnsItOffAndTheSettingKeepsItOff) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Server's Port")->SetText("5010");
    // Confirms and ticks the box in one answer, so this save must still write its value.
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{true, true}};
    std::size_t mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=5010"});
    // The default is an empty string, so reading "0" proves that the key was really stored and is
    // not merely absent.
    EXPECT_EQ(ReadProfileString(SettingsFile(), REVIEW_SECTION, REVIEW_BEFORE_WRITING_KEY, "", 20),
              "0");

    // No answer is queued for this save, and the number of reviews has to stay at 1 while the
    // value is written at once.
    w_->Find("Server's Port")->SetText("5011");
    mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(w_->dialogs.reviews.size(), 1U) << "no second review";
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=5011"});

    // Turned on again in the settings file, the review is back.
    ASSERT_TRUE(WriteProfileString(SettingsFile(), REVIEW_SECTION, REVIEW_BEFORE_WRITING_KEY, "1"));
    // The window was not restarted after the file changed, so the setting has to be looked up
    // again for this save.
    w_->Find("Server's Port")->SetText("5012");
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(w_->dialogs.reviews.size(), 2U);
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});
}

TEST_F(Review, AFileLoadIsReviewedAfterItsReadoutAndCancelSendsNothing) {
    StartServerTerminal();
    // The kept readout of a "Load" with the port changed.
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string kept = ReadFile(w_->frame->Forms()->LastHistoryFile());
    const std::string from = "Server's Port:5001\r";
    const std::size_t at = kept.find(from);
    ASSERT_NE(at, std::string::npos);
    const std::string path = data_.File("changed.cfg");
    WriteFile(path, kept.substr(0, at) + "Server's Port:5099\r" + kept.substr(at + from.size()));

    // Edits the technician has made and not saved: a text and a drop-down.
    w_->Find("Access Point Name")->SetText("iot.mine");
    const int exfun = w_->Find("EXFUN")->AsCombo()->GetCurSel();
    SelectItem("EXFUN", exfun == 1 ? 2 : 1);
    const int chosen = w_->Find("EXFUN")->AsCombo()->GetCurSel();

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{confirm, false}};
        const std::size_t reviews = w_->dialogs.reviews.size();
        const std::size_t mark = sim_->Received().size();
        w_->dialogs.fileAnswers.emplace_back(path);
        ASSERT_TRUE(ClickAndWait("LoadFromFile"));
        ASSERT_EQ(w_->dialogs.reviews.size(), reviews + 1);
        const dui::WriteReviewRequest& review = w_->dialogs.reviews.back();
        ASSERT_EQ(review.rows.size(), 1U);
        EXPECT_EQ(review.rows[0].terminalValue, "5001");
        EXPECT_EQ(review.rows[0].newValue, "5099");
        EXPECT_EQ(WritesIn(sim_->Received(), mark),
                  confirm ? std::vector<std::string>{"AT+PORT=5099"} : std::vector<std::string>{});
        EXPECT_EQ(Value("Server's Port"), confirm ? "5099" : "5001");
        // A cancel gives the form back as it was before the file came in, edits included.
        EXPECT_EQ(w_->Find("Server's Port")->GetText(), confirm ? "5099" : "5001");
        EXPECT_EQ(w_->Find("Access Point Name")->GetText(), confirm ? "cmnet" : "iot.mine");
        EXPECT_EQ(w_->Find("EXFUN")->AsCombo()->GetCurSel(), confirm ? exfun : chosen);
        EXPECT_EQ(CountOf(w_->LogText(), Text("Review", "FormRestored")), 1);
    }
}

// The simulator answers the port write with an error while the other write succeeds, so the
// summary must name one of the two.
TEST_F(Review, WritesThatDidNotGetWrittenAreSummedUpAndComeFirstInTheNextReview) {
    StartServerTerminal({"--fault", "error:AT+PORT"});
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Access Point Name")->SetText("iot.example");
    w_->Find("Server's Port")->SetText("5010");
    // No review answer is queued, so the review is confirmed and both writes are tried.
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(Value("Access Point Name"), "iot.example");
    EXPECT_EQ(Value("Server's Port"), "5001") << "refused: still pending";
    const std::string log = w_->LogText();
    // The later searches start at this position, because the same label or value may also stand in
    // the log before the summary.
    const std::size_t summary = log.find(Text("Review", "NotWrittenSummary"));
    ASSERT_NE(summary, std::string::npos) << log;
    EXPECT_NE(log.find("Main server port = 5010: " + Text("Review", "Refused"), summary),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Access point", summary), std::string::npos) << "written, not summed up";

    w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_EQ(w_->dialogs.reviews.size(), 2U);
    // The refused port is offered again without being edited again, and it stands before the DNS
    // server although key order alone would put it second.
    EXPECT_EQ(LastReviewRows(), (std::vector<std::string>{
                                    "Main server port = 5010 (" + Text("Review", "Refused") + ")",
                                    "DNS server = 8.8.8.8"}));
}

TEST_F(Review, AWriteThatGotNoAnswerIsSummedUpWithTheRefusedOneAndBothComeFirstNextTime) {
    StartServerTerminal({"--fault", "error:AT+DNSSVR", "--fault", "no-answer:AT+PORT"});
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Access Point Name")->SetText("iot.example");
    w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
    w_->Find("Server's Port")->SetText("5010");
    w_->Click("Save");
    RunPending();
    ASSERT_TRUE(
        PumpUntil([&] { return sim_->Received().find("AT+PORT=5010") != std::string::npos; }));
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
    // Its wait, then the late wait after it.
    w_->clock.ExpireWait();
    w_->clock.ExpireWait();
    ASSERT_TRUE(LogHas(Text("Review", "NotWrittenSummary")));
    const std::string log = w_->LogText();
    const std::size_t summary = log.find(Text("Review", "NotWrittenSummary"));
    EXPECT_EQ(log.find(Text("Review", "NotWrittenSummary"), summary + 1), std::string::npos)
        << "one summary\n"
        << log;
    EXPECT_NE(log.find("DNS server = 8.8.8.8: " + Text("Review", "Refused"), summary),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Main server port = 5010: " + Text("Review", "NoAnswer"), summary),
              std::string::npos)
        << log;
    EXPECT_EQ(Value("Server's Port"), "5001") << "unanswered: still pending";
    EXPECT_FALSE(w_->frame->Forms()->WritesOutstanding());

    // The next review lists both first, each with its reason, then the new change, which
    // comes before them in key order.
    w_->Find("Access Point Name")->SetText("iot.other");
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_EQ(w_->dialogs.reviews.size(), 2U);
    EXPECT_EQ(LastReviewRows(), (std::vector<std::string>{
                                    "DNS server = 8.8.8.8 (" + Text("Review", "Refused") + ")",
                                    "Main server port = 5010 (" + Text("Review", "NoAnswer") + ")",
                                    "APN = iot.other"}));
}

TEST_F(Review, ALateAnswerIsLoggedForItsOwnWriteAndTheNextWriteGetsItsOwn) {
    // The waits last a tenth of the program's, 500 ms for a write: the DNS write is answered at
    // 1.1 and at 1.6 times its wait, and the port write that follows it is refused.
    for (const int late : {550, 800}) {
        SCOPED_TRACE(late);
        StartServerTerminal(
            {"--fault", "late:AT+DNSSVR:" + std::to_string(late), "--fault", "error:AT+PORT"});
        w_->clock.ShortenWaits(10);
        ASSERT_TRUE(ClickAndWait("Load"));
        w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
        w_->Find("Server's Port")->SetText("5010");
        ASSERT_TRUE(ClickAndFinish("Save"));
        ASSERT_TRUE(LogHas(Text("Review", "NotWrittenSummary")));
        const std::string log = w_->LogText();
        const std::size_t waiting = log.find(Worker("LateWait"));
        const std::size_t taken = log.find(Worker("LateSuccess"));
        const std::size_t port = log.find("AT+PORT=5010");
        ASSERT_NE(waiting, std::string::npos) << log;
        ASSERT_NE(taken, std::string::npos) << log;
        EXPECT_LT(waiting, taken) << log;
        EXPECT_LT(taken, port) << "the next write went out before the late answer\n" << log;
        EXPECT_NE(log.find(Worker("SaveError"), port), std::string::npos) << log;
        EXPECT_EQ(log.find(Worker("SaveSuccess")), std::string::npos) << log;
        EXPECT_EQ(log.find(Worker("OutTime")), std::string::npos) << log;
        const std::size_t summary = log.find(Text("Review", "NotWrittenSummary"));
        EXPECT_NE(log.find("Main server port = 5010: " + Text("Review", "Refused"), summary),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("DNS server = 8.8.8.8", summary), std::string::npos) << log;
        EXPECT_EQ(Value("Dns Server's Ip"), "8.8.8.8");
        EXPECT_EQ(Value("Server's Port"), "5001");
    }
}

// Covers both states a write can be in when the port goes: sent but unanswered, and still queued.
// Both have to appear in the summary, and the one finished earlier must not.
TEST_F(Review, WritesLostWithThePortAreSummedUpOnceTheyCannotBeWritten) {
    // The DNS write is never answered: the adapter goes while it is waited for, with the port
    // write still queued behind it.
    StartServerTerminal({"--fault", "no-answer:AT+DNSSVR"});
    ASSERT_TRUE(ClickAndWait("Load"));
    w_->Find("Access Point Name")->SetText("iot.example");
    w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
    w_->Find("Server's Port")->SetText("5010");
    w_->Click("Save");
    // The clock may also be waiting for an earlier command, so the next step checks in addition
    // that the DNS write has arrived before the simulator is taken away.
    ASSERT_TRUE(PumpUntil([&] { return w_->clock.IsWaiting(); }));
    ASSERT_TRUE(
        PumpUntil([&] { return sim_->Received().find("AT+DNSSVR=8.8.8.8") != std::string::npos; }));
    // Destroying the simulator is what makes the port disappear for the window.
    sim_.reset();
    ASSERT_TRUE(LogHas(Text("Review", "NotWrittenSummary")));
    const std::string log = w_->LogText();
    const std::size_t summary = log.find(Text("Review", "NotWrittenSummary"));
    // Both writes get the same reason, although only the DNS command was ever sent.
    const std::string lost = Text("Review", "PortLost");
    EXPECT_NE(log.find("DNS server = 8.8.8.8: " + lost, summary), std::string::npos) << log;
    EXPECT_NE(log.find("Main server port = 5010: " + lost, summary), std::string::npos) << log;
    // The summary's own lines: its heading and the indented lines right after it (each line
    // may start with its time stamp). Posted lines of the log may come after them.
    std::string block;
    // `at` stays on the line break before the line to be read. On the last line, when no further
    // break is found, `end` is npos: substr then takes the rest, and the loop stops after that
    // line.
    for (std::size_t at = log.find('\n', summary);
         at != std::string::npos && at + 1 < log.size();) {
        const std::size_t end = log.find('\n', at + 1);
        std::string line = log.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        // Removes the stamp together with the one space after it. From "[10:00:00]   DNS server"
        // eleven characters go, and the two spaces of the indent remain for the check below.
        if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos) {
            line.erase(0, line.find("] ") + 2);
        }
        // rfind with position 0 can match only at the start of the line, so this asks whether the
        // line begins with two spaces. The first line that does not ends the block.
        if (line.rfind("  ", 0) != 0) {
            break;
        }
        block += line + "\n";
        at = end;
    }
    // Searched in the block and not in the whole log, where the successful write may be mentioned
    // as well.
    EXPECT_EQ(block.find("APN"), std::string::npos) << "written before the port went\n" << block;
    EXPECT_EQ(block.find("Access point"), std::string::npos) << block;
    // This write was answered before the port went, so the table already has the new value, while
    // the port row below keeps the old one.
    EXPECT_EQ(Value("Access Point Name"), "iot.example");
    EXPECT_EQ(Value("Server's Port"), "5001");
    EXPECT_FALSE(w_->frame->Forms()->WritesOutstanding());
}

TEST_F(Review, EachChangedReadoutIsKeptAndPruningSparesTheOneBeforeTheLastWrite) {
    StartServerTerminal();
    ASSERT_TRUE(WriteProfileString(SettingsFile(), HISTORY_SECTION, HISTORY_MAX_COUNT_KEY, "2"));
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::vector<HistoryEntry> first = ListHistory(HistoryDir());
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].terminal, TerminalIdentity(w_->frame->Dialogue().Table()));
    EXPECT_EQ(first[0].path, w_->frame->Forms()->LastHistoryFile());
    const std::string listing = DecodeConfigurationText(ReadFile(first[0].path));
    EXPECT_NE(listing.find("\r\nServer's Port:5001\r\n"), std::string::npos);

    // A readout of another terminal is not counted against this one's.
    ASSERT_TRUE(
        StoreReadout(HistoryDir(), listing, "M3Q27-other", HistoryClock::now(), HistoryLimits{0, 0})
            .ok);
    // A save's readout is no readout before writes.
    w_->dialogs.fileAnswers.emplace_back(data_.File("saved.cfg"));
    ASSERT_TRUE(ClickAndWait("SaveToFile"));
    EXPECT_EQ(ListHistory(HistoryDir()).size(), 2U);

    // The same settings again: no new entry, only its last seen time moves.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_EQ(ListHistory(HistoryDir(), first[0].terminal).size(), 1U);
    EXPECT_GT(ListHistory(HistoryDir(), first[0].terminal)[0].lastSeen, first[0].lastSeen);
    EXPECT_FALSE(ListHistory(HistoryDir(), first[0].terminal)[0].beforeWrite);

    // Each Save marks the readout it writes over; each Load after it is a new entry.
    for (const char* port : {"5010", "5011"}) {
        w_->Find("Server's Port")->SetText(port);
        ASSERT_TRUE(ClickAndFinish("Save"));
        ASSERT_TRUE(ClickAndWait("Load"));
        ASSERT_EQ(Value("Server's Port"), port);
    }
    const std::vector<HistoryEntry> kept = ListHistory(HistoryDir(), first[0].terminal);
    // The newest two; the first readout went, as the one before the last write is the second.
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(std::find_if(kept.begin(), kept.end(),
                           [&](const HistoryEntry& e) { return e.id == first[0].id; }),
              kept.end())
        << "the oldest went";
    EXPECT_EQ(kept[0].reason, HistoryReason::READ);
    EXPECT_FALSE(kept[0].beforeWrite);
    ASSERT_TRUE(kept[1].beforeWrite);
    EXPECT_EQ(FindHistoryEntry(HistoryDir(), "before-last-write")->id, kept[1].id);
    EXPECT_NE(DecodeConfigurationText(ReadFile(kept[1].path)).find("\r\nServer's Port:5010\r\n"),
              std::string::npos);
    EXPECT_EQ(ListHistory(HistoryDir(), "M3Q27-other").size(), 1U);

    // With a limit of one, the newest is kept and so is the one before the last write.
    ASSERT_TRUE(WriteProfileString(SettingsFile(), HISTORY_SECTION, HISTORY_MAX_COUNT_KEY, "1"));
    w_->Find("Server's Port")->SetText("5012");
    ASSERT_TRUE(ClickAndFinish("Save"));
    w_->Find("Server's Port")->SetText("5013");
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::vector<HistoryEntry> last = ListHistory(HistoryDir(), first[0].terminal);
    ASSERT_EQ(last.size(), 2U);
    EXPECT_EQ(last[1].id, kept[0].id) << "the readout both Saves wrote over";
    EXPECT_EQ(FindHistoryEntry(HistoryDir(), "before-last-write")->id, kept[0].id);
}

// With a file standing in the folder's place the readout cannot be kept, so there would be no way
// back to the old values; writes therefore need the technician's agreement.
TEST_F(Review, AHistoryThatCannotBeWrittenIsReportedAndWritesWaitForTheTechnician) {
    StartServerTerminal();
    // Where the history folder should be made there is a file.
    WriteFile(dataHome_.File("m3q27-config"), "not a folder");
    // Failing to keep the readout does not fail the Load: the values are shown and the log carries
    // the message.
    ASSERT_TRUE(ClickAndWait("Load"));
    EXPECT_NE(w_->LogText().find(Text("History", "NotStored")), std::string::npos);
    // An empty path means that there is no kept file for the current readout.
    EXPECT_EQ(w_->frame->Forms()->LastHistoryFile(), "");

    // Refusing has to be tried first, because an agreement holds for the later saves of the same
    // readout and the question would not come again.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "refused");
        w_->Find("Server's Port")->SetText("5010");
        w_->dialogs.questionAnswers = {agree};
        const std::size_t questions = w_->dialogs.questions.size();
        const std::size_t mark = sim_->Received().size();
        ASSERT_TRUE(ClickAndFinish("Save"));
        ASSERT_EQ(w_->dialogs.questions.size(), questions + 1);
        // Position 0 means that the question starts with this text; more may follow it.
        EXPECT_EQ(w_->dialogs.questions.back().text.find(Text("History", "AskWriteAnyway")), 0U);
        EXPECT_EQ(WritesIn(sim_->Received(), mark),
                  agree ? std::vector<std::string>{"AT+PORT=5010"} : std::vector<std::string>{});
    }
    // Once agreed, the readout's writes go on without asking again.
    w_->Find("Server's Port")->SetText("5011");
    // The table was not read out again in between, so the agreement given in the second pass still
    // covers this save.
    const std::size_t questions = w_->dialogs.questions.size();
    ASSERT_TRUE(ClickAndFinish("Save"));
    EXPECT_EQ(w_->dialogs.questions.size(), questions);
}

// Goes full circle: the readout kept before a save is loaded as an ordinary file and undoes that
// save.
TEST_F(Review, AKeptReadoutLoadedAsAFileRestoresExactlyTheChangedValues) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    // Taken now, because the load further down stores a readout of its own and the form then
    // points to that one.
    const std::string before = w_->frame->Forms()->LastHistoryFile();
    ASSERT_FALSE(before.empty());
    w_->Find("Server's Port")->SetText("5010");
    w_->Find("Dns Server's Ip")->SetText("8.8.8.8");
    ASSERT_TRUE(ClickAndFinish("Save"));
    // Makes sure that the terminal really changed; without a difference there would be nothing to
    // restore.
    ASSERT_EQ(Value("Server's Port"), "5010");

    const std::size_t mark = sim_->Received().size();
    w_->dialogs.fileAnswers.emplace_back(before);
    ASSERT_TRUE(ClickAndWait("LoadFromFile"));
    const dui::WriteReviewRequest& review = w_->dialogs.reviews.back();
    // The file holds the complete readout, but just the two values that differ from the terminal
    // are reviewed and written.
    ASSERT_EQ(review.rows.size(), 2U);
    EXPECT_EQ(review.rows[0].newValue, "114.114.114.114");
    EXPECT_EQ(review.rows[1].newValue, "5001");
    EXPECT_EQ(WritesIn(sim_->Received(), mark),
              (std::vector<std::string>{"AT+DNSSVR=114.114.114.114", "AT+PORT=5001"}));
    // The load's own readout was kept too: the changed terminal can be brought back as well.
    EXPECT_NE(w_->frame->Forms()->LastHistoryFile(), before);
}

// Opens the history twice, once without choosing and once choosing the first entry, with a second
// terminal's readout in the folder.
TEST_F(Review, HistoryListsTheConnectedTerminalsReadoutsFirstAndRestoresTheChosenOne) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string kept = w_->frame->Forms()->LastHistoryFile();
    w_->Find("Server's Port")->SetText("5010");
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_EQ(Value("Server's Port"), "5010");
    // Another terminal's readout, newer than this one's.
    const std::string other =
        StoreReadout(HistoryDir(), DecodeConfigurationText(ReadFile(kept)), "M3Q27-Z-1",
                     HistoryClock::now() + std::chrono::hours(1), HistoryLimits{0, 0})
            .path;
    // Stored one hour ahead, so sorting by time alone would put it at the top of the list; the
    // order checked below shows that the connected terminal goes before the newer date.
    ASSERT_FALSE(other.empty());

    // Cancelled: nothing happens.
    std::size_t mark = sim_->Received().size();
    // No history answer is queued, which counts as closing the list without a choice, unlike a
    // review, which is confirmed by default.
    ASSERT_TRUE(ClickAndFinish("History"));
    ASSERT_EQ(w_->dialogs.historyLists.size(), 1U);
    const dui::HistoryChoiceRequest& list = w_->dialogs.historyLists[0];
    EXPECT_EQ(list.texts.caption, Text("History", "Caption"));
    ASSERT_EQ(list.rows.size(), 2U);
    EXPECT_EQ(list.rows[0].path, kept);
    EXPECT_TRUE(list.rows[0].connected);
    // The kept file has 5001 where the terminal now has 5010, and the rest is the same.
    EXPECT_EQ(list.rows[0].differences, 1) << "the port";
    EXPECT_EQ(list.rows[1].path, other);
    EXPECT_FALSE(list.rows[1].connected);
    EXPECT_EQ(list.rows[1].terminal, "M3Q27-Z-1");
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{});

    // Chosen: the load of that file, through the review.
    w_->dialogs.historyAnswers = {0U};
    // The answer above is an index into the rows, so 0 picks the connected terminal's readout
    // checked before.
    const std::size_t reviews = w_->dialogs.reviews.size();
    mark = sim_->Received().size();
    ASSERT_TRUE(ClickAndWait("History"));
    ASSERT_EQ(w_->dialogs.reviews.size(), reviews + 1);
    ASSERT_EQ(w_->dialogs.reviews.back().rows.size(), 1U);
    EXPECT_EQ(w_->dialogs.reviews.back().rows[0].newValue, "5001");
    EXPECT_EQ(WritesIn(sim_->Received(), mark), std::vector<std::string>{"AT+PORT=5001"});
    EXPECT_EQ(Value("Server's Port"), "5001");
    // The chosen path goes straight to the load, without the dialog that LoadFromFile opens.
    EXPECT_TRUE(w_->dialogs.fileRequests.empty()) << "no open dialog";
}

TEST_F(Review, TheRestoreOffersTheReadoutBeforeTheLastWriteFirst) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string before = w_->frame->Forms()->LastHistoryFile();
    w_->Find("Server's Port")->SetText("5010");
    ASSERT_TRUE(ClickAndFinish("Save"));
    // A newer readout of the changed terminal, and a Load that finds it unchanged.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ClickAndWait("Load"));
    }
    const std::string after = w_->frame->Forms()->LastHistoryFile();
    ASSERT_NE(after, before);
    ASSERT_TRUE(ClickAndFinish("History"));
    ASSERT_EQ(w_->dialogs.historyLists.size(), 1U);
    const std::vector<dui::HistoryChoiceRow>& rows = w_->dialogs.historyLists[0].rows;
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].path, before);
    EXPECT_EQ(rows[0].differences, 1) << "the port";
    EXPECT_EQ(rows[1].path, after);
    EXPECT_EQ(rows[1].differences, 0);
}

// The History window itself, on what the window asked it to show, driven by mouse and keys.
class HistoryWindowOnSimulator : public Review {
protected:
    // The shown History window's widget `name`.
    template <typename Widget>
    Widget* Part(const char* name) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog != nullptr && dialog->isVisible() && dialog->objectName() == "History") {
                return dialog->findChild<Widget*>(name);
            }
        }
        return nullptr;
    }
    void ClickRow(QTreeWidget* list, int row, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, keys,
                          list->visualItemRect(list->topLevelItem(row)).center());
    }
    void Click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    // The compared rows shown, as "label: this | that".
    static std::vector<std::string> Shown(QTreeWidget* compared) {
        std::vector<std::string> rows;
        for (int i = 0; i < compared->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = compared->topLevelItem(i);
            rows.push_back(
                (item->text(1) + ": " + item->text(2) + " | " + item->text(3)).toStdString());
        }
        return rows;
    }
};

TEST_F(HistoryWindowOnSimulator, PicksTwoReadoutsOrOneAndTheTerminalSideBySideAndKeepsAComment) {
    StartServerTerminal();
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string before = w_->frame->Forms()->LastHistoryFile();
    w_->Find("Server's Port")->SetText("5010");
    ASSERT_TRUE(ClickAndFinish("Save"));
    ASSERT_TRUE(ClickAndWait("Load"));
    const std::string after = w_->frame->Forms()->LastHistoryFile();
    ASSERT_TRUE(ClickAndFinish("History"));
    ASSERT_EQ(w_->dialogs.historyLists.size(), 1U);
    // As the program asks for it: the rows still to be read, off the window thread.
    dui::HistoryChoiceRequest request = w_->dialogs.historyLists.back();
    request.rows.clear();
    dui::HistoryDialogWindow window(nullptr, request);
    window.Show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.Rows().size() == 2 && window.Rows()[1].differences >= 0; }));
    EXPECT_EQ(window.Rows()[0].path, before) << "the rollback first";
    EXPECT_EQ(window.Rows()[0].differences, 1);
    EXPECT_EQ(window.Rows()[1].path, after);
    EXPECT_EQ(window.Rows()[1].differences, 0);
    EXPECT_EQ(window.Rows()[0].time, HistoryTimeText(ListHistory(HistoryDir()).back().time, false))
        << "local time with its zone";
    auto* list = Part<QTreeWidget>("HistoryList");
    auto* compared = Part<QTreeWidget>("HistoryCompareList");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(compared, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(1)->text(2) == "0"; }));
    EXPECT_FALSE(compared->isVisible());

    // As the review names it in the English skin.
    const std::string port = "Main server port";
    // Two readouts: the one before the Save and the one after it.
    ClickRow(list, 0);
    ClickRow(list, 1, Qt::ControlModifier);
    Click(Part<QPushButton>("HistoryCompare"));
    ASSERT_TRUE(compared->isVisible());
    EXPECT_EQ(Shown(compared), std::vector<std::string>{port + ": 5001 | 5010"});
    EXPECT_EQ(compared->headerItem()->text(2).toStdString(), window.Rows()[0].time);
    EXPECT_EQ(compared->headerItem()->text(3).toStdString(), window.Rows()[1].time);
    // All of them: the same and the different side by side.
    Click(Part<QCheckBox>("HistoryOnlyDifferences"));
    const std::vector<std::string> all = Shown(compared);
    EXPECT_GT(all.size(), 50U);
    EXPECT_NE(std::find(all.begin(), all.end(), "DNS server: 114.114.114.114 | 114.114.114.114"),
              all.end());
    Click(Part<QCheckBox>("HistoryOnlyDifferences"));

    // One readout and the terminal now.
    ClickRow(list, 0);
    Click(Part<QPushButton>("HistoryCompare"));
    EXPECT_EQ(Shown(compared), std::vector<std::string>{port + ": 5001 | 5010"});
    EXPECT_EQ(compared->headerItem()->text(3).toStdString(), Text("History", "TerminalNow"));
    ClickRow(list, 1);
    Click(Part<QPushButton>("HistoryCompare"));
    EXPECT_EQ(Shown(compared), std::vector<std::string>{});

    // A comment on the rollback, typed and kept with it.
    ClickRow(list, 0);
    auto* comment = Part<QLineEdit>("HistoryComment");
    ASSERT_NE(comment, nullptr);
    QTest::mouseClick(comment, Qt::LeftButton);
    QTest::keyClicks(comment, "site A, before antenna change");
    Click(Part<QPushButton>("HistoryKeepComment"));
    EXPECT_EQ(list->topLevelItem(0)->text(4), "site A, before antenna change");
    EXPECT_EQ(FindHistoryEntry(HistoryDir(), "before-last-write")->comment,
              "site A, before antenna change");
    ClickRow(list, 1);
    EXPECT_EQ(comment->text(), "");
    ClickRow(list, 0);
    EXPECT_EQ(comment->text(), "site A, before antenna change");
}

}  // namespace

namespace {

TEST(ReviewValueText, ValuesAreShownByteForByteWithNonPrintablesEscaped) {
    struct Case {
        std::string value;
        int language;
        std::string shown;
    };
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // two GBK characters
    const std::string utf8 = "\xE4\xB8\xAD";     // one UTF-8 character
    for (const Case& c : {
             Case{"cmnet", 0, "cmnet"},
             Case{std::string("a\r\nb\tc\0d", 8), 0, "a\\r\\nb\\tc\\0d"},
             Case{"back\\slash", 0, "back\\slash"},
             Case{"\x01\x7F", 0, "\\x01\\x7F"},
             Case{utf8, 0, utf8},
             Case{utf8, 1, utf8},
             Case{gbk, 0, "\\xD6\\xD0\\xCE\\xC4"},
             Case{gbk, 1, gbk},
             Case{gbk + "\xFF", 1, gbk + "\\xFF"},
             Case{"\xE4\xB8", 0, "\\xE4\\xB8"},
         }) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ReviewValueText(c.value, c.language), c.shown);
    }
}

}  // namespace
