#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/device_commands.h"
#include "dialogue/dialogue_host.h"
#include "dialogue/worker_clock.h"
#include "platform/dui/host_window.h"
#include "platform/dui/paint_manager.h"
#include "platform/message_window.h"
#include "rules/device_state.h"
#include "serial/port_discovery.h"
#include "serial/port_watcher.h"
#include "serial/serial_port.h"
#include "serial/terminal_search.h"
#include "settings/message_catalogue.h"
#include "settings/settings.h"
#include "ui/at_command_line.h"
#include "ui/comm_log.h"
#include "ui/device_dialogue.h"
#include "ui/dialogue_observer.h"
#include "ui/form_controller.h"
#include "ui/signal_meter.h"
#include "ui/tab_pages.h"
#include "ui/terminal_status.h"

namespace dui {
class Button;
class Control;
class DialogService;
}  // namespace dui

// The program's private window messages.
constexpr unsigned UM_SERIAL_RX = WM_USER + 10;  // 0x040A
constexpr unsigned UM_LAYOUT = WM_USER + 1100;   // 0x084C
constexpr unsigned UM_LOG = WM_USER + 1101;      // 0x084D
constexpr unsigned UM_SAVE_FILE = WM_USER + 1104;
constexpr unsigned UM_LOAD_FILE = WM_USER + 1105;
constexpr unsigned UM_DEVICE_STATE = WM_USER + 1107;
constexpr unsigned UM_SWITCH_LANGUAGE = WM_USER + 1108;
// The review of a file load's writes, posted by the load readout's completion step.
constexpr unsigned UM_REVIEW_WRITES = WM_USER + 1120;

// The window-system messages the window understands, with their usual numbers.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr WParam SC_MINIMIZE = 0xF020;
constexpr WParam SC_MAXIMIZE = 0xF030;
constexpr WParam SC_CLOSE = 0xF060;
constexpr WParam SC_RESTORE = 0xF120;

constexpr int TIMER_KEY = 101;
constexpr int TIMER_INIT = 102;
// The watch of the serial devices' notices (MessageWindow::WatchReadable).
constexpr int WATCH_PORTS = 103;
// Ends the wait of a port opened again without the adapter's serial number for the terminal
// to enter settings mode.
constexpr int TIMER_RECONNECT_CHECK = 104;
// The signal meter's query period while it is on.
constexpr int TIMER_SIGNAL = 105;
// Tries a lost serial server again while the reconnect waits for it.
constexpr int TIMER_RECONNECT_SERVER = 106;
constexpr int SERVER_RETRY_MS = 500;

// What the window needs from the start-up code.
struct FrameOptions {
    // Folder of the executable, ending with '/': config.ini lies here.
    std::string programFolder;
    // The language's Language.ini.
    std::string cataloguePath;
    // Devices named with --port, listed first in the port selector and passed on to the
    // instance a language switch starts.
    std::vector<std::string> commandLinePorts;
    // The port, baud rate and format to preselect, and where a successful opening reports
    // its own for the next start; nothing is reported when empty (batch runs, tests).
    LineChoice rememberedLine{};
    std::function<void(const LineChoice&)> rememberLine{};
    // When the open port's adapter vanishes and the same adapter (same stable name or USB
    // serial number) comes back, open it again with the same line settings. Without the
    // adapter's serial number the path alone tells nothing: the port is opened again but the
    // device behind it is taken for the terminal only once it has entered settings mode within
    // `reconnectCheckMs` and its listing shows the identity the terminal had.
    bool reconnect = false;
    int reconnectCheckMs = 20000;
    // Where the serial devices are found and watched; tests give a fake tree.
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    bool watchWithUdev = true;
    // How long "Find" listens at each rate and format.
    std::chrono::milliseconds findListen = SEARCH_DEFAULT_LISTEN;
    // The job worker's pauses and answer waits; the steady clock when null. Tests put a clock
    // here that they can advance. Must outlive the window.
    WorkerClock* workerClock = nullptr;
    // The PC's local time for "SetTime"; the system's when empty.
    DeviceCommands::LocalTime localTime = {};
};

// The first lines of a saved log: the program and its version, the port and its line settings,
// when it was opened and when the log was saved, whether passwords are masked, and how to read
// the lines.
[[nodiscard]] std::string SavedLogHeader(const LineChoice& line,
                                         std::chrono::system_clock::time_point opened, bool masked);

// The main window: owns the program's state for the whole run (the dialogue with the
// terminal, timers, log) and the control tree built from "skin.xml", routes the private
// window messages and dispatches the controls' notifications.
//
// Thread contract:
// - Everything belongs to the window thread (the thread that constructs the object), except
//   what MessageWindow allows from any thread (PostMessage, SendMessage, the tasks) and what
//   DeviceDialogue allows.
// - The serial event thread reaches the window only through its serial-port side, which
//   sends chunks and posts tasks; a delivery blocked on the window is abandoned when the port
//   closes.
// - The job worker reaches it only through its dialogue-host side: posted log entries, sent
//   UM_DEVICE_STATE messages and completion steps, the port write under the dialogue's write
//   lock, and the dialogue's atomics.
//
// Shutdown (Shutdown(), also run by the destructor): message handling ends for good, so that
// a worker or a delivery waiting on the window returns; then the dialogue ends in its order
// (DeviceDialogue::Shutdown) and the rest is released.
class CM3Q27FrameWnd : public MessageWindow, public dui::INotify, public dui::HostWindowEvents {
public:
    CM3Q27FrameWnd(FrameOptions options, dui::DialogService& dialogs);
    ~CM3Q27FrameWnd() override;

    // Builds the control tree from "skin.xml" in the resource path, creates the frameless
    // host window of that size and initialises the controls. A missing or invalid skin gives
    // an empty window. Call once.
    void Create(const std::string& windowName, int width, int height);
    void CenterAndShow();

    // Starts the job worker thread. False when the thread cannot be created or runs already.
    [[nodiscard]] bool StartWorker() { return dialogue_.Worker().Start(); }
    // The shutdown in its order (see the class comment). Window thread, after the message
    // loop; idempotent.
    void Shutdown();

    // The forms: fill, gather, rules and configuration files. Null until Create().
    FormController* Forms() { return forms_.get(); }

    // The dispatch of control notifications; window thread.
    void Notify(const dui::Notification& notification) override;

    // The UM_SWITCH_LANGUAGE handler: 0 without a "Language" list, otherwise 1.
    int SwitchLanguage();
    // Starts a new instance of the program (path, arguments); StartProcess by default.
    using Restarter = std::function<bool(const std::string&, const std::vector<std::string>&)>;
    void SetRestarter(Restarter restarter) { restarter_ = std::move(restarter); }
    // Called after the static texts have been loaded (the screenshot option uses it).
    void SetAfterStaticTexts(std::function<void()> hook) { afterStaticTexts_ = std::move(hook); }

    // The port button: opens the selected port or closes the open one.
    void OnStartCom();
    // Rebuilds the port selector from the system's serial devices, --port devices first,
    // keeping the selected device selected. False when no port was found.
    bool FillPortList();
    // "Find": searches every listed port for the terminal's boot prompt, off the window
    // thread; pressed again while searching, it cancels the search at once.
    void OnFindTerminal();
    [[nodiscard]] bool Finding() const { return finder_ != nullptr; }
    // Opens the port the settings name (a device or a serial server), as the port button
    // does for the selected port: the wait factor from the rate, the opening logged and
    // remembered, the key timer started. `portNumber` is the selector's number, for the
    // reports. True when the port is open; a failure is logged.
    bool OpenConnection(const ConnectionSettings& settings, int portNumber);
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

    // The dialogue with the terminal: its table, port, queue and receive state.
    DeviceDialogue& Dialogue() { return dialogue_; }
    const DeviceDialogue& Dialogue() const { return dialogue_; }

    // Completion steps of the readouts, also run by the dialogue-host side: fill the forms
    // from a "Load" readout; queue a write for every shown, changed field ("Save").
    void FillForm();
    void SaveChanges();
    // Shows the terminal's net mode in the control "FINDNETMODE", if the skin has it.
    void SetNetModeText(const std::string& text);

    // The signal meter ("SignalMeter" button); off until the technician turns it on.
    SignalMeter& Meter() { return meter_; }
    // The status line "TerminalStatus": what the terminal is, from its readout and queries.
    const TerminalStatus& Status() const { return status_; }

    // The tab strip's entries; entry i is page i of "switch".
    [[nodiscard]] const PageList& Pages() const { return pages_; }
    // Non-zero for Chinese texts; set by the start-up code right after construction.
    [[nodiscard]] int Language() const { return language_; }
    void SetLanguage(int language) { language_ = language; }

    // Told, on the window thread, how each job ended and what the gathers ask for; none by
    // default. Must outlive the window or be reset first.
    void SetObserver(DialogueObserver* observer);

protected:
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override;
    void OnTimer(int id) override;
    void OnReadable(int id) override;
    void OnMessageDropped(unsigned msg, WParam wParam, LParam lParam) override;

    // HostWindowEvents.
    void OnCaptionDoubleClick() override;
    void OnSystemClose() override;
    void OnWindowStateChanged(bool maximized) override;

private:
    void InitControls();
    LResult OnSysCommand(WParam command);
    void ShowCaptionButtonsFor(bool maximized);
    void RequestQuit();
    void SelectTabByOption(const std::string& optionName);

    LResult OnSerialRx(WParam bytes, LParam count);
    LResult HandleLayout(WParam rule, LParam argument);
    LResult OnSaveFile();
    LResult OnLoadFile();

    // UM_DEVICE_STATE: the command enabling of the phase (state 1 on, set 0 to 3).
    LResult ApplyDeviceState(WParam state, LParam controlSet);
    // The window's title: the program's name as its caption shows it, and the open port.
    void UpdateWindowTitle();

    void ClosePort(const char* noticeKey);
    // The search's end, on the window thread: the controls back, the result shown and, when a
    // terminal was found, its port and rate selected and the opening offered.
    void OnFindDone(const SearchResult& result);
    // Ends a search under way and waits for its thread.
    void StopFinding();
    // The port bar's controls that a search holds still, with the "Find" button's text.
    void HoldPortControls(bool hold);
    // The settings-mode keys sent since the last such line, as one log line "s ×N".
    void LogKeysSent();
    // After a port-list change: opens the adapter that vanished, if it is back.
    void TryReconnect();
    void OnPortLost(unsigned generation);
    // The steps of a port opened again by path: settings mode entered, its identity read (on
    // the window thread, from the worker's completion step), and the end of the check with
    // the port closed and the catalogue text `key` logged (`detail` after it, when given).
    void OnReconnectSettingsMode();
    void OnReconnectIdentity(std::string_view listing);
    void EndReconnectCheck(const char* key, const std::string& detail);
    // The shown changes "Save" would still send, kept to be shown again after the next
    // "Load" on the port that is open (or was).
    void KeepUnsavedForNextLoad();
    void OnPortError(const std::string& text);

    // The serial event thread's side: chunks sent to the window thread, reports posted.
    class SerialSide final : public SerialPortOwner {
    public:
        explicit SerialSide(CM3Q27FrameWnd& window) : window_(window) {}
        void OnSerialData(const char* data, std::size_t length) override;
        void AbandonDelivery() override;
        void ResumeDelivery() override;
        void OnSerialError(const std::string& text) override;
        void OnSerialDeviceLost() override;

    private:
        CM3Q27FrameWnd& window_;
    };
    // What the dialogue needs of the window (see DialogueHost for the threads of each call).
    class HostSide final : public DialogueHost {
    public:
        explicit HostSide(CM3Q27FrameWnd& window) : window_(window) {}
        void PostLog(std::string text) override;
        void PostDeviceState(int state, int set) override;
        void SendDeviceState(int state, int set) override;
        void StartKeyTimer(int periodMs) override;
        void StopKeyTimer() override;
        [[nodiscard]] bool WriteToPort(std::string_view bytes, std::string_view logLine) override;
        [[nodiscard]] bool IsPortOpen() const override;
        [[nodiscard]] bool IsLoggedIn() const override;
        [[nodiscard]] int WaitFactor() const override;
        [[nodiscard]] bool RunOnWindowThread(std::function<void()> step) override;
        [[nodiscard]] std::string LangText(std::string_view section, std::string_view key,
                                           std::string_view suffix) const override;
        void FillForm() override { window_.FillForm(); }
        void SaveChanges() override { window_.SaveChanges(); }
        void GatherChanges(const KeySet& listed) override;
        void WriteConfigurationFile(const std::string& path, std::string_view listing) override;
        void SetNetModeText(const std::string& text) override { window_.SetNetModeText(text); }
        void JobFinished(const Job& job, const JobResult& result) override;
        void QueryAnswered(const Job& job, std::string_view answer) override;
        void KeepReadout(std::string_view listing) override;
        void IdentityRead(std::string_view purpose, std::string_view listing) override;

    private:
        CM3Q27FrameWnd& window_;
    };

    // Dispatch helpers of Notify.
    void OnClick(dui::Control* sender, const std::string& name);
    // "Save log…": the log since the port was opened to a text file the user picks, the
    // password values masked while the "MaskPasswords" option is on.
    void OnSaveLog();
    void OnItemSelect(const std::string& name);
    void OnKillFocus(const std::string& name);
    // Asks the catalogue's question (section, key) with Yes and No; true for Yes.
    bool Confirm(std::string_view section, std::string_view key);
    static void ToggleChannelSwitch(dui::Control& sender);
    // "return", "arrowup" or "arrowdown" on the AT command line "ATCommand".
    void OnAtCommandKey(const std::string& type);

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
    std::unique_ptr<PortWatcher> portWatcher_;
    CommandHistory atHistory_;
    // The port that is open (or was, until it vanished) with the line settings it opened with,
    // and, once the port vanished, the identity of the terminal the form was filled from.
    struct OpenedLine {
        LineChoice line;
        std::string serialNumber;
        std::string terminal;
    };
    std::optional<OpenedLine> openedLine_;
    // The title Create was given, for a skin whose caption has no "title" label.
    std::string windowName_;
    // Set when the open port vanished and reconnecting is on; cleared by a press of "Open".
    std::optional<OpenedLine> reconnectTo_;
    int reconnectAttempts_ = 0;
    // The identity the device behind a port opened again by path must show; set from the
    // opening until the check has passed or the port closed.
    struct ReconnectCheck {
        std::string terminal;
        bool reading = false;
    };
    std::optional<ReconnectCheck> reconnectCheck_;
    // The fields whose change the terminal had not confirmed when the port vanished, with the
    // text they showed: shown again after the next "Load", for "Save" to send.
    std::vector<std::pair<std::string, std::string>> unconfirmed_;
    // The Key() of the port they were meant for: opening another port forgets them.
    std::string unconfirmedPortKey_;
    // The Key() of the device the selector should show; kept while that device is away.
    std::string selectedPortKey_;
    // Serial servers typed into the selector this run (and the one opened last time), listed
    // after the machine's own devices.
    std::vector<std::string> networkPorts_;
    // Set while a reconnect retries a serial server: its repeated failures are not logged.
    bool quietOpenFailure_ = false;
    SendAbandon deliveryAbandon_;
    // Counts the openings, so that a lost-device report of an earlier opening is ignored.
    std::atomic<unsigned> portGeneration_{0};

    // The search of "Find" and its thread, while one runs.
    std::unique_ptr<TerminalSearch> finder_;
    std::thread findThread_;

    bool quitRequested_ = false;
    // Settings-mode keys the key timer sent since the last LogKeysSent().
    int keysSent_ = 0;
    // The item the "Language" list shows for the language in use, as the skin selects it.
    int shownLanguageIndex_ = -1;
    // Set while the list's own report of being set back to that item is still to come.
    bool languageListSetBack_ = false;
    bool shutDown_ = false;
    Restarter restarter_;
    std::function<void()> afterStaticTexts_;
    rules::DeviceState deviceState_;
    // Created with the controls; released before them and the host window.
    std::unique_ptr<FormController> forms_;
    DialogueObserver* observer_ = nullptr;
    PageList pages_;
    int language_ = 0;

    SerialSide serialSide_{*this};
    HostSide hostSide_{*this};
    // Last, so that it goes first; Shutdown() has ended it before anything it uses goes.
    DeviceDialogue dialogue_;
    // After the dialogue, whose queue it fills.
    SignalMeter meter_;
    TerminalStatus status_;
    // What the status line shows while nothing is known of the terminal.
    std::string statusHint_;
};
