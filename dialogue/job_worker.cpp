#include "dialogue/job_worker.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "dialogue/device_commands.h"
#include "model/readout_parse.h"

namespace {

constexpr std::string_view SECTION_WORKER = "WorkerJobThreadProc";
constexpr std::string_view LINE_END = "\r\n";

// The bytes a job sends: its command up to the first zero byte.
std::string_view commandBytes(const std::string& command) {
    return std::string_view(command.c_str());
}

// What the terminal answered after echoing the command, when it echoes it; the outcome of a
// write is looked for only there, so that a value ending in "OK" or "ERROR" echoed back is not
// taken for the answer.
std::string_view answerAfterEcho(std::string_view content, std::string_view command) {
    const std::size_t first = command.find_first_not_of("\r\n");
    if (first == std::string_view::npos) {
        return content;
    }
    const std::size_t last = command.find_last_not_of("\r\n");
    const std::string_view echo = command.substr(first, last - first + 1);
    const std::size_t at = content.find(echo);
    if (at == std::string_view::npos) {
        return content;
    }
    return content.substr(at + echo.size());
}

}  // namespace

JobWorker::~JobWorker() {
    Stop();
}

bool JobWorker::Start() {
    if (thread_.joinable()) {
        return false;
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void JobWorker::Stop() {
    RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void JobWorker::RequestStop() {
    // The mark first: a job start that resets the event after this still sees the mark.
    stop_.store(true);
    state_.answerEvent.set();
    queue_.EndWaits();
}

bool JobWorker::HandOver(std::function<void()> step) {
    if (host_.RunOnWindowThread(std::move(step))) {
        return true;
    }
    // The window refuses hand-overs only once its shutdown has begun, and then for good.
    stop_.store(true);
    return false;
}

void JobWorker::Run() {
    while (!stop_.load()) {
        clock_.Pause(WORKER_PAUSE);
        if (stop_.load()) {
            break;
        }
        Job job;
        if (!queue_.PopJob(job)) {
            if (!idleAnnounced_ && host_.IsLoggedIn() && host_.IsPortOpen()) {
                host_.SendDeviceState(1, 2);
                idleAnnounced_ = true;
            }
            // A push ends this wait at once; the pause at the top of the loop still comes
            // before the job.
            (void)clock_.WaitForJob(queue_, WORKER_PAUSE);
            continue;
        }
        idleAnnounced_ = false;
        RunJob(job);
    }
}

void JobWorker::RunJob(const Job& job) {
    host_.SendDeviceState(0, 2);
    // Synchronous, so that no keystroke goes out between the command and its answer. A refusal
    // means the window is closing: the command is not sent.
    if (!HandOver([this] { host_.StopKeyTimer(); })) {
        return;
    }
    {
        std::lock_guard lock(state_.rxLock);
        state_.awaitedKind = job.kind;
        state_.answerEvent.reset();
        state_.ResetBuffer();
    }
    // After the reset: a stop requested before it has had its event cleared by it.
    if (stop_.load()) {
        return;
    }

    const std::string_view command = commandBytes(job.command);
    host_.PostLog(host_.LangText("ComSend", "send", "") + ":" + std::string(command));
    const std::int64_t factor = std::max(host_.WaitFactor(), 1);
    const std::chrono::milliseconds wait = baseWait(job.kind) * factor;
    host_.WriteToPort(command);

    const bool answered = clock_.WaitForAnswer(state_.answerEvent, wait);
    if (stop_.load()) {
        return;
    }
    if (!answered) {
        // awaitedKind stays: a late answer is still logged until the next job starts.
        host_.PostLog(host_.LangText(SECTION_WORKER, "OutTime", LINE_END));
        return;
    }
    Complete(job);
}

void JobWorker::Complete(const Job& job) {
    switch (job.kind) {
        case JOB_READ_ALL:
            (void)HandOver([this] {
                const std::string listing = state_.CopyContent();
                if (listing.size() > READOUT_MIN_LENGTH) {
                    parseReadout(table_, listing);
                    host_.FillForm();
                }
            });
            break;
        case JOB_WRITE_PARAM:
            CompleteOutcome(job, "SaveSuccess", "SaveError", true);
            break;
        case JOB_FACTORY:
            CompleteOutcome(job, "FactorySuccess", "FactoryError", false);
            break;
        case JOB_READ_FOR_SAVE:
            (void)HandOver([this, &job] {
                const std::string listing = state_.CopyContent();
                host_.WriteConfigurationFile(job.value, listing);
            });
            break;
        case JOB_READ_FOR_LOAD:
            (void)HandOver([this] {
                const std::string listing = state_.CopyContent();
                parseReadout(table_, listing);
                host_.GatherChanges();
            });
            break;
        case JOB_QUIT:
            host_.SendDeviceState(0, 0);
            break;
        case JOB_NET_MODE:
            (void)HandOver([this] {
                const std::optional<std::string> text = ShowNetMode(state_.CopyContent());
                if (text) {
                    host_.SetNetModeText(*text);
                }
            });
            break;
        default:
            break;
    }
}

void JobWorker::CompleteOutcome(const Job& job, std::string_view successKey,
                                std::string_view errorKey, bool storeValue) {
    (void)HandOver([&] {
        const std::string content = state_.CopyContent();
        const std::string_view answer = answerAfterEcho(content, commandBytes(job.command));
        const bool ok = answer.find("OK\r\n") != std::string_view::npos;
        const bool error = answer.find("ERROR\r\n") != std::string_view::npos;
        std::string outcome;
        if (ok) {
            outcome = host_.LangText(SECTION_WORKER, successKey, LINE_END);
        }
        if (error) {
            outcome = host_.LangText(SECTION_WORKER, errorKey, LINE_END);
        }
        // A refusal anywhere in the answer keeps the device value: the terminal may not hold it.
        if (storeValue && ok && !error) {
            table_.storeConfirmedValue(job.key, job.value);
        }
        host_.PostLog(std::move(outcome));
    });
}
