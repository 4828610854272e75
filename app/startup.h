#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "ui/skin_check.h"

class CM3Q27FrameWnd;
namespace dui {
class DialogService;
}

// The program's start and end: settings, language, skin folder and catalogue, the main
// window, the worker, the message loop and the release in the right order.
//
// Thread contract: everything here runs on the main thread, which becomes the window thread.

// m3q27-config [--port PATH]... ; the hidden options serve the screenshots and the start-up
// measurement.
struct CommandLine {
    std::vector<std::string> ports;
    // --screenshot FILE: save a picture of the window once the static texts are in, then quit.
    std::string screenshotFile;
    // --screenshot-connected, with --screenshot: the picture is taken once the selected port
    // has been opened and the terminal is in settings mode (or after 5 s), with the port list
    // open over the window.
    bool screenshotConnected = false;
    // --startup-probe: print the time of the first paint of the window, then quit.
    bool startupProbe = false;
    // --device-tree DIR: find and watch the serial devices in DIR/sys and DIR/dev instead of
    // the machine's (the screenshots show named adapters this way).
    std::string deviceTree;
    // Set when the arguments cannot be used; the text says why.
    std::string error;
};

[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The window's command line as it reads before Qt has taken its own options out of it
// (`-platform offscreen`, `--style fusion`, ...): what is wrong with it, or empty. It is asked
// before the application object exists, so that a mistyped batch command or option is told
// and ends with status 2 even where there is no display to open.
// Qt's own texts (the buttons of message boxes, the file dialogs) in the window's language:
// Qt's Chinese catalogue for the Chinese window, none for the English one. False when the
// catalogue for the language is not installed, so those texts stay English.
bool UseQtTextsOfLanguage(int language);

[[nodiscard]] std::string CommandLineProblemBeforeQt(const std::vector<std::string>& args);

struct LanguageChoice {
    int language = 0;
    std::string skinFolder;
    std::string cataloguePath;
};

// The stored language (config.ini in `programFolder`, which ends with '/') with its skin
// folder and catalogue.
[[nodiscard]] LanguageChoice ChooseLanguage(const std::string& programFolder);

// What keeps the chosen skin from building the window, in both languages (the catalogue is
// part of the skin, so its texts may be missing too); empty when the skin's main file and
// catalogue can be read. The program shows this in a box and ends with status 5 instead of
// opening an empty window.
[[nodiscard]] std::string SkinProblem(const LanguageChoice& choice);

// Starts the job worker (through `start` when given, which tests use to stand for a thread
// that cannot be created); when it does not start, logs the catalogue's "WinMain"/"WorkThread"
// line and carries on (the window works, queued jobs are never executed). Returns whether the
// worker runs.
bool StartWorkerOrReport(CM3Q27FrameWnd& window, const std::function<bool()>& start = {});

// The exit status of a program whose own files are missing or damaged, as in batch mode.
inline constexpr int PROGRAM_FILES_DAMAGED = 5;

// The text of the box shown when the skin reads but builds no window of this program's
// (truncated, empty, not a skin, a page cut short), naming the file, in both languages.
[[nodiscard]] std::string DamagedSkinText(const SkinDamage& damage);

// When the program runs as root (`runsAsRoot`, the effective user), logs the catalogue's
// "WinMain"/"RunningAsRoot" line once: the settings it stores are root's own, and joining the
// dialout group is the way to reach the ports as oneself. Returns whether it logged.
bool ReportRunningAsRoot(CM3Q27FrameWnd& window, bool runsAsRoot);

// Runs the program from `folder` (the program folder, ending with '/'); a QApplication must
// exist. `beforeShow` is called with the created window right before it is shown. Returns the
// exit code: 0, or PROGRAM_FILES_DAMAGED when the skin cannot be read or built (after a box
// that says which file, before any window is shown).
int RunProgram(const CommandLine& commandLine, dui::DialogService& dialogs,
               const std::function<void(CM3Q27FrameWnd&)>& beforeShow = {},
               const std::string& folder = ProgramFolder());
