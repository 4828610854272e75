#pragma once

// When is the terminal's answer to a job complete, and what did it say? One rule for the
// receive path, which ends the wait, and for the worker, which reports the outcome.
//
// The terminal ends every answer with a result line of its own: "OK" or "ERROR" between line
// ends. A settings listing is complete at the "OK" line that follows it; an "OK" inside a value
// ("DOOR OK", "OKNET") or in the echo of the command never counts. When the terminal echoes the
// command, only what comes after the echo is its answer, so an answer that came too late for
// the job before is never credited to this one.
//
// Threads: pure functions; any thread.

#include <optional>
#include <string_view>

#include "dialogue/job_outcome.h"

// The part of `content` that answers `command`: what follows the command's echo (the command
// without its surrounding CR and LF) when the content holds it, else all of it.
[[nodiscard]] std::string_view AnswerAfterEcho(std::string_view content, std::string_view command);

// True when `content` holds the echo of `command`.
[[nodiscard]] bool HoldsEcho(std::string_view content, std::string_view command);

// True when `text` holds `word` as a line of its own: preceded by the start of `text` or a line
// end (and blanks), and followed by a line end (CR or LF; the terminal sends CR LF).
[[nodiscard]] bool HoldsResultLine(std::string_view text, std::string_view word);

// True when `content` holds the start of a settings listing, ended or not.
[[nodiscard]] bool HoldsListingStart(std::string_view content);

// True when `content` holds a settings listing ended by its "OK" result line.
[[nodiscard]] bool HoldsCompleteListing(std::string_view content);

// The outcome of a job of `kind` that sent `command`, once `content` (everything received
// since the job started) holds a complete answer; nothing while the answer is still coming.
// With `echoRequired` (the terminal has been seen to echo its commands) nothing counts before
// the echo has come. Only Confirmed or Refused are decided here; the time-out and the port
// decide the rest.
[[nodiscard]] std::optional<JobResult> DecideAnswer(int kind, std::string_view command,
                                                    std::string_view content, bool echoRequired);
