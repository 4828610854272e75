#include "ui/batch_window_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/job.h"
#include "files/config_file.h"
#include "files/config_history.h"
#include "model/parameter_table.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/paint_manager.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "settings/settings.h"
#include "ui/form_controller.h"
#include "ui/frame_window.h"
#include "ui/open_failure.h"
#include "ui/skin_check.h"
#include "ui/tab_pages.h"
#include "ui/write_review.h"

namespace {

// How long one "+++" is given before it is sent again.
constexpr std::chrono::milliseconds LOGIN_AGAIN_AFTER{5000};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Beyond the worker's own answer wait, so that its time-out line always comes first.
constexpr milliseconds EXTRA_WAIT{15000};
// How long a click may take to reach its file dialog before the flow counts as not started.
constexpr milliseconds DIALOG_WAIT{5000};
// The file dialogs answer with the command line's path; a message box is an error of the step.
class BatchDialogs final : public dui::DialogService {
public:
    void MessageBox(dui::HostWindow* /*owner*/, const std::string& text,
                    const std::string& /*caption*/, dui::MessageIcon /*icon*/) override {
        boxes.push_back(text);
    }
    // The batch commands give no command that asks first; a question would be answered No.
    bool Question(dui::HostWindow* /*owner*/, const std::string& text,
                  const std::string& /*caption*/) override {
        boxes.push_back(text);
        return false;
    }
    std::optional<std::string> GetOpenFileName(dui::HostWindow* /*owner*/,
                                               const std::vector<dui::FileFilter>& /*filters*/,
                                               const std::string& /*initialFolder*/,
                                               const std::string& /*presetName*/) override {
        return Take();
    }
    std::optional<std::string> GetSaveFileName(dui::HostWindow* /*owner*/,
                                               const std::vector<dui::FileFilter>& /*filters*/,
                                               const std::string& /*initialFolder*/,
                                               const std::string& /*presetName*/) override {
        return Take();
    }

    // The answer of the next dialog; a second dialog of the same step is cancelled.
    void Answer(std::string path) {
        answer_ = std::move(path);
        asked = false;
    }

    std::vector<std::string> boxes;
    bool asked = false;

private:
    std::optional<std::string> Take() {
        asked = true;
        return std::exchange(answer_, std::nullopt);
    }
    std::optional<std::string> answer_;
};

// What the window tells of the dialogue, kept for the step that waits for it.
class BatchObserver final : public DialogueObserver {
public:
    void JobFinished(const Job& job, const JobResult& result) override {
        finished.push_back({job, result});
    }
    bool TakeReviewedWrite(const WriteRequest& write, bool isDerived) override {
        // Only a file load's gather is taken over: each write is then sent by Write, one at a
        // time, and reported on its own.
        if (!collecting) {
            return false;
        }
        gathered.push_back(PendingWrite{write, isDerived});
        return true;
    }
    void ReadoutKept(bool ok, const std::string& pathOrReason) override {
        historyKept = ok;
        historyText = pathOrReason;
    }
    void WriteSkipped(const SkippedWrite& difference) override {
        if (collecting) {
            skipped.push_back(difference);
        }
    }
    void QueryAnswered(const Job& /*job*/, const std::string& text) override { answer = text; }
    void LoadGathered() override { gatherDone = true; }
    void LoadFailed(const std::string& reason) override { loadError = reason; }
    void ConfigurationFileWritten(const std::string& /*path*/, bool written) override {
        saveEnded = true;
        saveWritten = written;
    }

    // The result of the first job of `kind` (and, for a write, of `key` and `value`) that
    // finished from `mark` on.
    [[nodiscard]] const JobResult* Finished(std::size_t mark, int kind,
                                            const WriteRequest* write = nullptr) const {
        for (std::size_t i = mark; i < finished.size(); ++i) {
            const Job& job = finished[i].first;
            if (job.kind == kind &&
                (write == nullptr || (job.key == write->key && job.value == write->value))) {
                return &finished[i].second;
            }
        }
        return nullptr;
    }

    std::vector<std::pair<Job, JobResult>> finished;
    bool collecting = false;
    std::vector<PendingWrite> gathered;
    std::optional<bool> historyKept;
    std::string historyText;
    // The answer of the last confirmed query.
    std::string answer;
    std::vector<SkippedWrite> skipped;
    bool gatherDone = false;
    std::optional<std::string> loadError;
    bool saveEnded = false;
    bool saveWritten = false;
};

// A box's text as one line: its lines joined by blanks, runs of blanks as one, without the
// box's own "WARNING:" heading (the report says that).
std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank) {
            line.push_back(c);
        } else if (!line.empty() && line.back() != ' ') {
            line.push_back(' ');
        }
    }
    if (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    constexpr std::string_view HEADING = "WARNING: ";
    if (line.rfind(HEADING, 0) == 0) {
        line.erase(0, HEADING.size());
    }
    return line;
}

// Why a readout of the save or load flow brought nothing.
std::string ReadoutFailureText(const JobResult& result) {
    switch (result.outcome) {
        case JobOutcome::NO_ANSWER:
            return "the terminal did not answer the readout (AT+SHOW) in time";
        case JobOutcome::INCOMPLETE:
            return "the terminal's settings listing was incomplete or could not be read (" +
                   result.detail + "); nothing was taken from it";
        case JobOutcome::LISTING_CUT:
            return "incomplete listing (" + result.detail +
                   ") from the readout (AT+SHOW); nothing was taken from it";
        case JobOutcome::REFUSED:
            return "the terminal answered ERROR to the readout (AT+SHOW)";
        case JobOutcome::PORT_LOST:
            return "the port was lost during the readout";
        case JobOutcome::NOT_SENT:
            return "the readout was not sent: " + result.detail;
        case JobOutcome::CONFIRMED:
            break;
    }
    return "the readout brought nothing";
}

WriteResult WriteResultOf(const JobResult& result) {
    switch (result.outcome) {
        case JobOutcome::CONFIRMED:
            return {result.late ? WriteOutcome::LATE_OK : WriteOutcome::OK, {}};
        case JobOutcome::REFUSED:
            return {result.late ? WriteOutcome::LATE_ERROR : WriteOutcome::ERROR, {}};
        case JobOutcome::NO_ANSWER:
            return {WriteOutcome::TIMEOUT, {}};
        case JobOutcome::NOT_SENT:
            return {WriteOutcome::NOT_SENT, result.detail};
        case JobOutcome::PORT_LOST:
        case JobOutcome::INCOMPLETE:
        case JobOutcome::LISTING_CUT:
            break;
    }
    return {WriteOutcome::PORT_LOST, {}};
}

// The reason of a skipped difference in words; `workMode` is the work mode list's text.
std::string SkipReasonText(SkipReason reason, const std::string& workMode) {
    switch (reason) {
        case SkipReason::HIDDEN_BY_WORK_MODE:
            return "hidden by the work mode " + (workMode.empty() ? "shown" : workMode);
        case SkipReason::PAGE_NOT_USED:
            return "on a page this terminal does not use";
        case SkipReason::UNSENDABLE_VALUE:
            return "refused as unsafe: the value holds a line break or NUL character";
        case SkipReason::NOT_IN_LISTING:
            return "the terminal's settings listing does not hold this parameter";
    }
    return "not written";
}

std::string SecondsText(milliseconds duration) {
    const auto tenths = duration.count() / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += "." + std::to_string(tenths % 10);
    }
    return text + " s";
}

class WindowBatchRunner final : public BatchRunner {
public:
    explicit WindowBatchRunner(const BatchOptions& options)
        : noHistoryOk_(options.noHistoryOk || options.dryRun),
          connectTimeout_(options.connectTimeout),
          restoredTerminal_(options.newestOfTerminal),
          port_(options.port) {
        const std::string folder = ProgramFolder();
        // Always the English skin: the progress lines are English and so are the log's texts.
        const std::string skin = SkinFolderFor(folder, 0);
        const std::string skinFile = skin + "/skin.xml";
        const std::string catalogue = CataloguePathFor(skin);
        skinFound_ = std::filesystem::exists(skinFile);
        if (!skinFound_) {
            problem_ = "the program's skin file " + skinFile + " is missing; reinstall the program";
        } else if (std::error_code error; !std::filesystem::is_regular_file(catalogue, error) ||
                                          !std::ifstream(catalogue).good()) {
            // Without it every text is empty and a load's error line matches anything.
            problem_ = "the program's message catalogue " + catalogue +
                       " is missing or cannot be read; reinstall the program";
        }
        dui::PaintManager::SetResourcePath(skin);
        frame_ = std::make_unique<CM3Q27FrameWnd>(FrameOptions{folder, catalogue, {options.port}},
                                                  dialogs_);
        frame_->SetLanguage(0);
        frame_->Create("M3Q27Frame", 1400, 800);
        // The --log file gets every log entry as its writer gave it: the bytes on the line,
        // not the pane's escapes.
        frame_->Log().SetEntrySink([this](std::string_view entry) {
            if (events_ != nullptr) {
                events_->CommunicationLog(entry);
            }
        });
        frame_->SetObserver(&observer_);
        if (skinFound_ && problem_.empty()) {
            if (const std::optional<SkinDamage> damage = FindSkinDamage(*frame_, skin)) {
                problem_ = std::string(damage->folder ? "the program's skin folder "
                                                      : "the program's skin file ") +
                           damage->file + " is damaged: " + damage->what +
                           "; reinstall the program";
            }
        }
        workerRuns_ = problem_.empty() && frame_->StartWorker();
        if (problem_.empty() && !workerRuns_) {
            problem_ = "the job worker thread could not be started";
        }
        Pump([] { return true; }, milliseconds(0), nullptr);
    }

    ~WindowBatchRunner() override {
        frame_->Shutdown();
        frame_->SetObserver(nullptr);
        frame_.reset();
    }
    WindowBatchRunner(const WindowBatchRunner&) = delete;
    WindowBatchRunner& operator=(const WindowBatchRunner&) = delete;

    // Empty when the runner can work; else what keeps it from working.
    [[nodiscard]] const std::string& Problem() const { return problem_; }

    // Why `device` would not open, in the words the window logs it with.
    [[nodiscard]] std::string OpenFailureText(const std::string& device,
                                              const SerialOpenError& error) const {
        return OpenFailureDetail(frame_->Catalogue(), device, error);
    }

    StepResult OpenPort(const PortSettings& port, BatchEvents& events) override {
        Pump([] { return true; }, milliseconds(0), &events);
        // The --port device is COM1 of the hidden window's list.
        ConnectionSettings settings{port.device, port.baud, port.parity, port.dataBits,
                                    port.stopBits};
        settings.connectTimeout = connectTimeout_;
        const std::size_t boxes = dialogs_.boxes.size();
        frame_->OpenConnection(settings, 1);
        // The port's warnings (line settings it did not take) reach the window as posted
        // boxes; the technician must see them here as the window would show them.
        QCoreApplication::processEvents();
        Pump([] { return true; }, milliseconds(0), &events);
        if (!Port().IsOpen()) {
            return {StepStatus::PORT_FAILED, OpenFailureText(port.device, Port().LastOpenError())};
        }
        for (std::size_t i = boxes; i < dialogs_.boxes.size(); ++i) {
            events.Warning(OneLine(dialogs_.boxes[i]));
        }
        // A raw stream's line is the server's: said once on the way; the run goes on.
        if (Port().LineIsServers()) {
            events.Note("note: " + port.device +
                        " is a raw TCP stream: the baud rate and format are the server's");
        }
        return {};
    }

    StepResult EnterSettingsMode(bool login, milliseconds timeout, BatchEvents& events) override {
        // The key timer of the opened port sends the boot key by itself, again and again; the
        // escape is sent once a press, and one lost on the way (a serial server that was not
        // passing bytes on yet) is sent again, as a technician presses "Login" again. A stop
        // signal ends the wait: nothing is under way on the line yet.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (login && !Click("Login")) {
                return {StepStatus::NO_SETTINGS_MODE, "the skin has no Login button"};
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            const milliseconds slice = login ? std::min(left, LOGIN_AGAIN_AFTER) : left;
            if (Pump(
                    [this] {
                        return frame_->Dialogue().IsLoggedIn() || !Port().IsOpen() ||
                               StopSignal() != 0;
                    },
                    std::max(slice, milliseconds(0)), &events) &&
                frame_->Dialogue().IsLoggedIn()) {
                return {};
            }
            if (!login || StopSignal() != 0 || !Port().IsOpen() || Clock::now() >= deadline) {
                break;
            }
        }
        if (StopSignal() != 0) {
            return {StepStatus::NO_SETTINGS_MODE, "stopped before settings mode"};
        }
        if (!Port().IsOpen()) {
            return {StepStatus::NO_SETTINGS_MODE, "the port was lost before settings mode"};
        }
        return {StepStatus::NO_SETTINGS_MODE,
                "the terminal did not enter settings mode within " + SecondsText(timeout)};
    }

    StepResult SaveToFile(const std::string& path, BatchEvents& events) override {
        const std::size_t boxes = dialogs_.boxes.size();
        const std::size_t mark = observer_.finished.size();
        observer_.saveEnded = false;
        dialogs_.Answer(path);
        if (!Click("SaveToFile")) {
            return {StepStatus::NO_ANSWER, "the skin has no SaveToFile button"};
        }
        const auto started = Clock::now();
        Pump(
            [&] {
                return observer_.Finished(mark, JOB_READ_FOR_SAVE) != nullptr ||
                       dialogs_.boxes.size() > boxes ||
                       (!dialogs_.asked && Clock::now() - started > DIALOG_WAIT);
            },
            ReadoutWait(JOB_READ_FOR_SAVE), &events, DIALOG_WAIT);
        if (dialogs_.boxes.size() > boxes) {
            return {StepStatus::FILE_ERROR, "cannot write " + path + ": " + dialogs_.boxes.back()};
        }
        if (observer_.saveEnded && observer_.saveWritten) {
            return {};
        }
        if (const JobResult* result = observer_.Finished(mark, JOB_READ_FOR_SAVE)) {
            return {StepStatus::NO_ANSWER, ReadoutFailureText(*result)};
        }
        return {StepStatus::NO_ANSWER,
                dialogs_.asked ? "the terminal did not answer the readout (AT+SHOW) in time"
                               : "the save did not start"};
    }

    StepResult LoadFromFile(const std::string& path, std::vector<WriteRequest>& writes,
                            std::vector<SkippedDifference>& skipped, BatchEvents& events) override {
        const std::size_t mark = observer_.finished.size();
        observer_.gatherDone = false;
        observer_.gathered.clear();
        observer_.skipped.clear();
        observer_.loadError.reset();
        observer_.historyKept.reset();
        observer_.collecting = true;
        markedBeforeWrite_ = false;
        dialogs_.Answer(path);
        if (!Click("LoadFromFile")) {
            observer_.collecting = false;
            return {StepStatus::NO_ANSWER, "the skin has no LoadFromFile button"};
        }
        const auto started = Clock::now();
        Pump(
            [&] {
                return observer_.Finished(mark, JOB_READ_FOR_LOAD) != nullptr ||
                       observer_.loadError.has_value() ||
                       (!dialogs_.asked && Clock::now() - started > DIALOG_WAIT);
            },
            ReadoutWait(JOB_READ_FOR_LOAD), &events, DIALOG_WAIT);
        observer_.collecting = false;
        if (observer_.loadError) {
            return {StepStatus::FILE_ERROR, "cannot read " + path + ": " + *observer_.loadError};
        }
        const JobResult* result = observer_.Finished(mark, JOB_READ_FOR_LOAD);
        if (result == nullptr) {
            return {StepStatus::NO_ANSWER,
                    dialogs_.asked ? "the terminal did not answer the readout (AT+SHOW) in time"
                                   : "the load did not start"};
        }
        if (result->outcome != JobOutcome::CONFIRMED || !observer_.gatherDone) {
            return {StepStatus::NO_ANSWER, ReadoutFailureText(*result)};
        }
        views_.clear();
        if (FormController* forms = frame_->Forms()) {
            for (const dui::WriteReviewRow& row :
                 BuildWriteReview(forms->ReviewSources(), observer_.gathered, {}, {}).rows) {
                views_.push_back(
                    WriteView{row.page, row.label, row.terminalValue, row.newValue, row.derived});
            }
        }
        if (observer_.historyKept.value_or(false)) {
            events.Note("the terminal's settings were kept in the history: " +
                        observer_.historyText);
        } else if (observer_.historyKept && !noHistoryOk_) {
            return {StepStatus::FILE_ERROR,
                    "the terminal's settings could not be kept in the history (" +
                        observer_.historyText +
                        "); nothing was written. Give --no-history-ok to write without a "
                        "record to restore"};
        } else if (observer_.historyKept) {
            events.Note("the terminal's settings could not be kept in the history (" +
                        observer_.historyText + ")");
        }
        if (const std::string connected = TerminalIdentity(frame_->Dialogue().Table());
            !restoredTerminal_.empty() && restoredTerminal_ != connected) {
            return {StepStatus::FILE_ERROR,
                    "the newest readout in the history (" + path + ") is of the terminal " +
                        restoredTerminal_ + ", but the terminal on " + port_ + " is " + connected +
                        "; nothing was written. Give --terminal " + connected +
                        " to restore its own newest readout, or the readout's ID to write " +
                        restoredTerminal_ + "'s settings to it"};
        }
        writes.clear();
        for (const PendingWrite& write : observer_.gathered) {
            writes.push_back(write.request);
        }
        const std::string workMode = WorkModeText();
        for (const SkippedWrite& skip : observer_.skipped) {
            skipped.push_back({skip.key, skip.value, SkipReasonText(skip.reason, workMode)});
        }
        return {};
    }

    WriteResult Write(const WriteRequest& write, BatchEvents& events) override {
        const std::optional<Job> job = MakeWriteJob(write.key, write.command, write.value);
        if (!job) {
            return {WriteOutcome::NOT_SENT, "the value holds a line break or NUL character"};
        }
        if (!markedBeforeWrite_) {
            markedBeforeWrite_ = true;
            if (FormController* forms = frame_->Forms()) {
                forms->MarkReadoutBeforeWrite();
            }
        }
        const std::size_t mark = observer_.finished.size();
        frame_->Dialogue().Queue().PushJob(*job);
        Pump([&] { return observer_.Finished(mark, JOB_WRITE_PARAM, &write) != nullptr; },
             (BaseWait(JOB_WRITE_PARAM) + LateWait(JOB_WRITE_PARAM)) * Factor() + EXTRA_WAIT,
             &events);
        if (const JobResult* result = observer_.Finished(mark, JOB_WRITE_PARAM, &write)) {
            return WriteResultOf(*result);
        }
        return {WriteOutcome::TIMEOUT, {}};
    }

    [[nodiscard]] std::vector<WriteView> WriteViews() const override { return views_; }

    [[nodiscard]] bool CanReadBack() const override { return true; }
    StepResult ReadBack(HistoryReason reason, std::string& listing, BatchEvents& events) override {
        // The save flow's readout, into a file of a private folder of its own: the same
        // command and the same checks of the listing as a backup.
        std::string folder = (std::filesystem::temp_directory_path() / "m3q27-readback-XXXXXX");
        if (::mkdtemp(folder.data()) == nullptr) {
            return {StepStatus::FILE_ERROR,
                    "cannot make a temporary folder for the readout: " + FileErrorReason(errno)};
        }
        const std::string path = folder + "/readout.cfg";
        StepResult saved = SaveToFile(path, events);
        std::string problem;
        const std::optional<std::string> text =
            saved.Ok() ? ReadConfigurationFile(path, &problem) : std::nullopt;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (!saved.Ok()) {
            return saved;
        }
        if (!text) {
            return {StepStatus::FILE_ERROR, "cannot read the readout back: " + problem};
        }
        listing = *text;
        observer_.historyKept.reset();
        if (FormController* forms = frame_->Forms()) {
            forms->KeepReadout(listing, reason);
        }
        if (observer_.historyKept.value_or(false)) {
            events.Note("the terminal's settings after the writes were kept in the history: " +
                        observer_.historyText);
        } else if (observer_.historyKept) {
            events.Note(
                "the terminal's settings after the writes could not be kept in the "
                "history (" +
                observer_.historyText + ")");
        }
        return {};
    }

    [[nodiscard]] std::map<std::string, std::string, std::less<>> IdentityValues() const override {
        std::map<std::string, std::string, std::less<>> values;
        const ParameterTable& table = frame_->Dialogue().Table();
        const auto add = [&](std::string_view key) {
            if (const ParamSpec* row = table.findRow(key)) {
                values.emplace(std::string(key), row->value);
            }
        };
        add("Device Type");
        for (const std::string_view key : UNIT_PARAMETER_KEYS) {
            add(key);
        }
        return values;
    }

    StepResult SignalQuery(std::string& answer, BatchEvents& events) override {
        const std::size_t mark = observer_.finished.size();
        observer_.answer.clear();
        frame_->Dialogue().Queue().PushJob(MakeJob(JOB_SIGNAL_POLL, COMMAND_SIGNAL));
        Pump([&] { return observer_.Finished(mark, JOB_SIGNAL_POLL) != nullptr; },
             BaseWait(JOB_SIGNAL_POLL) * Factor() + EXTRA_WAIT, &events);
        const JobResult* result = observer_.Finished(mark, JOB_SIGNAL_POLL);
        if (result == nullptr || result->outcome == JobOutcome::NO_ANSWER) {
            return {StepStatus::NO_ANSWER, "no answer"};
        }
        switch (result->outcome) {
            case JobOutcome::CONFIRMED:
                answer = observer_.answer;
                return {};
            case JobOutcome::REFUSED:
                return {StepStatus::NO_ANSWER, "the terminal answered ERROR"};
            case JobOutcome::PORT_LOST:
                return {StepStatus::PORT_FAILED, "the port was lost"};
            default:
                return {StepStatus::PORT_FAILED, "the query was not sent: " + result->detail};
        }
    }

    void Wait(milliseconds duration, const std::function<bool()>& stopped,
              BatchEvents& events) override {
        const auto end = Clock::now() + duration;
        // The stop signal wakes the pump; the deadline ends it.
        Pump([&] { return stopped() || Clock::now() >= end; }, duration, &events, duration);
    }

    StepResult Quit(BatchEvents& events) override {
        const std::size_t mark = observer_.finished.size();
        if (!Click("quit")) {
            return {StepStatus::NO_ANSWER, "the skin has no quit button"};
        }
        Pump([&] { return observer_.Finished(mark, JOB_QUIT) != nullptr; },
             (BaseWait(JOB_QUIT) + LateWait(JOB_QUIT)) * Factor() + EXTRA_WAIT, &events);
        const JobResult* result = observer_.Finished(mark, JOB_QUIT);
        if (result != nullptr && result->outcome == JobOutcome::CONFIRMED) {
            return {};
        }
        if (result != nullptr && result->outcome == JobOutcome::PORT_LOST) {
            return {StepStatus::NO_ANSWER, "the port was lost before the quit was answered"};
        }
        if (result != nullptr && result->outcome == JobOutcome::NOT_SENT) {
            return {StepStatus::NO_ANSWER, "the quit was not sent: " + result->detail};
        }
        if (result != nullptr && result->outcome == JobOutcome::REFUSED) {
            return {StepStatus::NO_ANSWER, "the terminal answered ERROR to the quit"};
        }
        return {StepStatus::NO_ANSWER, "the terminal did not answer the quit in time"};
    }

    void ClosePort() override {
        if (Port().IsOpen()) {
            frame_->OnStartCom();
        }
        Pump([] { return true; }, milliseconds(0), events_);
    }

private:
    dui::Control* Find(const std::string& name) { return frame_->PaintManager().FindControl(name); }
    PortConnection& Port() { return frame_->Dialogue().Port(); }

    // The click as the control layer would deliver it.
    bool Click(const std::string& name) {
        dui::Control* control = Find(name);
        if (control == nullptr) {
            return false;
        }
        frame_->Notify(dui::Notification{"click", control});
        return true;
    }

    [[nodiscard]] std::int64_t Factor() const {
        return std::max(frame_->Dialogue().WaitFactor(), 1);
    }
    [[nodiscard]] milliseconds ReadoutWait(int kind) const {
        return (BaseWait(kind) + LateWait(kind)) * Factor() + EXTRA_WAIT;
    }

    // The work mode the form shows, to name in the reason of a hidden difference.
    std::string WorkModeText() {
        dui::Control* list = Find("Protocolmodel");
        return list != nullptr ? list->GetText() : std::string();
    }

    // Runs the window thread until `done` holds or `limit` has passed; the log's entries go to
    // `events` as they are shown. True when `done` held. Sleeps until something happens: what
    // `done` looks at changes only in the window thread's handlers (a job's end, a readout's
    // gather, the settings-mode state) and in a stop signal, and each of these wakes the loop.
    // `lookAgainAfter` also wakes it once, for a `done` that counts time of its own.
    bool Pump(const std::function<bool()>& done, milliseconds limit, BatchEvents* events,
              std::optional<milliseconds> lookAgainAfter = std::nullopt) {
        if (events != nullptr) {
            events_ = events;
        }
        const auto end = Clock::now() + limit;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.start(limit);
        QTimer lookAgain;
        if (lookAgainAfter) {
            lookAgain.setSingleShot(true);
            lookAgain.start(*lookAgainAfter + milliseconds(1));
        }
        std::unique_ptr<QSocketNotifier> stop;
        if (StopSignalDescriptor() >= 0 && StopSignal() == 0) {
            stop = std::make_unique<QSocketNotifier>(StopSignalDescriptor(), QSocketNotifier::Read);
            // The pipe stays readable: one wake-up is enough.
            QObject::connect(stop.get(), &QSocketNotifier::activated, stop.get(),
                             [notifier = stop.get()] { notifier->setEnabled(false); });
        }
        for (;;) {
            dui::DeliverPendingNotifications();
            const bool finished = done();
            const auto now = Clock::now();
            if (finished || now >= end) {
                // The step's log lines belong to the step: the --log file has them now.
                frame_->Log().ShowPosted();
                return finished;
            }
            // A timer may fire a little early, and its event may have been taken by the
            // delivery above: without one armed, nothing would end the wait below.
            if (!deadline.isActive()) {
                deadline.start(std::chrono::ceil<milliseconds>(end - now) + milliseconds(1));
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    bool noHistoryOk_ = false;
    // The readout of the last LoadFromFile is marked as the one before a write at its first.
    bool markedBeforeWrite_ = false;
    milliseconds connectTimeout_;
    // BatchOptions::newestOfTerminal: empty for any other apply.
    std::string restoredTerminal_;
    std::string port_;
    std::vector<WriteView> views_;
    BatchDialogs dialogs_;
    BatchObserver observer_;
    std::unique_ptr<CM3Q27FrameWnd> frame_;
    bool skinFound_ = false;
    bool workerRuns_ = false;
    std::string problem_;
    BatchEvents* events_ = nullptr;
};

}  // namespace

std::unique_ptr<BatchRunner> MakeWindowBatchRunner(const BatchOptions& options,
                                                   std::string& problem) {
    auto runner = std::make_unique<WindowBatchRunner>(options);
    if (!runner->Problem().empty()) {
        problem = runner->Problem();
        return nullptr;
    }
    return runner;
}
