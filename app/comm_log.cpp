/*
 * Shows text in a rich-edit pane and lets other threads add to it through a window message.
 * PostLog copies the text to the heap and posts the pointer with its length; OnLogMessage takes
 * the buffer back and passes its text to AppendLog.
 */
#include "app/comm_log.h"

#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "platform/dui/control.h"

CommLog::CommLog(MessageWindow& window, unsigned logMessage, Pause pause)
    : window_(window), logMessage_(logMessage), pause_(std::move(pause)) {}

void CommLog::SleepPause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

void CommLog::SetView(dui::RichEdit* view) {
    view_ = view;
    if (view_ != nullptr) {
        view_->SetLimitText(kCapacity);
    }
}

void CommLog::AppendLog(std::string_view text) {
    // Calling an empty std::function would throw, so SetPause({}) simply switches the pause off.
    if (pause_) {
        pause_(kAppendPause);
    }
    if (view_ == nullptr) {
        return;
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    // Bytes, not characters: a multi-byte or CR LF entry empties the pane a little early
    // rather than being cut by the limit.
    const long long length = static_cast<long long>(text.size());
    // With a limit of 300000, a pane holding 299900 bytes still takes 98 more; 99 would make
    // 299999, so it is emptied first.
    if (view_->GetTextLength() + length >= static_cast<long long>(view_->GetLimitText()) - 1) {
        view_->SetText(std::string());
    }
    view_->AppendText(std::string(text));
    view_->EndDown();
}

void CommLog::PostLog(const char* text, std::size_t length) {
    if (text == nullptr) {
        return;
    }
    if (length == 0) {
        length = std::strlen(text);
    }
    // The trailing () zeroes the buffer, leaving a NUL after the copy. When memory runs out the
    // entry is dropped without an exception in the posting thread.
    char* buffer = new (std::nothrow) char[length + 1]();
    if (buffer == nullptr) {
        return;
    }
    std::memcpy(buffer, text, length);
    window_.PostMessage(logMessage_, reinterpret_cast<WParam>(buffer), static_cast<LParam>(length));
}

void CommLog::ClearLog() {
    if (view_ != nullptr) {
        view_->SetText(std::string());
    }
}

LResult CommLog::OnLogMessage(WParam buffer, LParam length) {
    if (buffer == 0) {
        return 0;
    }
    // Ownership is taken before the append, so the buffer is freed even if AppendLog throws.
    const std::unique_ptr<char[]> owned(reinterpret_cast<char*>(buffer));
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    AppendLog(std::string_view(owned.get(), strnlen(owned.get(), size)));
    return 0;
}

void CommLog::ReleasePosted(WParam buffer) {
    delete[] reinterpret_cast<char*>(buffer);
}
