#include "app/startup.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>

#include "app/settings.h"
#include "platform/dui/paint_manager.h"
#include "platform/process.h"
#include "ui/frame_window.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--port" && hasValue) {
            result.ports.push_back(args[++i]);
        } else if (arg == "--screenshot" && hasValue) {
            result.screenshotFile = args[++i];
        } else if (arg == "--startup-probe") {
            result.startupProbe = true;
        } else if (arg == "--port" || arg == "--screenshot") {
            result.error = arg + " needs a value";
            return result;
        } else {
            result.error = "unknown argument: " + arg;
            return result;
        }
    }
    return result;
}

LanguageChoice ChooseLanguage(const std::string& programFolder) {
    LanguageChoice choice;
    choice.language = readLanguage(programFolder);
    choice.skinFolder = skinFolderFor(programFolder, choice.language);
    choice.cataloguePath = cataloguePathFor(choice.skinFolder);
    return choice;
}

void IdleWorker(CM3Q27FrameWnd& window) {
    while (!window.WorkerStopMarked()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool StartWorkerOrReport(CM3Q27FrameWnd& window,
                         const std::function<void(CM3Q27FrameWnd&)>& worker) {
    if (window.StartWorker(worker)) {
        return true;
    }
    window.Log().AppendLog(window.Catalogue().LangText("WinMain", "WorkThread", "\r\n"));
    return false;
}

int RunProgram(const CommandLine& commandLine, dui::DialogService& dialogs,
               const std::function<void(CM3Q27FrameWnd&)>& beforeShow) {
    const std::string folder = programFolder();
    const LanguageChoice choice = ChooseLanguage(folder);
    dui::PaintManager::SetResourcePath(choice.skinFolder);

    auto window = std::make_unique<CM3Q27FrameWnd>(
        FrameOptions{folder, choice.cataloguePath, commandLine.ports}, dialogs);
    window->language = choice.language;
    window->Create("M3Q27Frame", 1400, 800);

    StartWorkerOrReport(*window, IdleWorker);
    if (beforeShow) {
        beforeShow(*window);
    }
    window->CenterAndShow();
    QCoreApplication::exec();

    // Senders blocked on the window wake up, posted entries are freed; then the worker ends
    // before the table, the port and the window go.
    window->BeginShutdown();
    window->StopWorker();
    window.reset();
    return 0;
}
