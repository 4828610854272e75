// The port button and the port selector of the main window, and its SerialPortOwner side.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "dialogue/job.h"
#include "model/form_codes.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "serial/port_discovery.h"
#include "serial/port_name.h"
#include "text/byte_text.h"
#include "ui/form_controller.h"
#include "ui/frame_window.h"
#include "ui/open_failure.h"
#include "ui/terminal_check.h"

namespace {

constexpr const char* SECTION = "OnStartCom";
constexpr int RECONNECT_ATTEMPTS = 5;
// Tried every 500 ms: a server back within 20 s is taken again.
constexpr int NETWORK_RECONNECT_ATTEMPTS = 40;

dui::Control* Find(dui::PaintManager& manager, const char* name) {
    return manager.FindControl(name);
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool CM3Q27FrameWnd::FillPortList() {
    std::vector<std::string> named = options_.commandLinePorts;
    named.insert(named.end(), networkPorts_.begin(), networkPorts_.end());
    std::vector<PortEntry> found = DiscoverPorts(named, options_.sysfsRoot, options_.devRoot);
    dui::Combo* selector = paintManager_.FindAs<dui::Combo>("SerialPort");
    if (selector == nullptr) {
        return false;
    }
    const bool same = std::equal(found.begin(), found.end(), ports_.begin(), ports_.end(),
                                 [](const PortEntry& a, const PortEntry& b) {
                                     return a.text == b.text && a.Key() == b.Key();
                                 });
    if (same && selector->GetCount() == static_cast<int>(found.size())) {
        return !found.empty();
    }
    // The selection follows the device, not the line it was on: entries above it may come
    // or go. A device that went away stays the wanted one, so that it is selected again when
    // it comes back.
    const std::string selectedText = selector->GetText();
    for (const PortEntry& port : ports_) {
        if (selector->GetCurSel() >= 0 && port.text == selectedText) {
            selectedPortKey_ = port.Key();
        }
    }
    selector->RemoveAll();
    ports_ = std::move(found);
    for (const PortEntry& port : ports_) {
        const int index = selector->AddItem(port.text);
        if (!selectedPortKey_.empty() && port.Key() == selectedPortKey_) {
            selector->SelectItem(index);
        }
    }
    if (selector->GetCurSel() < 0 && selectedPortKey_.empty() && !ports_.empty()) {
        selector->SelectItem(0);
    }
    return !ports_.empty();
}

std::string CM3Q27FrameWnd::DevicePathOf(int portNumber) const {
    const PortEntry* port = FindPort(ports_, portNumber);
    return port != nullptr ? port->devicePath : std::string();
}

void CM3Q27FrameWnd::OnStartCom() {
    dui::Control* checkcode = Find(paintManager_, "Checkcode");
    dui::Control* baudField = Find(paintManager_, "BaudRate1");
    dui::Control* selector = Find(paintManager_, "SerialPort");

    if (dialogue_.Port().IsOpen()) {
        ClosePort("CloseNotice");
        return;
    }
    if (selector == nullptr || baudField == nullptr || checkcode == nullptr) {
        return;
    }
    std::string portText = selector->GetText();
    // A serial server typed or pasted into the selector: listed from now on (after the
    // machine's own devices) and opened from its entry.
    if (const std::string typed = Trimmed(portText); PortKindOf(typed) != PortKind::LOCAL) {
        if (std::find(networkPorts_.begin(), networkPorts_.end(), typed) == networkPorts_.end()) {
            networkPorts_.push_back(typed);
        }
        selectedPortKey_ = typed;
        FillPortList();
        for (const PortEntry& port : ports_) {
            if (port.devicePath == typed) {
                portText = port.text;
                selector->SetText(port.text);
            }
        }
    }
    const int portNumber = LeadingNumber(portText.size() > 3 ? portText.substr(3) : std::string());
    ConnectionSettings settings;
    settings.name = DevicePathOf(portNumber);
    settings.baudRate = LeadingNumber(baudField->GetText());
    // A format shorter than three characters gives 8N1.
    if (const std::string format = checkcode->GetText(); format.size() >= 3) {
        settings.dataBits = format[0] - '0';
        settings.parity = format[1];
        settings.stopBits = format[2] - '0';
    }
    if (settings.name.empty() && settings.baudRate > 0) {
        dialogue_.Path().AwaitSettingsMode();
        log_.AppendLog(catalogue_.LangText(SECTION, "OpenError", "\r\n"));
        const std::string detail =
            ports_.empty()
                ? catalogue_.LangText(SECTION, "NoPort")
                : OpenFailureDetail(catalogue_, portText, {SerialErrorKind::NOT_FOUND, {}});
        log_.AppendLog(detail + "\r\n");
        return;
    }
    OpenConnection(settings, portNumber);
}

bool CM3Q27FrameWnd::OpenConnection(const ConnectionSettings& settings, int portNumber) {
    PortConnection& port = dialogue_.Port();
    if (port.IsOpen()) {
        ClosePort("CloseNotice");
    }
    dialogue_.Path().AwaitSettingsMode();
    // The wait factor divides by the rate: nothing else than a positive number opens.
    if (settings.baudRate <= 0) {
        log_.AppendLog(catalogue_.LangText(SECTION, "BadBaudRate", "\r\n"));
        return false;
    }
    dialogue_.SetWaitFactor(9600 / settings.baudRate);

    portGeneration_.fetch_add(1);
    const bool opened = port.Open(&serialSide_, portNumber, settings);
    if (port.IsOpen()) {
        port.StartEventThread();
        const PortEntry* entry = FindPort(ports_, portNumber);
        if (entry != nullptr && entry->devicePath != settings.name) {
            entry = nullptr;
        }
        openedLine_ = OpenedLine{
            LineChoice{entry != nullptr ? entry->Key() : settings.name,
                       std::to_string(settings.baudRate),
                       std::string{static_cast<char>('0' + settings.dataBits), settings.parity,
                                   static_cast<char>('0' + settings.stopBits)}},
            entry != nullptr ? entry->serialNumber : std::string(), std::string()};
        if (options_.rememberLine) {
            options_.rememberLine(openedLine_->line);
        }
        if (openedLine_->line.port != unconfirmedPortKey_) {
            unconfirmed_.clear();
        }
        if (forms_) {
            forms_->TerminalMayHaveChanged();
        }
        log_.StartHistory();
        log_.AppendLog(catalogue_.LangText(SECTION, "OpenNotice", "\r\n"));
        if (port.LineIsServers()) {
            log_.AppendLog(catalogue_.LangText(SECTION, "LineIsServers", "\r\n"));
        }
        if (dui::Control* button = Find(paintManager_, "Open"); button != nullptr) {
            button->SetText(catalogue_.LangText(SECTION, "Close"));
        }
        SetTimer(TIMER_KEY, KEY_PERIOD_AFTER_OPEN_MS);
        PostMessage(UM_DEVICE_STATE, 1, PORT_OPENED);
        return true;
    }
    if (quietOpenFailure_) {
        return false;
    }
    log_.AppendLog(catalogue_.LangText(SECTION, "OpenError", "\r\n"));
    const SerialOpenError& error = port.LastOpenError();
    log_.AppendLog(OpenFailureDetail(catalogue_, settings.name,
                                     opened ? SerialOpenError{error.kind, {}} : error) +
                   "\r\n");
    return false;
}

void CM3Q27FrameWnd::ClosePort(const char* noticeKey) {
    LogKeysSent();
    reconnectCheck_.reset();
    KillTimer(TIMER_RECONNECT_CHECK);
    // A lost-device report still on its way belongs to the opening that ends here.
    portGeneration_.fetch_add(1);
    dialogue_.Port().Close();
    if (dui::Control* button = Find(paintManager_, "Open"); button != nullptr) {
        button->SetText(catalogue_.LangText(SECTION, "Open"));
    }
    log_.AppendLog(catalogue_.LangText(SECTION, noticeKey, "\r\n"));
    // No job survives into the next opening, and the one under way ends now: its answer can
    // no longer come.
    dialogue_.Queue().ClearJobs();
    dialogue_.Receive().EndRunningJob(JobResult{JobOutcome::PORT_LOST, {}});
    if (forms_) {
        forms_->OnWritesDropped();
    }
    KillTimer(TIMER_KEY);
    dialogue_.SetLoggedIn(false);
    PostMessage(UM_DEVICE_STATE, 0, PORT_CLOSED);
}

void CM3Q27FrameWnd::OnPortLost(unsigned generation) {
    if (generation == portGeneration_.load()) {
        // What "Save" would still send was never confirmed; a "Load" must not make it look
        // as if it had been.
        KeepUnsavedForNextLoad();
        // A check still under way ends with the port: the terminal expected stays the same.
        const std::string expected =
            reconnectCheck_ ? reconnectCheck_->terminal
                            : (forms_ ? forms_->Terminal().FormTerminal() : std::string());
        ClosePort("DeviceLost");
        if (!options_.reconnect || !openedLine_) {
            return;
        }
        if (!openedLine_->serialNumber.empty()) {
            reconnectTo_ = openedLine_;
            reconnectAttempts_ = 0;
            log_.AppendLog(catalogue_.LangText(SECTION, "ReconnectWait", "\r\n"));
        } else if (!expected.empty()) {
            reconnectTo_ = openedLine_;
            reconnectTo_->terminal = expected;
            reconnectAttempts_ = 0;
            log_.AppendLog(catalogue_.LangText(SECTION, "ReconnectWaitCheck", " ") + expected +
                           "\r\n");
        } else {
            // Nothing would tell another device at the same path from the terminal.
            log_.AppendLog(catalogue_.LangText(SECTION, "ReconnectUnknown", "\r\n"));
        }
        // A serial server sends no device event when it is back: it is asked every half
        // second, as long as the reconnect waits (NETWORK_RECONNECT_ATTEMPTS).
        if (reconnectTo_ && PortKindOf(reconnectTo_->line.port) != PortKind::LOCAL) {
            SetTimer(TIMER_RECONNECT_SERVER, SERVER_RETRY_MS);
        }
    }
}

void CM3Q27FrameWnd::KeepUnsavedForNextLoad() {
    unconfirmed_.clear();
    unconfirmedPortKey_ = openedLine_ ? openedLine_->line.port : std::string();
    if (forms_) {
        for (const WriteRequest& write : forms_->UnsavedChanges()) {
            if (dui::Control* field = Find(paintManager_, write.key.c_str()); field != nullptr) {
                unconfirmed_.emplace_back(write.key, field->GetText());
            }
        }
    }
}

void CM3Q27FrameWnd::OnReconnectSettingsMode() {
    if (!reconnectCheck_ || reconnectCheck_->reading || !dialogue_.Port().IsOpen()) {
        return;
    }
    KillTimer(TIMER_RECONNECT_CHECK);
    reconnectCheck_->reading = true;
    // Queued at once: the commands enabled by settings mode come after it, and go nowhere
    // if it closes the port.
    dialogue_.Queue().PushJob(
        Job{JOB_READ_IDENTITY, std::string(COMMAND_SHOW), "", std::string(IDENTITY_FOR_RECONNECT)});
}

void CM3Q27FrameWnd::OnReconnectIdentity(std::string_view listing) {
    if (!reconnectCheck_) {
        return;
    }
    const std::string connected = ListedIdentity(listing);
    if (!connected.empty() && connected == reconnectCheck_->terminal) {
        log_.AppendLog(catalogue_.LangText(SECTION, "ReconnectSame", " ") + connected + "\r\n");
        reconnectCheck_.reset();
        return;
    }
    // Changes meant for the terminal that was connected are not offered to this one.
    unconfirmed_.clear();
    const std::string detail =
        "(" + reconnectCheck_->terminal + " -> " +
        (connected.empty() ? catalogue_.LangText("Identity", "Unknown") : connected) + ")";
    // Not from inside the worker's step: the close ends the jobs.
    PostTask([this, detail] { EndReconnectCheck("ReconnectOther", detail); });
}

void CM3Q27FrameWnd::EndReconnectCheck(const char* key, const std::string& detail) {
    if (!reconnectCheck_) {
        return;
    }
    if (dialogue_.Port().IsOpen()) {
        ClosePort(key);
    } else {
        reconnectCheck_.reset();
        log_.AppendLog(catalogue_.LangText(SECTION, key, "\r\n"));
    }
    if (!detail.empty()) {
        log_.AppendLog(detail + "\r\n");
    }
}

void CM3Q27FrameWnd::TryReconnect() {
    if (!reconnectTo_ || dialogue_.Port().IsOpen()) {
        return;
    }
    dui::Combo* selector = paintManager_.FindAs<dui::Combo>("SerialPort");
    if (selector == nullptr) {
        return;
    }
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const PortEntry& port = ports_[index];
        // Without a by-id link the key is only the device path, which the next adapter
        // plugged in may take: where both have a serial number, it decides.
        const std::string& serial = reconnectTo_->serialNumber;
        const bool sameSerial = !serial.empty() && port.serialNumber == serial;
        const bool otherSerial = !serial.empty() && !port.serialNumber.empty() && !sameSerial;
        const bool same = sameSerial || (port.Key() == reconnectTo_->line.port && !otherSerial);
        const bool network = PortKindOf(port.devicePath) != PortKind::LOCAL;
        std::error_code error;
        // Named on the command line, a port is listed while its path is gone.
        if (!same || (!network && !std::filesystem::exists(port.devicePath, error))) {
            continue;
        }
        selector->SelectItem(static_cast<int>(index));
        if (dui::Control* baud = Find(paintManager_, "BaudRate1"); baud != nullptr) {
            baud->SetText(reconnectTo_->line.baudRate);
        }
        if (dui::Control* format = Find(paintManager_, "Checkcode"); format != nullptr) {
            format->SetText(reconnectTo_->line.format);
        }
        // A serial server is tried every tick: its first failure is logged, not each one.
        quietOpenFailure_ = network && reconnectAttempts_ > 0;
        OnStartCom();
        quietOpenFailure_ = false;
        if (dialogue_.Port().IsOpen() && !reconnectTo_->terminal.empty()) {
            // The path alone: the device is the terminal once it has shown its identity.
            log_.AppendLog(catalogue_.LangText(SECTION, "ReconnectCheck", "\r\n"));
            reconnectCheck_ = ReconnectCheck{reconnectTo_->terminal, false};
            SetTimer(TIMER_RECONNECT_CHECK, options_.reconnectCheckMs);
            reconnectTo_.reset();
        } else if (dialogue_.Port().IsOpen()) {
            log_.AppendLog(catalogue_.LangText(SECTION, "Reconnected", "\r\n"));
            reconnectTo_.reset();
        } else if (++reconnectAttempts_ >=
                   (network ? NETWORK_RECONNECT_ATTEMPTS : RECONNECT_ATTEMPTS)) {
            // The node may appear before its permissions are set: a few changes are waited
            // for, not more. A serial server is tried every port-watch tick for a while.
            reconnectTo_.reset();
        }
        return;
    }
}

void CM3Q27FrameWnd::OnPortError(const std::string& text) {
    dialogs_.MessageBox(host_.get(), text, catalogue_.LangText("ConfigureError", "Title"),
                        dui::MessageIcon::ERROR);
}

void CM3Q27FrameWnd::SerialSide::OnSerialData(const char* data, std::size_t length) {
    (void)window_.SendMessage(UM_SERIAL_RX, reinterpret_cast<WParam>(data),
                              static_cast<LParam>(length), &window_.deliveryAbandon_);
}

void CM3Q27FrameWnd::SerialSide::AbandonDelivery() {
    window_.deliveryAbandon_.Abandon();
}

void CM3Q27FrameWnd::SerialSide::ResumeDelivery() {
    window_.deliveryAbandon_.Reset();
}

void CM3Q27FrameWnd::SerialSide::OnSerialError(const std::string& text) {
    // Shown later by the window thread, never from inside the driver's call.
    window_.PostTask([&window = window_, text] { window.OnPortError(text); });
}

void CM3Q27FrameWnd::SerialSide::OnSerialDeviceLost() {
    window_.PostTask([&window = window_, generation = window_.portGeneration_.load()] {
        window.OnPortLost(generation);
    });
}
