#include "ui/comm_log.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/dui/control.h"

namespace {

// Replaces what follows each occurrence of `marker` up to the line's end; with `lineStart`
// only occurrences at the start of a line count.
void MaskAfter(std::string& log, std::string_view marker, bool lineStart) {
    if (marker.empty()) {
        return;
    }
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
        if (lineStart && at > 0 && log[at - 1] != '\n' && log[at - 1] != '\r') {
            continue;
        }
        const std::size_t value = at + marker.size();
        std::size_t end = log.find_first_of("\r\n", value);
        if (end == std::string::npos) {
            end = log.size();
        }
        if (end > value) {
            log.replace(value, end - value, MASKED_VALUE);
        }
        at = value;
    }
}

// The local time of `at`, and its milliseconds.
std::tm LocalTimeOf(std::chrono::system_clock::time_point at, int& millis) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

std::string MaskLoggedValues(std::string_view log, const std::vector<MaskedField>& fields) {
    std::string masked(log);
    for (const MaskedField& field : fields) {
        // Labels may carry the line break that comes before them in the listing.
        const std::size_t start = field.label.find_first_not_of("\r\n");
        if (start != std::string::npos) {
            MaskAfter(masked, std::string_view(field.label).substr(start), true);
        }
        MaskAfter(masked, field.command.empty() ? std::string() : field.command + "=", false);
    }
    return masked;
}

CommLog::CommLog(MessageWindow& window, unsigned logMessage)
    : window_(window), logMessage_(logMessage) {
    tick_.setSingleShot(true);
    tick_.setInterval(SHOW_INTERVAL);
    QObject::connect(&tick_, &QTimer::timeout, [this] { OnTick(); });
}

void CommLog::SetView(dui::RichEdit* view, const std::string& droppedMark) {
    view_ = view;
    if (view_ != nullptr) {
        view_->SetLineLimit(MAX_LINES, droppedMark);
    }
}

void CommLog::AppendLog(std::string_view text) {
    Show({Entry{std::string(text), std::chrono::system_clock::now()}});
}

void CommLog::PostLog(const char* text, std::size_t length) {
    if (text == nullptr) {
        return;
    }
    if (length == 0) {
        length = std::strlen(text);
    }
    std::string entry(text, length);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(Entry{std::move(entry), std::chrono::system_clock::now()});
        wake = !std::exchange(wakeOwed_, true);
    }
    if (wake) {
        window_.PostMessage(logMessage_, 0, 0);
    }
}

void CommLog::ClearLog() {
    if (view_ != nullptr) {
        view_->SetText(std::string());
    }
    atLineStart_ = true;
    pendingCr_ = false;
}

LResult CommLog::OnLogMessage(WParam buffer, LParam length) {
    if (buffer != 0) {
        const std::unique_ptr<char[]> owned(reinterpret_cast<char*>(buffer));
        const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
        std::lock_guard lock(mutex_);
        posted_.push_back(Entry{std::string(owned.get(), strnlen(owned.get(), size)),
                                std::chrono::system_clock::now()});
    }
    Wake();
    return 0;
}

void CommLog::ReleasePosted(WParam buffer) {
    delete[] reinterpret_cast<char*>(buffer);
}

bool CommLog::HasPending() const {
    std::lock_guard lock(mutex_);
    return !posted_.empty();
}

std::vector<CommLog::Entry> CommLog::TakePosted() {
    std::vector<Entry> taken;
    std::lock_guard lock(mutex_);
    // Entries left when the window begins to close are dropped with its other messages.
    if (!window_.ShutdownBegun()) {
        taken.swap(posted_);
    }
    return taken;
}

void CommLog::Wake() {
    if (tick_.isActive()) {
        return;  // the tick shows it
    }
    {
        std::lock_guard lock(mutex_);
        wakeOwed_ = true;
    }
    Show(TakePosted());
    tick_.start();
}

void CommLog::OnTick() {
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty() || window_.ShutdownBegun()) {
            // Idle: the next post wakes the window again.
            wakeOwed_ = false;
            return;
        }
    }
    Show(TakePosted());
    tick_.start();
}

void CommLog::StartHistory() {
    history_.clear();
    entryTimes_.clear();
    historyStart_ = std::chrono::system_clock::now();
}

std::string CommLog::FullTimestampOf(std::chrono::system_clock::time_point at) {
    int millis = 0;
    const std::tm local = LocalTimeOf(at, millis);
    char text[48];
    std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
    return text;
}

std::string CommLog::SavedLog(std::string_view header,
                              const std::function<std::string(std::string_view)>& mask) const {
    // The time of each line, taken before masking: masking changes lengths, never line ends.
    std::vector<std::chrono::system_clock::time_point> lineTimes;
    std::size_t entry = 0;
    for (std::size_t at = 0; at < history_.size();) {
        while (entry + 1 < entryTimes_.size() && entryTimes_[entry + 1].first <= at) {
            ++entry;
        }
        lineTimes.push_back(entryTimes_.empty() ? historyStart_ : entryTimes_[entry].second);
        const std::size_t end = history_.find('\n', at);
        at = end == std::string::npos ? history_.size() : end + 1;
    }
    const std::string text = mask ? mask(history_) : history_;
    std::string saved(header);
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        saved += FullTimestampOf(line < lineTimes.size() ? lineTimes[line] : historyStart_);
        saved += EscapedLogText(std::string_view(text).substr(at, next - at));
        if (end == std::string::npos) {
            saved += "\r\n";
        }
        at = next;
    }
    return saved;
}

std::string CommLog::TimestampOf(std::chrono::system_clock::time_point at) {
    int millis = 0;
    const std::tm local = LocalTimeOf(at, millis);
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return text;
}

std::string EscapedLogText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\r') {
            if (at + 1 < text.size() && text[at + 1] == '\n') {
                shown += "\r\n";
                ++at;
            } else {
                shown += "\\r";
            }
        } else if (c == '\n') {
            // A lone LF still ends the line, so that the log stays readable.
            shown += "\\n\r\n";
        } else if (c == '\0') {
            shown += "\\0";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

std::string CommLog::VisibleText(std::string_view text) {
    std::string shown;
    if (pendingCr_) {
        // The CR that ended the entry before: one line break with this LF, else a lone CR.
        pendingCr_ = false;
        if (!text.empty() && text.front() == '\n') {
            shown += "\r\n";
            text.remove_prefix(1);
        } else {
            shown += "\\r";
        }
    }
    if (!text.empty() && text.back() == '\r') {
        pendingCr_ = true;  // its LF may come with the next entry
        text.remove_suffix(1);
    }
    return shown + EscapedLogText(text);
}

std::string CommLog::HexText(std::string_view text) {
    std::string shown;
    if (pendingCr_) {
        pendingCr_ = false;
        shown += "\\r";
    }
    if (!atLineStart_ || !shown.empty()) {
        shown += "\r\n";
    }
    // The program's own label of a sent command is no byte of the line.
    if (!sendLabel_.empty() && text.size() > sendLabel_.size() &&
        text.substr(0, sendLabel_.size()) == sendLabel_) {
        shown += sendLabel_;
        shown += "\r\n";
        text.remove_prefix(sendLabel_.size());
    }
    constexpr std::size_t BYTES_PER_LINE = 16;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(text[at]));
        shown += pair;
        shown += (at + 1) % BYTES_PER_LINE == 0 || at + 1 == text.size() ? "\r\n" : " ";
    }
    return shown;
}

void CommLog::AddToPane(std::string& pane, const Entry& entry, bool stamped) {
    if (entry.text.empty()) {
        return;
    }
    const std::string shown =
        hexView_ && hexView_() ? HexText(entry.text) : VisibleText(entry.text);
    if (shown.empty()) {
        return;
    }
    if (!stamped) {
        pane += shown;
    } else {
        const std::string stamp = TimestampOf(entry.at);
        std::size_t from = 0;
        while (from < shown.size()) {
            if (atLineStart_) {
                pane += stamp;
            }
            const std::size_t end = shown.find('\n', from);
            const std::size_t next = end == std::string::npos ? shown.size() : end + 1;
            pane.append(shown, from, next - from);
            atLineStart_ = end != std::string::npos;
            from = next;
        }
        return;
    }
    atLineStart_ = shown.back() == '\n';
}

void CommLog::Show(const std::vector<Entry>& entries) {
    std::size_t added = 0;
    for (const Entry& entry : entries) {
        added += entry.text.size();
    }
    if (added == 0) {
        if (view_ != nullptr && !entries.empty()) {
            view_->EndDown();
        }
        return;
    }
    for (const Entry& entry : entries) {
        if (!entry.text.empty()) {
            entryTimes_.emplace_back(history_.size(), entry.at);
        }
        history_ += entry.text;
        if (sink_) {
            sink_(entry.text);
        }
    }
    // Trimmed in steps, so that a long stream does not move the whole history every tick.
    if (history_.size() > HISTORY_LIMIT + HISTORY_LIMIT / 8) {
        const std::size_t cut = history_.size() - HISTORY_LIMIT;
        history_.erase(0, cut);
        // The entry the cut falls into now begins at the history's start.
        auto first = std::upper_bound(entryTimes_.begin(), entryTimes_.end(), cut,
                                      [](std::size_t at, const auto& e) { return at < e.first; });
        if (first != entryTimes_.begin()) {
            --first;
        }
        entryTimes_.erase(entryTimes_.begin(), first);
        for (auto& entryTime : entryTimes_) {
            entryTime.first = entryTime.first > cut ? entryTime.first - cut : 0;
        }
    }
    if (view_ == nullptr) {
        return;
    }
    const bool stamped = timestamps_ && timestamps_();
    std::string text;
    text.reserve(added);
    for (const Entry& entry : entries) {
        AddToPane(text, entry, stamped);
    }
    view_->AppendText(text);
    view_->EndDown();
}
