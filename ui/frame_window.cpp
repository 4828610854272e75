#include "ui/frame_window.h"

#include <cstdint>
#include <ctime>
#include <string_view>
#include <utility>

#include "files/config_file.h"
#include "model/form_binding.h"
#include "model/form_codes.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/dialog_service.h"
#include "platform/process.h"
#include "serial/port_name.h"
#include "settings/settings.h"
#include "ui/static_texts.h"

namespace {

// The window icon, beside the skin files.
constexpr const char* ICON_FILE = "icon.png";

}  // namespace

CM3Q27FrameWnd::CM3Q27FrameWnd(FrameOptions options, dui::DialogService& dialogs)
    : options_(std::move(options)),
      catalogue_(options_.cataloguePath),
      dialogs_(dialogs),
      log_(*this, UM_LOG),
      restarter_([](const std::string& path, const std::vector<std::string>& args) {
          return StartProcess(path, args);
      }),
      deviceState_(
          paintManager_, [this](bool on) { dialogue_.SetLoggedIn(on); },
          [this](std::string_view section, std::string_view key) {
              return catalogue_.LangText(section, key);
          }),
      dialogue_(hostSide_, options_.workerClock, options_.localTime),
      meter_(
          SignalMeter::Parts{dialogue_.Queue(),
                             [this](std::string_view section, std::string_view key) {
                                 return catalogue_.LangText(section, key);
                             },
                             [this] { return dialogue_.IsLoggedIn() && dialogue_.Port().IsOpen(); },
                             [this](bool run) {
                                 if (run) {
                                     SetTimer(TIMER_SIGNAL, SignalMeter::PERIOD_MS);
                                 } else {
                                     KillTimer(TIMER_SIGNAL);
                                 }
                             },
                             [this] { return host_.get(); }}),
      status_([this](std::string_view section,
                     std::string_view key) { return catalogue_.LangText(section, key); },
              [this](const std::string& text) {
                  if (dui::Control* line = paintManager_.FindControl("TerminalStatus")) {
                      // Nothing known: the skin's hint again.
                      line->SetText(text.empty() ? statusHint_ : text);
                  }
              }) {}

// The shutdown runs here even if the start-up code has called it already; the second call returns
// at once. It has to come first, because the worker's completion steps use the forms and controls
// released below.
CM3Q27FrameWnd::~CM3Q27FrameWnd() {
    Shutdown();
    // The controller points at the host window and the controls.
    forms_.reset();
    // paintManager_ is a member and outlives this body, so it must stop notifying a window that is
    // being taken apart. The host window's event pointer is cleared below for the same reason,
    // before the host window itself is destroyed.
    paintManager_.RemoveNotifier(this);
    if (host_) {
        host_->SetEvents(nullptr);
    }
    host_.reset();
}

void CM3Q27FrameWnd::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // A worker waiting for a hand-over and a chunk waiting for delivery return at once from
    // here on, and no step refused now runs later.
    if (!ShutdownBegun()) {
        BeginShutdown();
    }
    // Its report of the end would come too late to be shown; the ports go back as found.
    StopFinding();
    meter_.Stop();
    dialogue_.Shutdown();
    KillTimer(TIMER_KEY);
    KillTimer(TIMER_INIT);
}

void CM3Q27FrameWnd::Create(const std::string& windowName, int width, int height) {
    CDialogBuilderCallbackEx callback;
    dui::DialogBuilder builder;
    dui::Control* root = builder.Create("skin.xml", &callback, &paintManager_, nullptr);
    paintManager_.AttachDialog(root);
    paintManager_.AddNotifier(this);
    host_ = std::make_unique<dui::HostWindow>(paintManager_, this);
    windowName_ = windowName;
    host_->Resize(width, height);
    InitControls();
    // The program's name as the caption shows it, in the window's language, then the port.
    UpdateWindowTitle();
    forms_ = std::make_unique<FormController>(FormController::Parts{
        paintManager_, dialogue_.Table(), pages_, dialogue_.Queue(), dialogue_.Receive(),
        catalogue_, dialogs_, language_,
        [this](int code, std::intptr_t arg) {
            PostMessage(UM_LAYOUT, static_cast<WParam>(code), arg);
        },
        [this](std::string_view line) { log_.AppendLog(line); }, options_.programFolder,
        [this] { PostMessage(UM_REVIEW_WRITES, 0, 0); }, [this] { KeepUnsavedForNextLoad(); },
        [this] { unconfirmed_.clear(); }});
    forms_->SetOwner(host_.get());
    forms_->SetObserver(observer_);
}

void CM3Q27FrameWnd::InitControls() {
    host_->SetIcon(ICON_FILE);
    closeButton_ = paintManager_.FindControl("closebtn");
    maxButton_ = paintManager_.FindControl("maxbtn");
    restoreButton_ = paintManager_.FindControl("restorebtn");
    minButton_ = paintManager_.FindControl("minbtn");
    log_.SetView(paintManager_.FindAs<dui::RichEdit>("richedit"),
                 catalogue_.LangText("SaveLog", "Dropped"));
    if (dui::Option* option = paintManager_.FindAs<dui::Option>("LogTimestamps")) {
        log_.SetTimestamps([option] { return option->IsSelected(); });
    }
    if (dui::Option* option = paintManager_.FindAs<dui::Option>("LogHex")) {
        log_.SetHexView([option] { return option->IsSelected(); });
    }
    log_.SetSendLabel(catalogue_.LangText("ComSend", "send") + ":");
    if (dui::RichEdit* pane = log_.View()) {
        pane->SetSearchTextsSource([this] {
            const auto text = [this](std::string_view key) {
                return catalogue_.LangText("LogSearch", key);
            };
            return dui::RichEdit::SearchTexts{text("Placeholder"), text("Hex"),  text("MatchCase"),
                                              text("Previous"),    text("Next"), text("Close"),
                                              text("Count"),       text("None"), text("BadHex")};
        });
        pane->SetPaneForm([](std::string_view bytes) { return EscapedLogText(bytes); });
        pane->SetSearchShortcut("Ctrl+F");
    }

    if (const dui::Control* line = paintManager_.FindControl("TerminalStatus")) {
        statusHint_ = line->GetText();
    }
    selectedPortKey_ = options_.rememberedLine.port;
    // The serial server opened last time is listed again, after the machine's own devices.
    if (PortKindOf(selectedPortKey_) != PortKind::LOCAL) {
        networkPorts_.push_back(selectedPortKey_);
    }
    FillPortList();
    if (const dui::Combo* combo = paintManager_.FindAs<dui::Combo>("Language")) {
        shownLanguageIndex_ = combo->GetCurSel();
    }
    // A remembered rate or format that the lists do not hold leaves the skin's choice.
    if (dui::Control* baud = paintManager_.FindControl("BaudRate1");
        baud != nullptr && !options_.rememberedLine.baudRate.empty()) {
        baud->SetText(options_.rememberedLine.baudRate);
    }
    if (dui::Control* format = paintManager_.FindControl("Checkcode");
        format != nullptr && !options_.rememberedLine.format.empty()) {
        format->SetText(options_.rememberedLine.format);
    }
    if (dui::Combo* combo = paintManager_.FindAs<dui::Combo>("SerialPort");
        combo != nullptr && combo->GetCurSel() < 0) {
        combo->SelectItem(0);
    }
    portWatcher_ = std::make_unique<PortWatcher>(options_.devRoot, options_.commandLinePorts,
                                                 options_.watchWithUdev);
    // The port list follows the system's notices as they come; idle, nothing wakes the window.
    WatchReadable(WATCH_PORTS, portWatcher_->Descriptors());
    pages_ = MakePageList();
    ReceiveState& rx = dialogue_.Receive();
    {
        std::lock_guard lock(rx.rxLock);
        rx.ResetBuffer();
        rx.awaitedKind = JOB_NONE;
    }
    rx.answerEvent.Reset();
    PostMessage(UM_DEVICE_STATE, 0, PORT_CLOSED);
    SetTimer(TIMER_INIT, 100);
    LayoutTabStrip(static_cast<int>(TabStripMode::REFRESH));
}

void CM3Q27FrameWnd::CenterAndShow() {
    if (host_) {
        host_->CenterOnScreen();
        host_->Show();
    }
}

LResult CM3Q27FrameWnd::HandleMessage(unsigned msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_CLOSE:
            // A close from outside ends the program the same way as the system close.
            RequestQuit();
            return 0;
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam);
        case UM_SERIAL_RX:
            return OnSerialRx(wParam, lParam);
        case UM_LAYOUT:
            return HandleLayout(wParam, lParam);
        case UM_LOG:
            return log_.OnLogMessage(wParam, lParam);
        case UM_SAVE_FILE:
            return OnSaveFile();
        case UM_LOAD_FILE:
            return OnLoadFile();
        case UM_DEVICE_STATE:
            return ApplyDeviceState(wParam, lParam);
        case UM_SWITCH_LANGUAGE:
            return SwitchLanguage();
        case UM_REVIEW_WRITES:
            if (forms_) {
                forms_->ShowPendingReview();
            }
            return 0;
        default:
            return MessageWindow::HandleMessage(msg, wParam, lParam);
    }
}

// A posted log entry is held through wParam until OnLogMessage takes it. When the message is
// dropped that handler does not run, so the entry has to be released here or it would leak.
void CM3Q27FrameWnd::OnMessageDropped(unsigned msg, WParam wParam, LParam /*lParam*/) {
    if (msg == UM_LOG) {
        CommLog::ReleasePosted(wParam);
    }
}

void CM3Q27FrameWnd::OnReadable(int id) {
    if (id == WATCH_PORTS && portWatcher_ && portWatcher_->TakeChanges()) {
        FillPortList();
        TryReconnect();
    }
}

void CM3Q27FrameWnd::OnTimer(int id) {
    if (id == TIMER_KEY) {
        if (dialogue_.Path().OnKeyTimer()) {
            ++keysSent_;
        }
    } else if (id == TIMER_RECONNECT_CHECK) {
        KillTimer(TIMER_RECONNECT_CHECK);
        if (reconnectCheck_ && !reconnectCheck_->reading) {
            EndReconnectCheck("ReconnectNotTerminal", std::string());
        }
    } else if (id == TIMER_RECONNECT_SERVER) {
        // A serial server sends no device event when it is back: it is tried again while the
        // reconnect waits for it.
        if (reconnectTo_ && PortKindOf(reconnectTo_->line.port) != PortKind::LOCAL) {
            TryReconnect();
        } else {
            KillTimer(TIMER_RECONNECT_SERVER);
        }
    } else if (id == TIMER_SIGNAL) {
        meter_.OnTick();
    } else if (id == TIMER_INIT) {
        KillTimer(TIMER_INIT);
        LoadStaticTexts();
        if (afterStaticTexts_) {
            afterStaticTexts_();
        }
    }
}

// Closing is handled before the host window is tested, so a quit also works before Create(). The
// other commands need the host window and do nothing without it.
LResult CM3Q27FrameWnd::OnSysCommand(WParam command) {
    if (command == SC_CLOSE) {
        RequestQuit();
        return 0;
    }
    if (!host_) {
        return 0;
    }
    const bool wasMaximized = host_->IsMaximized();
    switch (command) {
        case SC_MINIMIZE:
            host_->Minimize();
            break;
        case SC_MAXIMIZE:
            host_->Maximize();
            break;
        case SC_RESTORE:
            host_->Restore();
            break;
        default:
            break;
    }
    // The state is read back instead of being taken from the command, so the buttons change only
    // if the window really did. Should the change take effect later, OnWindowStateChanged brings
    // the buttons in line.
    const bool maximized = host_->IsMaximized();
    if (wasMaximized != maximized) {
        ShowCaptionButtonsFor(maximized);
    }
    return 0;
}

// Sets both buttons from the state instead of toggling them. OnSysCommand and OnWindowStateChanged
// may therefore both report the same change without upsetting the pair.
void CM3Q27FrameWnd::ShowCaptionButtonsFor(bool maximized) {
    if (maxButton_ != nullptr) {
        maxButton_->SetVisible(!maximized);
    }
    if (restoreButton_ != nullptr) {
        restoreButton_->SetVisible(maximized);
    }
}

// Without a host window this counts as not maximised and posts SC_MAXIMIZE, which OnSysCommand
// then ignores.
void CM3Q27FrameWnd::OnCaptionDoubleClick() {
    const bool maximized = host_ && host_->IsMaximized();
    PostMessage(WM_SYSCOMMAND, maximized ? SC_RESTORE : SC_MAXIMIZE, 0);
}

void CM3Q27FrameWnd::OnSystemClose() {
    RequestQuit();
}

void CM3Q27FrameWnd::OnWindowStateChanged(bool maximized) {
    // Also when the window manager maximises or restores the window by itself.
    ShowCaptionButtonsFor(maximized);
}

// The flag is set along with the quit because messages already queued may still be handled;
// SwitchLanguage reads it and does not start a second instance.
void CM3Q27FrameWnd::RequestQuit() {
    quitRequested_ = true;
    Quit(0);
}

void CM3Q27FrameWnd::Notify(const dui::Notification& notification) {
    dui::Control* sender = notification.sender;
    if (sender == nullptr) {
        return;
    }
    const std::string& type = notification.type;
    const std::string& name = sender->GetName();
    if (type == "click") {
        OnClick(sender, name);
    } else if (type == "selectchanged") {
        SelectTabByOption(name);
    } else if (type == "itemselect") {
        OnItemSelect(name);
    } else if (type == "setfocus") {
        (void)dialogue_.Commands().OnSetFocus(name, dui::IsUserFocusChange(notification.focus));
    } else if (type == "killfocus") {
        OnKillFocus(name);
    } else if ((type == "return" || type == "arrowup" || type == "arrowdown") &&
               name == "ATCommand") {
        OnAtCommandKey(type);
    } else if (type == "dropdown" && name == "SerialPort") {
        // Where no udev daemon runs and the device folder cannot be watched, opening the
        // list is when it is read again.
        FillPortList();
    }
}

std::string SavedLogHeader(const LineChoice& line, std::chrono::system_clock::time_point opened,
                           bool masked) {
    const auto localTime = [](std::chrono::system_clock::time_point at) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[48];
        const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
        return std::string(text, length);
    };
    std::string header = "m3q27-config " + std::string(PROGRAM_VERSION) + " communication log\r\n";
    header += "Port: " + (line.port.empty() ? std::string("none open") : line.port) +
              (line.baudRate.empty() ? std::string() : " at " + line.baudRate + " " + line.format) +
              "\r\n";
    header += "Opened: " + localTime(opened) + "\r\n";
    header += "Saved: " + localTime(std::chrono::system_clock::now()) + "\r\n";
    header += std::string("Passwords: ") +
              (masked ? "masked as ********" : "as the terminal sent them") + "\r\n";
    header +=
        "Each line: [local date and time of its first byte] its bytes as the window shows them "
        "(CR LF ends the line; \\r, \\n, \\0, \\xHH are control bytes)\r\n\r\n";
    return header;
}

void CM3Q27FrameWnd::OnSaveLog() {
    const std::optional<std::string> path = dialogs_.GetSaveFileName(
        host_.get(), {{catalogue_.LangText("SaveLog", "Filter"), "*.txt *.log"}}, "",
        "m3q27-log.txt");
    if (!path) {
        return;
    }
    // Masked unless the technician has turned it off: the file is meant to leave the site.
    const dui::Option* option = paintManager_.FindAs<dui::Option>("MaskPasswords");
    const bool mask = option == nullptr || option->IsSelected();
    std::vector<MaskedField> fields;
    if (mask) {
        for (const auto& [key, row] : dialogue_.Table()) {
            if (const dui::Edit* field = paintManager_.FindAs<dui::Edit>(key);
                field != nullptr && field->IsPasswordMode()) {
                fields.push_back({row.label, row.command});
            }
        }
    }
    const std::string text = log_.SavedLog(
        SavedLogHeader(openedLine_ ? openedLine_->line : LineChoice{}, log_.HistoryStart(), mask),
        [&](std::string_view history) {
            return mask ? MaskLoggedValues(history, fields) : std::string(history);
        });
    const FileResult result = WriteFileReplacing(*path, text);
    if (result.ok) {
        log_.AppendLog(catalogue_.LangText("SaveLog", "Saved", " ") + *path + "\r\n");
    } else {
        log_.AppendLog(catalogue_.LangText("SaveLog", "WriteError", " ") + *path + ": " +
                       result.reason + "\r\n");
    }
}

void CM3Q27FrameWnd::OnClick(dui::Control* sender, const std::string& name) {
    if (sender == closeButton_) {
        RequestQuit();
    } else if (sender == minButton_) {
        PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == maxButton_) {
        PostMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (sender == restoreButton_) {
        PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (name == "Find") {
        OnFindTerminal();
    } else if (name == "Open") {
        // The technician decides from now on.
        reconnectTo_.reset();
        OnStartCom();
    } else if (name == "Clear") {
        log_.ClearLog();
    } else if (name == "SaveLog") {
        OnSaveLog();
    } else if (name == "SaveToFile") {
        PostMessage(UM_SAVE_FILE, 0, 0);
    } else if (name == "LoadFromFile") {
        PostMessage(UM_LOAD_FILE, 0, 0);
    } else if (name == "RestoreFactory") {
        // The restore erases the terminal's settings: without a Yes nothing is sent.
        if (Confirm("RestoreFactory", "Confirm")) {
            (void)dialogue_.Commands().OnClick(name);
        }
    } else if (name == "SignalMeter") {
        meter_.Toggle();
    } else if (name == "History") {
        if (forms_) {
            forms_->OnHistoryClicked();
        }
    } else if (dialogue_.Commands().OnClick(name)) {
        // A device command, a free "AT+" command or "quit".
    } else if (name == "TabLeft") {
        LayoutTabStrip(static_cast<int>(TabStripMode::SCROLL_LEFT));
    } else if (name == "TabRight") {
        LayoutTabStrip(static_cast<int>(TabStripMode::SCROLL_RIGHT));
    } else {
        static constexpr std::string_view CHANNEL_SWITCHES[] = {
            "COM2Zigbee", "Zigbee2COM", "COM2GPS",   "GPS2COM",   "Zigbee2GPRS", "GPRS2Zigbee",
            "COM2Lora",   "Lora2COM",   "Lora2GPRS", "GPRS2Lora", "GPS2GPRS",    "GPRS2GPS"};
        for (std::string_view channel : CHANNEL_SWITCHES) {
            if (name == channel) {
                ToggleChannelSwitch(*sender);
                return;
            }
        }
    }
}

// The background image is itself the switch's state; no separate flag is kept. The present image
// is read as on or off and replaced by its counterpart for the opposite state. Nothing is sent to
// the terminal from here.
void CM3Q27FrameWnd::ToggleChannelSwitch(dui::Control& sender) {
    const std::string image = sender.GetBkImage();
    sender.SetBkImage(ToggleImage(image, !IsToggleImageOn(image)));
}

// The language switch is posted because it may ask a question, hide the window and quit; this way
// the list has finished its own notification first.
void CM3Q27FrameWnd::OnItemSelect(const std::string& name) {
    if (name == "Language") {
        PostMessage(UM_SWITCH_LANGUAGE, 0, 0);
        return;
    }
    if (forms_) {
        forms_->OnItemSelect(name);
    }
}

bool CM3Q27FrameWnd::Confirm(std::string_view section, std::string_view key) {
    return dialogs_.Question(host_.get(), catalogue_.LangText(section, key), "M3q27");
}

void CM3Q27FrameWnd::OnKillFocus(const std::string& name) {
    static constexpr std::string_view SERVER_ADDRESSES[] = {"Server's Ip",  "Secondary Server's Ip",
                                                            "Server2's Ip", "Server3's Ip",
                                                            "Server4's Ip", "Server5's Ip"};
    for (std::string_view field : SERVER_ADDRESSES) {
        if (name != field) {
            continue;
        }
        dui::Control* control = paintManager_.FindControl(name);
        if (control != nullptr && control->GetText().find(' ') != std::string::npos) {
            // The text stays as it is; the technician decides.
            dialogs_.MessageBox(nullptr, catalogue_.LangText("Notify", "IpNotice"), "M3q27",
                                dui::MessageIcon::NONE);
        }
        return;
    }
}

void CM3Q27FrameWnd::SelectTabByOption(const std::string& optionName) {
    // An option without a name is part of every tab name; it selects nothing.
    if (optionName.empty()) {
        return;
    }
    dui::TabLayout* layout = paintManager_.FindAs<dui::TabLayout>("switch");
    if (layout == nullptr) {
        return;
    }
    for (int i = 0; i < PAGE_COUNT; ++i) {
        // A part of the page name is enough, and the first page that contains it wins. An option
        // name that also occurs in an earlier page's name would therefore select that earlier
        // page.
        if (pages_[i].name.find(optionName) != std::string::npos) {
            layout->SelectItem(i);
            return;
        }
    }
}

// The leading :: picks the free function. Without it the lookup would stop at this method, whose
// parameters do not fit the call.
void CM3Q27FrameWnd::LayoutTabStrip(int mode) {
    ::LayoutTabStrip(paintManager_, pages_, mode);
}

int CM3Q27FrameWnd::LoadStaticTexts() {
    return ::LoadStaticTexts(paintManager_, catalogue_, language_, CurrentDirectory(),
                             options_.programFolder);
}

// Returns 1 for each outcome once the list exists, so the result does not tell whether a switch
// happened. The steps run from the harmless to the final: check the choice, ask about edits, store
// the language, start the new instance, quit. A step that fails ends the method with this instance
// still running.
int CM3Q27FrameWnd::SwitchLanguage() {
    dui::Combo* list = paintManager_.FindAs<dui::Combo>("Language");
    if (list == nullptr) {
        return 0;
    }
    // The mark for a list set back is cleared by the next report, whichever item that names.
    // Example: item 0 is shown, the technician picks 1 and answers No, the list returns to 0, and
    // its report with index 0 ends here. The mark matters where the shown index differs from
    // language_, as the later comparison would not catch that report.
    const int index = list->GetCurSel();
    // The list set back after a No reports its own selection: that is no new choice.
    if (std::exchange(languageListSetBack_, false) && index == shownLanguageIndex_) {
        return 1;
    }
    // No selection is no language choice, and a switch already under way is not repeated.
    if (index == language_ || index < 0 || quitRequested_) {
        return 1;
    }
    // The restart drops what the technician changed and has not written; that needs a Yes.
    if (forms_ && forms_->HasUnsavedEdits() && !Confirm("SwitchLanguage", "DropEdits")) {
        // The result of the selection becomes the mark. If the item could not be selected no
        // report is expected, and a mark left standing could swallow a later real choice.
        languageListSetBack_ = list->SelectItem(shownLanguageIndex_);
        return 1;
    }
    // The new instance must read the new choice, so it is stored before the restart; when it
    // cannot be stored the program stays as it is.
    if (!WriteLanguage(options_.programFolder, index)) {
        log_.AppendLog(catalogue_.LangText("SwitchLanguage", "WriteError", " ") +
                       SettingsPathFor(options_.programFolder) + "\r\n");
        return 1;
    }
    // Each port gets its own switch, in the original order: two ports A and B become --port A
    // --port B, so the new instance lists them in the same order.
    std::vector<std::string> args;
    for (const std::string& port : options_.commandLinePorts) {
        args.push_back("--port");
        args.push_back(port);
    }
    if (host_) {
        host_->Hide();
    }
    // An empty restarter counts as a failed start, since calling an empty function object would
    // throw.
    if (!restarter_ || !restarter_(ExecutablePath(), args)) {
        // Without a new instance the old one keeps running, in its old language.
        if (host_) {
            host_->Show();
        }
        // The language stored above is not taken back, so it stays the stored choice although this
        // instance goes on in the old one.
        log_.AppendLog(catalogue_.LangText("SwitchLanguage", "RestartError", "\r\n"));
        return 1;
    }
    RequestQuit();
    return 1;
}

LResult CM3Q27FrameWnd::ApplyDeviceState(WParam state, LParam controlSet) {
    deviceState_.ApplyDeviceState(state, controlSet);
    if (controlSet == PORT_OPENED || controlSet == PORT_CLOSED) {
        UpdateWindowTitle();
    }
    if (state == 1 && controlSet == SETTINGS_MODE) {
        // Entered again after it was left, or after the port was opened: the terminal may
        // have been swapped meanwhile.
        if (forms_) {
            forms_->TerminalMayHaveChanged();
        }
        OnReconnectSettingsMode();
    }
    meter_.OnDeviceState(state, controlSet);
    status_.OnDeviceState(state, controlSet);
    return 0;
}

void CM3Q27FrameWnd::UpdateWindowTitle() {
    if (!host_) {
        return;
    }
    const dui::Control* caption = paintManager_.FindControl("title");
    const std::string name =
        caption != nullptr && !caption->GetText().empty() ? caption->GetText() : windowName_;
    const bool open = dialogue_.Port().IsOpen() && openedLine_.has_value();
    host_->SetTitle(open ? name + " \xE2\x80\x94 " + openedLine_->line.port : name);
}

// The chunk comes as an address in the first value and a length in the second. The count must be
// positive before the cast to an unsigned size, where -1 would become a huge length. Chunks are
// sent and not posted, so the sender's buffer is still there while this runs.
LResult CM3Q27FrameWnd::OnSerialRx(WParam bytes, LParam count) {
    if (bytes != 0 && count > 0) {
        dialogue_.Path().OnSerialData(reinterpret_cast<const char*>(bytes),
                                      static_cast<std::size_t>(count));
    }
    return 0;
}

LResult CM3Q27FrameWnd::HandleLayout(WParam rule, LParam argument) {
    if (forms_) {
        forms_->OnLayout(static_cast<int>(rule), argument);
    }
    return 0;
}

LResult CM3Q27FrameWnd::OnSaveFile() {
    if (forms_) {
        forms_->OnSaveFileMessage();
    }
    return 0;
}

LResult CM3Q27FrameWnd::OnLoadFile() {
    if (forms_) {
        forms_->OnLoadFileMessage();
    }
    return 0;
}

void CM3Q27FrameWnd::HostSide::PostLog(std::string text) {
    // Also an empty entry: the worker's outcome line may be empty.
    window_.log_.PostLog(text.c_str(), text.size());
}

void CM3Q27FrameWnd::HostSide::PostDeviceState(int state, int set) {
    window_.PostMessage(UM_DEVICE_STATE, static_cast<WParam>(state), set);
}

// Unlike PostDeviceState, this waits until ApplyDeviceState has run on the window thread, so the
// caller's next step finds the controls in the new state. During a shutdown it returns without
// that.
void CM3Q27FrameWnd::HostSide::SendDeviceState(int state, int set) {
    (void)window_.SendMessage(UM_DEVICE_STATE, static_cast<WParam>(state), set);
}

void CM3Q27FrameWnd::HostSide::StartKeyTimer(int periodMs) {
    window_.SetTimer(TIMER_KEY, periodMs);
}

void CM3Q27FrameWnd::HostSide::StopKeyTimer() {
    // The timer is stopped before the line is written, so no further tick adds to the count being
    // logged.
    window_.KillTimer(TIMER_KEY);
    window_.LogKeysSent();
}

void CM3Q27FrameWnd::LogKeysSent() {
    // One line for the whole handshake rather than one per key.
    if (keysSent_ > 0) {
        // The two escaped bytes are the × sign in UTF-8. After 12 keys the line ends in "×12" and
        // the count goes back to 0, so a second stop without new keys logs nothing.
        log_.AppendLog(catalogue_.LangText("ComSend", "send") + ":" + std::string(SETTINGS_KEY) +
                       " \xC3\x97" + std::to_string(keysSent_) + "\r\n");
        keysSent_ = 0;
    }
}

// An empty log line means a write without a log entry, whereas PostLog passes empty text on. The
// function given to Write holds just a view of the caller's line, so it must have run by the time
// this call returns.
bool CM3Q27FrameWnd::HostSide::WriteToPort(std::string_view bytes, std::string_view logLine) {
    return window_.dialogue_.Write(bytes, [this, logLine] {
        if (!logLine.empty()) {
            window_.log_.PostLog(logLine.data(), logLine.size());
        }
    });
}

bool CM3Q27FrameWnd::HostSide::IsPortOpen() const {
    return window_.dialogue_.Port().IsOpen();
}

bool CM3Q27FrameWnd::HostSide::IsLoggedIn() const {
    return window_.dialogue_.IsLoggedIn();
}

int CM3Q27FrameWnd::HostSide::WaitFactor() const {
    return window_.dialogue_.WaitFactor();
}

// An empty step counts as done and does not involve the window thread; trying to run it there
// would throw. Otherwise the caller gets SendTask's result and must be ready for a refusal once
// the shutdown has begun.
bool CM3Q27FrameWnd::HostSide::RunOnWindowThread(std::function<void()> step) {
    if (!step) {
        return true;
    }
    return window_.SendTask(std::move(step));
}

std::string CM3Q27FrameWnd::HostSide::LangText(std::string_view section, std::string_view key,
                                               std::string_view suffix) const {
    return window_.catalogue_.LangText(section, key, suffix);
}

void CM3Q27FrameWnd::FillForm() {
    // The fill also enables the terminal's extension page and refreshes the tab strip.
    if (forms_) {
        forms_->OnReadoutDone();
    }
    const auto deviceValue = [this](std::string_view key) {
        const ParamSpec* row = dialogue_.Table().findRow(key);
        return row != nullptr ? row->value : std::string();
    };
    const dui::Control* workMode = paintManager_.FindControl("Protocolmodel");
    status_.OnReadout(deviceValue("Device Type"), deviceValue("Modem'sID number"),
                      workMode != nullptr ? workMode->GetText() : std::string());
    if (!unconfirmed_.empty()) {
        std::string keys;
        for (const auto& [key, text] : unconfirmed_) {
            if (dui::Control* field = paintManager_.FindControl(key); field != nullptr) {
                field->SetText(text);
                keys += keys.empty() ? key : ", " + key;
            }
        }
        unconfirmed_.clear();
        if (!keys.empty()) {
            log_.AppendLog(catalogue_.LangText("OnStartCom", "NotConfirmed", ": ") + keys + "\r\n");
        }
    }
    if (observer_ != nullptr) {
        observer_->FormFilled();
    }
}

void CM3Q27FrameWnd::SaveChanges() {
    // Only the shown fields the technician changed are written.
    if (forms_) {
        forms_->OnSaveClicked();
    }
}

void CM3Q27FrameWnd::HostSide::GatherChanges(const KeySet& listed) {
    // After a file load's readout, which the dialogue has already parsed into the table: the
    // loaded file's values that differ from the terminal's are written.
    if (window_.forms_) {
        window_.forms_->GatherLoadedChanges(listed);
    }
}

void CM3Q27FrameWnd::HostSide::WriteConfigurationFile(const std::string& path,
                                                      std::string_view listing) {
    if (window_.forms_) {
        (void)window_.forms_->WriteSavedReadout(path, listing);
    }
}

void CM3Q27FrameWnd::HostSide::KeepReadout(std::string_view listing) {
    if (window_.forms_) {
        window_.forms_->KeepReadout(listing);
    }
}

void CM3Q27FrameWnd::HostSide::IdentityRead(std::string_view purpose, std::string_view listing) {
    if (purpose == IDENTITY_FOR_RECONNECT) {
        window_.OnReconnectIdentity(listing);
    } else if (window_.forms_) {
        window_.forms_->OnIdentityReadForSave(listing);
    }
}

void CM3Q27FrameWnd::HostSide::JobFinished(const Job& job, const JobResult& result) {
    if (job.kind == JOB_READ_IDENTITY && job.value == IDENTITY_FOR_RECONNECT &&
        result.outcome != JobOutcome::CONFIRMED && window_.reconnectCheck_) {
        // Not from inside the worker's step: the close ends the jobs.
        window_.PostTask([&window = window_] {
            window.EndReconnectCheck("ReconnectNotTerminal", std::string());
        });
    }
    if (window_.forms_) {
        window_.forms_->OnJobFinished(job, result);
    }
    window_.meter_.OnJobFinished(job, result);
    window_.status_.OnJobFinished(job, result);
    if (window_.observer_ != nullptr) {
        window_.observer_->JobFinished(job, result);
    }
}

void CM3Q27FrameWnd::HostSide::QueryAnswered(const Job& job, std::string_view answer) {
    window_.meter_.OnQueryAnswered(job, answer);
    window_.status_.OnQueryAnswered(job, answer);
    if (window_.observer_ != nullptr) {
        window_.observer_->QueryAnswered(job, std::string(answer));
    }
}

// The pointer is kept here as well as in the forms: the window reports filled forms and finished
// jobs itself, and Create() needs it for a controller built later. Null switches the window's own
// reports off.
void CM3Q27FrameWnd::SetObserver(DialogueObserver* observer) {
    observer_ = observer;
    if (forms_) {
        forms_->SetObserver(observer);
    }
}

void CM3Q27FrameWnd::SetNetModeText(const std::string& text) {
    if (dui::Control* control = paintManager_.FindControl("FINDNETMODE"); control != nullptr) {
        control->SetText(text);
    }
}
