#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/comm_log.h"
#include "app/message_catalogue.h"
#include "model/parameter_table.h"
#include "platform/dui/host_window.h"
#include "platform/dui/paint_manager.h"
#include "platform/manual_reset_event.h"
#include "platform/message_window.h"
#include "serial/port_discovery.h"
#include "serial/serial_port.h"
#include "ui/tab_pages.h"

namespace dui {
class Button;
class Control;
class DialogService;
}  // namespace dui

// The program's private window messages.
constexpr unsigned UM_SERIAL_RX = WM_USER + 10;  // 0x040A
constexpr unsigned UM_LAYOUT = WM_USER + 1100;   // 0x084C
constexpr unsigned UM_LOG = WM_USER + 1101;      // 0x084D
constexpr unsigned UM_READOUT_DONE = WM_USER + 1102;
constexpr unsigned UM_SAVE_FILE = WM_USER + 1104;
constexpr unsigned UM_LOAD_FILE = WM_USER + 1105;
constexpr unsigned UM_DEVICE_STATE = WM_USER + 1107;
constexpr unsigned UM_SWITCH_LANGUAGE = WM_USER + 1108;
// The serial event thread's reports, carried to the window thread: the device vanished; a
// driver error text (lParam: a std::string* owned by the message).
constexpr unsigned UM_PORT_LOST = WM_USER + 1110;
constexpr unsigned UM_PORT_ERROR = WM_USER + 1111;

// The window-system messages the window understands, with their usual numbers.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_NCHITTEST = 0x0084;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr WParam SC_MINIMIZE = 0xF020;
constexpr WParam SC_MAXIMIZE = 0xF030;
constexpr WParam SC_CLOSE = 0xF060;
constexpr WParam SC_RESTORE = 0xF120;
constexpr LResult HTCLIENT = 1;
constexpr LResult HTCAPTION = 2;

constexpr int TIMER_KEY = 101;
constexpr int TIMER_INIT = 102;

// No job awaited; the receive path's awaited answer kinds start at 0 (settings mode).
constexpr int JOB_NONE = -1;
constexpr int JOB_ENTER_SETTINGS = 0;

// What the window needs from the start-up code.
struct FrameOptions {
    // Folder of the executable, ending with '/': config.ini lies here.
    std::string programFolder;
    // The language's Language.ini.
    std::string cataloguePath;
    // Devices named with --port, listed first in the port selector and passed on to the
    // instance a language switch starts.
    std::vector<std::string> commandLinePorts;
};

// The main window: owns the program's state for the whole run (parameter table, receive
// buffer, serial port, timers, log) and the control tree built from "skin.xml", routes the
// private window messages and dispatches the controls' notifications.
//
// Thread contract:
// - Everything belongs to the window thread (the thread that constructs the object), except
//   what MessageWindow allows from any thread (PostMessage, SendMessage) and the fields
//   marked below.
// - `loggedIn`, `waitFactor` and the worker stop mark are atomics: the job worker reads them.
// - `rxLock` guards `rxBuffer`, `rxLength` and `awaitedKind`; `writeLock` serialises writes to
//   the serial port from the worker and the window thread. Neither is held with the other.
// - The serial event thread reaches the window only through the SerialPortOwner side, which
//   sends or posts messages; a delivery blocked on the window is abandoned when the port
//   closes.
class CM3Q27FrameWnd : public MessageWindow,
                       public dui::INotify,
                       public dui::HostWindowEvents,
                       public SerialPortOwner {
public:
    CM3Q27FrameWnd(FrameOptions options, dui::DialogService& dialogs);
    ~CM3Q27FrameWnd() override;

    // Builds the control tree from "skin.xml" in the resource path, creates the frameless
    // host window of that size and initialises the controls. A missing or invalid skin gives
    // an empty window. Call once.
    void Create(const std::string& windowName, int width, int height);
    void CenterAndShow();

    // The job worker: started once, with the window as its argument. Returns false when the
    // thread cannot be created or a worker has been started already.
    [[nodiscard]] bool StartWorker(std::function<void(CM3Q27FrameWnd&)> worker);
    // Sets the stop mark and the answer event, then waits for the worker to end. Called after
    // the message loop, before anything the worker uses is released; idempotent.
    void StopWorker();
    [[nodiscard]] bool WorkerStopMarked() const { return workerStop_.load(); }

    // The dispatch of control notifications; window thread.
    void Notify(const dui::Notification& notification) override;

    // The UM_SWITCH_LANGUAGE handler: 0 without a "Language" list, otherwise 1.
    int SwitchLanguage();
    // Starts a new instance of the program (path, arguments); startProcess by default.
    using Restarter = std::function<bool(const std::string&, const std::vector<std::string>&)>;
    void SetRestarter(Restarter restarter) { restarter_ = std::move(restarter); }
    // Called after the static texts have been loaded (the screenshot option uses it).
    void SetAfterStaticTexts(std::function<void()> hook) { afterStaticTexts_ = std::move(hook); }

    // The port button: opens the selected port or closes the open one.
    void OnStartCom();
    // Rebuilds the port selector from the system's serial devices, --port devices first.
    bool FillPortList();
    // The device path of port number n in this run's list; empty when there is none.
    [[nodiscard]] std::string DevicePathOf(int portNumber) const;

    // Whether a quit request has ended (or will end) the message loop.
    [[nodiscard]] bool QuitRequested() const { return quitRequested_; }

    void LayoutTabStrip(int mode);
    int LoadStaticTexts();

    dui::PaintManager& PaintManager() { return paintManager_; }
    dui::HostWindow* Host() const { return host_.get(); }
    CommLog& Log() { return log_; }
    const MessageCatalogue& Catalogue() const { return catalogue_; }
    dui::DialogService& Dialogs() const { return dialogs_; }
    const FrameOptions& Options() const { return options_; }

    // The tab strip's entries; entry i is page i of "switch".
    PageList pages;
    // What the terminal sent while an answer is awaited; guarded by `rxLock`.
    std::array<char, 16000> rxBuffer{};
    int rxLength = 0;
    // Set by the receive path when the awaited answer is complete; the worker waits on it.
    ManualResetEvent answerEvent;
    // The 163 parameter rows with the device values; window thread only.
    ParameterTable table;
    // True while the terminal is in its settings mode.
    std::atomic<bool> loggedIn{false};
    // The answer kind the receive path waits for; guarded by `rxLock`.
    int awaitedKind = JOB_NONE;
    // Non-zero for Chinese texts; set by the start-up code right after construction.
    int language = 0;
    // 9600 / baud rate of the open port, at least 1: stretches every answer wait.
    std::atomic<int> waitFactor{1};
    std::mutex rxLock;
    std::mutex writeLock;
    CSerialPort serialPort;

protected:
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override;
    void OnTimer(int id) override;
    void OnMessageDropped(unsigned msg, WParam wParam, LParam lParam) override;

    // HostWindowEvents.
    void OnCaptionDoubleClick() override;
    void OnSystemClose() override;
    void OnWindowStateChanged(bool maximized) override;

    // SerialPortOwner.
    void OnSerialData(const char* data, std::size_t length) override;
    void AbandonDelivery() override;
    void ResumeDelivery() override;
    void OnSerialError(const std::string& text) override;
    void OnSerialDeviceLost() override;

private:
    void InitControls();
    LResult OnSysCommand(WParam command);
    LResult OnNcHitTest(LParam position) const;
    void ShowCaptionButtonsFor(bool maximized);
    void RequestQuit();
    void SelectTabByOption(const std::string& optionName);

    // Handlers that later work fills in.
    LResult OnSerialRx(WParam bytes, LParam count);
    LResult HandleLayout(WParam rule, LParam argument);
    LResult OnReadoutDone();
    LResult OnSaveFile();
    LResult OnLoadFile();

    // Enables the command buttons and port settings of the phase (state 1 on, set 0 to 3).
    LResult ApplyDeviceState(WParam state, LParam controlSet);

    void ClosePort(const char* noticeKey);
    LResult OnPortLost(WParam generation);
    LResult OnPortError(LParam text);
    void SendSettingsKey();

    FrameOptions options_;
    MessageCatalogue catalogue_;
    dui::DialogService& dialogs_;
    dui::PaintManager paintManager_;
    std::unique_ptr<dui::HostWindow> host_;
    CommLog log_;
    dui::Control* closeButton_ = nullptr;
    dui::Control* maxButton_ = nullptr;
    dui::Control* restoreButton_ = nullptr;
    dui::Control* minButton_ = nullptr;

    std::vector<PortEntry> ports_;
    SendAbandon deliveryAbandon_;
    // Counts the openings, so that a lost-device report of an earlier opening is ignored.
    std::atomic<unsigned> portGeneration_{0};

    std::thread workerHandle_;
    std::atomic<bool> workerStop_{false};
    bool quitRequested_ = false;
    Restarter restarter_;
    std::function<void()> afterStaticTexts_;
};
