#pragma once

// The signal meter: while it is on, the signal query goes out about once a second, and each
// answer is shown in the meter's window (dui::SignalView) as the strength in dBm, its band and
// a plot of the last ten minutes. One query at a time, and none while another job runs or is
// queued: the meter waits for the worker to be idle again. It stops when settings mode ends or
// the port closes.
//
// Threads: window thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/job.h"
#include "dialogue/job_outcome.h"
#include "dialogue/job_queue.h"
#include "platform/dui/signal_view.h"

// The readings of a span of time, oldest first, with their lowest, highest and average dBm.
class SignalTrace {
public:
    explicit SignalTrace(std::int64_t spanMs) : spanMs_(spanMs) {}

    // Adds a reading at `timeMs` (not before the last one) and drops those older than the span.
    void Add(std::int64_t timeMs, std::optional<int> dbm);
    void Clear() { points_.clear(); }

    [[nodiscard]] const std::deque<dui::SignalPoint>& Points() const { return points_; }
    [[nodiscard]] std::int64_t SpanMs() const { return spanMs_; }
    // Over the readings with a value; none when there is none.
    [[nodiscard]] std::optional<int> Minimum() const;
    [[nodiscard]] std::optional<int> Maximum() const;
    [[nodiscard]] std::optional<double> Average() const;

private:
    std::int64_t spanMs_;
    std::deque<dui::SignalPoint> points_;
};

class SignalMeter {
public:
    using Clock = std::chrono::steady_clock;
    using LangTextFn = std::function<std::string(std::string_view section, std::string_view key)>;

    struct Parts {
        JobQueue& queue;
        LangTextFn langText;
        // Whether the terminal is in settings mode on an open port.
        std::function<bool()> inSettingsMode;
        // Starts (true) or stops the window's meter timer; each tick must call OnTick().
        std::function<void(bool)> runTimer;
        // The owner of the meter's window.
        std::function<dui::HostWindow*()> owner;
        // Milliseconds on a steady scale; the steady clock when empty.
        std::function<std::int64_t()> nowMs = {};
    };

    static constexpr int PERIOD_MS = 1000;
    static constexpr std::int64_t SPAN_MS = 10 * 60 * 1000;

    explicit SignalMeter(Parts parts);

    // The meter's button: on when off, off when on. Nothing happens outside settings mode.
    void Toggle();
    void Start();
    // Stops polling; `hide` also hides the window, else it keeps the last readings on show.
    void Stop(bool hide = true);
    [[nodiscard]] bool IsOn() const { return on_; }
    [[nodiscard]] bool QueryInFlight() const { return inFlight_; }

    // The timer: queues the next query when the worker is idle and none is under way.
    void OnTick();
    // UM_DEVICE_STATE as the window applies it: jobs starting and ending, settings mode and
    // the port's state.
    void OnDeviceState(std::uintptr_t state, std::intptr_t set);
    // A confirmed query's answer, before the job's end.
    void OnQueryAnswered(const Job& job, std::string_view answer);
    // Every job's end, after its completion step.
    void OnJobFinished(const Job& job, const JobResult& result);

    [[nodiscard]] const dui::SignalView& View() const { return view_; }
    [[nodiscard]] dui::SignalView& View() { return view_; }
    [[nodiscard]] const SignalTrace& Trace() const { return trace_; }

private:
    [[nodiscard]] std::string Text(std::string_view key) const;
    [[nodiscard]] std::int64_t Now() const;
    void ShowTrace();
    dui::SignalViewTexts ViewTexts() const;

    Parts parts_;
    dui::SignalView view_;
    SignalTrace trace_{SPAN_MS};
    bool on_ = false;
    bool inFlight_ = false;
    // A job other than the meter's own is under way (between its start and the idle report).
    bool otherJobRunning_ = false;
    bool pausedShown_ = false;
    // The answer of the query under way, once confirmed.
    std::string answer_;
    // The last reading's value and note, shown again when a pause ends.
    std::string value_;
    std::optional<int> dbm_;
    std::string note_;
};
