#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Plain INI profile files: "[section]" lines and "key=value" lines. Section and key names are
// compared exactly and case-sensitively, after blanks around them are removed; the value is the
// text after the first '=', without blanks at either end and up to its first NUL byte. Line
// ends may be LF or CR LF; lines starting with ';' are comments. The first matching section and
// the first matching key in it count.
//
// Thread contract: every function may be called from any thread; each call reads the file anew.
// Concurrent writers of the same file do not corrupt it (each write replaces the file whole),
// but one may overwrite the other's change.

// The value of `key` in `section`, cut to at most bufferSize - 1 bytes, as a read into a buffer
// of that size would give; `defaultValue` (cut the same way) when the file, the section or the
// key is missing. A buffer size of 0 gives the empty text.
[[nodiscard]] std::string ReadProfileString(const std::string& path, std::string_view section,
                                            std::string_view key, std::string_view defaultValue,
                                            std::size_t bufferSize);

// Sets `key` in `section` to `value`: replaces the first such key, or adds it at the end of the
// section, or adds the section at the end of the file; creates the file when it is missing.
// Every other byte of the file stays as it was. The file is replaced atomically (a temporary
// file in the same folder, then rename), so a failed write leaves the old file intact. Returns
// false when the file cannot be written, and refuses (false, nothing written) names or values
// that the file cannot hold: a line break or NUL anywhere, an empty key or one holding '=' or
// starting with ';' or '[', a section holding ']'.
[[nodiscard]] bool WriteProfileString(const std::string& path, std::string_view section,
                                      std::string_view key, std::string_view value);

namespace ini_detail {
// The look-up of ReadProfileString() on a file's contents already in memory.
[[nodiscard]] std::string LookUp(std::string_view contents, std::string_view section,
                                 std::string_view key, std::string_view defaultValue,
                                 std::size_t bufferSize);
// The edit of WriteProfileString() on contents in memory; the caller has checked the names.
[[nodiscard]] std::string WithValue(std::string_view contents, std::string_view section,
                                    std::string_view key, std::string_view value);
}  // namespace ini_detail
