#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dui/control.h"
#include "platform/dui/host_window.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "tests/ui/ui_test_support.h"
#include "ui/static_texts.h"

namespace {

TEST(FrameWindow, CreationInitialisesTheControls) {
    WindowFixture w;
    EXPECT_EQ(w.frame->Pages().size(), 11u);
    EXPECT_EQ(w.frame->Dialogue().Table().Size(), 163u);
    EXPECT_EQ(w.frame->Dialogue().WaitFactor(), 1);
    EXPECT_FALSE(w.frame->Dialogue().IsLoggedIn());
    EXPECT_EQ(w.Find("richedit")->AsRichEdit()->GetLineLimit(), 100000);
    EXPECT_EQ(w.Find("switch")->AsTabLayout()->GetCurSel(), 0);
    EXPECT_TRUE(w.Find("WorkMode")->AsOption()->IsSelected());
    EXPECT_TRUE(w.frame->IsTimerRunning(TIMER_INIT));
    EXPECT_EQ(w.frame->TimerPeriod(TIMER_INIT), 100);
    // The posted start-up state: port closed, device commands off, port settings on.
    EXPECT_FALSE(w.Find("Load")->IsEnabled());
    EXPECT_FALSE(w.Find("Login")->IsEnabled());
    EXPECT_TRUE(w.Find("SerialPort")->IsEnabled());
    EXPECT_EQ(w.Find("DeviceState")->GetText(), "Not in settings mode");
}

TEST(FrameWindow, TheFirstInitTickLoadsTheStaticTextsOnce) {
    WindowFixture w(/*ports=*/{}, /*language=*/1);
    int hooks = 0;
    // The hook must be set before the tick, as it is called once the texts are loaded.
    w.frame->SetAfterStaticTexts([&hooks] { ++hooks; });
    // The tick is sent directly, so the test need not wait for the 100 ms period. The handler
    // stops the timer, which is what limits the loading to one run.
    w.frame->SendMessage(WM_TIMER, TIMER_INIT, 0);
    EXPECT_FALSE(w.frame->IsTimerRunning(TIMER_INIT));
    EXPECT_EQ(w.Find("Ver")->GetText(), "M3Q27配置工具 1.4.5");
    EXPECT_EQ(hooks, 1);
}

TEST(FrameWindow, PrivateMessagesAreRoutedByNumber) {
    WindowFixture w;
    char* entry = new char[4]{'l', 'o', 'g', '\0'};
    w.frame->PostMessage(UM_LOG, reinterpret_cast<WParam>(entry), 3);
    w.frame->PostMessage(UM_DEVICE_STATE, 1, 0);
    RunPending();
    EXPECT_EQ(w.LogText(), "log");
    EXPECT_TRUE(w.frame->Dialogue().IsLoggedIn());
    EXPECT_TRUE(w.Find("Load")->IsEnabled());
    EXPECT_EQ(w.Find("DeviceState")->GetText(), "In settings mode");
    EXPECT_FALSE(w.Find("helpGroupBox")->IsVisible());

    // The unused number and the handlers still to come change nothing.
    for (unsigned msg :
         {WM_USER + 1102, WM_USER + 1103, UM_SERIAL_RX, UM_LAYOUT, UM_SAVE_FILE, UM_LOAD_FILE}) {
        EXPECT_EQ(w.frame->SendMessage(msg, 0, 0), 0) << msg;
    }
    RunPending();
    EXPECT_EQ(w.LogText(), "log");
    EXPECT_TRUE(w.frame->Dialogue().IsLoggedIn());
    EXPECT_FALSE(w.frame->QuitRequested());
    EXPECT_TRUE(w.restarts.empty());
}

// The first two fields are the parameters of UM_DEVICE_STATE, and the rest is what the window must
// show afterwards.
struct DeviceStateCase {
    WParam state;
    LParam set;
    bool load;
    bool login;
    bool serialPort;
    bool loggedIn;
};

class DeviceState : public testing::TestWithParam<DeviceStateCase> {};

// After the preparation Load is on, Login and SerialPort are off and the dialogue is logged in. An
// expected value that differs from this was switched by the message; an equal one was either left
// alone or set to the same.
TEST_P(DeviceState, EachSetSwitchesItsControls) {
    const DeviceStateCase& c = GetParam();
    WindowFixture w;
    // A known mixed start: commands on, Login off, port settings off, logged in.
    w.frame->SendMessage(UM_DEVICE_STATE, 1, 0);
    w.Find("SerialPort")->SetEnabled(false);
    w.frame->SendMessage(UM_DEVICE_STATE, c.state, c.set);
    EXPECT_EQ(w.Find("Load")->IsEnabled(), c.load);
    EXPECT_EQ(w.Find("Login")->IsEnabled(), c.login);
    EXPECT_EQ(w.Find("SerialPort")->IsEnabled(), c.serialPort);
    EXPECT_EQ(w.frame->Dialogue().IsLoggedIn(), c.loggedIn);
}

// Read each row against the start on, off, off, logged in. With set 3, state 1 turns Login on and
// state 0 turns the port settings on, while the rest stays. Set 4 with state 0 equals the start in
// all four values, so nothing changes.
INSTANTIATE_TEST_SUITE_P(Sets, DeviceState,
                         testing::Values(DeviceStateCase{0, 0, false, true, false, false},
                                         DeviceStateCase{1, 1, true, true, false, true},
                                         DeviceStateCase{0, 1, false, false, true, false},
                                         DeviceStateCase{2, 2, false, false, false, true},
                                         DeviceStateCase{1, 3, true, true, false, true},
                                         DeviceStateCase{0, 3, true, false, true, true},
                                         DeviceStateCase{0, 4, true, false, false, true}));

TEST(FrameWindow, CaptionButtonsMinimiseMaximiseRestoreAndQuit) {
    WindowFixture w;
    // The window is shown first, because the following steps ask the host for its maximised and
    // minimised state.
    w.frame->CenterAndShow();
    RunPending();
    dui::HostWindow* host = w.frame->Host();

    // The two buttons replace each other: just one of maxbtn and restorebtn is visible, depending
    // on the state of the host. RunPending lets the change of state reach the window before the
    // buttons are checked.
    w.Click("maxbtn");
    RunPending();
    EXPECT_TRUE(host->IsMaximized());
    EXPECT_FALSE(w.Find("maxbtn")->IsVisible());
    EXPECT_TRUE(w.Find("restorebtn")->IsVisible());

    w.Click("restorebtn");
    RunPending();
    EXPECT_FALSE(host->IsMaximized());
    EXPECT_TRUE(w.Find("maxbtn")->IsVisible());
    EXPECT_FALSE(w.Find("restorebtn")->IsVisible());

    w.Click("minbtn");
    RunPending();
    EXPECT_TRUE(host->IsMinimized());
    EXPECT_FALSE(w.frame->QuitRequested());

    // Closing is checked without RunPending, since the click itself must request the end. It also
    // has to work while the window is minimised.
    w.Click("closebtn");
    EXPECT_TRUE(w.frame->QuitRequested());
}

TEST(FrameWindow, DoubleClickInTheCaptionMaximisesAndRestores) {
    WindowFixture w;
    w.frame->CenterAndShow();
    RunPending();
    // The double click is delivered through the event interface of the host window, so no real
    // mouse input is needed. The same call maximises or restores, depending on the current state.
    dui::HostWindowEvents& events = *w.frame;
    events.OnCaptionDoubleClick();
    RunPending();
    EXPECT_TRUE(w.frame->Host()->IsMaximized());
    EXPECT_TRUE(w.Find("restorebtn")->IsVisible());
    events.OnCaptionDoubleClick();
    RunPending();
    EXPECT_FALSE(w.frame->Host()->IsMaximized());
    EXPECT_TRUE(w.Find("maxbtn")->IsVisible());
}

TEST(FrameWindow, SystemCloseAndOutsideCloseEndTheLoop) {
    // Every way gets a fresh window, because a request to quit made by one of them would hide a
    // failure of the next.
    for (int way = 0; way < 3; ++way) {
        WindowFixture w;
        if (way == 0) {
            w.frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (way == 1) {
            w.frame->SendMessage(WM_CLOSE, 0, 0);
        } else {
            static_cast<dui::HostWindowEvents&>(*w.frame).OnSystemClose();
        }
        EXPECT_TRUE(w.frame->QuitRequested()) << way;
        EXPECT_NE(w.frame->Host(), nullptr) << "the window is released after the loop";
    }
}

TEST(FrameWindow, HitTestDragsByLabelsAndEmptySpaceButClicksButtonsAndTexts) {
    WindowFixture w;
    w.frame->CenterAndShow();
    RunPending();
    struct Probe {
        int x;
        int y;
        dui::HitTestResult expected;
        const char* where;
    };
    using dui::HitTestResult;
    const int closeX = w.frame->Host()->GetWidth() - 20;
    const Probe probes[] = {
        {10, 10, HitTestResult::CAPTION, "title label"},
        {350, 20, HitTestResult::CLIENT, "text control"},
        {500, 20, HitTestResult::CAPTION, "empty caption space"},
        {closeX, 20, HitTestResult::CLIENT, "close button"},
        {10, 50, HitTestResult::CLIENT, "below the caption band"},
        {-5, 10, HitTestResult::CLIENT, "left of the window"},
        {0, 10, HitTestResult::LEFT, "its left edge"},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(w.frame->Host()->HitTest(p.x, p.y), p.expected) << p.where;
    }
}

TEST(FrameWindow, ClearEmptiesTheLog) {
    WindowFixture w;
    w.frame->Log().AppendLog("something");
    w.Click("Clear");
    EXPECT_EQ(w.LogText(), "");
}

TEST(FrameWindow, SelectedOptionSelectsTheTabWhoseNameContainsIt) {
    WindowFixture w;
    struct Case {
        const char* option;
        int page;
    };
    // The option name is looked for inside the tab names, so "Server" finds "ServerTab" and
    // selects page 1. "WorkMode" comes last because page 0 is already selected at the start and
    // would prove nothing as the first case.
    for (const Case& c :
         {Case{"Server", 1}, Case{"Operation", 10}, Case{"IO", 3}, Case{"WorkMode", 0}}) {
        w.Notify("selectchanged", c.option);
        EXPECT_EQ(w.Find("switch")->AsTabLayout()->GetCurSel(), c.page) << c.option;
    }
    // An option that no tab name contains changes nothing.
    w.Notify("selectchanged", "Server");
    // Page 1 is selected beforehand, so that an unchanged selection can be told from a fall back
    // to page 0.
    w.Notify("selectchanged", "Open");
    EXPECT_EQ(w.Find("switch")->AsTabLayout()->GetCurSel(), 1);
}

TEST(FrameWindow, TabButtonsPageTheStrip) {
    WindowFixture w;
    // Paging to the right takes the first tab out of view and leaves the second one visible;
    // paging to the left brings the first one back.
    w.Click("TabRight");
    EXPECT_FALSE(w.Find("WorkModeTab")->IsVisible());
    EXPECT_TRUE(w.Find("ServerTab")->IsVisible());
    w.Click("TabLeft");
    EXPECT_TRUE(w.Find("WorkModeTab")->IsVisible());
}

TEST(FrameWindow, CustomPageElementsOfTheSkinBecomePages) {
    WindowFixture w;
    EXPECT_NE(w.Find("WorkModePage"), nullptr);
    EXPECT_NE(w.Find("SerialPage"), nullptr);
    EXPECT_EQ(w.Find("switch")->AsContainer()->GetCount(), 11);
}

TEST(LanguageSwitch, TheActiveLanguageWritesNothingAndDoesNotRestart) {
    WindowFixture w;
    // The notification arrives although the selection has not changed. The missing config.ini
    // shows that the language was compared before anything was stored.
    w.Notify("itemselect", "Language");
    RunPending();
    EXPECT_TRUE(w.restarts.empty());
    EXPECT_FALSE(w.frame->QuitRequested());
    EXPECT_FALSE(std::filesystem::exists(w.skin.ProgramFolder() + "config.ini"));
}

TEST(LanguageSwitch, TheSkinsOwnSelectionAtStartDoesNotSwitch) {
    // The stored value 2 also means Chinese; the list's selection from the skin is not a choice.
    WindowFixture w({}, 2);
    w.frame->CenterAndShow();
    // Selections made while the skin was loaded may still be queued as notifications. They are
    // delivered here, so a switch caused by them would show below.
    RunPending();
    EXPECT_TRUE(w.restarts.empty());
    EXPECT_FALSE(w.frame->QuitRequested());
}

TEST(LanguageSwitch, AnotherLanguageIsStoredBeforeTheSameProgramStartsAgain) {
    // One port name contains a space. It must reach the new instance as a single argument, which
    // the comparison of the argument list checks.
    WindowFixture w({"/dev/pts/77", "/dev/my port"});
    w.frame->CenterAndShow();
    // The list reports the new selection itself; a second report changes nothing more.
    ASSERT_TRUE(w.Find("Language")->AsCombo()->SelectItem(1));
    RunPending();
    w.Notify("itemselect", "Language");
    RunPending();
    // One restart after two reports means the second was ignored. The language is taken from the
    // record of the restart and not read from the file afterwards, so the check covers the order:
    // store first, then start.
    ASSERT_EQ(w.restarts.size(), 1u);
    EXPECT_EQ(w.restarts[0].storedLanguage, "1");
    EXPECT_EQ(w.restarts[0].path, ExecutablePath());
    const std::vector<std::string> args{"--port", "/dev/pts/77", "--port", "/dev/my port"};
    EXPECT_EQ(w.restarts[0].args, args);
    // After a successful restart the old window disappears and its loop ends, so that two
    // instances do not stay side by side.
    EXPECT_FALSE(w.frame->Host()->IsVisible());
    EXPECT_TRUE(w.frame->QuitRequested());
}

TEST(LanguageSwitch, WithoutALanguageListNothingHappens) {
    SkinFolder skin;
    skin.Write("skin.xml", R"(<Window><VerticalLayout/></Window>)");
    // The resource path has to be set before Create, which builds the controls from the skin found
    // there. This skin has no control named "Language".
    dui::PaintManager::SetResourcePath(skin.SkinPath());
    dui::RecordingDialogService dialogs;
    CM3Q27FrameWnd frame(FrameOptions{skin.ProgramFolder(), skin.CataloguePath(), {}}, dialogs);
    frame.Create("M3Q27Frame", 1400, 800);
    // The result 0 belongs to the case without a list. When a list exists but the switch fails,
    // the tests below expect 1.
    EXPECT_EQ(frame.SwitchLanguage(), 0);
    EXPECT_FALSE(frame.QuitRequested());
}

TEST(LanguageSwitch, AnUnwritableSettingsFileIsLoggedAndTheProgramStays) {
    // The fixture only lends its skin and its text catalogue. The frame under test is the second
    // one, whose program folder does not exist, so the settings file cannot be created.
    WindowFixture w;
    dui::RecordingDialogService dialogs;
    CM3Q27FrameWnd frame(
        FrameOptions{w.skin.ProgramFolder() + "missing/folder/", w.skin.CataloguePath(), {}},
        dialogs);
    bool restarted = false;
    // The restarter would report success. If it were called in spite of the failed write, the flag
    // and the request to quit would both show it.
    frame.SetRestarter([&restarted](const std::string&, const std::vector<std::string>&) {
        restarted = true;
        return true;
    });
    frame.Create("M3Q27Frame", 1400, 800);
    frame.PaintManager().FindControl("Language")->AsCombo()->SelectItem(1);
    // Storing comes before restarting, so the failed write ends the switch: the message goes to
    // the log and the window keeps running.
    EXPECT_EQ(frame.SwitchLanguage(), 1);
    EXPECT_FALSE(restarted);
    EXPECT_FALSE(frame.QuitRequested());
    EXPECT_NE(
        frame.PaintManager().FindControl("richedit")->GetText().find("Cannot store the language"),
        std::string::npos);
}

TEST(LanguageSwitch, AFailedRestartKeepsTheOldInstanceRunning) {
    WindowFixture w;
    w.frame->CenterAndShow();
    // The replacement reports that no new instance was started. The old window must then stay
    // visible, since hiding it would leave the user with no program at all.
    w.frame->SetRestarter(
        [](const std::string&, const std::vector<std::string>&) { return false; });
    w.Find("Language")->AsCombo()->SelectItem(1);
    EXPECT_EQ(w.frame->SwitchLanguage(), 1);
    EXPECT_FALSE(w.frame->QuitRequested());
    EXPECT_TRUE(w.frame->Host()->IsVisible());
    EXPECT_NE(w.LogText().find("cannot be restarted"), std::string::npos);
}

TEST(FrameWindow, ShutdownStopsTheWorkerAndDropsLaterChunks) {
    WindowFixture w;
    ASSERT_TRUE(w.frame->StartWorker());
    // Shutdown asks the worker to stop and also sets the answer event. A worker that is waiting
    // for an answer would otherwise notice the request only when its wait ends.
    w.frame->Shutdown();
    EXPECT_TRUE(w.frame->Dialogue().Worker().StopRequested());
    EXPECT_TRUE(w.frame->Dialogue().Receive().answerEvent.IsSet());
    // A delivery that was already under way when the window began to close changes nothing.
    const std::string chunk = "AT+LIST";
    w.frame->SendMessage(UM_SERIAL_RX, reinterpret_cast<WParam>(chunk.data()),
                         static_cast<LParam>(chunk.size()));
    // The receive buffer is shared with the worker, so its length is read under the lock. The
    // guard is declared after the window and is therefore released before the window is destroyed.
    std::lock_guard lock(w.frame->Dialogue().Receive().rxLock);
    EXPECT_EQ(w.frame->Dialogue().Receive().rxLength, 0U);
}

}  // namespace

namespace {

// The skin folders the build generates beside the program, when they are there.
class GeneratedSkin : public testing::TestWithParam<const char*> {};

TEST_P(GeneratedSkin, ProvidesEveryControlTheWindowLooksUp) {
    const std::string folder = std::string(M3Q_PROGRAM_DIR) + "/skin/" + GetParam();
    if (!std::filesystem::exists(folder + "/skin.xml")) {
        GTEST_SKIP() << "no generated skin in " << folder;
    }
    dui::PaintManager::SetResourcePath(folder);
    dui::RecordingDialogService dialogs;
    TempDir programFolder;
    CM3Q27FrameWnd frame(FrameOptions{programFolder.Folder(), folder + "/Language.ini", {}},
                         dialogs);
    frame.Create("M3Q27Frame", 1400, 800);
    RunPending();
    dui::PaintManager& manager = frame.PaintManager();
    for (const char* name : {"closebtn",
                             "minbtn",
                             "maxbtn",
                             "restorebtn",
                             "richedit",
                             "Clear",
                             "SerialPort",
                             "BaudRate1",
                             "Checkcode",
                             "Find",
                             "Open",
                             "switch",
                             "HorizontalLayoutUI6",
                             "TabLeft",
                             "TabRight",
                             "Language",
                             "HelpRichEdit",
                             "Ver",
                             "VerDown",
                             "DeviceState"}) {
        EXPECT_NE(manager.FindControl(name), nullptr) << name;
    }
    for (const PageEntry& entry : frame.Pages()) {
        EXPECT_NE(manager.FindControl(entry.name), nullptr) << entry.name;
        EXPECT_NE(manager.FindControl(entry.name.substr(0, entry.name.size() - 3)), nullptr)
            << entry.name;
    }
    ASSERT_NE(manager.FindControl("switch"), nullptr);
    EXPECT_EQ(manager.FindControl("switch")->AsContainer()->GetCount(), PAGE_COUNT);
    EXPECT_EQ(manager.FindControl("switch")->AsTabLayout()->GetCurSel(), 0);
    EXPECT_GT(manager.FindControl("HorizontalLayoutUI6")->GetFixedWidth(), 0);
    EXPECT_EQ(manager.FindControl("richedit")->AsRichEdit()->GetLineLimit(), 100000);
}

// The values are folder names below "skin" and must match those on disk letter by letter.
INSTANTIATE_TEST_SUITE_P(BothLanguages, GeneratedSkin,
                         testing::Values("M3Q27conifgENRes", "M3Q27conifgRes"));

}  // namespace

namespace {

// Started from a shell or a file manager in another folder, the window still shows the help
// file that lies beside the program.
TEST(FrameWindowHelp, WithoutAHelpFileInTheWorkingDirectoryTheOneBesideTheProgramIsShown) {
    WindowFixture w;
    WriteFile(w.skin.ProgramFolder() + "Help.txt", "Help beside the program.");
    TempDir elsewhere;
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is changed only around the load and
    // put back before the check, so later tests do not run in a folder that has been deleted.
    std::filesystem::current_path(elsewhere.Folder());
    w.frame->LoadStaticTexts();
    std::filesystem::current_path(before);
    // The text from the file is added behind the text the skin already gave the control.
    EXPECT_EQ(w.Find("HelpRichEdit")->GetText(), "Skin help. Help beside the program.");
}

}  // namespace
