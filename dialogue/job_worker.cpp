#include "dialogue/job_worker.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "dialogue/answer_rules.h"
#include "dialogue/device_commands.h"
#include "model/readout_parse.h"

namespace {

constexpr std::string_view SECTION_WORKER = "WorkerJobThreadProc";
constexpr std::string_view LINE_END = "\r\n";

// The bytes a job sends: its command up to the first zero byte.
std::string_view CommandBytes(const std::string& command) {
    return std::string_view(command.c_str());
}

bool IsReadout(int kind) {
    return kind == JOB_READ_ALL || kind == JOB_READ_FOR_SAVE || kind == JOB_READ_FOR_LOAD ||
           kind == JOB_READ_IDENTITY;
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
    state_.answerEvent.Set();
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
                host_.SendDeviceState(1, JOB_RUNNING);
                idleAnnounced_ = true;
            }
            // A push or a change of the settings mode ends this wait at once; the pause at the
            // top of the loop still comes before the job.
            (void)clock_.WaitForJob(queue_, WORKER_IDLE_WAIT);
            continue;
        }
        if (job.kind != JOB_SIGNAL_POLL) {
            idleAnnounced_ = false;
        }
        RunJob(job);
    }
}

void JobWorker::RunJob(const Job& job) {
    // The meter's query leaves the commands as they are: it runs only while nothing else does,
    // and a click during it is queued behind it.
    if (job.kind != JOB_SIGNAL_POLL) {
        host_.SendDeviceState(0, JOB_RUNNING);
    }
    // Synchronous, so that no keystroke goes out between the command and its answer. A refusal
    // means the window is closing: the command is not sent.
    if (!HandOver([this] { host_.StopKeyTimer(); })) {
        return;
    }
    const std::string_view command = CommandBytes(job.command);
    {
        std::lock_guard lock(state_.rxLock);
        state_.awaitedKind = job.kind;
        state_.awaitedCommand = std::string(command);
        state_.decided.reset();
        state_.jobRunning = true;
        state_.answerEvent.Reset();
        state_.ResetBuffer();
    }
    // After the reset: a stop requested before it has had its event cleared by it.
    if (stop_.load()) {
        EndJob();
        return;
    }

    const std::int64_t factor = std::max(host_.WaitFactor(), 1);
    const std::chrono::milliseconds wait = BaseWait(job.kind) * factor;
    // The send line is logged only for bytes that went out.
    if (!host_.WriteToPort(command,
                           host_.LangText("ComSend", "send", "") + ":" + std::string(command))) {
        EndJob();
        Finish(job, JobResult{JobOutcome::NOT_SENT, "the port is not open"});
        return;
    }

    const bool woken = clock_.WaitForAnswer(state_.answerEvent, wait);
    if (stop_.load()) {
        EndJob();
        return;
    }
    // The terminal answers its commands in order: the next result line on the line is this
    // command's, however late. It is waited for (bounded) before anything else is sent, so that
    // it is never taken for the next command's answer, and reported as what it is.
    const std::chrono::milliseconds late = LateWait(job.kind) * factor;
    if (!woken && late.count() > 0 && !IsDecided()) {
        host_.PostLog(host_.LangText(SECTION_WORKER, "LateWait", LINE_END));
        (void)clock_.WaitForAnswer(state_.answerEvent, late);
        if (stop_.load()) {
            EndJob();
            return;
        }
    }
    std::optional<JobResult> decided;
    {
        std::lock_guard lock(state_.rxLock);
        decided = state_.decided;
        state_.jobRunning = false;
    }
    if (!decided) {
        // awaitedKind stays: an answer later still is logged until the next job starts, but it
        // is never taken for this job's or the next one's.
        decided = JobResult{JobOutcome::NO_ANSWER, {}};
        if (IsReadout(job.kind)) {
            // A listing that began and never reached its "OK" is not silence: say what came.
            const std::string content = state_.CopyContent();
            if (HoldsListingStart(AnswerAfterEcho(content, command))) {
                decided = JobResult{JobOutcome::LISTING_CUT,
                                    std::to_string(content.size()) + " bytes, no final OK", false,
                                    content.size()};
            }
        }
    } else if (!woken && (decided->outcome == JobOutcome::CONFIRMED ||
                          decided->outcome == JobOutcome::REFUSED)) {
        decided->late = true;
    }
    Finish(job, *decided);
}

bool JobWorker::IsDecided() const {
    std::lock_guard lock(state_.rxLock);
    return state_.decided.has_value();
}

void JobWorker::EndJob() {
    std::lock_guard lock(state_.rxLock);
    state_.jobRunning = false;
}

void JobWorker::Finish(const Job& job, JobResult result) {
    (void)HandOver([&] {
        Complete(job, result);
        if (std::string line = OutcomeLine(job, result); !line.empty()) {
            host_.PostLog(std::move(line));
        }
        host_.JobFinished(job, result);
    });
    if (job.kind == JOB_QUIT && result.outcome == JobOutcome::CONFIRMED) {
        host_.SendDeviceState(0, SETTINGS_MODE);
    }
}

void JobWorker::Complete(const Job& job, JobResult& result) {
    if (result.outcome != JobOutcome::CONFIRMED) {
        return;
    }
    const std::string content = state_.CopyContent();
    switch (job.kind) {
        case JOB_READ_ALL:
        case JOB_READ_FOR_SAVE:
        case JOB_READ_FOR_LOAD:
        case JOB_READ_IDENTITY: {
            // A listing this short, or one whose lines the parse cannot read, is not the
            // terminal's whole configuration: nothing is taken from it. A save keeps the
            // listing as received; what it cannot give back on a load is said by its reader.
            const bool readable =
                job.kind == JOB_READ_FOR_SAVE || HoldsReadableListing(table_, content);
            if (content.size() <= READOUT_MIN_LENGTH || !readable) {
                result = JobResult{JobOutcome::INCOMPLETE,
                                   std::to_string(content.size()) + " bytes received"};
                return;
            }
            if (job.kind == JOB_READ_IDENTITY) {
                // Nothing is taken into the table: the host compares first.
                host_.IdentityRead(job.value, content);
                break;
            }
            if (job.kind != JOB_READ_FOR_SAVE) {
                host_.KeepReadout(content);
            }
            if (job.kind == JOB_READ_ALL) {
                (void)parseReadout(table_, content);
                host_.FillForm();
            } else if (job.kind == JOB_READ_FOR_SAVE) {
                host_.WriteConfigurationFile(job.value, content);
            } else {
                const KeySet listed = parseReadout(table_, content);
                host_.GatherChanges(listed);
            }
            break;
        }
        case JOB_WRITE_PARAM:
            // The clock command names no parameter; nothing is stored for it.
            if (!job.key.empty()) {
                table_.storeConfirmedValue(job.key, job.value);
            }
            break;
        case JOB_SIGNAL:
        case JOB_SIGNAL_RETRY:
        case JOB_SIGNAL_POLL:
        case JOB_SIM:
        case JOB_VERSION:
            host_.QueryAnswered(job, AnswerAfterEcho(content, CommandBytes(job.command)));
            break;
        case JOB_NET_MODE:
            if (const std::optional<std::string> text = ShowNetMode(content)) {
                host_.SetNetModeText(*text);
            }
            break;
        default:
            break;
    }
}

std::string JobWorker::OutcomeLine(const Job& job, const JobResult& result) const {
    const auto text = [this](std::string_view key) {
        return host_.LangText(SECTION_WORKER, key, LINE_END);
    };
    switch (result.outcome) {
        case JobOutcome::NOT_SENT:
            return text("NotSent");
        case JobOutcome::PORT_LOST:
            return text("PortLost");
        case JobOutcome::NO_ANSWER:
            return text(IsReadout(job.kind) ? "OutTimeListing" : "OutTime");
        case JobOutcome::INCOMPLETE:
            return text("ListingIncomplete");
        case JobOutcome::LISTING_CUT: {
            // The catalogue's text holds %1 where the bytes received go.
            std::string line = text("ListingCut");
            const std::size_t at = line.find("%1");
            if (at != std::string::npos) {
                line.replace(at, 2, std::to_string(result.bytes));
            }
            return line;
        }
        case JobOutcome::REFUSED:
        case JobOutcome::CONFIRMED:
            break;
    }
    const bool confirmed = result.outcome == JobOutcome::CONFIRMED;
    switch (job.kind) {
        case JOB_WRITE_PARAM:
            if (result.late) {
                return text(confirmed ? "LateSuccess" : "LateError");
            }
            return text(confirmed ? "SaveSuccess" : "SaveError");
        case JOB_FACTORY:
            return text(confirmed ? "FactorySuccess" : "FactoryError");
        case JOB_READ_ALL:
        case JOB_READ_FOR_SAVE:
        case JOB_READ_FOR_LOAD:
        case JOB_READ_IDENTITY:
            return confirmed ? std::string() : text("ListingRefused");
        default:
            // The answer itself is in the log already.
            return {};
    }
}
