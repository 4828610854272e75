#pragma once

// Turns the terminal's settings listing (its answer to "AT+SHOW") into device values.
//
// Threads: window thread only, like the table it writes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/parameter_table.h"

// The text every settings listing starts with; what comes before it (the command's echo,
// earlier output) takes no part in the parse.
inline constexpr std::string_view READOUT_START = "Access Point Name:";
// Only this many characters from READOUT_START on are examined.
inline constexpr std::size_t READOUT_WINDOW = 8191;
// Longest value taken; a longer one leaves the row's value as it was.
inline constexpr std::size_t READOUT_VALUE_MAX = 99;

// For every row with a label, finds the label's first occurrence in the listing and stores the
// rest of that line (without blanks before it and blanks or CRs after it) as the row's value.
// The listing is the received text from its first READOUT_START on, at most READOUT_WINDOW
// characters. A row whose label is missing, whose line has no "\r\n" within the window, or
// whose value is longer than READOUT_VALUE_MAX keeps its value; values are never cleared and no
// row is added. Received text without READOUT_START changes nothing. Takes any bytes. Returns
// the keys of the rows whose values the listing gave.
KeySet parseReadout(ParameterTable& table, std::string_view received);

// A row whose line the parse finds but whose value is longer than READOUT_VALUE_MAX, so that
// the parse does not take it: the value, and where its label's text starts in the received text
// (after the line end a line-start label begins with).
struct LongValue {
    std::string key;
    std::string value;
    std::size_t offset = 0;

    friend bool operator==(const LongValue&, const LongValue&) = default;
};
// Every such row of `received`, in key order.
[[nodiscard]] std::vector<LongValue> LongValues(const ParameterTable& table,
                                                std::string_view received);

// True when the parse of `received` gives at least half of the rows that have a label: the
// listing is the terminal's and its lines can be read. A listing with other line ends (bare
// LF or CR, a NUL after each line end) gives next to nothing.
[[nodiscard]] bool HoldsReadableListing(const ParameterTable& table, std::string_view received);
