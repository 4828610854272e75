#include "ui/batch_window_runner.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "dialogue/job.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/paint_manager.h"
#include "platform/process.h"
#include "ui/frame_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view SECTION_WORKER = "WorkerJobThreadProc";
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

// What the worker reported about a job, from its log lines.
enum class JobReport { Timeout, WriteOk, WriteError, WriteDone, QuitAnswered };

// The window with the few completion steps the batch commands need to see.
class BatchFrame final : public CM3Q27FrameWnd {
public:
    using CM3Q27FrameWnd::CM3Q27FrameWnd;

    // The worker's texts to recognise; set before the worker starts.
    void SetReportTexts(std::string timeout, std::string ok, std::string error) {
        std::lock_guard lock(reportsLock_);
        timeoutText_ = std::move(timeout);
        okText_ = std::move(ok);
        errorText_ = std::move(error);
    }

    // Worker and window thread: the worker's outcome lines are the jobs' completion reports.
    void PostLog(std::string text) override {
        {
            std::lock_guard lock(reportsLock_);
            if (text == timeoutText_) {
                reports_.push_back(JobReport::Timeout);
                // A write that timed out has no completion step to wait for.
                writeSent_ = false;
                awaitedSend_.clear();
            } else if (text == okText_) {
                reports_.push_back(JobReport::WriteOk);
            } else if (text == errorText_) {
                reports_.push_back(JobReport::WriteError);
            } else if (!awaitedSend_.empty() && text == awaitedSend_) {
                writeSent_ = true;
                awaitedSend_.clear();
            }
        }
        CM3Q27FrameWnd::PostLog(std::move(text));
    }

    // Worker thread: the worker switches the commands off only when the terminal has answered
    // "quit"; the click itself has already done so on the window thread, without an answer.
    void SendDeviceState(int state, int set) override {
        if (state == 0 && set == 0) {
            std::lock_guard lock(reportsLock_);
            reports_.push_back(JobReport::QuitAnswered);
        }
        CM3Q27FrameWnd::SendDeviceState(state, set);
    }

    // Worker thread: the first hand-over after a write's command went out is its completion
    // step, which has posted its outcome line (if the answer held one) before it returns.
    [[nodiscard]] bool RunOnWindowThread(std::function<void()> step) override {
        const bool ran = CM3Q27FrameWnd::RunOnWindowThread(std::move(step));
        std::lock_guard lock(reportsLock_);
        if (ran && writeSent_) {
            writeSent_ = false;
            reports_.push_back(JobReport::WriteDone);
        }
        return ran;
    }

    // The worker's line for the command of the write about to be queued.
    void AwaitWrite(std::string sendLine) {
        std::lock_guard lock(reportsLock_);
        awaitedSend_ = std::move(sendLine);
        writeSent_ = false;
    }

    // Whether `report` came from `mark` on.
    [[nodiscard]] bool Reported(std::size_t mark, JobReport report) const {
        std::lock_guard lock(reportsLock_);
        return mark < reports_.size() &&
               std::find(reports_.begin() + static_cast<std::ptrdiff_t>(mark), reports_.end(),
                         report) != reports_.end();
    }

    [[nodiscard]] std::size_t ReportCount() const {
        std::lock_guard lock(reportsLock_);
        return reports_.size();
    }

    // Completion step of the load readout, window thread, while the worker waits for it: the
    // window's own gather queues the writes, and they are taken off the queue here before the
    // worker can look at it again, so that each one is sent only through BatchRunner::Write.
    void GatherChanges() override {
        const std::string before = LogText();
        CM3Q27FrameWnd::GatherChanges();
        const std::string after = LogText();
        std::vector<Job> others;
        Job job;
        while (jobQueue.PopJob(job)) {
            (job.kind == JOB_WRITE_PARAM ? gathered : others).push_back(job);
        }
        for (const Job& other : others) {
            jobQueue.PushJob(other);
        }
        refusedLines = after.size() >= before.size() && after.compare(0, before.size(), before) == 0
                           ? after.substr(before.size())
                           : after;
        gatherDone = true;
    }

    void WriteConfigurationFile(const std::string& path, std::string_view listing) override {
        CM3Q27FrameWnd::WriteConfigurationFile(path, listing);
        saveDone = true;
    }

    [[nodiscard]] std::string LogText() {
        dui::Control* pane = PaintManager().FindControl("richedit");
        return pane != nullptr ? pane->GetText() : std::string();
    }

    // Window thread.
    std::vector<Job> gathered;
    std::string refusedLines;
    bool gatherDone = false;
    bool saveDone = false;

private:
    mutable std::mutex reportsLock_;
    std::string timeoutText_;
    std::string okText_;
    std::string errorText_;
    std::vector<JobReport> reports_;
    std::string awaitedSend_;
    bool writeSent_ = false;
};

std::string OpenFailureText(const std::string& device, const SerialOpenError& error) {
    std::string reason;
    switch (error.kind) {
        case SerialErrorKind::NotFound:
            reason = "no such device";
            break;
        case SerialErrorKind::PermissionDenied:
            reason = "permission denied (is the user in the dialout group?)";
            break;
        case SerialErrorKind::Busy:
            reason = "busy: another program uses it";
            break;
        default:
            reason = "cannot be opened";
            break;
    }
    std::string text = "cannot open " + device + ": " + reason;
    if (!error.message.empty()) {
        text += " (" + error.message + ")";
    }
    return text;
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
    explicit WindowBatchRunner(const BatchOptions& options) {
        const std::string folder = programFolder();
        // Always the English skin: the progress lines are English and so are the log's texts.
        const std::string skin = skinFolderFor(folder, 0);
        skinFound_ = std::filesystem::exists(skin + "/skin.xml");
        dui::PaintManager::SetResourcePath(skin);
        frame_ = std::make_unique<BatchFrame>(
            FrameOptions{folder, cataloguePathFor(skin), {options.port}}, dialogs_);
        frame_->language = 0;
        frame_->Create("M3Q27Frame", 1400, 800);
        // The runner reads the pane's lines and writes them to the --log file as they were.
        frame_->Log().SetTimestamps({});
        frame_->SetReportTexts(frame_->LangText(SECTION_WORKER, "OutTime", "\r\n"),
                               frame_->LangText(SECTION_WORKER, "SaveSuccess", "\r\n"),
                               frame_->LangText(SECTION_WORKER, "SaveError", "\r\n"));
        refusedText_ = frame_->LangText("SaveToFile", "RefusedValue", "");
        loadErrorText_ = frame_->LangText("onLoadFrommFile", "ReadError", "");
        workerRuns_ = skinFound_ && frame_->StartWorker();
        Pump([] { return true; }, milliseconds(0), nullptr);
    }

    ~WindowBatchRunner() override {
        frame_->Shutdown();
        frame_.reset();
    }
    WindowBatchRunner(const WindowBatchRunner&) = delete;
    WindowBatchRunner& operator=(const WindowBatchRunner&) = delete;

    [[nodiscard]] bool Usable() const { return skinFound_ && workerRuns_; }

    StepResult OpenPort(const PortSettings& port, BatchEvents& events) override {
        dui::Control* selector = Find("SerialPort");
        dui::Control* baud = Find("BaudRate1");
        dui::Control* format = Find("Checkcode");
        if (selector == nullptr || baud == nullptr || format == nullptr ||
            selector->AsCombo() == nullptr) {
            return {StepStatus::PortFailed, "the skin has no port controls"};
        }
        // The --port device is entry 0, COM1; never open another device in its place.
        if (frame_->DevicePathOf(1) != port.device || !selector->AsCombo()->SelectItem(0)) {
            return {StepStatus::PortFailed, "cannot open " + port.device + ": no such device"};
        }
        baud->SetText(std::to_string(port.baud));
        format->SetText(std::string{static_cast<char>('0' + port.dataBits), port.parity,
                                    static_cast<char>('0' + port.stopBits)});
        Pump([] { return true; }, milliseconds(0), &events);
        frame_->OnStartCom();
        Pump([] { return true; }, milliseconds(0), &events);
        if (!frame_->serialPort.IsOpen()) {
            return {StepStatus::PortFailed,
                    OpenFailureText(port.device, frame_->serialPort.lastOpenError())};
        }
        return {};
    }

    StepResult EnterSettingsMode(bool login, milliseconds timeout, BatchEvents& events) override {
        if (login) {
            if (!Click("Login")) {
                return {StepStatus::NoSettingsMode, "the skin has no Login button"};
            }
        }
        // The key timer of the opened port sends the boot key by itself.
        if (Pump([this] { return frame_->loggedIn.load() || !frame_->serialPort.IsOpen(); },
                 timeout, &events) &&
            frame_->loggedIn.load()) {
            return {};
        }
        if (!frame_->serialPort.IsOpen()) {
            return {StepStatus::NoSettingsMode, "the port was lost before settings mode"};
        }
        return {StepStatus::NoSettingsMode,
                "the terminal did not enter settings mode within " + SecondsText(timeout)};
    }

    StepResult SaveToFile(const std::string& path, BatchEvents& events) override {
        const std::size_t boxes = dialogs_.boxes.size();
        const std::size_t mark = frame_->ReportCount();
        frame_->saveDone = false;
        dialogs_.Answer(path);
        if (!Click("SaveToFile")) {
            return {StepStatus::NoAnswer, "the skin has no SaveToFile button"};
        }
        const auto started = Clock::now();
        Pump(
            [&] {
                return frame_->saveDone || dialogs_.boxes.size() > boxes ||
                       frame_->Reported(mark, JobReport::Timeout) || !frame_->serialPort.IsOpen() ||
                       (!dialogs_.asked && Clock::now() - started > DIALOG_WAIT);
            },
            ReadoutWait(JOB_READ_FOR_SAVE), &events);
        if (dialogs_.boxes.size() > boxes) {
            return {StepStatus::FileError, "cannot write " + path + ": " + dialogs_.boxes.back()};
        }
        if (frame_->saveDone) {
            return {};
        }
        return ReadoutFailure(mark, "the save did not start");
    }

    StepResult LoadFromFile(const std::string& path, std::vector<WriteRequest>& writes,
                            BatchEvents& events) override {
        const std::size_t mark = frame_->ReportCount();
        const std::size_t logMark = log_.size();
        frame_->gatherDone = false;
        frame_->gathered.clear();
        dialogs_.Answer(path);
        if (!Click("LoadFromFile")) {
            return {StepStatus::NoAnswer, "the skin has no LoadFromFile button"};
        }
        const auto started = Clock::now();
        Pump(
            [&] {
                return frame_->gatherDone || frame_->Reported(mark, JobReport::Timeout) ||
                       !frame_->serialPort.IsOpen() ||
                       log_.find(loadErrorText_, logMark) != std::string::npos ||
                       (!dialogs_.asked && Clock::now() - started > DIALOG_WAIT);
            },
            ReadoutWait(JOB_READ_FOR_LOAD), &events);
        if (log_.find(loadErrorText_, logMark) != std::string::npos) {
            return {StepStatus::FileError, "cannot read " + path + ": " + loadErrorText_};
        }
        if (!frame_->gatherDone) {
            return ReadoutFailure(mark, "the load did not start");
        }
        for (const Job& job : frame_->gathered) {
            writes.push_back(RequestOf(job));
        }
        AddRefused(writes);
        return {};
    }

    WriteResult Write(const WriteRequest& write, BatchEvents& events) override {
        if (refused_.contains(write.key)) {
            return {WriteOutcome::NotSent, "the value holds a line break or NUL character"};
        }
        const std::optional<Job> job = makeWriteJob(write.key, write.command, write.value);
        if (!job) {
            return {WriteOutcome::NotSent, "the value holds a line break or NUL character"};
        }
        if (!frame_->serialPort.IsOpen()) {
            return {WriteOutcome::NotSent, "the port is closed"};
        }
        const std::size_t mark = frame_->ReportCount();
        frame_->AwaitWrite(frame_->LangText("ComSend", "send", "") + ":" + job->command);
        frame_->jobQueue.PushJob(*job);
        const auto ended = [&] {
            return frame_->Reported(mark, JobReport::WriteDone) ||
                   frame_->Reported(mark, JobReport::Timeout);
        };
        Pump(ended, baseWait(JOB_WRITE_PARAM) * Factor() + EXTRA_WAIT, &events);
        // "ERROR" anywhere in the answer wins over an "OK", as in the window's own outcome.
        if (frame_->Reported(mark, JobReport::WriteError)) {
            return {WriteOutcome::Error, {}};
        }
        if (frame_->Reported(mark, JobReport::WriteOk)) {
            return {WriteOutcome::Ok, {}};
        }
        if (frame_->Reported(mark, JobReport::WriteDone)) {
            return {WriteOutcome::Error, "the answer held neither OK nor ERROR"};
        }
        if (!frame_->serialPort.IsOpen()) {
            return {WriteOutcome::Timeout, "the port was lost"};
        }
        return {WriteOutcome::Timeout, {}};
    }

    StepResult Quit(BatchEvents& events) override {
        const std::size_t mark = frame_->ReportCount();
        if (!Click("quit")) {
            return {StepStatus::NoAnswer, "the skin has no quit button"};
        }
        Pump(
            [&] {
                return frame_->Reported(mark, JobReport::QuitAnswered) ||
                       frame_->Reported(mark, JobReport::Timeout) || !frame_->serialPort.IsOpen();
            },
            baseWait(JOB_QUIT) * Factor() + EXTRA_WAIT, &events);
        if (frame_->Reported(mark, JobReport::QuitAnswered)) {
            return {};
        }
        if (!frame_->serialPort.IsOpen()) {
            return {StepStatus::NoAnswer, "the port was lost before the quit was answered"};
        }
        return {StepStatus::NoAnswer, "the terminal did not answer the quit in time"};
    }

    void ClosePort() override {
        if (frame_->serialPort.IsOpen()) {
            frame_->OnStartCom();
        }
        Pump([] { return true; }, milliseconds(0), events_);
    }

private:
    dui::Control* Find(const std::string& name) { return frame_->PaintManager().FindControl(name); }

    // The click as the control layer would deliver it.
    bool Click(const std::string& name) {
        dui::Control* control = Find(name);
        if (control == nullptr) {
            return false;
        }
        frame_->Notify(dui::Notification{"click", control});
        return true;
    }

    [[nodiscard]] std::int64_t Factor() const { return std::max(frame_->waitFactor.load(), 1); }
    [[nodiscard]] milliseconds ReadoutWait(int kind) const {
        return baseWait(kind) * Factor() + EXTRA_WAIT;
    }

    StepResult ReadoutFailure(std::size_t mark, const std::string& notStarted) {
        if (!frame_->serialPort.IsOpen()) {
            return {StepStatus::NoAnswer, "the port was lost during the readout"};
        }
        if (frame_->Reported(mark, JobReport::Timeout) || dialogs_.asked) {
            return {StepStatus::NoAnswer,
                    "the terminal did not answer the readout (AT+SHOW) in time"};
        }
        return {StepStatus::NoAnswer, notStarted};
    }

    // The gather's job back as the write it asked for: command "=" value "\r\n".
    static WriteRequest RequestOf(const Job& job) {
        const std::string tail = "=" + job.value + "\r\n";
        std::string command = job.command;
        if (command.size() >= tail.size() &&
            command.compare(command.size() - tail.size(), tail.size(), tail) == 0) {
            command.resize(command.size() - tail.size());
        }
        return WriteRequest{job.key, command, job.value};
    }

    // The gather logs a differing value it refuses to send instead of queueing it; such a
    // write is listed all the same, in key order, and Write answers it "not sent".
    void AddRefused(std::vector<WriteRequest>& writes) {
        const std::string suffix = ": " + refusedText_;
        std::size_t from = 0;
        const std::string& lines = frame_->refusedLines;
        while (from < lines.size()) {
            std::size_t end = lines.find('\n', from);
            if (end == std::string::npos) {
                end = lines.size();
            }
            std::string line = lines.substr(from, end - from);
            from = end + 1;
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (refusedText_.empty() || line.size() <= suffix.size() ||
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::string key = line.substr(0, line.size() - suffix.size());
            const ParamSpec* row = frame_->table.findRow(key);
            if (row == nullptr) {
                continue;
            }
            dui::Control* field = Find(key);
            WriteRequest request{key, row->command, field != nullptr ? field->GetText() : ""};
            refused_.insert(key);
            const auto at = std::upper_bound(
                writes.begin(), writes.end(), request,
                [](const WriteRequest& a, const WriteRequest& b) { return a.key < b.key; });
            writes.insert(at, std::move(request));
        }
    }

    // Runs the window thread until `done` holds or `limit` has passed; the log pane's new text
    // goes to `events` as it comes. True when `done` held.
    bool Pump(const std::function<bool()>& done, milliseconds limit, BatchEvents* events) {
        if (events != nullptr) {
            events_ = events;
        }
        const auto end = Clock::now() + limit;
        auto nextFlush = Clock::now();
        for (;;) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            dui::DeliverPendingNotifications();
            const bool finished = done();
            const auto now = Clock::now();
            if (finished || now >= end || now >= nextFlush) {
                FlushLog();
                nextFlush = now + milliseconds(50);
            }
            if (finished) {
                return true;
            }
            if (now >= end) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
    }

    // The pane's text that is new since the last look; the pane empties itself at its limit.
    void FlushLog() {
        std::string text = frame_->LogText();
        std::string fresh;
        if (text.size() >= paneSeen_.size() && text.compare(0, paneSeen_.size(), paneSeen_) == 0) {
            fresh = text.substr(paneSeen_.size());
        } else {
            fresh = text;
        }
        paneSeen_ = std::move(text);
        if (fresh.empty()) {
            return;
        }
        log_ += fresh;
        if (events_ != nullptr) {
            events_->CommunicationLog(fresh);
        }
    }

    BatchDialogs dialogs_;
    std::unique_ptr<BatchFrame> frame_;
    bool skinFound_ = false;
    bool workerRuns_ = false;
    std::string refusedText_;
    std::string loadErrorText_;
    std::set<std::string, std::less<>> refused_;
    BatchEvents* events_ = nullptr;
    std::string paneSeen_;
    // Everything the pane has shown in this run.
    std::string log_;
};

}  // namespace

std::unique_ptr<BatchRunner> MakeWindowBatchRunner(const BatchOptions& options) {
    auto runner = std::make_unique<WindowBatchRunner>(options);
    if (!runner->Usable()) {
        return nullptr;
    }
    return runner;
}
