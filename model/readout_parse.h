#pragma once

// Turns the terminal's settings listing (its answer to "AT+SHOW") into device values.
//
// Threads: window thread only, like the table it writes.

#include <cstddef>
#include <string_view>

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

// True when the parse of `received` gives at least half of the rows that have a label: the
// listing is the terminal's and its lines can be read. A listing with other line ends (bare
// LF or CR, a NUL after each line end) gives next to nothing.
[[nodiscard]] bool HoldsReadableListing(const ParameterTable& table, std::string_view received);
