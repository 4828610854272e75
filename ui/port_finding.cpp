// "Find" in the port bar: the search for the terminal's port and rate, run on a thread of its
// own; what it reports reaches the window as posted tasks.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "ui/frame_window.h"

namespace {

constexpr const char* SECTION = "FindTerminal";
constexpr std::chrono::milliseconds FIND_TIMEOUT = SEARCH_DEFAULT_TIMEOUT;

std::string LineText(const SearchLine& line) {
    return std::to_string(line.baud) + " " + line.Format();
}

// Hands the search's reports to the window thread; the search thread never touches a control.
class PostedEvents final : public SearchEvents {
public:
    using Post = std::function<void(std::string status, std::string logLine)>;
    PostedEvents(Post post, const MessageCatalogue& catalogue)
        : post_(std::move(post)), catalogue_(catalogue) {}

    void Skipped(const SearchSkip& skip) override {
        post_({},
              catalogue_.LangText(SECTION, "Skipped", " ") + skip.port.name + ": " + skip.reason);
    }
    void Trying(const SearchLine& line, int pass, const std::vector<std::string>& ports) override {
        std::string logLine;
        if (pass != pass_) {
            pass_ = pass;
            logLine = catalogue_.LangText(SECTION, "Round", " ") + std::to_string(pass);
        }
        post_(catalogue_.LangText(SECTION, "Status", " ") + LineText(line) + " (" +
                  std::to_string(ports.size()) + ")",
              logLine);
    }
    void Found(const SearchFind& find) override {
        post_({}, catalogue_.LangText(SECTION, "Heard", " ") + find.port.name + " " +
                      LineText(find.line));
    }

private:
    Post post_;
    const MessageCatalogue& catalogue_;
    int pass_ = 0;
};

}  // namespace

void CM3Q27FrameWnd::HoldPortControls(bool hold) {
    for (const char* name : {"Open", "SerialPort", "BaudRate1", "Checkcode"}) {
        deviceState_.EnableControl(name, !hold);
    }
    if (dui::Control* button = paintManager_.FindControl("Find"); button != nullptr) {
        button->SetText(catalogue_.LangText(SECTION, hold ? "Cancel" : "Find"));
    }
    if (!hold) {
        if (dui::Control* label = paintManager_.FindControl("DeviceState"); label != nullptr) {
            label->SetText(catalogue_.LangText("SetDeviceState", "szLoginOff"));
        }
    }
}

void CM3Q27FrameWnd::OnFindTerminal() {
    if (finder_) {
        // Cancel: the search ends within a moment and reports its end as usual.
        finder_->Stop();
        return;
    }
    if (dialogue_.Port().IsOpen()) {
        return;
    }
    FillPortList();
    SearchOptions options;
    for (const PortEntry& port : ports_) {
        options.ports.push_back(SearchPortOf(port));
    }
    if (options.ports.empty()) {
        log_.AppendLog(catalogue_.LangText("OnStartCom", "NoPort", "\r\n"));
        return;
    }
    options.listen = options_.findListen;
    options.timeout = FIND_TIMEOUT;
    log_.AppendLog(catalogue_.LangText(SECTION, "Start", " ") +
                   std::to_string(options.ports.size()) + "\r\n");
    HoldPortControls(true);
    finder_ = std::make_unique<TerminalSearch>(std::move(options));
    findThread_ = std::thread([this, search = finder_.get()] {
        PostedEvents events(
            [this](std::string status, std::string logLine) {
                PostTask([this, status = std::move(status), logLine = std::move(logLine)] {
                    if (!status.empty()) {
                        if (dui::Control* label = paintManager_.FindControl("DeviceState");
                            label != nullptr) {
                            label->SetText(status);
                        }
                    }
                    if (!logLine.empty()) {
                        log_.AppendLog(logLine + "\r\n");
                    }
                });
            },
            catalogue_);
        SearchResult result = search->Run(events);
        PostTask([this, result = std::move(result)] { OnFindDone(result); });
    });
}

void CM3Q27FrameWnd::StopFinding() {
    if (finder_) {
        finder_->Stop();
    }
    if (findThread_.joinable()) {
        findThread_.join();
    }
    finder_.reset();
}

void CM3Q27FrameWnd::OnFindDone(const SearchResult& result) {
    StopFinding();
    HoldPortControls(false);
    if (result.stopped) {
        log_.AppendLog(catalogue_.LangText(SECTION, "Cancelled", "\r\n"));
        return;
    }
    if (result.found.empty()) {
        log_.AppendLog(catalogue_.LangText(SECTION, "NotFound", "\r\n"));
        return;
    }
    const SearchFind& find = result.found.front();
    std::string found = find.port.name + " " + LineText(find.line);
    if (!find.port.adapter.empty()) {
        found += " (" + find.port.adapter + ")";
    }
    for (std::size_t i = 1; i < result.found.size(); ++i) {
        log_.AppendLog(catalogue_.LangText(SECTION, "AlsoFound", " ") + result.found[i].port.name +
                       " " + LineText(result.found[i].line) + "\r\n");
    }
    log_.AppendLog(catalogue_.LangText(SECTION, "Found", " ") + found + "\r\n");
    // The selector shows the port found, the rate and format fields what it speaks.
    FillPortList();
    if (auto* selector = paintManager_.FindAs<dui::Combo>("SerialPort"); selector != nullptr) {
        const auto entry = std::find_if(ports_.begin(), ports_.end(), [&](const PortEntry& port) {
            return port.devicePath == find.port.name;
        });
        if (entry != ports_.end()) {
            selectedPortKey_ = entry->Key();
            selector->SelectItem(static_cast<int>(entry - ports_.begin()));
        }
    }
    if (dui::Control* baud = paintManager_.FindControl("BaudRate1"); baud != nullptr) {
        baud->SetText(std::to_string(find.line.baud));
    }
    if (dui::Control* format = paintManager_.FindControl("Checkcode"); format != nullptr) {
        format->SetText(find.line.Format());
    }
    if (dialogs_.Question(host_.get(), catalogue_.LangText(SECTION, "OpenQuestion", " ") + found,
                          "M3q27")) {
        reconnectTo_.reset();
        OnStartCom();
    }
}
