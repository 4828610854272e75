#pragma once

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_window.h"

namespace dui {
class RichEdit;
}

// A field whose value a saved log hides: the label that introduces it in the settings listing
// ("PPP Authentication Password:") and the command that writes it ("AT+PPPPWD").
struct MaskedField {
    std::string label;
    std::string command;
};

inline constexpr std::string_view MASKED_VALUE = "********";

// The log with the value of every masked field replaced by MASKED_VALUE, up to the end of its
// line: in listing lines that start with the label, and after the command and "=" wherever
// the command was sent or echoed. Everything else stays byte for byte.
[[nodiscard]] std::string MaskLoggedValues(std::string_view log,
                                           const std::vector<MaskedField>& fields);

// How bytes show in the log pane and the saved log: a CR LF pair is a line break ("\r\n"); a
// lone CR, a lone LF (which still ends the line) and every other control byte but TAB show as
// escapes (\r, \n, \0, \xHH), so that nothing the terminal sent is hidden or taken for
// something else. Bytes from 0x80 on are text (UTF-8 or GBK) and stay.
[[nodiscard]] std::string EscapedLogText(std::string_view text);

// The communication log: the rich-edit pane "richedit" of the main window. Everything sent to
// and received from the terminal, job outcomes and port notices end up here; each writer
// brings its own line ends. The history keeps the bytes as the writers gave them; the pane
// shows control bytes as escapes (or every byte in hexadecimal) and, when asked, time stamps.
//
// The log never makes the window thread wait. Posted entries are collected and shown together,
// at most one append per SHOW_INTERVAL while they keep coming, so that a terminal streaming
// fast costs the window one append a tick instead of one per chunk, and nothing queued for the
// window (a received chunk, a completion step, a click) waits behind log entries: the window
// gets at most one wake-up message for all the entries posted until it shows them.
//
// Thread contract: PostLog() may be called from any thread; everything else belongs to the
// window thread. `mutex_` guards `posted_` and `wakeOwed_`; it is never held while the pane
// is touched or a message is posted.
class CommLog {
public:
    // The pane keeps the newest lines; what it drops stays in the history for "Save log…".
    static constexpr int MAX_LINES = 100000;
    // The pace of the pane while entries keep coming: what arrives within one interval after
    // an append is shown at its end, in one append.
    static constexpr std::chrono::milliseconds SHOW_INTERVAL{100};
    // Of everything shown since the port was opened, at least the newest this many bytes are
    // kept (and at most an eighth more, so that a long stream trims the history in steps).
    static constexpr std::size_t HISTORY_LIMIT = 8u << 20;

    // Entries posted with PostLog() wake `window` with message `logMessage` (null buffer),
    // whose handler calls OnLogMessage().
    CommLog(MessageWindow& window, unsigned logMessage);
    CommLog(const CommLog&) = delete;
    CommLog& operator=(const CommLog&) = delete;

    // The pane the log writes to, or null when the skin has none (then the entries are only
    // kept in the history). Sets the pane's line limit to MAX_LINES, with `droppedMark` ("%1
    // earlier lines are in the saved log") as the first line once lines have been dropped.
    void SetView(dui::RichEdit* view,
                 const std::string& droppedMark = "%1 earlier lines are in the saved log");
    [[nodiscard]] dui::RichEdit* View() const { return view_; }

    // Shows the text at once, after the posted entries already taken for
    // showing and before those not yet taken; scrolls to the end.
    void AppendLog(std::string_view text);

    // Hands the first `length` bytes of `text` (all of it up to its NUL when 0) to the window
    // thread; it is shown, every byte of it, within about SHOW_INTERVAL. Entries appear in
    // the order they were posted. A null text posts nothing. Entries posted once the window's
    // shutdown has begun are never shown.
    void PostLog(const char* text, std::size_t length = 0);

    // Empties the pane; the history stays.
    void ClearLog();

    // The handler of the log message. A null buffer is the wake-up of PostLog(); a buffer
    // posted by other code is owned by its message: its text is shown like a posted entry
    // and the buffer freed. Returns 0.
    LResult OnLogMessage(WParam buffer, LParam length);
    // Frees the buffer of a log message that will never be handled.
    static void ReleasePosted(WParam buffer);

    // Whether the pane starts each line with the local time of the entry that began it,
    // "[HH:MM:SS.mmm] ", asked at each append (the window's "LogTimestamps" option); none when
    // unset. The history never holds time stamps.
    void SetTimestamps(std::function<bool()> enabled) { timestamps_ = std::move(enabled); }
    // Whether the pane shows entries as hexadecimal bytes, 16 to a line (the window's
    // "LogHex" option), asked at each append; text when unset.
    void SetHexView(std::function<bool()> enabled) { hexView_ = std::move(enabled); }
    // The label that starts the log line of every command sent ("Send:"): the hexadecimal view
    // shows it as text and only the bytes after it as bytes.
    void SetSendLabel(std::string label) { sendLabel_ = std::move(label); }
    // The pane's prefix for a line begun at `at`.
    [[nodiscard]] static std::string TimestampOf(std::chrono::system_clock::time_point at);

    // Shows at once, in their order, the entries posted so far (which the pane would show at
    // its next tick): for a caller that must have the whole log now. Window thread.
    void ShowPosted() { Show(TakePosted()); }

    // True while posted entries wait to be shown. Any thread.
    [[nodiscard]] bool HasPending() const;

    // Every entry shown since the last StartHistory(), as the writers gave it (CR LF kept),
    // the newest part of it when it grew past HISTORY_LIMIT.
    [[nodiscard]] const std::string& History() const { return history_; }
    // Forgets the history: the port has been opened.
    void StartHistory();
    // When the history began (the port's opening, or the log's creation).
    [[nodiscard]] std::chrono::system_clock::time_point HistoryStart() const {
        return historyStart_;
    }
    // The saved log: `header` as given, then the history with each line stamped with the local
    // date and time its first byte was shown, "[YYYY-MM-DD HH:MM:SS.mmm] ", and its bytes as
    // EscapedLogText shows them; CR LF line ends. `mask` changes the history's bytes first
    // (the password values); it must keep every line end where it was.
    [[nodiscard]] std::string SavedLog(
        std::string_view header, const std::function<std::string(std::string_view)>& mask) const;
    // "[YYYY-MM-DD HH:MM:SS.mmm] " in local time.
    [[nodiscard]] static std::string FullTimestampOf(std::chrono::system_clock::time_point at);
    // Called with every entry as it is shown, as its writer gave it (what the history gets);
    // none when empty. The batch commands write their --log file from it.
    void SetEntrySink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

private:
    struct Entry {
        std::string text;
        std::chrono::system_clock::time_point at;
    };

    // Takes what has been posted; window thread.
    std::vector<Entry> TakePosted();
    void Show(const std::vector<Entry>& entries);
    // The entry's text for the pane, with a time stamp at each line start when they are on.
    void AddToPane(std::string& pane, const Entry& entry, bool stamped);
    // The entry as EscapedLogText shows it; a CR that ends an entry waits for the next, whose
    // LF may make it a line break.
    [[nodiscard]] std::string VisibleText(std::string_view text);
    // The entry as hexadecimal bytes on lines of its own.
    [[nodiscard]] std::string HexText(std::string_view text);
    void Wake();
    void OnTick();

    MessageWindow& window_;
    const unsigned logMessage_;
    dui::RichEdit* view_ = nullptr;
    QTimer tick_;
    std::string history_;
    // Where each entry begins in `history_`, and when it was shown; in order.
    std::vector<std::pair<std::size_t, std::chrono::system_clock::time_point>> entryTimes_;
    std::chrono::system_clock::time_point historyStart_ = std::chrono::system_clock::now();
    std::function<bool()> timestamps_;
    std::function<bool()> hexView_;
    std::string sendLabel_;
    std::function<void(std::string_view)> sink_;
    // The last entry shown ended in a CR that is not shown yet.
    bool pendingCr_ = false;
    // The pane's text ends with a line break (or is empty): the next entry starts a line.
    bool atLineStart_ = true;

    mutable std::mutex mutex_;
    std::vector<Entry> posted_;
    // A wake-up message is on its way, or the tick runs and will take what is posted.
    bool wakeOwed_ = false;
};
