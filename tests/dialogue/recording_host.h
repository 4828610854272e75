#pragma once

// A DialogueHost that records every call as a line of text, in call order, and plays the
// window thread's part for the worker: the thread that constructs it is the window thread, and
// steps handed over from other threads run only when that thread pumps.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dialogue/dialogue_host.h"
#include "dialogue/receive_state.h"

// What the receive state looked like when the host was called.
struct StateSnapshot {
    int awaitedKind = -99;
    bool eventSet = false;
};

class RecordingHost final : public DialogueHost {
public:
    // `observed`, if given, is looked at (on the calling thread) at every call.
    explicit RecordingHost(const ReceiveState* observed = nullptr) : observed_(observed) {}

    std::atomic<bool> portOpen{true};
    std::atomic<bool> loggedIn{false};
    std::atomic<int> waitFactor{1};
    // Where written bytes go besides the record; set before any thread writes.
    std::function<void(std::string_view)> portWriter;

    void PostLog(std::string text) override { Record("log:" + text); }
    void PostDeviceState(int state, int set) override {
        Record("post:" + std::to_string(state) + "," + std::to_string(set));
    }
    void SendDeviceState(int state, int set) override {
        (void)RunOnWindowThread(
            [&] { Record("send:" + std::to_string(state) + "," + std::to_string(set)); });
    }
    void StartKeyTimer(int periodMs) override { Record("timer-start:" + std::to_string(periodMs)); }
    void StopKeyTimer() override { Record("timer-stop"); }
    bool WriteToPort(std::string_view bytes, std::string_view logLine) override {
        if (!portOpen.load()) {
            return false;
        }
        if (!logLine.empty()) {
            Record("log:" + std::string(logLine));
        }
        Record("write:" + std::string(bytes));
        if (portWriter) {
            portWriter(bytes);
        }
        return true;
    }
    bool IsPortOpen() const override { return portOpen.load(); }
    bool IsLoggedIn() const override { return loggedIn.load(); }
    int WaitFactor() const override { return waitFactor.load(); }
    std::string LangText(std::string_view section, std::string_view key,
                         std::string_view suffix) const override {
        return "[" + std::string(section) + "/" + std::string(key) + "]" + std::string(suffix);
    }
    void FillForm() override { Record("fill-form"); }
    void SaveChanges() override { Record("save"); }
    void GatherChanges(const KeySet& listed) override {
        Record("gather:" + std::to_string(listed.size()));
    }
    void WriteConfigurationFile(const std::string& path, std::string_view listing) override {
        Record("save-file:" + path + ":" + std::string(listing));
    }
    void SetNetModeText(const std::string& text) override { Record("net-mode:" + text); }
    void JobFinished(const Job& job, const JobResult& result) override {
        Record("finished:" + std::to_string(job.kind) + ":" +
               std::string(JobOutcomeName(result.outcome)));
        std::lock_guard lock(mutex_);
        results_.push_back({job, result});
    }
    // How the jobs ended, in order.
    [[nodiscard]] std::vector<std::pair<Job, JobResult>> Results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }

    bool RunOnWindowThread(std::function<void()> step) override {
        if (std::this_thread::get_id() == windowThread_) {
            step();
            return true;
        }
        auto handover = std::make_shared<Handover>();
        handover->step = std::move(step);
        std::unique_lock lock(mutex_);
        if (shutdown_) {
            return false;
        }
        pending_.push_back(handover);
        changed_.notify_all();
        changed_.wait(lock, [&] { return handover->done || shutdown_; });
        if (!handover->done) {
            // Not started: it never will be, shutdown took it off the queue.
            return false;
        }
        return true;
    }

    // Window thread: from now on hand-overs are refused and waiting ones return false.
    void BeginShutdown() {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        pending_.clear();
        changed_.notify_all();
    }

    // Window thread: runs handed-over steps until `condition` holds. False if it does not hold
    // within a generous bound, so that a broken worker fails the test instead of hanging it.
    bool PumpUntil(const std::function<bool()>& condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            std::shared_ptr<Handover> next;
            {
                std::unique_lock lock(mutex_);
                if (pending_.empty()) {
                    changed_.wait_for(lock, std::chrono::milliseconds(1));
                } else {
                    next = pending_.front();
                    pending_.pop_front();
                }
            }
            if (next) {
                next->step();
                std::lock_guard lock(mutex_);
                next->done = true;
                changed_.notify_all();
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
        }
        return true;
    }

    // Waits, without running any step, until `condition` holds (same bound as PumpUntil).
    bool WaitUntil(const std::function<bool()>& condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

    bool PumpUntilCall(const std::string& call, std::size_t times = 1) {
        return PumpUntil([&] { return Count(call) >= times; });
    }

    [[nodiscard]] std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] std::vector<StateSnapshot> Snapshots() const {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }
    [[nodiscard]] std::size_t Count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
    }
    [[nodiscard]] std::size_t PendingHandovers() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        snapshots_.clear();
    }

private:
    struct Handover {
        std::function<void()> step;
        bool done = false;
    };

    void Record(std::string call) {
        StateSnapshot snapshot;
        if (observed_ != nullptr) {
            std::lock_guard stateLock(observed_->rxLock);
            snapshot.awaitedKind = observed_->awaitedKind;
            snapshot.eventSet = observed_->answerEvent.IsSet();
        }
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        snapshots_.push_back(snapshot);
        changed_.notify_all();
    }

    const ReceiveState* observed_;
    const std::thread::id windowThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<StateSnapshot> snapshots_;
    std::vector<std::pair<Job, JobResult>> results_;
    std::deque<std::shared_ptr<Handover>> pending_;
    bool shutdown_ = false;
};
