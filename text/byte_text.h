#pragma once

#include <string_view>

// Readings of byte texts that every layer makes the same way: a value from the terminal, the
// form, a file or the command line. Standard library only; every function may be called from
// any thread.

// The number at the start of a text, as the C library's atoi reads it: leading white space
// (space, tab, line feed, vertical tab, form feed, carriage return), an optional sign, then
// decimal digits up to the first other byte. No digits give 0; a number beyond the int range
// gives INT_MAX or INT_MIN.
[[nodiscard]] int LeadingNumber(std::string_view text);

// True when the text holds no carriage return, line feed or NUL byte: put into a command to the
// terminal or a line of a settings file, it can neither end that line early nor start another.
[[nodiscard]] bool IsSingleLine(std::string_view text);
