#pragma once

// How a job ended, decided once from the terminal's answer (or its absence) and handed to
// every reader: the communication log, the batch commands and the window's own steps. No
// reader decides an outcome from a displayed text.
//
// Threads: plain values; any thread.

#include <cstddef>
#include <string>
#include <string_view>

enum class JobOutcome {
    // The terminal answered with its "OK" result line (a listing: complete up to its "OK").
    CONFIRMED,
    // The terminal answered with its "ERROR" result line.
    REFUSED,
    // A listing came whole to its "OK", but it is too short or its lines cannot be read:
    // nothing was taken from it.
    INCOMPLETE,
    // A listing began, but its final "OK" did not come within the job's wait: cut off, or
    // never ended. Nothing was taken from it; the detail gives the bytes received.
    LISTING_CUT,
    // No result line came within the job's wait.
    NO_ANSWER,
    // Nothing went on the line: the port was closed or the command could not be sent.
    NOT_SENT,
    // The port went away (adapter pulled, port closed) while the job was under way.
    PORT_LOST,
};

struct JobResult {
    JobOutcome outcome = JobOutcome::NO_ANSWER;
    // Refused: the terminal's result line; NotSent: why, in words for the technician;
    // ListingCut: "N bytes, no final OK".
    std::string detail;
    // Confirmed or Refused: the result line came only after the job's wait had run out, while
    // the worker still waited for it before sending anything else. A late "OK" still means the
    // terminal took the command.
    bool late = false;
    // ListingCut: how many bytes came since the readout was sent.
    std::size_t bytes = 0;

    friend bool operator==(const JobResult&, const JobResult&) = default;
};

// A short English name of the outcome, for reports and test messages.
[[nodiscard]] std::string_view JobOutcomeName(JobOutcome outcome);
