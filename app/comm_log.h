#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/message_window.h"

namespace dui {
class RichEdit;
}

// The communication log: the rich-edit pane "richedit" of the main window. Everything sent to
// and received from the terminal, job outcomes and port notices end up here, without time
// stamps; each writer brings its own line ends.
//
// Thread contract: PostLog() may be called from any thread; everything else belongs to the
// window thread. A posted entry is a buffer owned by its message: OnLogMessage() or
// ReleasePosted() (for a message the window drops at shutdown) frees it, so no entry leaks
// whether or not the window still handles it.
class CommLog {
public:
    // The pause that every append makes, as the program always has; tests pass one that does
    // not sleep.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    static constexpr int kCapacity = 300000;
    static constexpr std::chrono::milliseconds kAppendPause{100};

    // Entries posted with PostLog() reach `window` as message `logMessage`, whose handler
    // calls OnLogMessage().
    CommLog(MessageWindow& window, unsigned logMessage, Pause pause = SleepPause);

    // The pane the log writes to, or null when the skin has none (then appends do nothing but
    // pause). Sets the pane's limit to kCapacity.
    void SetView(dui::RichEdit* view);
    [[nodiscard]] dui::RichEdit* View() const { return view_; }
    void SetPause(Pause pause) { pause_ = std::move(pause); }

    // Pauses, empties the pane first when the entry would reach its limit, appends the text
    // up to its first NUL and scrolls to the end.
    void AppendLog(std::string_view text);

    // Hands the first `length` bytes of `text` (all of it up to its NUL when 0) to the window
    // thread for AppendLog(). Entries appear in the order they were posted. A null text posts
    // nothing.
    void PostLog(const char* text, std::size_t length = 0);

    void ClearLog();

    // The handler of the log message: appends the buffer's text and frees it. Returns 0.
    LResult OnLogMessage(WParam buffer, LParam length);
    // Frees the buffer of a log message that will never be handled.
    static void ReleasePosted(WParam buffer);

    static void SleepPause(std::chrono::milliseconds duration);

private:
    MessageWindow& window_;
    const unsigned logMessage_;
    Pause pause_;
    dui::RichEdit* view_ = nullptr;
};
