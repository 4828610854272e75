#include "app/startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <memory>
#include <string_view>

#include "platform/dui/dialog_service.h"
#include "platform/dui/paint_manager.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "ui/frame_window.h"
#include "ui/skin_check.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--port" && hasValue) {
            // ++i steps over the value, whatever it looks like: "--port --startup-probe" records a
            // port named "--startup-probe" and starts no probe. Repeated --port options add up,
            // while the last --screenshot or --device-tree wins.
            result.ports.push_back(args[++i]);
        } else if (arg == "--screenshot" && hasValue) {
            result.screenshotFile = args[++i];
        } else if (arg == "--screenshot-connected") {
            result.screenshotConnected = true;
        } else if (arg == "--startup-probe") {
            result.startupProbe = true;
        } else if (arg == "--device-tree" && hasValue) {
            result.deviceTree = args[++i];
        } else if (arg == "--port" || arg == "--screenshot" || arg == "--device-tree") {
            // Reached only when the option is the last argument, as the branches above take it
            // whenever something follows. What was parsed before stays in the result, so callers
            // must look at `error` first.
            result.error = arg + " needs a value";
            return result;
        } else {
            result.error = "unknown argument: " + arg;
            return result;
        }
    }
    return result;
}

namespace {

// Qt's own command-line options (QGuiApplication and QApplication), written with one dash or
// two, and whether each takes a value.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr QtOption QT_OPTIONS[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"geometry", true},      {"title", true},
    {"display", true},       {"style", true},
    {"stylesheet", true},    {"session", true},
    {"name", true},          {"visual", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},
};

const QtOption* QtOptionNamed(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') {
        return nullptr;
    }
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    // "-style=fusion" carries its value.
    const std::string_view name = arg.substr(0, arg.find('='));
    for (const QtOption& option : QT_OPTIONS) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

std::string CommandLineProblemBeforeQt(const std::vector<std::string>& args) {
    std::vector<std::string> own;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const QtOption* qt = QtOptionNamed(args[i]); qt != nullptr) {
            if (qt->takesValue && args[i].find('=') == std::string::npos) {
                ++i;
            }
            continue;
        }
        own.push_back(args[i]);
    }
    if (!own.empty() && !own.front().empty() && own.front().front() != '-') {
        return "unknown command \"" + own.front() +
               "\"; the commands are listed by \"m3q27-config help\"";
    }
    return ParseCommandLine(own).error;
}

bool UseQtTextsOfLanguage(int language) {
    // One for the program's life: the language changes only with a restart.
    static QTranslator qtTexts;
    if (!qtTexts.isEmpty()) {
        QCoreApplication::removeTranslator(&qtTexts);
    }
    if (language == 0) {
        return true;
    }
    if (!qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    return QCoreApplication::installTranslator(&qtTexts);
}

LanguageChoice ChooseLanguage(const std::string& programFolder) {
    LanguageChoice choice;
    choice.language = ReadLanguage(programFolder);
    choice.skinFolder = SkinFolderFor(programFolder, choice.language);
    choice.cataloguePath = CataloguePathFor(choice.skinFolder);
    return choice;
}

std::string SkinProblem(const LanguageChoice& choice) {
    std::string missing;
    for (const std::string& file : {choice.skinFolder + "/skin.xml", choice.cataloguePath}) {
        std::error_code error;
        // Both tests are needed: opening a folder as a stream can succeed, and a regular file may
        // still deny reading.
        if (!std::filesystem::is_regular_file(file, error) || !std::ifstream(file).good()) {
            // Each name brings its own line break in front, so the same list fits below the
            // heading in either language.
            missing += "\n" + file;
        }
    }
    if (missing.empty()) {
        return {};
    }
    return "The program's screen files are missing or cannot be read:" + missing +
           "\nReinstall the program, or start it from its own folder.\n\n"
           "程序的界面文件缺失或无法读取：" +
           missing + "\n请重新安装程序，或从程序所在的文件夹启动。";
}

bool StartWorkerOrReport(CM3Q27FrameWnd& window, const std::function<bool()>& start) {
    // An empty `start` selects the window's own worker.
    if (start ? start() : window.StartWorker()) {
        return true;
    }
    window.Log().AppendLog(window.Catalogue().LangText("WinMain", "WorkThread", "\r\n"));
    return false;
}

std::string DamagedSkinText(const SkinDamage& damage) {
    return "The program's screen file is damaged, the window cannot be built from it:\n" +
           damage.file + "\n(" + damage.what +
           ")\nReinstall the program.\n\n程序的界面文件已损坏，无法建立窗口：\n" + damage.file +
           "\n请重新安装程序。";
}

bool ReportRunningAsRoot(CM3Q27FrameWnd& window, bool runsAsRoot) {
    if (!runsAsRoot) {
        return false;
    }
    window.Log().AppendLog(window.Catalogue().LangText("WinMain", "RunningAsRoot", "\r\n"));
    return true;
}

int RunProgram(const CommandLine& commandLine, dui::DialogService& dialogs,
               const std::function<void(CM3Q27FrameWnd&)>& beforeShow, const std::string& folder) {
    const LanguageChoice choice = ChooseLanguage(folder);
    const auto refuse = [&dialogs](const std::string& problem) {
        std::fprintf(stderr, "m3q27-config: %s\n", problem.c_str());
        dialogs.MessageBox(nullptr, problem, "M3Q27", dui::MessageIcon::ERROR);
        return PROGRAM_FILES_DAMAGED;
    };
    if (const std::string problem = SkinProblem(choice); !problem.empty()) {
        return refuse(problem);
    }
    dui::PaintManager::SetResourcePath(choice.skinFolder);

    FrameOptions options{folder, choice.cataloguePath, commandLine.ports};
    // Remembering is a convenience: a file that cannot be written costs only the preselection.
    options.rememberedLine = ReadLineChoice(folder);
    options.reconnect = ReadReconnect(folder);
    if (!commandLine.deviceTree.empty()) {
        options.sysfsRoot = commandLine.deviceTree + "/sys";
        options.devRoot = commandLine.deviceTree + "/dev";
        options.watchWithUdev = false;
    }
    options.rememberLine = [folder](const LineChoice& line) {
        (void)WriteLineChoice(folder, line);
    };
    // Without Qt's catalogue (Debian's qt6-translations-l10n) its buttons stay English.
    (void)UseQtTextsOfLanguage(choice.language);
    auto window = std::make_unique<CM3Q27FrameWnd>(std::move(options), dialogs);
    window->SetLanguage(choice.language);
    window->Create("M3Q27Frame", 1400, 800);
    // A truncated or empty skin file reads but builds nothing: a blank window without a way
    // to close it. A file that is no skin of this program's, or a page cut short, builds a
    // window with fields missing. Either gets the same box as a missing one, before anything
    // is shown.
    if (const std::optional<SkinDamage> damage = FindSkinDamage(*window, choice.skinFolder)) {
        window->Shutdown();
        window.reset();
        return refuse(DamagedSkinText(*damage));
    }

    StartWorkerOrReport(*window);
    ReportRunningAsRoot(*window, ::geteuid() == 0);
    if (beforeShow) {
        beforeShow(*window);
    }
    window->CenterAndShow();
    QCoreApplication::exec();

    // Senders blocked on the window wake up, posted entries are freed, the receive path drops
    // chunks; then the worker ends before the port, the table and the window go.
    window->Shutdown();
    window.reset();
    return 0;
}
