#include "ui/frame_window.h"

#include <cstdint>
#include <system_error>
#include <utility>

#include "app/settings.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/dialog_service.h"
#include "platform/process.h"
#include "ui/static_texts.h"

namespace {

// The window icon, beside the skin files.
constexpr const char* kIconFile = "icon.png";

}  // namespace

CM3Q27FrameWnd::CM3Q27FrameWnd(FrameOptions options, dui::DialogService& dialogs)
    : table(makeTerminalParameterTable()),
      options_(std::move(options)),
      catalogue_(options_.cataloguePath),
      dialogs_(dialogs),
      log_(*this, UM_LOG),
      restarter_([](const std::string& path, const std::vector<std::string>& args) {
          return startProcess(path, args);
      }) {}

CM3Q27FrameWnd::~CM3Q27FrameWnd() {
    // The worker reads the table, the receive state and the port: it ends first.
    StopWorker();
    if (!ShutdownBegun()) {
        BeginShutdown();
    }
    serialPort.Close();
    paintManager_.RemoveNotifier(this);
    if (host_) {
        host_->SetEvents(nullptr);
    }
    host_.reset();
}

void CM3Q27FrameWnd::Create(const std::string& windowName, int width, int height) {
    CDialogBuilderCallbackEx callback;
    dui::DialogBuilder builder;
    dui::Control* root = builder.Create("skin.xml", &callback, &paintManager_, nullptr);
    paintManager_.AttachDialog(root);
    paintManager_.AddNotifier(this);
    host_ = std::make_unique<dui::HostWindow>(paintManager_, this);
    host_->SetTitle(windowName);
    host_->Resize(width, height);
    InitControls();
}

void CM3Q27FrameWnd::InitControls() {
    host_->SetIcon(kIconFile);
    closeButton_ = paintManager_.FindControl("closebtn");
    maxButton_ = paintManager_.FindControl("maxbtn");
    restoreButton_ = paintManager_.FindControl("restorebtn");
    minButton_ = paintManager_.FindControl("minbtn");
    dui::Control* logView = paintManager_.FindControl("richedit");
    log_.SetView(logView != nullptr ? logView->AsRichEdit() : nullptr);

    FillPortList();
    if (dui::Control* selector = paintManager_.FindControl("SerialPort"); selector != nullptr) {
        if (dui::Combo* combo = selector->AsCombo(); combo != nullptr) {
            combo->SelectItem(0);
        }
    }
    pages = makePageList();
    {
        std::lock_guard lock(rxLock);
        rxLength = 0;
    }
    answerEvent.reset();
    PostMessage(UM_DEVICE_STATE, 0, 1);
    SetTimer(TIMER_INIT, 100);
    LayoutTabStrip(static_cast<int>(TabStripMode::kRefresh));
}

void CM3Q27FrameWnd::CenterAndShow() {
    if (host_) {
        host_->CenterOnScreen();
        host_->Show();
    }
}

bool CM3Q27FrameWnd::StartWorker(std::function<void(CM3Q27FrameWnd&)> worker) {
    if (workerHandle_.joinable() || !worker) {
        return false;
    }
    try {
        workerHandle_ = std::thread([this, proc = std::move(worker)] { proc(*this); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CM3Q27FrameWnd::StopWorker() {
    workerStop_.store(true);
    // A job waiting for its answer stops waiting; its completion does not run.
    answerEvent.set();
    if (workerHandle_.joinable()) {
        workerHandle_.join();
    }
}

LResult CM3Q27FrameWnd::HandleMessage(unsigned msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_CLOSE:
            // A close from outside ends the program the same way as the system close.
            RequestQuit();
            return 0;
        case WM_NCHITTEST:
            return OnNcHitTest(lParam);
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam);
        case UM_SERIAL_RX:
            return OnSerialRx(wParam, lParam);
        case UM_LAYOUT:
            return HandleLayout(wParam, lParam);
        case UM_LOG:
            return log_.OnLogMessage(wParam, lParam);
        case UM_READOUT_DONE:
            return OnReadoutDone();
        case UM_SAVE_FILE:
            return OnSaveFile();
        case UM_LOAD_FILE:
            return OnLoadFile();
        case UM_DEVICE_STATE:
            return ApplyDeviceState(wParam, lParam);
        case UM_SWITCH_LANGUAGE:
            return SwitchLanguage();
        case UM_PORT_LOST:
            return OnPortLost(wParam);
        case UM_PORT_ERROR:
            return OnPortError(lParam);
        default:
            return MessageWindow::HandleMessage(msg, wParam, lParam);
    }
}

void CM3Q27FrameWnd::OnMessageDropped(unsigned msg, WParam wParam, LParam lParam) {
    if (msg == UM_LOG) {
        CommLog::ReleasePosted(wParam);
    } else if (msg == UM_PORT_ERROR) {
        delete reinterpret_cast<std::string*>(lParam);
    }
}

void CM3Q27FrameWnd::OnTimer(int id) {
    if (id == TIMER_KEY) {
        SendSettingsKey();
    } else if (id == TIMER_INIT) {
        KillTimer(TIMER_INIT);
        LoadStaticTexts();
        if (afterStaticTexts_) {
            afterStaticTexts_();
        }
    }
}

void CM3Q27FrameWnd::SendSettingsKey() {
    std::lock_guard lock(writeLock);
    (void)serialPort.Write("s", 1);
}

LResult CM3Q27FrameWnd::OnNcHitTest(LParam position) const {
    // Client coordinates, x in the low and y in the high 16 bits, both signed.
    const auto bits = static_cast<std::uint32_t>(position);
    const int x = static_cast<std::int16_t>(bits & 0xFFFFu);
    const int y = static_cast<std::int16_t>((bits >> 16) & 0xFFFFu);
    if (host_ && host_->HitTest(x, y) == dui::HitTestResult::kCaption) {
        return HTCAPTION;
    }
    return HTCLIENT;
}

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
    const bool maximized = host_->IsMaximized();
    if (wasMaximized != maximized) {
        ShowCaptionButtonsFor(maximized);
    }
    return 0;
}

void CM3Q27FrameWnd::ShowCaptionButtonsFor(bool maximized) {
    if (maxButton_ != nullptr) {
        maxButton_->SetVisible(!maximized);
    }
    if (restoreButton_ != nullptr) {
        restoreButton_->SetVisible(maximized);
    }
}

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
        if (sender == closeButton_) {
            RequestQuit();
        } else if (sender == minButton_) {
            PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else if (sender == maxButton_) {
            PostMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        } else if (sender == restoreButton_) {
            PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        } else if (name == "Open") {
            OnStartCom();
        } else if (name == "Clear") {
            log_.ClearLog();
            // The device and file commands and the free "AT+" commands come here, before the
            // tab buttons, once the job queue is wired in.
        } else if (name == "TabLeft") {
            LayoutTabStrip(static_cast<int>(TabStripMode::kScrollLeft));
        } else if (name == "TabRight") {
            LayoutTabStrip(static_cast<int>(TabStripMode::kScrollRight));
        }
        // The channel switches come last.
    } else if (type == "selectchanged") {
        SelectTabByOption(name);
    } else if (type == "itemselect") {
        if (name == "Language") {
            PostMessage(UM_SWITCH_LANGUAGE, 0, 0);
        }
        // The form rules' combo boxes post UM_LAYOUT here.
    }
    // "setfocus" (FINDNETMODE) and "killfocus" (server address check) come with the device
    // commands.
}

void CM3Q27FrameWnd::SelectTabByOption(const std::string& optionName) {
    // An option without a name is part of every tab name; it selects nothing.
    if (optionName.empty()) {
        return;
    }
    dui::Control* tabs = paintManager_.FindControl("switch");
    dui::TabLayout* layout = tabs != nullptr ? tabs->AsTabLayout() : nullptr;
    if (layout == nullptr) {
        return;
    }
    for (int i = 0; i < kPageCount; ++i) {
        if (pages[i].name.find(optionName) != std::string::npos) {
            layout->SelectItem(i);
            return;
        }
    }
}

void CM3Q27FrameWnd::LayoutTabStrip(int mode) {
    ::LayoutTabStrip(paintManager_, pages, mode);
}

int CM3Q27FrameWnd::LoadStaticTexts() {
    return ::LoadStaticTexts(paintManager_, catalogue_, language, currentDirectory());
}

int CM3Q27FrameWnd::SwitchLanguage() {
    dui::Control* control = paintManager_.FindControl("Language");
    dui::Combo* list = control != nullptr ? control->AsCombo() : nullptr;
    if (list == nullptr) {
        return 0;
    }
    const int index = list->GetCurSel();
    // No selection is no language choice, and a switch already under way is not repeated.
    if (index == language || index < 0 || quitRequested_) {
        return 1;
    }
    // The new instance must read the new choice, so it is stored before the restart; when it
    // cannot be stored the program stays as it is.
    if (!writeLanguage(options_.programFolder, index)) {
        log_.AppendLog(catalogue_.LangText("SwitchLanguage", "WriteError", " ") +
                       settingsPathFor(options_.programFolder) + "\r\n");
        return 1;
    }
    std::vector<std::string> args;
    for (const std::string& port : options_.commandLinePorts) {
        args.push_back("--port");
        args.push_back(port);
    }
    if (host_) {
        host_->Hide();
    }
    if (!restarter_ || !restarter_(executablePath(), args)) {
        // Without a new instance the old one keeps running, in its old language.
        if (host_) {
            host_->Show();
        }
        log_.AppendLog(catalogue_.LangText("SwitchLanguage", "RestartError", "\r\n"));
        return 1;
    }
    RequestQuit();
    return 1;
}

LResult CM3Q27FrameWnd::ApplyDeviceState(WParam state, LParam controlSet) {
    const bool on = state == 1;
    if (controlSet < 0 || controlSet > 3) {
        return 0;
    }
    const auto enable = [this](const char* name, bool enabled) {
        if (dui::Control* control = paintManager_.FindControl(name); control != nullptr) {
            control->SetEnabled(enabled);
        }
    };
    static constexpr const char* kDeviceCommands[] = {
        "Save",   "Load",        "RestoreFactory", "LoadFromFile", "SaveToFile", "SetTime",
        "GetVer", "READFILELOG", "CPIN",           "CSQ",          "quit"};
    static constexpr const char* kPortSettings[] = {"Checkcode", "BaudRate1", "SerialPort"};
    if (controlSet != 3) {
        for (const char* name : kDeviceCommands) {
            enable(name, on);
        }
    }
    if (controlSet == 0) {
        enable("Login", !on);
    } else if (controlSet == 1 || controlSet == 3) {
        enable("Login", on);
        for (const char* name : kPortSettings) {
            enable(name, !on);
        }
    }
    if (controlSet == 0 || controlSet == 1) {
        loggedIn.store(on);
        if (dui::Control* label = paintManager_.FindControl("DeviceState"); label != nullptr) {
            label->SetText(catalogue_.LangText("SetDeviceState", on ? "szLoginOn" : "szLoginOff"));
            if (on) {
                if (dui::Control* help = paintManager_.FindControl("helpGroupBox");
                    help != nullptr) {
                    help->SetVisible(false);
                }
            }
        }
    }
    return 0;
}

LResult CM3Q27FrameWnd::OnSerialRx(WParam /*bytes*/, LParam /*count*/) {
    // The receive path takes the chunk here.
    return 0;
}

LResult CM3Q27FrameWnd::HandleLayout(WParam /*rule*/, LParam /*argument*/) {
    // The form rules run here.
    return 0;
}

LResult CM3Q27FrameWnd::OnReadoutDone() {
    // The readout parse and the form fill run here.
    return 0;
}

LResult CM3Q27FrameWnd::OnSaveFile() {
    return 0;
}

LResult CM3Q27FrameWnd::OnLoadFile() {
    return 0;
}
