#pragma once

// What the terminal has sent since the last reset, and which answer is awaited. The main
// window owns one instance for the whole run; the receive path fills it, the worker resets it
// at each job start and reads it in the completion steps, "Login" and the configuration-file
// load reset or replace it.
//
// Threads: `rxLock` guards `rxBuffer`, `rxLength` and `awaitedKind`; every reader and writer
// holds it. It is recursive so that window-thread code called while the receive path holds it
// may look at the state again. It may be held while the JobQueue's lock is taken, never the
// other way round, and never while waiting for `answerEvent` or handing work to the window
// thread. `answerEvent` has its own lock and may be used from any thread.

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/job.h"
#include "dialogue/job_outcome.h"
#include "platform/manual_reset_event.h"

// Size of the receive buffer; the content is at most one byte less, followed by a zero byte.
inline constexpr std::size_t RX_BUFFER_SIZE = 16000;
inline constexpr std::size_t RX_CONTENT_MAX = RX_BUFFER_SIZE - 1;

struct ReceiveState {
    mutable std::recursive_mutex rxLock;
    // Content without inner zero bytes (received zeros are stored as blanks), then a zero.
    std::array<char, RX_BUFFER_SIZE> rxBuffer{};
    // 0 to RX_CONTENT_MAX.
    std::size_t rxLength = 0;
    int awaitedKind = JOB_NONE;
    // The command of the job whose answer is awaited, so that its echo can be told apart
    // from the answer.
    std::string awaitedCommand;
    // A job of the worker is under way, from its start (the reset) to its end.
    bool jobRunning = false;
    // How the running job ended, once decided: by its answer (the receive path) or by the
    // loss of the port (the window). Reset at each job start.
    std::optional<JobResult> decided;
    // The terminal has echoed a command since the port was opened: from then on an answer
    // counts only after its command's echo.
    bool echoSeen = false;
    // Set when the awaited answer is complete; reset by the worker at each job start.
    ManualResetEvent answerEvent;

    // The content. Caller holds rxLock and keeps it while using the view.
    [[nodiscard]] std::string_view Content() const { return {rxBuffer.data(), rxLength}; }
    // Zeroes the content and empties it. Caller holds rxLock.
    void ResetBuffer();
    // Ends the running job with `result` and wakes the worker, unless its end is decided
    // already; nothing when no job's answer is awaited. Takes rxLock itself.
    void EndRunningJob(JobResult result);
    // Replaces the content with `text`, at most RX_CONTENT_MAX bytes of it (the configuration
    // file load puts a file's text here). Caller holds rxLock.
    void ReplaceContent(std::string_view text);
    // A copy of the content; takes rxLock itself.
    [[nodiscard]] std::string CopyContent() const;
};
