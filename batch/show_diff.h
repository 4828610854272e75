#pragma once

// show and diff: the parameters of configuration files, without a terminal.
//
// A file's parameters are what the program itself takes from it when it loads the file: the
// file is read as a load reads it (CR LF back to LF, its first 8192 characters), and the
// readout parse gives a value to the rows whose lines it finds. Exactly those rows are the
// file's parameters; an empty value the file holds is one of them.
//
// Threads: plain functions; any thread.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/command_line.h"

// Key and value, in the table's key order.
using FileParameters = std::vector<std::pair<std::string, std::string>>;

struct ListingFile {
    std::optional<FileParameters> parameters;
    // When there are none: the file and what is wrong with it, in one sentence.
    std::string error;
};

[[nodiscard]] ListingFile ReadListingFile(const std::string& path);

// The parameters that the listing in the file at `path` names (a row's label anywhere in the
// whole file from its "Access Point Name:" on) and that `readBack` (the file's parameters as
// ReadListingFile gives them) lacks, in key order: what a backup holds but a load of it would
// not take (a listing pushed past the first 8192 characters by noise, a value of 100
// characters or more, a line cut short, blanks or NULs at the start of each line).
[[nodiscard]] std::vector<std::string> ParametersNotReadBack(const std::string& path,
                                                             const FileParameters& readBack);

// A value on a "key = value" line: its bytes as they are, except that CR, LF and NUL, which
// would break the line, are written as \r, \n and \0. For a terminal (`forTerminal`) every
// other control character but TAB is written as \xHH too, so that a file cannot move the
// cursor, recolour or retitle the technician's terminal; bytes from 0x80 up stay as they are
// (GBK text).
[[nodiscard]] std::string LineValue(std::string_view value, bool forTerminal = false);

// Flushes `out` and tells whether everything written to it arrived: a full disk or a closed
// pipe must not pass for a complete output. False with the message on `err`, which gives
// `knownError` as the reason when it is set (the errno of an earlier write that failed: a
// stream that failed once does not try again, so its flush leaves no errno).
[[nodiscard]] bool FinishOutput(std::ostream& out, std::ostream& err, int knownError = 0);

// Writes `text` to `out` in one piece, so that a failure leaves its errno for the message, and
// finishes it as FinishOutput does.
[[nodiscard]] bool WriteOutput(std::ostream& out, const std::string& text, std::ostream& err);

// show: "key = value" lines, or the JSON object with --json, on `out`. 0, or 2 with the reason
// on `err`. `outIsTerminal`: `out` is a terminal (see LineValue).
int RunShow(const BatchOptions& options, std::ostream& out, std::ostream& err,
            bool outIsTerminal = false);

// diff: like diff(1), 0 when both files hold the same parameters with the same values, 1 when
// they differ, 2 when a file cannot be used. Each difference is a "- key = value" line for the
// first file and a "+ key = value" line for the second, in key order; a parameter that only
// one file holds has only its line.
int RunDiff(const BatchOptions& options, std::ostream& out, std::ostream& err,
            bool outIsTerminal = false);
