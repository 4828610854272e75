#include "ui/signal_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "dialogue/signal_quality.h"
#include "model/form_codes.h"

namespace {

constexpr std::string_view SECTION = "SignalMeter";

std::string DbmNumber(double dbm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", dbm);
    return text;
}

}  // namespace

void SignalTrace::Add(std::int64_t timeMs, std::optional<int> dbm) {
    points_.push_back(dui::SignalPoint{timeMs, dbm});
    while (!points_.empty() && points_.front().timeMs < timeMs - spanMs_) {
        points_.pop_front();
    }
}

std::optional<int> SignalTrace::Minimum() const {
    std::optional<int> low;
    for (const dui::SignalPoint& point : points_) {
        if (point.dbm && (!low || *point.dbm < *low)) {
            low = point.dbm;
        }
    }
    return low;
}

std::optional<int> SignalTrace::Maximum() const {
    std::optional<int> high;
    for (const dui::SignalPoint& point : points_) {
        if (point.dbm && (!high || *point.dbm > *high)) {
            high = point.dbm;
        }
    }
    return high;
}

std::optional<double> SignalTrace::Average() const {
    long long sum = 0;
    int count = 0;
    for (const dui::SignalPoint& point : points_) {
        if (point.dbm) {
            sum += *point.dbm;
            ++count;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return static_cast<double>(sum) / count;
}

SignalMeter::SignalMeter(Parts parts) : parts_(std::move(parts)), view_([this] { Stop(false); }) {}

std::string SignalMeter::Text(std::string_view key) const {
    return parts_.langText ? parts_.langText(SECTION, key) : std::string(key);
}

std::int64_t SignalMeter::Now() const {
    if (parts_.nowMs) {
        return parts_.nowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

dui::SignalViewTexts SignalMeter::ViewTexts() const {
    return dui::SignalViewTexts{Text("Title"),   Text("Good"),    Text("Fair"),    Text("Poor"),
                                Text("Minimum"), Text("Maximum"), Text("Average"), Text("Span")};
}

void SignalMeter::Toggle() {
    if (on_) {
        Stop();
    } else {
        Start();
    }
}

void SignalMeter::Start() {
    if (on_ || !parts_.inSettingsMode || !parts_.inSettingsMode()) {
        return;
    }
    on_ = true;
    trace_.Clear();
    value_ = "…";
    dbm_.reset();
    note_ = Text("Waiting");
    pausedShown_ = false;
    view_.SetReading(value_, dbm_, note_);
    ShowTrace();
    view_.Show(parts_.owner ? parts_.owner() : nullptr, ViewTexts());
    if (parts_.runTimer) {
        parts_.runTimer(true);
    }
    OnTick();
}

void SignalMeter::Stop(bool hide) {
    if (!on_) {
        if (hide) {
            view_.Close();
        }
        return;
    }
    on_ = false;
    // A query under way ends on its own; its answer is no longer shown.
    inFlight_ = false;
    if (parts_.runTimer) {
        parts_.runTimer(false);
    }
    if (hide) {
        view_.Close();
    }
}

void SignalMeter::OnTick() {
    if (!on_) {
        return;
    }
    if (!parts_.inSettingsMode || !parts_.inSettingsMode()) {
        Stop(false);
        return;
    }
    if (inFlight_) {
        return;
    }
    if (otherJobRunning_ || parts_.queue.Size() > 0) {
        if (!pausedShown_) {
            pausedShown_ = true;
            view_.SetReading(value_, dbm_, Text("Paused"));
        }
        return;
    }
    if (pausedShown_) {
        pausedShown_ = false;
        view_.SetReading(value_, dbm_, note_);
    }
    inFlight_ = true;
    answer_.clear();
    parts_.queue.PushJob(MakeJob(JOB_SIGNAL_POLL, COMMAND_SIGNAL));
}

void SignalMeter::OnDeviceState(std::uintptr_t state, std::intptr_t set) {
    if (set == JOB_RUNNING) {
        otherJobRunning_ = state != 1;
        return;
    }
    if ((set == SETTINGS_MODE || set == PORT_CLOSED) && state != 1) {
        otherJobRunning_ = false;
        if (on_) {
            note_ = Text("Stopped");
            view_.SetReading(value_, dbm_, note_);
        }
        Stop(false);
    }
}

void SignalMeter::OnQueryAnswered(const Job& job, std::string_view answer) {
    if (job.kind == JOB_SIGNAL_POLL) {
        answer_ = std::string(answer);
    }
}

void SignalMeter::OnJobFinished(const Job& job, const JobResult& result) {
    if (job.kind != JOB_SIGNAL_POLL || !on_ || !inFlight_) {
        return;
    }
    inFlight_ = false;
    std::optional<int> dbm;
    switch (result.outcome) {
        case JobOutcome::CONFIRMED: {
            const SignalReading reading = ReadSignalAnswer(answer_);
            dbm = reading.Dbm();
            if (!reading.wellFormed) {
                // Shown as it came: a number taken from another form could be anything.
                value_ = reading.text;
                note_ = Text("UnknownFormat");
            } else if (!dbm) {
                value_ = Text("Unknown");
                note_ = Text("UnknownNote");
            } else {
                value_ = DbmText(reading);
                const SignalBand band = reading.Band();
                note_ = Text(band == SignalBand::GOOD   ? "Good"
                             : band == SignalBand::FAIR ? "Fair"
                                                        : "Poor") +
                        " · rssi " + std::to_string(reading.rssi) + ", ber " +
                        std::to_string(reading.ber);
            }
            break;
        }
        case JobOutcome::REFUSED:
            value_ = "ERROR";
            note_ = Text("Refused");
            break;
        default:
            value_ = "—";
            note_ = Text("NoAnswer");
            break;
    }
    dbm_ = dbm;
    trace_.Add(Now(), dbm);
    view_.SetReading(value_, dbm_, pausedShown_ ? Text("Paused") : note_);
    ShowTrace();
}

void SignalMeter::ShowTrace() {
    std::string statistics;
    const std::optional<int> low = trace_.Minimum();
    const std::optional<int> high = trace_.Maximum();
    const std::optional<double> average = trace_.Average();
    if (low && high && average) {
        statistics = Text("Minimum") + " " + std::to_string(*low) + " dBm   " + Text("Maximum") +
                     " " + std::to_string(*high) + " dBm   " + Text("Average") + " " +
                     DbmNumber(*average) + " dBm";
    } else {
        statistics = Text("NoValues");
    }
    const auto& points = trace_.Points();
    view_.SetTrace(std::vector<dui::SignalPoint>(points.begin(), points.end()), Now(),
                   trace_.SpanMs(), statistics);
}
