// The dispatch of control notifications and the device-state table, on the real window with
// the generated skin; and closing the window while the port floods it.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/job.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using namespace std::chrono_literals;

// Drives the real window with clicks and notifications, then checks what comes out: jobs on the
// dialogue's queue, recorded messages and layout codes, boxes shown, and control states. Every
// fixture test gets its own window from `SetUp`, and no worker runs there, so queued jobs stay put
// until `TakeJobs` removes them. Posted messages take effect only once `RunPending` is called,
// which is why several tests look at the record both before and after it. The closing test stands
// outside the fixture: it starts a worker, opens a pseudo-terminal and destroys the window while a
// second thread is still writing to it.
class Dispatch : public testing::Test {
protected:
    // A skip raised here keeps the test body from running, so the tests can use `w_` without a
    // null check.
    void SetUp() override {
        if (!RealWindow::Available()) {
            GTEST_SKIP() << "no generated skin in " << M3Q_PROGRAM_DIR;
        }
        w_ = std::make_unique<RealWindow>();
    }
    // The jobs queued so far, taken off the queue (no worker runs in these tests).
    std::vector<Job> TakeJobs() {
        // Each call empties the queue, so a later call returns only what was queued in between.
        // Tests rely on this to tie jobs to the click just made.
        std::vector<Job> jobs;
        for (Job job; w_->frame->Dialogue().Queue().PopJob(job);) {
            jobs.push_back(job);
        }
        return jobs;
    }

    std::unique_ptr<RealWindow> w_;
};

TEST_F(Dispatch, AChannelSwitchTogglesItsImageBothWays) {
    dui::Control* channel = w_->Find("COM2Zigbee");
    ASSERT_NE(channel, nullptr);
    struct Step {
        std::string before;
        std::string after;
    };
    // Every occurrence of the word is swapped, not just the first: in the third step both
    // `a_disable.png` and `dest='disable'` change. A string holding neither word, such as
    // `plain.png`, must come back unchanged.
    for (const Step& step :
         {Step{"ch_disable.png", "ch_enable.png"}, Step{"ch_enable.png", "ch_disable.png"},
          Step{"file='a_disable.png' dest='disable'", "file='a_enable.png' dest='enable'"},
          Step{"file='enable.png' corner='enable'", "file='disable.png' corner='disable'"},
          Step{"plain.png", "plain.png"}}) {
        channel->SetBkImage(step.before);
        w_->Click("COM2Zigbee");
        EXPECT_EQ(channel->GetBkImage(), step.after) << step.before;
    }
    // The image names of the skin itself exist on both sides.
    channel->SetBkImage("ch_disable.png");
    w_->Click("COM2Zigbee");
    w_->Click("COM2Zigbee");
    EXPECT_EQ(channel->GetBkImage(), "ch_disable.png");
}

TEST_F(Dispatch, OnlyANameHoldingUpperCaseAtPlusIsAFreeCommand) {
    dui::Control* button = w_->Find("AT+CGSN");
    ASSERT_NE(button, nullptr);
    w_->Click("AT+CGSN");
    // Renaming the same control shows that the command comes from the name it has at the moment of
    // the notification.
    button->SetName("AT+CSQ");
    w_->Notify("click", button);
    button->SetName("at+csq");
    w_->Notify("click", button);
    const std::vector<Job> jobs = TakeJobs();
    // Three notifications give two jobs: the lower-case `at+csq` adds none. The other two carry
    // the control's name with a line end appended.
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(jobs[0], MakeJob(JOB_RAW, "AT+CGSN\r\n"));
    EXPECT_EQ(jobs[1], MakeJob(JOB_RAW, "AT+CSQ\r\n"));
}

TEST_F(Dispatch, DeviceCommandsQueueTheirJobs) {
    struct Case {
        const char* name;
        int kind;
        std::string_view command;
    };
    for (const Case& c :
         {Case{"Load", JOB_READ_ALL, COMMAND_SHOW},
          Case{"RestoreFactory", JOB_FACTORY, COMMAND_FACTORY},
          Case{"READFILELOG", JOB_LOG_FILE, COMMAND_READ_LOG_FILE},
          Case{"CPIN", JOB_SIM, COMMAND_SIM}, Case{"CSQ", JOB_SIGNAL, COMMAND_SIGNAL},
          Case{"GetVer", JOB_VERSION, COMMAND_VERSION}, Case{"quit", JOB_QUIT, COMMAND_QUIT}}) {
        // The factory restore asks first; the technician says Yes.
        w_->dialogs.questionAnswers = {true};
        // The answer list is replaced on every round, so a Yes that a case did not use cannot pile
        // up for the next one.
        w_->Click(c.name);
        const std::vector<Job> jobs = TakeJobs();
        ASSERT_EQ(jobs.size(), 1U) << c.name;
        EXPECT_EQ(jobs[0], MakeJob(c.kind, c.command)) << c.name;
    }
    w_->Click("SetTime");
    const std::vector<Job> clock = TakeJobs();
    ASSERT_EQ(clock.size(), 1U);
    EXPECT_EQ(clock[0].kind, JOB_WRITE_PARAM);
    // `rfind` with position 0 is a starts-with test. What follows the opening quote is left
    // uncompared.
    EXPECT_EQ(clock[0].command.rfind("AT+EXCCLK=\"", 0), 0U);
    EXPECT_TRUE(clock[0].key.empty());
    // Controls that are not commands queue nothing.
    for (const char* name : {"TabLeft", "TabRight", "Clear", "DeviceState"}) {
        w_->Click(name);
    }
    EXPECT_TRUE(TakeJobs().empty());
}

TEST_F(Dispatch, TheFileButtonsPostTheirMessages) {
    // A reference to the live record, so the checks below see messages handled after this line.
    const std::vector<unsigned>& handled = w_->record.fileMessages;
    w_->Click("SaveToFile");
    EXPECT_TRUE(handled.empty()) << "posted, not run inside the click";
    RunPending();
    EXPECT_EQ(handled, std::vector<unsigned>{UM_SAVE_FILE});
    w_->Click("LoadFromFile");
    RunPending();
    EXPECT_EQ(handled, (std::vector<unsigned>{UM_SAVE_FILE, UM_LOAD_FILE}));
    // Each asked for its file; cancelled, neither queued a readout.
    ASSERT_EQ(w_->dialogs.fileRequests.size(), 2U);
    EXPECT_TRUE(w_->dialogs.fileRequests[0].save);
    EXPECT_FALSE(w_->dialogs.fileRequests[1].save);
    EXPECT_TRUE(TakeJobs().empty());
}

TEST_F(Dispatch, TheActivationMethodPostsItsRuleAndThoseOfTheChannels) {
    dui::Combo* method = w_->Find("IOactivationmethods")->AsCombo();
    ASSERT_NE(method, nullptr);
    // The skin must offer exactly two entries so that the one added below gets index 2, which the
    // third case selects.
    ASSERT_EQ(method->GetCount(), 2);
    // An index the skin does not offer posts the method's own rule only.
    method->AddItem("other");
    struct Case {
        int index;
        std::vector<std::pair<int, LParam>> rules;
    };
    // Index 1 expects rule 1 followed by 11, 12 and 13, index 0 expects 1 and then 10, and the
    // added index 2 expects 1 alone.
    for (const Case& c : {Case{1, {{1, 0}, {11, 0}, {12, 0}, {13, 0}}}, Case{0, {{1, 0}, {10, 0}}},
                          Case{2, {{1, 0}}}}) {
        method->SelectItem(c.index);
        // Whatever the selection itself posts is run here and then cleared, so only the explicit
        // notification below is measured.
        RunPending();
        std::vector<std::pair<int, LParam>>& layouts = w_->record.layouts;
        layouts.clear();
        w_->Notify("itemselect", "IOactivationmethods");
        EXPECT_TRUE(layouts.empty()) << "posted, not run inside the notification";
        RunPending();
        // The rules then post codes of their own; the report's come first.
        ASSERT_GE(layouts.size(), c.rules.size()) << "index " << c.index;
        // Cuts the record to the expected length so that only its beginning is compared: with two
        // rules expected and five recorded, the first two remain. The size check above keeps this
        // from padding a short record with zero pairs.
        layouts.resize(c.rules.size());
        EXPECT_EQ(layouts, c.rules) << "index " << c.index;
    }
}

TEST_F(Dispatch, ComboBoxesPostTheirLayoutRules) {
    struct Case {
        const char* name;
        int rule;
        LParam argument;
    };
    int checked = 0;
    // The argument is zero except for rule 16, which three boxes share: there it tells them apart
    // as 1, 2 and 3, matching the DIO number in their names.
    for (const Case& c :
         {Case{"Protocolmodel", 0, 0}, Case{"ActivateMethod", 1, 0}, Case{"Debug Level", 2, 0},
          Case{"DIO1 workmode", 7, 0}, Case{"DIO2 protocol", 8, 0}, Case{"DIO3 interface", 9, 0},
          Case{"I/O selection", 10, 0}, Case{"DTU SMS configure fun", 14, 0},
          Case{"1The DIO1 data format", 16, 1}, Case{"The DIO2 data format", 16, 2},
          Case{"1The DIO3 data format", 16, 3}, Case{"LORA Mode", 17, 0},
          Case{"I/O1 Mode", 19, 0}}) {
        dui::Control* combo = w_->Find(c.name);
        // A box absent from the skin is passed over instead of failing; `checked` counts those
        // really tested.
        if (combo == nullptr) {
            continue;
        }
        ++checked;
        std::vector<std::pair<int, LParam>>& layouts = w_->record.layouts;
        layouts.clear();
        w_->Notify("itemselect", combo);
        RunPending();
        ASSERT_FALSE(layouts.empty()) << c.name;
        // Only the first entry is compared, as a rule may go on to post further codes.
        EXPECT_EQ(layouts[0], std::make_pair(c.rule, c.argument)) << c.name;
    }
    // At least six of the thirteen boxes must have been found, or the loop would pass having
    // proved little.
    EXPECT_GT(checked, 5);
    // A combo box that no rule names posts nothing.
    w_->record.layouts.clear();
    w_->Notify("itemselect", "Checkcode");
    RunPending();
    EXPECT_TRUE(w_->record.layouts.empty());
}

TEST_F(Dispatch, AServerAddressWithABlankShowsTheNoticeOnce) {
    dui::Control* address = w_->Find("Server's Ip");
    ASSERT_NE(address, nullptr);
    struct Case {
        const char* text;
        bool notice;
    };
    // A blank counts at the end, in the middle or at the start. A comma does not, and an empty
    // address brings no notice.
    for (const Case& c :
         {Case{"1.2.3.4 ", true}, Case{"1.2 .3.4", true}, Case{" x", true}, Case{"1.2.3.4", false},
          Case{"name.example,bad", false}, Case{"", false}}) {
        address->SetText(c.text);
        w_->dialogs.boxes.clear();
        w_->Notify("killfocus", address);
        RunPending();
        // Fatal on a mismatch, because the checks below index the first box.
        ASSERT_EQ(w_->dialogs.boxes.size(), c.notice ? 1U : 0U) << '"' << c.text << '"';
        if (c.notice) {
            EXPECT_EQ(w_->dialogs.boxes[0].text, w_->Text("Notify", "IpNotice"));
            EXPECT_EQ(w_->dialogs.boxes[0].caption, "M3q27");
            EXPECT_FALSE(w_->dialogs.boxes[0].hadOwner);
        }
        EXPECT_EQ(address->GetText(), c.text) << "the text stays";
    }
    // Other fields are not checked.
    w_->dialogs.boxes.clear();
    ASSERT_NE(w_->Find("Access Point Name"), nullptr);
    w_->Find("Access Point Name")->SetText("a b");
    w_->Notify("killfocus", "Access Point Name");
    EXPECT_TRUE(w_->dialogs.boxes.empty());
}

TEST_F(Dispatch, TheNetModeFieldAsksOnlyInSettingsModeWhenTheTechnicianFocusesIt) {
    // Builds the notification by hand so that each case can state what caused the focus change.
    const auto focus = [this](const std::string& name, dui::FocusCause cause) {
        w_->frame->Notify(dui::Notification{"setfocus", w_->Find(name), cause});
    };
    // The window has not entered settings mode yet, so even a mouse click into the field queues
    // nothing.
    focus("FINDNETMODE", dui::FocusCause::MOUSE);
    EXPECT_TRUE(TakeJobs().empty());
    w_->frame->SendMessage(UM_DEVICE_STATE, 1, 0);
    for (dui::FocusCause cause : {dui::FocusCause::OTHER, dui::FocusCause::NONE}) {
        focus("FINDNETMODE", cause);
    }
    EXPECT_TRUE(TakeJobs().empty()) << "focus the technician did not move";
    for (dui::FocusCause cause :
         {dui::FocusCause::MOUSE, dui::FocusCause::TAB, dui::FocusCause::BACKTAB}) {
        focus("FINDNETMODE", cause);
        EXPECT_EQ(TakeJobs(), std::vector<Job>{MakeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE)});
    }
    focus("FINDNETMODE", dui::FocusCause::MOUSE);
    focus("Load", dui::FocusCause::MOUSE);
    const std::vector<Job> jobs = TakeJobs();
    // Two mouse focuses but one job: focusing `Load` asks nothing, so the rule belongs to this
    // field and not to focus in general.
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(jobs[0], MakeJob(JOB_NET_MODE, COMMAND_FIND_NET_MODE));
    // Its answer is shown in the field.
    w_->frame->SetNetModeText("LTE");
    EXPECT_EQ(w_->Find("FINDNETMODE")->GetText(), "LTE");
    // Dropping down and the window's start change nothing.
    w_->Notify("dropdown", "SerialPort");
    w_->Notify("windowinit", "SerialPort");
    EXPECT_TRUE(TakeJobs().empty());
}

TEST_F(Dispatch, TheDeviceStateTableSwitchesItsControls) {
    const std::vector<std::string> commands = {
        "Save",   "Load",        "RestoreFactory", "LoadFromFile", "SaveToFile", "SetTime",
        "GetVer", "READFILELOG", "CPIN",           "CSQ",          "quit"};
    const std::vector<std::string> portSettings = {"Checkcode", "BaudRate1", "SerialPort"};
    // True only when every named control matches, so `allAre(names, false)` means all are
    // disabled, not merely that some are. The names must exist in the skin, as the lookup result
    // is used unchecked.
    auto allAre = [&](const std::vector<std::string>& names, bool enabled) {
        for (const std::string& name : names) {
            if (w_->Find(name)->IsEnabled() != enabled) {
                return false;
            }
        }
        return true;
    };
    const std::string on = w_->Text("SetDeviceState", "szLoginOn");
    const std::string off = w_->Text("SetDeviceState", "szLoginOff");
    // The first argument is the state and the second selects the set of controls it applies to.
    // The steps below build on one another, so their order matters.
    auto state = [&](WParam s, LParam set) { w_->frame->SendMessage(UM_DEVICE_STATE, s, set); };

    // Start-up: port closed.
    EXPECT_TRUE(allAre(commands, false));
    EXPECT_TRUE(allAre(portSettings, true));
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), off);

    // Port opened: "Login" and the port settings only.
    state(1, 3);
    EXPECT_TRUE(w_->Find("Login")->IsEnabled());
    EXPECT_TRUE(allAre(portSettings, false));
    EXPECT_TRUE(allAre(commands, false));
    EXPECT_FALSE(w_->LoggedIn());

    // Settings mode entered: the help pane goes and stays gone.
    state(1, 0);
    EXPECT_TRUE(allAre(commands, true));
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
    EXPECT_TRUE(w_->LoggedIn());
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), on);
    EXPECT_FALSE(w_->Find("helpGroupBox")->IsVisible());

    // A job runs (any state other than 1 is off): commands only, nothing else.
    state(2, 2);
    EXPECT_TRUE(allAre(commands, false));
    EXPECT_TRUE(w_->LoggedIn());
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), on);
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
    EXPECT_TRUE(allAre(portSettings, false));
    state(1, 2);
    EXPECT_TRUE(allAre(commands, true));

    // An unknown set changes nothing.
    for (LParam set : {LParam{4}, LParam{-1}, LParam{100}}) {
        // Sent as off while everything is on, so an unknown set mistaken for a real one would show
        // up as disabled commands or a lost login.
        state(0, set);
        EXPECT_TRUE(allAre(commands, true));
        EXPECT_TRUE(w_->LoggedIn());
    }

    // Settings mode left.
    state(0, 0);
    EXPECT_TRUE(allAre(commands, false));
    EXPECT_TRUE(w_->Find("Login")->IsEnabled());
    EXPECT_FALSE(w_->LoggedIn());
    EXPECT_EQ(w_->Find("DeviceState")->GetText(), off);
    EXPECT_FALSE(w_->Find("helpGroupBox")->IsVisible());

    // Port closed again.
    state(0, 1);
    EXPECT_TRUE(allAre(portSettings, true));
    EXPECT_FALSE(w_->Find("Login")->IsEnabled());
}

// A pseudo-terminal whose master end a thread floods with data as fast as it can.
class FloodingPty {
public:
    FloodingPty() { master_ = m3qtest::OpenPseudoTerminal(O_CLOEXEC, path_); }
    // The thread must be joined before the descriptor is closed, or it could write to a closed or
    // reused one. Destroying a thread that is still joinable would also end the program.
    ~FloodingPty() {
        Stop();
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& Path() const { return path_; }
    // Non-blocking mode makes a write to a full terminal return at once, so the thread gets back
    // to its stop flag. A blocking write could hang the join in `Stop` once nobody reads the other
    // end. Call this once per object: `stop_` is never reset.
    void Start() {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        writer_ = std::thread([this] {
            const std::string chunk(4000, 'x');
            while (!stop_.load()) {
                if (::write(master_, chunk.data(), chunk.size()) > 0) {
                    // Counts successful writes, not bytes; a write may take less than the whole
                    // chunk.
                    written_.fetch_add(1);
                } else {
                    // The terminal is full or the write failed; a short pause avoids spinning
                    // until there is room.
                    std::this_thread::sleep_for(100us);
                }
            }
        });
    }
    // May be called repeatedly, or without `Start`: the joinable check lets the destructor repeat
    // an explicit stop.
    void Stop() {
        stop_.store(true);
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    long Written() const { return written_.load(); }

private:
    int master_ = -1;
    std::string path_;
    // This flag and the counter below are shared between the writer thread and the test's thread,
    // hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<long> written_{0};
    std::thread writer_;
};

TEST(ClosingTheWindow, DuringAFloodTouchesNothingReleased) {
    if (!RealWindow::Available()) {
        GTEST_SKIP() << "no generated skin in " << M3Q_PROGRAM_DIR;
    }
    // How far deliveries have got when the window goes varies with timing, so the close is tried
    // three times.
    for (int round = 0; round < 3; ++round) {
        // Declared before the window so that it is destroyed after it, even when a failed
        // assertion leaves the round early.
        FloodingPty pty;
        ASSERT_FALSE(pty.Path().empty());
        auto w = std::make_unique<RealWindow>(std::vector<std::string>{pty.Path()});
        ASSERT_TRUE(w->frame->StartWorker());
        w->Open();
        ASSERT_TRUE(w->frame->Dialogue().Port().IsOpen());
        // A job waits for an answer, so every chunk is logged as well as stored.
        w->Click("GetVer");
        pty.Start();
        // Waits for more than 20 recorded chunks, so the window is closed with the flood already
        // flowing through it and not before it starts.
        ASSERT_TRUE(PumpUntil([&] { return w->record.serialChunks.size() > 20; }));
        // Deliveries are under way while the window goes: some queued, one perhaps blocked.
        w.reset();
        EXPECT_GT(pty.Written(), 0);
        // Stopped only after the window is gone: stopping earlier would end the flood that the
        // destruction has to withstand.
        pty.Stop();
    }
}

}  // namespace
