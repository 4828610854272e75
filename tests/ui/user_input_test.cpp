// The real window driven as the technician drives it, with the mouse and the keyboard on its
// real widgets, against the terminal simulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialogue/job.h"
#include "platform/ini_file.h"
#include "settings/message_catalogue.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

// A field the simulated terminal's work mode and device type show, so that "Save" writes it.
constexpr const char* SHOWN_FIELD = "LORA ID";

class ByHand : public WindowOnSimulator {
protected:
    QWidget* Widget(const std::string& name) {
        dui::Control* control = w_->Find(name);
        return control != nullptr ? static_cast<QWidget*>(control->GetWidget()) : nullptr;
    }
    void Click(const std::string& name) {
        QWidget* widget = Widget(name);
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // A mouse click on a command button, then the wait until the worker is idle again.
    bool ClickByHandAndWait(const std::string& name) {
        const int before = w_->record.IdleAnnouncements();
        Click(name);
        return w_->WaitUntilIdleAfter(before);
    }
    int Sent(const std::string& command) { return CountOf(sim_->Received(), command); }
    // The write of `value` into the shown field, as the terminal receives it.
    std::string WriteOf(const std::string& value) {
        return w_->frame->Dialogue().Table().findRow(SHOWN_FIELD)->command + "=" + value;
    }
    std::string Text(std::string_view section, std::string_view key) {
        return w_->Text(section, key);
    }
    // The widget the focus goes to with Tab (or Shift+Tab) from `from`.
    static QWidget* NextFocusable(QWidget* from, bool forward) {
        QWidget* widget = from;
        do {
            widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain();
        } while (widget != from && !((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                                     widget->isEnabled() && widget->isVisible()));
        return widget;
    }
};

TEST_F(ByHand, ACommandButtonPressedByHandPutsNoNetModeQueryOnTheLine) {
    StartInSettingsMode();
    ShowAndActivate();
    struct Case {
        const char* button;
        bool space;  // pressed with Space instead of the mouse
        const char* sent;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"Load", false, "AT+SHOW", {}},
        {"GetVer", false, "At+VER", {}},
        {"CSQ", false, "At+CSQ", {}},
        {"CPIN", false, "At+CPIN?", {}},
        {"SetTime", false, "AT+EXCCLK=", {}},
        {"Save", false, "=4321", [this] { w_->Find(SHOWN_FIELD)->SetText("4321"); }},
        {"Load", true, "AT+SHOW", {}},
    };
    QWidget* netMode = Widget("FINDNETMODE");
    ASSERT_NE(netMode, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.space ? " with Space" : " with the mouse"));
        if (c.prepare) {
            c.prepare();
        }
        const int sentBefore = Sent(c.sent);
        const int before = w_->record.IdleAnnouncements();
        QWidget* button = Widget(c.button);
        ASSERT_NE(button, nullptr);
        if (c.space) {
            button->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(w_->WaitUntilIdleAfter(before));
        EXPECT_EQ(Sent(c.sent), sentBefore + 1);
        // The buttons were disabled for the job, and the toolkit passed the focus on to the
        // net-mode field: the technician did not ask for the net mode.
        EXPECT_TRUE(netMode->hasFocus());
        EXPECT_EQ(Sent("AT+FINDNETMODE"), 0);
        EXPECT_EQ(w_->LogText().find(Worker("OutTime")), std::string::npos);
    }
    // The field holds the focus it was handed; a click into it is the technician asking.
    const int idle = w_->record.IdleAnnouncements();
    QTest::mouseClick(netMode, Qt::LeftButton);
    ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
    EXPECT_EQ(Sent("AT+FINDNETMODE"), 1);
}

TEST_F(ByHand, TheTechnicianFocusingTheNetModeFieldAsksForIt) {
    StartInSettingsMode();
    ShowAndActivate();
    QWidget* netMode = Widget("FINDNETMODE");
    ASSERT_NE(netMode, nullptr);
    QWidget* before = NextFocusable(netMode, false);
    QWidget* after = NextFocusable(netMode, true);
    ASSERT_NE(before, netMode);
    ASSERT_NE(after, netMode);
    struct Case {
        const char* what;
        QWidget* from;  // where the program puts the focus first; that asks nothing
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a click into the field", before, [&] { QTest::mouseClick(netMode, Qt::LeftButton); }},
        {"Tab onto it", before, [&] { QTest::keyClick(before, Qt::Key_Tab); }},
        {"Shift+Tab onto it", after,
         [&] { QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier); }},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.from->setFocus(Qt::OtherFocusReason);
        const int idle = w_->record.IdleAnnouncements();
        c.act();
        EXPECT_TRUE(netMode->hasFocus());
        ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
        EXPECT_EQ(Sent("AT+FINDNETMODE"), ++asked);
        EXPECT_EQ(w_->Find("FINDNETMODE")->GetText(), "LTE");
    }
    // The program putting the focus there asks nothing.
    before->setFocus(Qt::OtherFocusReason);
    netMode->setFocus(Qt::OtherFocusReason);
    RunPending();
    EXPECT_EQ(w_->frame->Dialogue().Queue().Size(), 0U);
}

TEST_F(ByHand, SaveWithNothingChangedSaysSoAndSendsNothing) {
    StartInSettingsMode();
    ShowAndActivate();
    const std::string nothing = Text("Save", "NothingChanged");
    ASSERT_FALSE(nothing.empty());
    // Before the terminal has been read, the form has nothing to compare with.
    Click("Save");
    ASSERT_TRUE(LogHas(Text("Save", "LoadFirst")));
    EXPECT_EQ(CountOf(w_->LogText(), nothing), 0);

    ASSERT_TRUE(ClickByHandAndWait("Load"));
    const std::string received = sim_->Received();
    Click("Save");
    ASSERT_TRUE(LogHas(nothing));
    EXPECT_EQ(w_->frame->Dialogue().Queue().Size(), 0U);
    // A change is written, and then there is nothing to say.
    w_->Find(SHOWN_FIELD)->SetText("4321");
    ASSERT_TRUE(ClickByHandAndWait("Save"));
    EXPECT_EQ(m3qtest::WritesIn(sim_->Received(), received.size()),
              std::vector<std::string>{WriteOf("4321")});
    EXPECT_EQ(CountOf(w_->LogText(), nothing), 1);
}

TEST_F(ByHand, LoadingAFileWithoutASettingsListingSaysSoAndChangesNothing) {
    StartInSettingsMode();
    ShowAndActivate();
    ASSERT_TRUE(ClickByHandAndWait("Load"));
    const std::string terminalValue = w_->frame->Dialogue().Table().findRow(SHOWN_FIELD)->value;
    w_->Find(SHOWN_FIELD)->SetText("4321");
    TempDir files("m3q-load");
    const std::string path = files.File("notes.cfg");
    {
        std::ofstream out(path, std::ios::binary);
        out << "Shopping list\r\nOK\r\n";
    }
    const int readouts = Sent("AT+SHOW");
    w_->dialogs.fileAnswers = {path};
    Click("LoadFromFile");
    ASSERT_TRUE(LogHas(Text("onLoadFrommFile", "NoListing")));
    EXPECT_EQ(w_->Find(SHOWN_FIELD)->GetText(), "4321");
    EXPECT_EQ(w_->frame->Dialogue().Table().findRow(SHOWN_FIELD)->value, terminalValue);
    // No load readout was queued: the next one on the line is the "Load" clicked now.
    ASSERT_TRUE(ClickByHandAndWait("Load"));
    EXPECT_EQ(Sent("AT+SHOW"), readouts + 1);
    EXPECT_TRUE(m3qtest::WritesIn(sim_->Received()).empty());
}

TEST_F(ByHand, FactoryResetAsksFirstAndNoSendsNothing) {
    StartInSettingsMode();
    ShowAndActivate();
    const std::string question = Text("RestoreFactory", "Confirm");
    ASSERT_FALSE(question.empty());
    w_->dialogs.questionAnswers = {false};
    Click("RestoreFactory");
    ASSERT_TRUE(PumpUntil([&] { return w_->dialogs.questions.size() == 1; }));
    EXPECT_EQ(w_->dialogs.questions[0].text, question);
    EXPECT_TRUE(w_->dialogs.questions[0].hadOwner);
    // Nothing was queued: the next command on the line is the one clicked now.
    ASSERT_TRUE(ClickByHandAndWait("GetVer"));
    EXPECT_EQ(Sent("AT+FACTORY"), 0);

    w_->dialogs.questionAnswers = {true};
    ASSERT_TRUE(ClickByHandAndWait("RestoreFactory"));
    EXPECT_EQ(w_->dialogs.questions.size(), 2U);
    EXPECT_EQ(Sent("AT+FACTORY"), 1);
    EXPECT_TRUE(LogHas(Worker("FactorySuccess")));
}

class FactoryResetInEachLanguage : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Skins, FactoryResetInEachLanguage, testing::Values("en", "zh"));

TEST_P(FactoryResetInEachLanguage, AsksInTheWindowsLanguage) {
    const std::string skin = m3qtest::SkinFolder(GetParam());
    if (!std::filesystem::exists(skin + "/skin.xml")) {
        GTEST_SKIP() << "no generated skin in " << skin;
    }
    TempDir programFolder;
    dui::RecordingDialogService dialogs;
    dui::PaintManager::SetResourcePath(skin);
    CM3Q27FrameWnd frame(FrameOptions{programFolder.Folder(), skin + "/Language.ini", {}}, dialogs);
    frame.SetLanguage(GetParam() == "zh" ? 1 : 0);
    frame.Create("M3Q27Frame", 1400, 800);
    frame.CenterAndShow();
    RunPending();
    // Settings mode, idle: the command is usable.
    frame.SendMessage(UM_DEVICE_STATE, 1, 0);
    auto* button =
        static_cast<QWidget*>(frame.PaintManager().FindControl("RestoreFactory")->GetWidget());
    ASSERT_TRUE(button->isEnabled());
    const MessageCatalogue catalogue(skin + "/Language.ini");
    const std::string question = catalogue.LangText("RestoreFactory", "Confirm");
    ASSERT_FALSE(question.empty());
    for (const bool yes : {false, true}) {
        dialogs.questionAnswers = {yes};
        QTest::mouseClick(button, Qt::LeftButton);
        RunPending();
        ASSERT_EQ(dialogs.questions.size(), yes ? 2U : 1U);
        EXPECT_EQ(dialogs.questions.back().text, question);
        std::vector<Job> jobs;
        for (Job job; frame.Dialogue().Queue().PopJob(job);) {
            jobs.push_back(job);
        }
        EXPECT_EQ(jobs, yes ? std::vector<Job>{MakeJob(JOB_FACTORY, COMMAND_FACTORY)}
                            : std::vector<Job>{});
    }
    frame.Shutdown();
}

TEST_F(ByHand, ALanguageSwitchWithUnsavedEditsAsksBeforeDroppingThem) {
    struct Restart {
        std::string storedLanguage;
    };
    std::vector<Restart> restarts;
    const auto startRecordingRestarts = [&] {
        StartInSettingsMode();
        w_->frame->SetRestarter([&](const std::string&, const std::vector<std::string>&) {
            restarts.push_back({ReadProfileString(w_->programFolder.Folder() + "config.ini", "Set",
                                                  "Language", "", 20)});
            return true;
        });
        ShowAndActivate();
        ASSERT_TRUE(ClickByHandAndWait("Load"));
    };
    // The technician picks the other language with the keyboard.
    const auto chooseOtherLanguage = [&] {
        QWidget* list = Widget("Language");
        ASSERT_NE(list, nullptr);
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        RunPending();
    };
    dui::Combo* list = nullptr;

    startRecordingRestarts();
    list = w_->Find("Language")->AsCombo();
    ASSERT_EQ(list->GetCurSel(), 0);
    w_->Find(SHOWN_FIELD)->SetText("4321");
    w_->dialogs.questionAnswers = {false};
    chooseOtherLanguage();
    ASSERT_TRUE(PumpUntil([&] { return w_->dialogs.questions.size() == 1; }));
    RunPending();
    EXPECT_EQ(w_->dialogs.questions[0].text, Text("SwitchLanguage", "DropEdits"));
    EXPECT_EQ(w_->dialogs.questions.size(), 1U) << "the list set back asks nothing";
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_TRUE(restarts.empty());
    EXPECT_FALSE(w_->frame->QuitRequested());
    EXPECT_EQ(
        ReadProfileString(w_->programFolder.Folder() + "config.ini", "Set", "Language", "none", 20),
        "none");
    EXPECT_EQ(w_->Find(SHOWN_FIELD)->GetText(), "4321");

    w_->dialogs.questionAnswers = {true};
    chooseOtherLanguage();
    ASSERT_TRUE(PumpUntil([&] { return !restarts.empty(); }));
    EXPECT_EQ(w_->dialogs.questions.size(), 2U);
    EXPECT_EQ(restarts[0].storedLanguage, "1");

    // Without edits nothing is asked.
    restarts.clear();
    startRecordingRestarts();
    chooseOtherLanguage();
    ASSERT_TRUE(PumpUntil([&] { return !restarts.empty(); }));
    EXPECT_TRUE(w_->dialogs.questions.empty());
}

}  // namespace

namespace {

// The keyboard path of a technician without a mouse: real key events to whatever holds the
// focus, as the window manager delivers them.
class Keyboard : public ByHand {
protected:
    static QWidget* Holder() { return QApplication::focusWidget(); }
    static std::string NameOf(const QWidget* widget) {
        return widget != nullptr ? widget->objectName().toStdString() : std::string("(none)");
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* holder = Holder();
        ASSERT_NE(holder, nullptr) << "nothing holds the keyboard";
        QTest::keyClick(holder, static_cast<Qt::Key>(key), modifiers);
        RunPending();
    }
    std::string SelectedPage() {
        for (const char* name : {"WorkMode", "Server", "Serial", "IO", "Wireless", "Global",
                                 "Equiment", "Lora", "Zigbee", "GPS", "Operation"}) {
            if (dui::Option* tab = w_->Find(name)->AsOption();
                tab != nullptr && tab->IsSelected()) {
                return name;
            }
        }
        return {};
    }
    int ShownPageIndex() {
        auto* pages = dynamic_cast<dui::TabLayout*>(w_->Find("switch"));
        return pages != nullptr ? pages->GetCurSel() : -2;
    }
};

TEST_F(Keyboard, TheWindowStartsOnThePortSelectorAndSpaceThereNeverHidesIt) {
    // As the program starts: no port open yet.
    Start();
    ShowAndActivate();
    auto* top = static_cast<QWidget*>(w_->frame->Host()->GetWidget());
    EXPECT_EQ(Holder(), Widget("SerialPort")) << "the keyboard is at " << NameOf(Holder());
    Press(Qt::Key_Space);
    EXPECT_TRUE(top->isVisible());
    EXPECT_FALSE(top->isMinimized());
    // Space opened the port list; Escape closes it and the selector keeps the keyboard.
    Press(Qt::Key_Escape);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(Holder(), Widget("SerialPort")) << NameOf(Holder());
}

TEST_F(Keyboard, TabGoesThroughThePortBarAndOneStopOfThePageTabsToTheFirstField) {
    Start();
    ShowAndActivate();
    ASSERT_EQ(Holder(), Widget("SerialPort"));
    std::vector<std::string> visited;
    for (int presses = 0; presses < 12 && NameOf(Holder()) != "Protocolmodel"; ++presses) {
        Press(Qt::Key_Tab);
        visited.push_back(NameOf(Holder()));
    }
    std::string path;
    for (const std::string& name : visited) {
        path += name + " ";
    }
    ASSERT_EQ(visited.empty() ? "" : visited.back(), "Protocolmodel") << path;
    EXPECT_LE(visited.size(), 8U) << path;
    for (const char* passedOver :
         {"minbtn", "maxbtn", "closebtn", "TabLeft", "TabRight", "Server", "Serial", "Operation"}) {
        EXPECT_EQ(std::count(visited.begin(), visited.end(), passedOver), 0) << passedOver;
    }
    EXPECT_EQ(std::count(visited.begin(), visited.end(), "WorkMode"), 1) << path;
    for (const char* portBar : {"BaudRate1", "Checkcode", "Open"}) {
        EXPECT_EQ(std::count(visited.begin(), visited.end(), portBar), 1) << portBar;
    }
}

TEST_F(Keyboard, CtrlTabCtrlPageKeysAndTheArrowsOnATabChangeThePage) {
    StartInSettingsMode();
    ShowAndActivate();
    ASSERT_EQ(SelectedPage(), "WorkMode");
    const int first = ShownPageIndex();
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* page;
    };
    const std::vector<Step> steps = {
        {Qt::Key_Tab, Qt::ControlModifier, "Server"},
        {Qt::Key_PageDown, Qt::ControlModifier, "Serial"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Server"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "WorkMode"},
    };
    for (const Step& step : steps) {
        Press(step.key, step.modifiers);
        EXPECT_EQ(SelectedPage(), step.page);
    }
    EXPECT_EQ(ShownPageIndex(), first) << "the page shown follows the tab";
    // Backwards from the first tab is the last one the terminal's device type shows.
    Press(Qt::Key_PageUp, Qt::ControlModifier);
    const std::string last = SelectedPage();
    EXPECT_NE(last, "WorkMode");
    EXPECT_TRUE(w_->Find(last)->IsVisible()) << last;
    EXPECT_NE(ShownPageIndex(), first);
    Press(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(SelectedPage(), "WorkMode");

    // On the tab itself the arrows move along the tabs and take the keyboard with them.
    Widget("WorkMode")->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Right);
    EXPECT_EQ(SelectedPage(), "Server");
    EXPECT_EQ(Holder(), Widget("Server"));
    Press(Qt::Key_Left);
    EXPECT_EQ(SelectedPage(), "WorkMode");
    EXPECT_EQ(Holder(), Widget("WorkMode"));
}

TEST_F(Keyboard, AltAndTheUnderlinedLetterPressTheMainButtons) {
    StartInSettingsMode();
    ShowAndActivate();
    // Each language shows the letter: in the text, or after it in brackets.
    EXPECT_EQ(static_cast<QPushButton*>(Widget("Load"))->text().toStdString(), "&Load");
    EXPECT_EQ(w_->Find("Load")->GetText(), "Load") << "the text itself has no mark";
    const int sent = Sent("AT+SHOW");
    const int before = w_->record.IdleAnnouncements();
    Press(Qt::Key_L, Qt::AltModifier);
    ASSERT_TRUE(w_->WaitUntilIdleAfter(before));
    EXPECT_EQ(Sent("AT+SHOW"), sent + 1);
    // The key combination of the skin still works beside the letter.
    const int again = w_->record.IdleAnnouncements();
    Press(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(w_->WaitUntilIdleAfter(again));
    EXPECT_EQ(Sent("AT+SHOW"), sent + 2);
}

TEST_F(Keyboard, TheHolderOfTheKeyboardShowsAMark) {
    StartInSettingsMode();
    ShowAndActivate();
    QWidget* load = Widget("Load");
    ASSERT_NE(load, nullptr);
    Widget("Save")->setFocus(Qt::TabFocusReason);
    RunPending();
    const QImage without = load->grab().toImage();
    load->setFocus(Qt::TabFocusReason);
    RunPending();
    ASSERT_TRUE(load->hasFocus());
    const QImage with = load->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    const QRgb highlight = load->palette().color(QPalette::Highlight).rgb();
    EXPECT_NE(with, without);
    EXPECT_EQ(with.pixel(1, with.height() / 2), highlight);
    EXPECT_NE(without.pixel(1, without.height() / 2), highlight);
}

// Every channel switch of the skin turns over when clicked, network to GPS among them.
TEST_F(ByHand, EachChannelSwitchTurnsOverWhenClicked) {
    Start();
    for (const char* name : {"GPS2COM", "COM2GPS", "GPS2GPRS", "GPRS2GPS", "Lora2COM", "GPRS2Lora",
                             "Zigbee2COM", "GPRS2Zigbee"}) {
        dui::Control* control = w_->Find(name);
        ASSERT_NE(control, nullptr) << name;
        const std::string before = control->GetBkImage();
        w_->Click(name);
        EXPECT_NE(control->GetBkImage(), before) << name;
        w_->Click(name);
        EXPECT_EQ(control->GetBkImage(), before) << name;
    }
}

// Just after a message box the window may not be active yet: the click into the net-mode
// field activates it and is the technician asking, the first time as every time.
TEST_F(ByHand, TheFirstClickIntoTheNetModeFieldOfAnInactiveWindowAsksForIt) {
    StartInSettingsMode();
    ShowAndActivate();
    QWidget* netMode = Widget("FINDNETMODE");
    ASSERT_NE(netMode, nullptr);
    auto* top = static_cast<QWidget*>(w_->frame->Host()->GetWidget());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Another window has the keyboard, as a message box has until it closes.
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_FALSE(top->isActiveWindow());
        const int idle = w_->record.IdleAnnouncements();
        QTest::mouseClick(netMode, Qt::LeftButton);
        other.close();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
        EXPECT_EQ(Sent("AT+FINDNETMODE"), round);
        // The technician goes on elsewhere before coming back.
        Widget("Load")->setFocus(Qt::MouseFocusReason);
        RunPending();
    }
}

// The title the desktop shows in its task list: the program's name in the window's language,
// and the port while one is open.
TEST_F(ByHand, TheWindowsTitleIsTheProgramsNameAndTheOpenPort) {
    Start();
    const std::string name = w_->Find("title")->GetText();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(w_->frame->Host()->GetTitle(), name);
    ASSERT_TRUE(w_->OpenIntoSettingsMode());
    RunPending();
    EXPECT_EQ(w_->frame->Host()->GetTitle(), name + " \xE2\x80\x94 " + sim_->Path());
    w_->Click("Open");  // now "Close"
    ASSERT_TRUE(PumpUntil([&] { return w_->frame->Host()->GetTitle() == name; }))
        << w_->frame->Host()->GetTitle();
}

}  // namespace
