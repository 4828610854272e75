#include "ui/batch_window_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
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
#include "ui/tab_pages.h"
#include "ui/write_review.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Beyond the worker's own answer wait, so that its time-out line always comes first.
constexpr milliseconds EXTRA_WAIT{15000};
// How long a click may take to reach its file dialog before the flow counts as not started.
constexpr milliseconds DIALOG_WAIT{5000};
// The controls the steps work through.
constexpr const char* STEP_CONTROLS[] = {"SerialPort", "BaudRate1",    "Checkcode", "Login",
                                         "SaveToFile", "LoadFromFile", "quit"};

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
    std::vector<SkippedWrite> skipped;
    bool gatherDone = false;
    std::optional<std::string> loadError;
    bool saveEnded = false;
    bool saveWritten = false;
};

// Why a readout of the save or load flow brought nothing.
std::string ReadoutFailureText(const JobResult& result) {
    switch (result.outcome) {
        case JobOutcome::NO_ANSWER:
            return "the terminal did not answer the readout (AT+SHOW) in time";
        case JobOutcome::INCOMPLETE:
            return "the terminal's settings listing was incomplete or could not be read (" +
                   result.detail + "); nothing was taken from it";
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
            return {WriteOutcome::OK, {}};
        case JobOutcome::REFUSED:
            return {WriteOutcome::ERROR, {}};
        case JobOutcome::NO_ANSWER:
            return {WriteOutcome::TIMEOUT, {}};
        case JobOutcome::NOT_SENT:
            return {WriteOutcome::NOT_SENT, result.detail};
        case JobOutcome::PORT_LOST:
        case JobOutcome::INCOMPLETE:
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

// The file of the first page under `control` that its file did not fill; empty when none.
std::string EmptyPageFile(dui::Control* control) {
    dui::Container* container = control != nullptr ? control->AsContainer() : nullptr;
    if (container == nullptr) {
        return {};
    }
    if (auto* page = dynamic_cast<CPageUI*>(container); page != nullptr && page->GetCount() == 0) {
        return page->FileName();
    }
    for (int i = 0; i < container->GetCount(); ++i) {
        if (std::string file = EmptyPageFile(container->GetItemAt(i)); !file.empty()) {
            return file;
        }
    }
    return {};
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
        if (skinFound_ && problem_.empty() && frame_->PaintManager().GetRoot() == nullptr) {
            problem_ = "the program's skin file " + skinFile +
                       " is damaged: no window can be built from it; reinstall the program";
        }
        // A file that builds a window but not this program's (another skin, an edited one)
        // would otherwise pass for port trouble at the first step.
        for (const char* name : STEP_CONTROLS) {
            if (problem_.empty() && Find(name) == nullptr) {
                problem_ = "the program's skin file " + skinFile + " is damaged: it has no \"" +
                           name + "\" control; reinstall the program";
            }
        }
        // A page file that is cut short builds an empty page: a file's values for its fields
        // would be neither written nor named, and apply would say the terminal holds them.
        for (const auto& [key, row] : MakeTerminalParameterTable()) {
            if (problem_.empty() && row.kind != FieldKind::LINE && Find(key) == nullptr) {
                const std::string page = EmptyPageFile(frame_->PaintManager().GetRoot());
                problem_ = (page.empty() ? "the program's skin folder " + skin
                                         : "the program's skin file " + skin + "/" + page) +
                           " is damaged: the field \"" + key +
                           "\" is missing from it; reinstall the program";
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
        Pump([] { return true; }, milliseconds(0), &events);
        if (!Port().IsOpen()) {
            return {StepStatus::PORT_FAILED, OpenFailureText(port.device, Port().LastOpenError())};
        }
        // A line setting the adapter or the server did not take, and a raw stream whose line
        // is the server's, are said once on the way; the run goes on.
        for (std::size_t i = boxes; i < dialogs_.boxes.size(); ++i) {
            std::string text = dialogs_.boxes[i];
            std::replace(text.begin(), text.end(), '\n', ' ');
            events.Note(text);
        }
        if (Port().LineIsServers()) {
            events.Note("note: " + port.device +
                        " is a raw TCP stream: the baud rate and format are the server's");
        }
        return {};
    }

    StepResult EnterSettingsMode(bool login, milliseconds timeout, BatchEvents& events) override {
        if (login) {
            if (!Click("Login")) {
                return {StepStatus::NO_SETTINGS_MODE, "the skin has no Login button"};
            }
        }
        // The key timer of the opened port sends the boot key by itself. A stop signal ends
        // the wait: nothing is under way on the line yet.
        if (Pump(
                [this] {
                    return frame_->Dialogue().IsLoggedIn() || !Port().IsOpen() || StopSignal() != 0;
                },
                timeout, &events) &&
            frame_->Dialogue().IsLoggedIn()) {
            return {};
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
        const std::size_t mark = observer_.finished.size();
        frame_->Dialogue().Queue().PushJob(*job);
        Pump([&] { return observer_.Finished(mark, JOB_WRITE_PARAM, &write) != nullptr; },
             BaseWait(JOB_WRITE_PARAM) * Factor() + EXTRA_WAIT, &events);
        if (const JobResult* result = observer_.Finished(mark, JOB_WRITE_PARAM, &write)) {
            return WriteResultOf(*result);
        }
        return {WriteOutcome::TIMEOUT, {}};
    }

    [[nodiscard]] std::vector<WriteView> WriteViews() const override { return views_; }

    StepResult Quit(BatchEvents& events) override {
        const std::size_t mark = observer_.finished.size();
        if (!Click("quit")) {
            return {StepStatus::NO_ANSWER, "the skin has no quit button"};
        }
        Pump([&] { return observer_.Finished(mark, JOB_QUIT) != nullptr; },
             BaseWait(JOB_QUIT) * Factor() + EXTRA_WAIT, &events);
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
        return BaseWait(kind) * Factor() + EXTRA_WAIT;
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
            if (finished || Clock::now() >= end) {
                // The step's log lines belong to the step: the --log file has them now.
                frame_->Log().ShowPosted();
                return finished;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    bool noHistoryOk_ = false;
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
