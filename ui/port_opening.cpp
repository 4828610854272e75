// The port button and the port selector of the main window, and its SerialPortOwner side.

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/ini_file.h"
#include "serial/port_discovery.h"
#include "ui/form_controller.h"
#include "ui/frame_window.h"

namespace {

constexpr const char* kSection = "OnStartCom";

// The plain-words reason for a device that would not open.
const char* ReasonKey(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::PermissionDenied:
            return "ErrorPermission";
        case SerialErrorKind::Busy:
            return "ErrorBusy";
        case SerialErrorKind::NotFound:
            return "ErrorNoDevice";
        default:
            return "ErrorOther";
    }
}

dui::Control* Find(dui::PaintManager& manager, const char* name) {
    return manager.FindControl(name);
}

}  // namespace

bool CM3Q27FrameWnd::FillPortList() {
    std::vector<PortEntry> found = discoverPorts(options_.commandLinePorts);
    if (found.empty()) {
        return false;
    }
    dui::Control* control = Find(paintManager_, "SerialPort");
    dui::Combo* selector = control != nullptr ? control->AsCombo() : nullptr;
    if (selector == nullptr) {
        return false;
    }
    selector->RemoveAll();
    ports_ = std::move(found);
    for (const PortEntry& port : ports_) {
        selector->AddItem(port.text);
    }
    return true;
}

std::string CM3Q27FrameWnd::DevicePathOf(int portNumber) const {
    const PortEntry* port = findPort(ports_, portNumber);
    return port != nullptr ? port->devicePath : std::string();
}

void CM3Q27FrameWnd::OnStartCom() {
    dui::Control* checkcode = Find(paintManager_, "Checkcode");
    dui::Control* baudField = Find(paintManager_, "BaudRate1");
    dui::Control* selector = Find(paintManager_, "SerialPort");
    dui::Control* button = Find(paintManager_, "Open");

    if (serialPort.IsOpen()) {
        ClosePort("CloseNotice");
        return;
    }

    if (selector == nullptr) {
        return;
    }
    const std::string portText = selector->GetText();
    const int portNumber = atoiLike(portText.size() > 3 ? portText.substr(3) : std::string());

    if (baudField == nullptr) {
        return;
    }
    receivePath.AwaitSettingsMode();
    const int baudRate = atoiLike(baudField->GetText());
    // The wait factor divides by the rate: nothing else than a positive number opens.
    if (baudRate <= 0) {
        log_.AppendLog(catalogue_.LangText(kSection, "BadBaudRate", "\r\n"));
        return;
    }

    if (checkcode == nullptr) {
        return;
    }
    // A format shorter than three characters gives 8N1.
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    if (const std::string format = checkcode->GetText(); format.size() >= 3) {
        dataBits = format[0] - '0';
        parity = format[1];
        stopBits = format[2] - '0';
    }

    waitFactor.store(std::max(1, 9600 / baudRate));

    const std::string devicePath = DevicePathOf(portNumber);
    bool opened = false;
    if (!devicePath.empty()) {
        portGeneration_.fetch_add(1);
        opened =
            serialPort.Open(this, portNumber, devicePath, baudRate, parity, dataBits, stopBits);
    }
    if (serialPort.IsOpen()) {
        serialPort.StartEventThread();
        log_.AppendLog(catalogue_.LangText(kSection, "OpenNotice", "\r\n"));
        if (button != nullptr) {
            button->SetText(catalogue_.LangText(kSection, "Close"));
        }
        SetTimer(TIMER_KEY, KEY_PERIOD_AFTER_OPEN_MS);
        PostMessage(UM_DEVICE_STATE, 1, 3);
        return;
    }
    log_.AppendLog(catalogue_.LangText(kSection, "OpenError", "\r\n"));
    std::string detail;
    if (devicePath.empty()) {
        detail = portText + ": " + catalogue_.LangText(kSection, "ErrorNoDevice");
    } else {
        const SerialOpenError& error = serialPort.lastOpenError();
        detail = devicePath + ": " + catalogue_.LangText(kSection, ReasonKey(error.kind));
        if (!opened && !error.message.empty()) {
            detail += " (" + error.message + ")";
        }
    }
    log_.AppendLog(detail + "\r\n");
}

void CM3Q27FrameWnd::ClosePort(const char* noticeKey) {
    // A lost-device report still on its way belongs to the opening that ends here.
    portGeneration_.fetch_add(1);
    serialPort.Close();
    if (dui::Control* button = Find(paintManager_, "Open"); button != nullptr) {
        button->SetText(catalogue_.LangText(kSection, "Open"));
    }
    log_.AppendLog(catalogue_.LangText(kSection, noticeKey, "\r\n"));
    // No job survives into the next opening, and the one under way ends now: its answer can
    // no longer come.
    jobQueue.ClearJobs();
    rx.EndRunningJob(JobResult{JobOutcome::PortLost, {}});
    if (forms_) {
        forms_->OnWritesDropped();
    }
    KillTimer(TIMER_KEY);
    loggedIn.store(false);
    PostMessage(UM_DEVICE_STATE, 0, 1);
}

LResult CM3Q27FrameWnd::OnPortLost(WParam generation) {
    if (generation == portGeneration_.load()) {
        ClosePort("DeviceLost");
    }
    return 0;
}

LResult CM3Q27FrameWnd::OnPortError(LParam text) {
    const std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(text));
    if (owned) {
        dialogs_.MessageBox(host_.get(), *owned, catalogue_.LangText("ConfigureError", "Title"),
                            dui::MessageIcon::kError);
    }
    return 0;
}

void CM3Q27FrameWnd::OnSerialData(const char* data, std::size_t length) {
    (void)SendMessage(UM_SERIAL_RX, reinterpret_cast<WParam>(data), static_cast<LParam>(length),
                      &deliveryAbandon_);
}

void CM3Q27FrameWnd::AbandonDelivery() {
    deliveryAbandon_.abandon();
}

void CM3Q27FrameWnd::ResumeDelivery() {
    deliveryAbandon_.reset();
}

void CM3Q27FrameWnd::OnSerialError(const std::string& text) {
    // Shown later by the window thread, never from inside the driver's call.
    PostMessage(UM_PORT_ERROR, 0, reinterpret_cast<LParam>(new std::string(text)));
}

void CM3Q27FrameWnd::OnSerialDeviceLost() {
    PostMessage(UM_PORT_LOST, portGeneration_.load(), 0);
}
