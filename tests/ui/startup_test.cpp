#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "platform/dui/control.h"
#include "settings/settings.h"
#include "tests/ui/ui_test_support.h"

namespace {

// One settings file and the choice expected from it; `folder` is the name below `skin/`.
struct LanguageCase {
    const char* config;  // config.ini contents; null for no file
    int language;
    const char* folder;
};

class StartupLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(StartupLanguage, TheStoredValueChoosesTheSkinFolderAndCatalogue) {
    const LanguageCase& c = GetParam();
    TempDir dir;
    // Without this step the folder stays empty, which is the case of a first start.
    if (c.config != nullptr) {
        WriteFile(dir.File("config.ini"), c.config);
    }
    const LanguageChoice choice = ChooseLanguage(dir.Folder());
    EXPECT_EQ(choice.language, c.language);
    // Folder() already ends in a slash, so nothing is put between it and `skin/`.
    EXPECT_EQ(choice.skinFolder, dir.Folder() + "skin/" + c.folder);
    EXPECT_EQ(choice.cataloguePath, dir.Folder() + "skin/" + c.folder + "/Language.ini");
}

// A missing file, section or value and a text that is no number all give 0. Only 0 leads to the
// first folder: 1, 2 and -1 share the other one, yet the number itself is passed on unchanged. A
// space before the digit does no harm.
INSTANTIATE_TEST_SUITE_P(
    ConfigFiles, StartupLanguage,
    testing::Values(LanguageCase{nullptr, 0, "M3Q27conifgENRes"},
                    LanguageCase{"[Set]\nLanguage=0\n", 0, "M3Q27conifgENRes"},
                    LanguageCase{"[Set]\nLanguage=\n", 0, "M3Q27conifgENRes"},
                    LanguageCase{"[Set]\nLanguage=abc\n", 0, "M3Q27conifgENRes"},
                    LanguageCase{"[Other]\nLanguage=1\n", 0, "M3Q27conifgENRes"},
                    LanguageCase{"[Set]\nLanguage=1\n", 1, "M3Q27conifgRes"},
                    LanguageCase{"[Set]\nLanguage=2\n", 2, "M3Q27conifgRes"},
                    LanguageCase{"[Set]\nLanguage=-1\n", -1, "M3Q27conifgRes"},
                    LanguageCase{"[Set]\nLanguage= 1\n", 1, "M3Q27conifgRes"}));

// Takes one folder from nothing to complete and asks for the problem text at each stage.
TEST(StartupSkin, AMissingOrUnreadableSkinFileIsNamedInBothLanguages) {
    TempDir dir;
    const LanguageChoice choice = ChooseLanguage(dir.Folder());
    const std::string skin = choice.skinFolder + "/skin.xml";
    // Nothing there: both files are named.
    std::string problem = SkinProblem(choice);
    EXPECT_NE(problem.find(skin), std::string::npos) << problem;
    EXPECT_NE(problem.find(choice.cataloguePath), std::string::npos) << problem;
    EXPECT_NE(problem.find("Reinstall"), std::string::npos) << problem;
    // One text carries both languages, as the catalogue that holds the translated texts may be the
    // very file that is missing.
    EXPECT_NE(problem.find("请重新安装"), std::string::npos) << problem;

    // Only the catalogue missing.
    WriteFile(skin, "<Window/>");
    problem = SkinProblem(choice);
    // The skin file is no longer named once it can be read, so the message lists just what is
    // wrong.
    EXPECT_EQ(problem.find(skin), std::string::npos) << problem;
    EXPECT_NE(problem.find(choice.cataloguePath), std::string::npos) << problem;

    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directories(choice.cataloguePath);
    EXPECT_NE(SkinProblem(choice).find(choice.cataloguePath), std::string::npos);
    // The empty folder must go first, because a file of the same name cannot be written while it
    // stands there.
    std::filesystem::remove(choice.cataloguePath);

    WriteFile(choice.cataloguePath, "[WinMain]\n");
    // An empty text means no problem. These tiny files pass because the check is about reading
    // them; whether a window can be built from them shows later, when the program runs.
    EXPECT_EQ(SkinProblem(choice), "");
}

TEST(StartupSkin, TheBuiltSkinsOfBothLanguagesAreReadable) {
    for (const char* config : {"[Set]\nLanguage=0\n", "[Set]\nLanguage=1\n"}) {
        TempDir dir;
        WriteFile(dir.File("config.ini"), config);
        LanguageChoice choice = ChooseLanguage(dir.Folder());
        // The language is chosen in a temporary folder, and just the last part of the path is
        // taken over and looked up among the built skins.
        const std::string folderName = std::filesystem::path(choice.skinFolder).filename().string();
        choice.skinFolder = std::string(M3Q_PROGRAM_DIR) + "/skin/" + folderName;
        choice.cataloguePath = choice.skinFolder + "/Language.ini";
        EXPECT_EQ(SkinProblem(choice), "") << config;
    }
}

TEST(StartupSkin, ADamagedSkinGivesTheBoxNamingTheFileAndStatusFiveBeforeAnyWindow) {
    const std::string builtSkin = std::string(M3Q_PROGRAM_DIR) + "/skin/M3Q27conifgENRes";
    const std::string whole = ReadFile(builtSkin + "/skin.xml");
    const std::string wireless = ReadFile(builtSkin + "/Wireless.xml");
    ASSERT_GT(whole.size(), 100U);
    ASSERT_GT(wireless.size(), 100U);
    struct Case {
        const char* what;
        std::string file;  // in the skin folder
        std::string contents;
        std::string said;
    };
    for (const Case& c : {
             Case{"empty", "skin.xml", "", "no window can be built from it"},
             Case{"cut in half", "skin.xml", whole.substr(0, whole.size() / 2),
                  "no window can be built from it"},
             Case{"not XML", "skin.xml", "not a skin at all\n", "no window can be built from it"},
             // Well-formed, and a window, but not this program's.
             Case{"valid XML but not a skin", "skin.xml",
                  "<Window size=\"400,300\"><Label name=\"x\"/></Window>",
                  "it has no \"SerialPort\" control"},
             Case{"a page file cut in half", "Wireless.xml",
                  wireless.substr(0, wireless.size() / 2),
                  "the field \"Access Point Name\" is missing from it"},
         }) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const LanguageChoice choice = ChooseLanguage(dir.Folder());
        std::filesystem::create_directories(choice.skinFolder);
        std::filesystem::copy(builtSkin, choice.skinFolder,
                              std::filesystem::copy_options::recursive);
        const std::string damaged = choice.skinFolder + "/" + c.file;
        WriteFile(damaged, c.contents);

        dui::RecordingDialogService dialogs;
        bool shown = false;
        const int code = RunProgram(
            CommandLine{}, dialogs,
            [&shown](CM3Q27FrameWnd& window) {
                shown = true;
                window.Quit(0);
            },
            dir.Folder());
        EXPECT_EQ(code, 5);
        EXPECT_EQ(code, PROGRAM_FILES_DAMAGED);
        EXPECT_FALSE(shown) << "a window without its fields was shown";
        ASSERT_EQ(dialogs.boxes.size(), 1U);
        EXPECT_EQ(dialogs.boxes[0].text, DamagedSkinText(SkinDamage{damaged, false, c.said}));
        EXPECT_NE(dialogs.boxes[0].text.find(damaged), std::string::npos);
        EXPECT_NE(dialogs.boxes[0].text.find("请重新安装程序"), std::string::npos);
    }
}

TEST(CommandLine, PortsAreKeptInOrder) {
    // The second path contains a space and must stay one port, since the arguments arrive already
    // split.
    const CommandLine line = ParseCommandLine({"--port", "/dev/pts/3", "--port", "/dev/a b"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.ports, (std::vector<std::string>{"/dev/pts/3", "/dev/a b"}));
    EXPECT_TRUE(line.screenshotFile.empty());
    EXPECT_FALSE(line.startupProbe);
}

TEST(CommandLine, HiddenOptionsAreRecognised) {
    const CommandLine line =
        ParseCommandLine({"--screenshot", "/tmp/w.png", "--startup-probe", "--device-tree",
                          "/tmp/tree", "--screenshot-connected"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.screenshotFile, "/tmp/w.png");
    EXPECT_TRUE(line.screenshotConnected);
    // The flag is off unless it is given; asking for a screenshot does not imply it.
    EXPECT_FALSE(ParseCommandLine({"--screenshot", "/tmp/w.png"}).screenshotConnected);
    EXPECT_TRUE(line.startupProbe);
    EXPECT_EQ(line.deviceTree, "/tmp/tree");
    // An option that takes a value and stands last has none to take, and the message names that
    // option.
    EXPECT_EQ(ParseCommandLine({"--device-tree"}).error, "--device-tree needs a value");
}

TEST(CommandLine, UnusableArgumentsAreRefused) {
    // Two options without their value, a bare path and an unknown short option: a port has to be
    // introduced by `--port`.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--port"}, std::vector<std::string>{"/dev/ttyUSB0"},
          std::vector<std::string>{"--screenshot"}, std::vector<std::string>{"-p", "x"}}) {
        EXPECT_FALSE(ParseCommandLine(args).error.empty()) << args[0];
    }
}

// The Chinese window's message boxes and file dialogs speak Chinese too; switching back to
// English takes Qt's catalogue away again.
TEST(QtTexts, TheChineseWindowGetsQtsOwnChineseTextsAndTheEnglishOneNone) {
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    const auto open = [] { return QCoreApplication::translate("QFileDialog", "&Open"); };
    ASSERT_EQ(yes(), QStringLiteral("&Yes"));
    ASSERT_TRUE(UseQtTextsOfLanguage(1)) << "Qt's Chinese catalogue is not installed";
    EXPECT_NE(yes(), QStringLiteral("&Yes"));
    EXPECT_TRUE(yes().contains(QChar(0x662F))) << yes().toStdString();  // 是
    EXPECT_NE(open(), QStringLiteral("&Open"));
    EXPECT_TRUE(UseQtTextsOfLanguage(0));
    EXPECT_EQ(yes(), QStringLiteral("&Yes"));
}

TEST(CommandLine, ProblemsAreToldBeforeQtTakesItsOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;  // empty: the line is the window's
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--port", "/dev/pts/3"}, ""},
        // Qt's own options, with one dash or two, with their value apart or after '='.
        {{"-platform", "offscreen", "--port", "/dev/pts/3"}, ""},
        {{"--style", "fusion", "-reverse", "-style=fusion"}, ""},
        {{"bakup", "--port", "/dev/pts/3"},
         "unknown command \"bakup\"; the commands are listed by \"m3q27-config help\""},
        {{"-platform", "offscreen", "aply"},
         "unknown command \"aply\"; the commands are listed by \"m3q27-config help\""},
        {{"--bogus"}, "unknown argument: --bogus"},
        {{"--port"}, "--port needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineProblemBeforeQt(c.args), c.problem)
            << (c.args.empty() ? "(none)" : c.args.front());
    }
}

}  // namespace

namespace {

TEST(StartupWorker, TheJobWorkerStartsOnceAndEndsAtShutdown) {
    WindowFixture w;
    ASSERT_TRUE(StartWorkerOrReport(*w.frame));
    w.frame->Shutdown();
    // Shutdown sets the stop request and also the answer event, so a worker waiting for an answer
    // does not have to sit out its wait before it sees the request.
    EXPECT_TRUE(w.frame->Dialogue().Worker().StopRequested());
    EXPECT_TRUE(w.frame->Dialogue().Receive().answerEvent.IsSet());
    EXPECT_EQ(w.LogText(), "");
}

TEST(StartupWorker, AWorkerThatCannotStartIsLoggedAndTheWindowCarriesOn) {
    WindowFixture w;
    // A thread that cannot be created looks the same to the window as a second start.
    ASSERT_TRUE(StartWorkerOrReport(*w.frame));
    EXPECT_FALSE(StartWorkerOrReport(*w.frame));
    // The second argument stands in for the creation of the thread and reports failure, which
    // gives the same result and the same log line as the second start.
    EXPECT_FALSE(StartWorkerOrReport(*w.frame, [] { return false; }));
    EXPECT_EQ(w.LogText(), "The worker cannot be started\nThe worker cannot be started\n");
    // A posted line appears once the pending messages have run; its arrival shows that the log
    // still works after the failures.
    w.frame->Log().PostLog("still logging");
    RunPending();
    EXPECT_EQ(w.LogText(),
              "The worker cannot be started\nThe worker cannot be started\nstill logging");
}

TEST(StartupRoot, RunningAsRootIsSaidOnceInTheLog) {
    WindowFixture w;
    // The flag is passed in, so both cases can be tested whatever user runs the tests. The result
    // tells whether the line was logged.
    EXPECT_FALSE(ReportRunningAsRoot(*w.frame, false));
    EXPECT_EQ(w.LogText(), "");
    EXPECT_TRUE(ReportRunningAsRoot(*w.frame, true));
    EXPECT_EQ(w.LogText(), "Running as root\n");
}

}  // namespace

namespace {

// The real program on two pseudo-terminals, from a program folder of its own whose settings
// file is the one it reads at start and writes after an opening.
class StartupLine : public ::testing::Test {
protected:
    // The skins are linked and not copied, while `config.ini` is created in the temporary folder
    // itself.
    StartupLine() {
        std::filesystem::create_directory_symlink(std::string(M3Q_PROGRAM_DIR) + "/skin",
                                                  dir_.File("skin"));
    }
    // Runs the program; `step` runs inside its message loop once the window is shown, then
    // the program quits.
    int Run(const std::vector<std::string>& ports,
            const std::function<void(CM3Q27FrameWnd&)>& step) {
        CommandLine line;
        line.ports = ports;
        return RunProgram(
            line, dialogs_,
            [&step](CM3Q27FrameWnd& window) {
                // A timer of zero runs the step as soon as the message loop turns. Capturing by
                // reference works because RunProgram returns only after the loop has ended.
                // Quit(0) makes Run return 0, which the tests compare.
                QTimer::singleShot(0, [&window, &step] {
                    step(window);
                    window.Quit(0);
                });
            },
            dir_.Folder());
    }
    static dui::Control* Find(CM3Q27FrameWnd& window, const char* name) {
        dui::Control* control = window.PaintManager().FindControl(name);
        // EXPECT and not ASSERT, because GoogleTest's fatal checks need a function that returns
        // void.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static void ClickOpen(CM3Q27FrameWnd& window) {
        QTest::mouseClick(static_cast<QWidget*>(Find(window, "Open")->GetWidget()), Qt::LeftButton);
        RunPending();
    }
    // Waits, running the window's messages, until the log holds `text`.
    static bool LogReaches(CM3Q27FrameWnd& window, const std::string& text) {
        // Up to 1000 rounds with a pause of 10 ms, so it gives up after roughly ten seconds or a
        // little more.
        for (int i = 0; i < 1000; ++i) {
            RunPending();
            // Lines posted to the log are brought into its history here; without this the search
            // could miss them.
            window.Log().ShowPosted();
            if (window.Log().History().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Shared by the runs within one test, which is how the second run finds the settings written
    // by the first.
    TempDir dir_{"startup-line"};
    dui::RecordingDialogService dialogs_;
    Pty a_;
    Pty b_;
};

TEST_F(StartupLine, TheLastOpeningIsChosenAgainAtTheNextStart) {
    ASSERT_EQ(Run({a_.Path(), b_.Path()},
                  [](CM3Q27FrameWnd& window) {
                      // Item 1 is the second port, so the next start cannot arrive at it merely by
                      // taking the first in the list.
                      ASSERT_TRUE(Find(window, "SerialPort")->AsCombo()->SelectItem(1));
                      Find(window, "BaudRate1")->SetText("57600");
                      Find(window, "Checkcode")->SetText("7E1");
                      ClickOpen(window);
                      EXPECT_TRUE(window.Dialogue().Port().IsOpen());
                  }),
              0);
    // The device path is stored, not the COM name the list shows.
    EXPECT_EQ(ReadLineChoice(dir_.Folder()), (LineChoice{b_.Path(), "57600", "7E1"}));

    ASSERT_EQ(Run({a_.Path(), b_.Path()},
                  [this](CM3Q27FrameWnd& window) {
                      // The list numbers the ports by position, so the second one appears as COM2,
                      // two spaces and its path.
                      EXPECT_EQ(Find(window, "SerialPort")->GetText(), "COM2  " + b_.Path());
                      EXPECT_EQ(Find(window, "BaudRate1")->GetText(), "57600");
                      EXPECT_EQ(Find(window, "Checkcode")->GetText(), "7E1");
                  }),
              0);
}

TEST_F(StartupLine, ReconnectingIsOnUnlessTheSettingsFileTurnsItOff) {
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "Reconnect=0" : "no Reconnect key");
        if (off) {
            WriteFile(dir_.File("config.ini"), "[Port]\nReconnect=0\n");
        }
        Pty pty;
        ASSERT_EQ(
            Run({pty.Path()},
                [&pty, off](CM3Q27FrameWnd& window) {
                    ClickOpen(window);
                    pty.CloseMaster();
                    const MessageCatalogue& texts = window.Catalogue();
                    EXPECT_TRUE(LogReaches(window, texts.LangText("OnStartCom", "DeviceLost")));
                    // A pseudo-terminal has no serial number and the terminal was never read:
                    // the window says it cannot open it again by itself.
                    EXPECT_EQ(window.Log().History().find(texts.LangText(
                                  "OnStartCom", "ReconnectUnknown")) == std::string::npos,
                              off);
                }),
            0);
    }
}

}  // namespace
